#pragma once

#include "sqlite/sqlitehelpers.h"

#include <QVariantList>
#include <QVariantMap>

// The tag library: its default content (the resource
// ":/files/default-tags.json"), the rules every tag goes through before it is
// stored, the edit-state tokens that protect concurrent edits, the one-time
// move of stored libraries to the current palette, and the preference load.
// Failures throw std::runtime_error with the error code.
namespace tessary::files {

inline constexpr int kMaxTagGroups = 128;
inline constexpr int kMaxTagsPerGroup = 256;
inline constexpr int kMaxTagTitle = 120;
inline constexpr int kMaxTagDescription = 4096;
inline constexpr int kMaxTagIcon = 128;

// "defaults_unavailable" when the resource is missing.
QVariantList defaultTagGroups();
// The stored library, or the defaults when none (or an empty one) is stored.
QVariantList readTagLibrary(sqlite3 *db);
// Titles trimmed and checked, colours defaulted and checked, later duplicates
// (ignoring case) dropped: "too_many_tags", "invalid_tag", "invalid_color".
QVariantList normalizeTags(const QVariantList &tags);
// The normalised colours of a group: {"color", "textColor"} of a preview tag.
QVariantMap normalizedColors(const QVariant &color, const QVariant &textColor);
bool isTagColor(const QString &color);
// 64 hexadecimal digits over the parts of a group (and a tag) that an edit
// must not overwrite unseen.
QString editStateToken(const QVariantMap &group, const QVariantMap &tag, bool withColors);
void recolorIfDefault(bool &changed, QVariantMap &target, const QVariantMap &source, const QString &oldColor,
    const QString &oldTextColor);
// Run on a read-write connection outside any transaction, under fileStoreMutex.
void migrateTagPalette(sqlite3 *db);
// {"ok", "groups", "editStates", "recent", "searches", "revision"} or
// {"ok": false, "error"}; never throws.
QVariantMap loadFilePreferences();
// The titles of a row's "tags" value; a non-map element gives an empty title.
QStringList titlesOfTags(const QVariant &tags);
// Whether `title` is among `titles`, ignoring case.
bool titleInList(const QString &title, const QStringList &titles);

} // namespace tessary::files
