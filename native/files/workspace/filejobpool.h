#pragma once

class QThreadPool;

namespace tessary::files {

// The one pool every job of every file workspace runs on (listings,
// preference loads, commands, thumbnail batches): two threads for the whole
// process, created on first use, so file work never crowds out the rest.
QThreadPool *fileJobPool();

} // namespace tessary::files
