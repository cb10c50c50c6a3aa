#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class QLockFile;

namespace tessary {
class ClaimedWorkName;
}

namespace tessary::spatial {

struct ConversionError;

// What keeps a run in the output format `formatId` from writing
// `destination`, found from its folder and names only: a path that is not
// plain, a folder that is not there, a file already at the name, or at a
// name of the output's companions (any file of a Shapefile's base name, a
// DXF's PRJ). The code is empty when none does. The run's own preparation
// applies the same rule; the conversion command asks it before it starts a
// run, so that such a destination is refused at once.
ConversionError checkConversionDestination(const QString &destination, const QString &formatId);

// The files side of one conversion run: the lock that keeps other runs away
// from the destination, the private folder beside it that the output is
// written into, and the publication of that folder's files by rename.
//
// The destination is never replaced: a run refuses a destination that exists
// and a publishing rename never overwrites a file. The private folder is a
// claimed work name (".tessary-convert-XXXXXX"), so that the folders of runs
// that were killed are found and removed by a later run in the same folder.
// Used on one thread; throws ConversionError.
class ConversionOutput
{
public:
    explicit ConversionOutput(const QString &destination);
    ~ConversionOutput();
    ConversionOutput(const ConversionOutput &) = delete;
    ConversionOutput &operator=(const ConversionOutput &) = delete;

    // Checks the destination folder and names for the output format
    // `formatId` as checkConversionDestination does (a companion that
    // exists already is refused here, before any work, instead of failing
    // the publication at the end), takes the lock without waiting, removes
    // what killed runs left in the folder and creates the private folder. A
    // lock that cannot be made for want of a writable folder is
    // "conversion_directory_not_writable", not another run's.
    void prepare(const QString &formatId);

    // The private folder (empty before prepare()).
    QString folder() const;
    // `name` inside the private folder.
    QString folderFilePath(const QString &name) const;

    // Moves every file of the private folder, in name order, beside the
    // destination, never over a file; each moved file is recorded before the
    // next one moves. A database is moved by publishSqliteDatabase: side
    // files that an earlier database of its name left there are removed
    // first, unless a database appeared at the name meanwhile (whose log and
    // journal stay untouched); one that cannot be removed stops the
    // publication.
    void publish();
    QStringList published() const { return m_published; }
    // Deletes the files that publish() moved: the undo of a failed run.
    void removePublished();

    // Removes the private folder with its contents, then releases the lock.
    void release();

private:
    QString m_destination;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<ClaimedWorkName> m_folder;
    QStringList m_published;
};

} // namespace tessary::spatial
