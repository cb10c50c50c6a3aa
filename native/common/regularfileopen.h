#pragma once

#include <QString>

class QFile;

namespace tessary {

// The refusal of a data file (or a companion of one) that is a named pipe, a
// device node or a socket, as every reader of data files answers it.
inline constexpr char kNotRegularDataFile[]
    = "not_regular_file:数据文件或其配套文件是命名管道、设备等特殊文件，无法读取";

// How an open of a file that must be regular ended.
enum class RegularOpen {
    Opened,
    // What the path named when it was opened is no regular file (a named
    // pipe, a device node, a socket, a folder).
    NotRegular,
    // Nothing could be opened (missing, no right to read).
    Failed,
};

// Opens `path` read-only into `file` when it names a regular file, links
// followed. The type is read from the descriptor that is then read, never
// only from the path before: another process may swap the path between a
// file and a named pipe at any moment. The open itself never waits, since a
// named pipe is opened without waiting for a writer and closed again at
// once. `file` must not be open; it owns the descriptor. Any thread.
RegularOpen openRegularFile(QFile &file, const QString &path);

// The same for a descriptor of one's own (close it with ::close); -1 unless
// `result` is Opened.
int openRegularFileDescriptor(const QString &path, RegularOpen &result);

// A descriptor that closes with its owner; -1 for none.
class FileDescriptor
{
public:
    explicit FileDescriptor(int descriptor)
        : m_descriptor(descriptor)
    {
    }
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_descriptor; }
    bool isOpen() const { return m_descriptor >= 0; }

private:
    int m_descriptor;
};

// Opens made by libraries on a job's behalf (GDAL's reads of local files,
// SQLite's) are checked the same way and refused without waiting when the
// path names a named pipe or socket; each refusal (and each look at a path's
// type by GDAL that finds one) is counted for the thread that opened, so that
// the job can answer the refusal instead of the library's vaguer failure (or
// a layer read without its companion file).
void countIrregularOpen();
// How many such refusals the calling thread met so far.
quint64 irregularOpensOnThisThread();

} // namespace tessary
