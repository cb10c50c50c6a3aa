#pragma once

#include "sqlite/sqlitehelpers.h"

#include <QString>
#include <QVariantMap>

namespace tessary::files {

// What the command frame hands to a handler: the checked arguments, the
// resolved directory and path, the store connection inside its write
// transaction, the result (already holding "ok" and "command") and the
// revision read at the start of the transaction.
struct FileCommandFrame
{
    QString name;
    QVariantMap args;
    QString directory;
    QString path;
    sqlite3 *db = nullptr;
    QVariantMap result;
    qint64 revision = 0;
};

using FileCommandHandler = void (*)(FileCommandFrame &frame);

// The handlers, by the file of their domain.
void runFolderCreate(FileCommandFrame &frame);
void runFileCreate(FileCommandFrame &frame);
void runEntityPrepare(FileCommandFrame &frame);
void runRename(FileCommandFrame &frame);
void runEntryList(FileCommandFrame &frame);
void runLinkCreate(FileCommandFrame &frame);
void runLinkResolve(FileCommandFrame &frame);
void runTagsApply(FileCommandFrame &frame);
void runTagsRename(FileCommandFrame &frame);
void runLibraryEdit(FileCommandFrame &frame);
void runLibrarySave(FileCommandFrame &frame);
void runPreferencesSave(FileCommandFrame &frame);
void runLibraryImport(FileCommandFrame &frame);
void runLibraryExport(FileCommandFrame &frame);

} // namespace tessary::files
