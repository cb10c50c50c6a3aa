#pragma once

#include <QString>
#include <QStringList>

namespace tessary {

// The files a reader of the dataset at `path` may open, by their own paths
// (links not followed): for a folder (a file geodatabase) every entry in it;
// for a file the file itself and every entry beside it whose name starts with
// the file's complete base name and a dot, letter case aside. For
// "roads.shp" that takes in roads.shx, roads.dbf, roads.prj, roads.cpg and
// roads.shp.xml; for "dem.tif" dem.tif.ovr, dem.tif.aux.xml and dem.tfw; for
// "a.gpkg" a.gpkg-wal. Lists folders, never opens a file; any thread.
QStringList datasetFiles(const QString &path);

// Whether every entry of datasetFiles(path) that exists (links followed) is a
// regular file or a folder. Opening a named pipe for reading waits for a
// writer for ever, and a device node or a socket holds no data: a reader
// refuses such a dataset before it opens anything. A missing path passes;
// its open fails on its own.
bool datasetFilesAreRegular(const QString &path);

} // namespace tessary
