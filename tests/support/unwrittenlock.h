#pragma once

#include <QString>

namespace tessary::test {

// Leaves at `path` what a lock holder killed between creating its lock file
// and writing its process id leaves: an empty file, made a minute old.
// Answers false when the file could not be written or aged.
bool leaveUnwrittenLockFile(const QString &path);

} // namespace tessary::test
