#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

// Helpers of the symbol library: identifiers, lookups, the reading of legacy
// entries, the whole-library check and the user texts of symbol and style
// error codes. Pure functions on maps and lists; any thread; never throw.
namespace tessary::spatial {

// "symbol-" + a random UUID in lower-case hex with hyphens (43 characters).
QString newSymbolId();

// Index of the first entry whose "id" (as text) equals `id` exactly, or -1.
qsizetype indexOfEntryById(const QVariantList &entries, const QString &id);

// A legacy symbol {"name", "color", "width", "size"} (one without "style")
// in the current form, as a blank symbol of `geometry` in `groupId`: name
// "默认样式" when absent, fill and stroke the colour ("#3478ed" when absent
// or unreadable), width 2 when absent and kept within 0..20, size twice the
// old size (5 when absent) kept within 4..96. The result always normalises,
// whatever the old entry held. A symbol with "style" is answered unchanged.
QVariantMap convertLegacySymbol(const QVariantMap &entry, const QString &geometry, const QString &groupId);

// A library entry in the current form: entries with "style" unchanged; a
// legacy entry converted into the group "general", as a polygon for
// "symbol-green" and a point otherwise, keeping its id.
QVariantMap upgradeSymbolEntry(const QVariantMap &entry);

// The library limits and identities: at most 256 groups and 2000 symbols;
// unique group ids (1-128 characters) and case-folded names (1-30 after
// trimming); unique symbol ids (1-128) in known groups; every symbol
// normalises; the pack form's compact JSON at most 10 MiB. On failure false
// with "symbol_limit", "invalid_symbol_group" or a normalisation code.
bool validateSymbolLibrary(const QVariantList &groups, const QVariantList &symbols, QString &error);

// The Chinese text the symbol editor and manager show for an error code;
// "操作失败：" + code for codes without a text of their own.
QString symbolErrorText(const QString &code);

} // namespace tessary::spatial
