#pragma once

#include "files/store/catalogdatabase.h"

#include <QFileInfo>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// The previews a file card shows: the first lines of a text file or a small
// PNG of an image, built on a pool thread and kept only in memory.
namespace tessary::files {

inline constexpr qint64 kTextPreviewBytes = 16384;
inline constexpr int kTextPreviewLines = 24;
inline constexpr int kTextPreviewColumns = 160;
inline constexpr int kPreviewWidth = 320;
inline constexpr int kPreviewHeight = 200;
inline constexpr qint64 kPreviewPixelLimit = 16777216;
inline constexpr qint64 kPreviewPngLimit = 131072;

bool isTextPreviewFile(const QFileInfo &info);
// {"previewType": "text", "text", "truncated"}, or the empty map when the
// file gives no text (unreadable, invalid in its encoding, binary).
QVariantMap readTextPreview(const QString &path, qint64 maxBytes);
// A `FilePreview`: {"previewType": "file"}, a text or an image preview.
// Never fails; any problem gives the "file" preview.
QVariantMap buildFilePreview(const QString &path);
qint64 thumbnailByteEstimate(const QVariantMap &preview);
// Answers each {"row", "path"} request with "thumbnail" added; stops early
// when `canceled` is raised. A non-empty `folder` confines reading to it.
QVariantList loadThumbnailBatch(const QVariantList &batch, const CancelFlag &canceled, const QString &folder);

// Whether a path lies in a folder after resolving links on both sides; false
// when either does not exist.
bool isInsideFolder(const QString &path, const QString &root);
// The same against a root already in canonical, case-folded form.
bool isInsideCanonicalFolder(const QString &path, const QString &canonicalRoot);

} // namespace tessary::files
