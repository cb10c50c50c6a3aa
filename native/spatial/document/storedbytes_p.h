#pragma once

#include "spatial/core/nodetable.h"

namespace tessary::spatial {

// How many resident bytes the project store would keep more for the nodes
// of `after` than for those of `before`, counted over the parts of the two
// tables they do not share (an upper bound: removed nodes are not
// subtracted). Throws the encoders' codes. Reads only, so a worker may count
// on copies no one writes meanwhile.
qint64 addedStoredBytes(const NodeTable &after, const NodeTable &before);

} // namespace tessary::spatial
