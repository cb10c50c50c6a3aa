#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The texts of tag entry and tag dragging that need no workspace: smart date
// tags, the separator split, and the JSON a dragged tag carries. Kept apart
// from the platform drag so that the payload is built and tested on its own.
namespace tessary::files {

inline constexpr auto kTagMimeType = "application/x-local-file-manager-tag";
inline constexpr int kTagPayloadLimit = 16384;

// The date text of a smart tag's functionality at `now`.
QString dateTagText(const QString &functionality, const QDateTime &now);
// Whether the functionality names one of the six smart date tags.
bool isDateFunctionality(const QString &functionality);
// The text split at runs of commas, semicolons (ASCII and full-width) and
// white space, empty parts skipped.
QStringList splitTagTitles(const QString &text);
// The compact JSON of a dragged tag: "title", "color", "textColor" (null
// when absent) and, for a smart tag, its "functionality" with the title
// replaced by its date text at `now`.
QByteArray tagDragPayload(const QVariantMap &tag, const QDateTime &now);

} // namespace tessary::files
