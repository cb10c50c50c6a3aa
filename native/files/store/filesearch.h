#pragma once

#include "sqlite/sqlitehelpers.h"

#include <QFileInfo>
#include <QString>
#include <QVariantMap>
#include <functional>

// The rows of a file listing and the search filter over them.
namespace tessary::files {

// Receives one entry of a walk: its path and the keys the walk adds to its
// row. Answers false to stop the walk.
using EntryVisitor = std::function<bool(const QString &path, const QVariantMap &extra)>;

// The 16-key row of a local file or folder with its metadata record.
QVariantMap fileEntry(sqlite3 *db, const QFileInfo &info);
QVariantMap fileEntry(const QFileInfo &info, const QVariantMap &record);
// The 12-key row of a catalogue folder.
QVariantMap virtualFolderEntry(const QString &path, const QString &name, const QString &type, bool virtualFolder);
// "0 B", "1023 B", "1.5 KB", "1.0 MB" … with a point as decimal separator.
QString fileSizeText(qint64 bytes);
bool matchesSearch(const QVariantMap &row, const QVariantMap &options);
// The name-term language: "=", "^", "$", quotes, apostrophes, "!" and the
// match modes "strict", "fuzzy" and plain containment.
bool matchesName(const QString &name, const QString &term, const QString &match);
// The same test with the term read once, for a walk that tests every name
// it meets before it looks at anything else of the entry.
class NameMatcher
{
public:
    NameMatcher(const QString &term, const QString &match);
    bool operator()(const QString &name) const;

private:
    enum class Kind { Any, Equal, Prefix, Suffix, Contains, AnyOf, Fuzzy };
    Kind m_kind = Kind::Any;
    bool m_negated = false;
    QString m_term;
    QStringList m_parts;
};
// The name-term and match options of a search, as a NameMatcher reads them.
NameMatcher nameMatcher(const QVariantMap &options);
// Whether some substring of `name` lies within the bounded edit distance of
// `term` (both already case-folded).
bool approximatelyContains(const QString &name, const QString &term);

} // namespace tessary::files
