#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace tessary::test {

// Files that are not regular files, made by the test where it wants them,
// for the readers and writers that must neither wait on them nor replace
// them. Kinds:
// - "fifo": a named pipe;
// - "device": a character device node with the numbers of /dev/null (made
//   with mknod, which needs the right to; the system's own /dev/null is
//   never used, since a faulty writer would replace it for everyone);
// - "link to fifo": a symbolic link to a named pipe beside it.
QStringList nonRegularFileKinds();
// Makes `path` a non-regular file of `kind`; false when the system refuses.
bool makeNonRegularFile(const QString &path, const QString &kind);
// Whether `path` still is the non-regular file of `kind` that makeNonRegularFile
// made (and was not replaced by a regular file).
bool isNonRegularFile(const QString &path, const QString &kind);

// Opens the named pipe at `path` for writing without waiting and closes it
// again: a reader blocked in its open returns and reads the end of the data.
// A test that finds a reader stuck on its pipe calls it before it fails, so
// that the stuck thread can end with the test. False when nobody reads.
bool releasePipeReader(const QString &path);

// Runs `work` on a thread of its own and waits up to two minutes for it to
// end. Work that waits on the pipe at `pipe` longer has its reader released
// (again and again, until it ends) and the answer is false: the work was
// stuck. True when it ended by itself.
bool endsWithoutPipeWriter(const std::function<void()> &work, const QString &pipe);

} // namespace tessary::test
