#pragma once

#include <QtGlobal>
#include <functional>

namespace tessary::test {

// Runs `work` with writes refused past `bytes` in any file of the process
// (the signal such a write raises ignored, so the write fails with an
// error), then lifts the limit; false when the limit cannot be set.
bool underFileSizeLimit(qint64 bytes, const std::function<void()> &work);

} // namespace tessary::test
