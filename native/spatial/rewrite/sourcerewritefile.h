#pragma once

#include "spatial/cache/sourcesqlite.h"

#include <QString>
#include <QVariantMap>
#include <memory>

class QTemporaryDir;

namespace tessary::spatial {

class SpatialSource;
class SourceTaskControl;
struct SpatialNode;

// The new kind file of a source rewritten in place of a cached one (bulk
// attribute write, field migration). A published cache file never changes,
// so the rewrite copies the old rows into a file of its own in a private
// temporary folder below the cache directory ("attributes-XXXXXX",
// "fields-XXXXXX"), and the new SpatialSource keeps that folder alive through
// the deleter of its shared pointer: the folder goes with the last reference.
//
// Used on one worker thread. Member order makes a failed rewrite finalize its
// statements and close both connections first, then drop the new source and
// with it the folder.
class SourceRewriteFile
{
public:
    // Creates the cache directory and the temporary folder
    // ("source_cache_not_writable") and checks that its volume holds twice
    // the old file plus 256 MiB ("source_disk_space"). The new source is a
    // copy of `source` with a fresh UUID key, `fileName` in the folder as its
    // database and no project table.
    SourceRewriteFile(const SpatialSource &source, const QString &cacheDirectory, const QString &folderTemplate,
        const QString &fileName);
    ~SourceRewriteFile();
    SourceRewriteFile(const SourceRewriteFile &) = delete;
    SourceRewriteFile &operator=(const SourceRewriteFile &) = delete;

    // The new source, for the caller to finish (fields, ...).
    SpatialSource &source() { return *m_source; }

    // Opens the old source read-only and the new file writable, both with a
    // cancel handler every 2000 steps (none when control is null) and, with
    // `lengthLimit`, a 64 MiB limit on single values; creates the features
    // and bounds tables in the new file inside an open transaction and
    // prepares the row copy: the old rows in id order into the new table.
    void open(const SpatialSource &oldSource, SourceTaskControl *control, bool lengthLimit);
    sqlite3 *oldDb() const { return m_old.get(); }
    sqlite3 *newDb() const { return m_new.get(); }

    // Steps to the next old row; false after the last one.
    bool nextRow();
    // The current old row ("SELECT *" column order: id, fid, name, attrs,
    // geom, minx, maxx, miny, maxy, vertices, search).
    sqlite3_stmt *row() const { return m_select.get(); }
    // Writes the current row into the new file with every column as stored.
    void copyRow();
    // Writes the current row with its name, its attribute blob (from
    // `attributes`) and its search text replaced; every other column as
    // stored.
    void copyRow(const QString &name, const QVariantMap &attributes);

    // Copies the R*Tree of the old file: its node tables as they are when both
    // files share the node size, else row by row. Checks the cancel flag as it
    // goes.
    void copyBounds(SourceTaskControl *control);
    // Commits and closes both files, sets the new source's size and hands it
    // out.
    std::shared_ptr<SpatialSource> finish();

private:
    void bindStoredRow();
    void insertRow();

    std::shared_ptr<QTemporaryDir> m_folder;
    std::shared_ptr<SpatialSource> m_source;
    QString m_oldBounds;
    SqliteDatabase m_old;
    SqliteDatabase m_new;
    SqliteStatement m_select;
    SqliteStatement m_insert;
};

// Records handed out so far: `processed` = records, `progress` the share of
// `total` scaled to 0..90. Nothing when control is null.
void reportRewriteProgress(SourceTaskControl *control, qint64 records, qint64 total);

// Sets a feature's name from its KVR_NAME attribute ("NULL" when missing or
// null) and, for a text feature, its text to the same string.
void refreshFeatureName(SpatialNode &node);

} // namespace tessary::spatial
