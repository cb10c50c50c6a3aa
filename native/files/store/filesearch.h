#pragma once

#include "sqlite/sqlitehelpers.h"

#include <QFileInfo>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <string_view>

// The rows of a file listing and the search filter over them.
namespace tessary::files {

// Receives one entry of a walk: its path and the keys the walk adds to its
// row. Answers false to stop the walk.
using EntryVisitor = std::function<bool(const QString &path, const QVariantMap &extra)>;

// The 16-key row of a local file or folder with its metadata record.
QVariantMap fileEntry(sqlite3 *db, const QFileInfo &info);
QVariantMap fileEntry(const QFileInfo &info, const QVariantMap &record);
// The same row of a local path from one status of it: the times are put
// into words through the C library, where QDateTime set up the time zone
// anew for each of them.
QVariantMap fileEntry(const QString &path, const QVariantMap &record);
// The 12-key row of a catalogue folder.
QVariantMap virtualFolderEntry(const QString &path, const QString &name, const QString &type, bool virtualFolder);
// "0 B", "1023 B", "1.5 KB", "1.0 MB" … with a point as decimal separator.
QString fileSizeText(qint64 bytes);
bool matchesSearch(const QVariantMap &row, const QVariantMap &options);
// The name-term language: "=", "^", "$", quotes, apostrophes, "!" and the
// match modes "strict", "fuzzy" and plain containment.
bool matchesName(const QString &name, const QString &term, const QString &match);
// A name as the file system spells it (UTF-8), in lower case when it is
// plain ASCII and under 256 bytes, which is then also its case folding;
// not valid for any other name. A walk tests names this way without
// decoding them.
class AsciiFoldedName
{
public:
    explicit AsciiFoldedName(const char *name);
    bool valid() const { return m_valid; }
    std::string_view view() const { return { m_text, m_size }; }

private:
    char m_text[256];
    std::size_t m_size = 0;
    bool m_valid = false;
};
// The same test with the term read once, for a walk that tests every name
// it meets before it looks at anything else of the entry.
class NameMatcher
{
public:
    NameMatcher(const QString &term, const QString &match);
    bool operator()(const QString &name) const;
    // The same answer for a name as the file system spells it (UTF-8),
    // decided on its bytes when both the name and the term are plain ASCII:
    // 1 or 0, or -1 when only the decoded name can tell. Most names of a
    // large folder fail a search, and this way cost no decoding.
    int matchesBytes(const char *name) const;
    // The same for a name beyond plain ASCII, with its search folding in
    // UTF-8 at hand (see NameFolds): decided on those bytes for every term
    // of the kinds the byte test decides.
    int matchesFolded(std::string_view folded) const;

private:
    // The answer for a name's folded bytes, or -1 for a kind the bytes do
    // not decide.
    int byteAnswer(std::string_view text, const QByteArray &term) const;
    enum class Kind { Any, Equal, Prefix, Suffix, Contains, AnyOf, Fuzzy };
    Kind m_kind = Kind::Any;
    bool m_negated = false;
    QString m_term;
    QStringList m_parts;
    // The term in lower-case ASCII, when it is ASCII and its kind is one the
    // byte test decides.
    std::optional<QByteArray> m_asciiTerm;
    // The folded term in UTF-8, for the same kinds, when it is valid UTF-16.
    std::optional<QByteArray> m_utf8Term;
};
// The tests of a search other than the name's, with the options read once.
// They need only what one file status tells of an entry, and its tags when
// the options name tags, so a walk looks up the metadata of an entry only
// then and builds whole rows only for the page it shows.
class SearchFilter
{
public:
    explicit SearchFilter(const QVariantMap &options);
    // Whether the answer depends on the entry's tags or on its suffix.
    bool needsTags() const { return m_needsTags; }
    bool needsSuffix() const { return !m_extensions.isEmpty(); }
    // Whether only an entry with tags, and so with a stored record, can pass.
    bool needsRecord() const { return !m_required.isEmpty() || !m_optional.isEmpty(); }
    // `suffix` as a row holds it; `tags` the row's "tags" list.
    bool operator()(bool folder, const QString &suffix, qint64 bytes, qint64 modifiedMs, const QVariant &tags) const;
    // The tag part of the test alone: a walk asks it before it reads an
    // entry's file status.
    bool tagsMatch(bool folder, const QVariant &tags) const;

private:
    enum class Kind { Any, Files, Folders };
    Kind m_kind = Kind::Any;
    QStringList m_extensions;
    std::optional<qint64> m_minBytes;
    std::optional<qint64> m_maxBytes;
    std::optional<qint64> m_after;
    std::optional<qint64> m_before;
    bool m_untagged = false;
    QStringList m_required;
    QStringList m_optional;
    QStringList m_excluded;
    bool m_needsTags = false;
};
// The name-term and match options of a search, as a NameMatcher reads them.
NameMatcher nameMatcher(const QVariantMap &options);
// Whether some substring of `name` lies within the bounded edit distance of
// `term` (both already case-folded).
bool approximatelyContains(const QString &name, const QString &term);

} // namespace tessary::files
