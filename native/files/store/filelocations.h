#pragma once

#include "common/textcut.h"

#include <QString>
#include <QVariantMap>

// Where the file workspace keeps its data, the keys that name attachment
// folders, the virtual paths of the project file catalogue and the path
// predicates every file command and listing uses. Free functions without
// state: the environment is read on every call, nothing is created, nothing
// fails (an unusable input gives the empty text or false). Any thread.
namespace tessary::files {

// TESSARY_FILES_HOME (made absolute when relative), else the per-user
// application-local data folder + "/files".
QString filesHome();
// TESSARY_PROJECT_HOME, else the application-local data folder + "/projects":
// the same rule as the project store's.
QString projectHome();
QString catalogDatabasePath();
QString independentRoot();
QString attachmentsRoot();

QString virtualRoot();
bool isVirtualPath(const QString &path);

// The cleaned absolute local path of a path or a local-file URL; empty for
// relative paths, virtual paths, other URLs and texts with a control
// character or a lone surrogate.
QString localPath(const QString &text);
// Whether the file systems of this platform tell names apart that differ
// only in letter case (Linux and the other Unix systems; not Windows or
// macOS, whose file systems keep case but ignore it).
bool namesDifferInCase();
// Absolute and cleaned, and case-folded where names that differ only in case
// name one entry (namesDifferInCase): the one form in which paths are
// compared and metadata records are keyed.
QString pathKey(const QString &path);
// Absolute, cleaned and case-folded on every platform: the key of earlier
// metadata stores, and the text a project's attachment folder is named by,
// which must not change under existing attachments.
QString foldedPathKey(const QString &path);
bool isSameOrInside(const QString &path, const QString &root);
// The canonical path, or for a missing entry the canonical parent + "/" + name.
QString canonicalTarget(const QString &path);

// Case folding for comparing names and titles. Unlike QString::toCaseFolded
// it also folds the characters whose folding is longer than one character
// (ß and SS compare equal).
QString foldCase(const QString &text);

QString projectKey(const QVariantMap &context);
QString entityFolder(const QVariantMap &context);
QString projectVirtualPath(const QVariantMap &context);
QString layerVirtualPath(const QVariantMap &context);
// UTF-8 percent-encoding with upper-case digits; only A-Z a-z 0-9 - . _ ~ stay.
QString encodeLayerId(const QString &layerId);

bool isProjectFilesPath(const QString &path);
bool isProtectedRoot(const QString &path);
// The store's own database files in the files home (metadata and catalogue,
// with their journal files), which no file command may replace or remove.
bool isFileStoreDatabase(const QString &path);

} // namespace tessary::files
