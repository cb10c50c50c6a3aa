#pragma once

#include <QString>
#include <memory>

namespace tessary::spatial {

class SourceTaskControl;

// Keeps the open of a local dataset within reach of its job's cancel flag.
//
// Opening a named pipe for reading waits until a writer comes, and no flag
// reaches a thread that waits there: the job would never end, and neither
// would the program that waits for its pool at exit. The readers refuse a
// dataset with such a file before they open it (datasetFilesAreRegular), and
// GDAL's and SQLite's opens refuse one put in place after that check
// (checkEveryDataFileOpen); this covers any other open of the dataset's
// files by the path. While an object lives,
// one watcher thread of the process looks at its control every 50 ms; once
// the cancel flag is raised it opens every named pipe among the dataset's
// files for writing without waiting and closes it again, so a reader blocked
// in its open returns, reads the end of the data and fails, and the job sees
// its flag. Nothing happens while the flag is down. Create it on the thread
// that opens, around the open; the watcher never touches the object itself.
class CancelableOpen
{
public:
    CancelableOpen(const QString &path, std::shared_ptr<SourceTaskControl> control);
    ~CancelableOpen();
    CancelableOpen(const CancelableOpen &) = delete;
    CancelableOpen &operator=(const CancelableOpen &) = delete;

    // Whether an open on this thread since the object was made refused a
    // named pipe or socket (checkEveryDataFileOpen): the job answers
    // "not_regular_file" rather than the reader's failure, or rather than a
    // result read without the companion file that was refused.
    bool metIrregularFile() const;

    // What the watcher thread reads: the path and the control.
    struct Watch;

private:
    std::shared_ptr<Watch> m_watch;
    quint64 m_irregularOpens = 0;
};

} // namespace tessary::spatial
