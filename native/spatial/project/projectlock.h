#pragma once

#include <memory>

class QLockFile;
class QString;

namespace tessary::spatial {

// Takes the lock that keeps a project bound to one document: a lock file at
// the project's path plus ".lock", tried once without waiting, which age
// never makes stale (a holder on this machine that no longer runs loses it).
// Returns the held lock; on failure throws std::runtime_error with the code
// of the reason, told apart from the lock's error and the lock file's
// content:
// - "project_in_use": a running program on this machine holds it;
// - "project_locked_elsewhere:…": the lock names another machine, which no
//   one here can tell alive; the text names the machine, the program and its
//   process, and the lock file to remove once the user knows it is left over;
// - "project_read_only:…": the folder or the file system cannot be written;
// - "project_disk_full:…": the volume has no room for the lock file;
// - "project_lock_failed:…": the lock file could not be written otherwise.
// Any thread; the lock belongs to the caller.
std::shared_ptr<QLockFile> lockProjectFile(const QString &projectPath);

} // namespace tessary::spatial
