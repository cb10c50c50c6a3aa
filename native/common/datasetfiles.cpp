/*
 * Gathers a dataset's files from folder listings alone, then judges each entry by its type, so
 * both answers rest on the same list.
 */
#include "common/datasetfiles.h"

#include <QDir>
#include <QFileInfo>

namespace tessary {

QStringList datasetFiles(const QString &path)
{
    const QFileInfo dataset(path);
    // System takes in named pipes, sockets, device nodes and broken links.
    const QDir::Filters filters = QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot;
    QStringList files;
    if (dataset.isDir()) {
        const QDir folder(dataset.absoluteFilePath());
        for (const QString &name : folder.entryList(filters))
            files.append(folder.filePath(name));
        return files;
    }
    files.append(dataset.absoluteFilePath());
    // Only the last suffix is cut: "roads.v2.shp" gives "roads.v2.", which takes in roads.v2.dbf
    // but leaves out roads.dbf.
    const QString prefix = dataset.completeBaseName() + u'.';
    const QDir folder = dataset.absoluteDir();
    for (const QString &name : folder.entryList(filters)) {
        const QString file = folder.filePath(name);
        if (name.startsWith(prefix, Qt::CaseInsensitive) && file != files.constFirst())
            files.append(file);
    }
    return files;
}

bool datasetFilesAreRegular(const QString &path)
{
    for (const QString &file : datasetFiles(path)) {
        const QFileInfo info(file);
        // These tests follow links: one that leads nowhere counts as missing and passes, while one
        // to a pipe fails.
        if (info.exists() && !info.isFile() && !info.isDir())
            return false;
    }
    return true;
}

} // namespace tessary
