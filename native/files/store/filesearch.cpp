/*
 * Builds the rows of a file listing and decides which entries a search keeps. The name test and
 * the other tests are separate objects that read the options once in their constructors, so one
 * object can serve many entries. NameMatcher can be asked in steps: matchesBytes and matchesFolded
 * answer 1 or 0 from the bytes of a name, and on -1 the caller has to ask operator() with the
 * decoded name. SearchFilter takes bare values, not a row. matchesSearch joins both for a finished
 * row, relying on the keys that fileRow writes.
 */
#include "files/store/filesearch.h"

#include "files/store/filelocations.h"
#include "files/store/filemetadatastore.h"
#include "files/store/filetaglibrary.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUrl>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <string_view>
#include <vector>

namespace tessary::files {

namespace {

const QString kDash = QStringLiteral("\u2014");

// Turns a time bound into milliseconds since the epoch. A bare date stands for the start of that
// day in local time. Empty or unreadable text gives no value, and SearchFilter then leaves that
// side open.
std::optional<qint64> boundMs(const QVariant &value)
{
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid()) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (date.isValid())
            time = date.startOfDay();
    }
    return time.isValid() ? std::optional<qint64>(time.toMSecsSinceEpoch()) : std::nullopt;
}

// "yyyy-MM-dd HH:mm" in local time, as QDateTime writes it; null outside
// the years 1000 to 9999, which QDateTime writes in its own way.
QString minuteText(time_t seconds)
{
    struct tm local;
    if (!::localtime_r(&seconds, &local))
        return QString();
    const int year = local.tm_year + 1900;
    if (year < 1000 || year > 9999)
        return QString();
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", year, local.tm_mon + 1, local.tm_mday,
        local.tm_hour, local.tm_min);
    return QString::fromLatin1(text);
}

// Both ways of reading a file's status end here, so their rows cannot differ in keys. A folder
// shows a dash as its size, though "bytes" still holds the number passed in. A record without tags
// gives an empty list.
QVariantMap fileRow(const QFileInfo &info, bool folder, qint64 bytes, qint64 modifiedMs, const QString &modified,
    const QString &created, const QVariantMap &record)
{
    const QString suffix = folder ? QString() : info.suffix().toUpper();
    QVariantMap row;
    row.insert(QStringLiteral("path"), info.absoluteFilePath());
    row.insert(QStringLiteral("url"), QUrl::fromLocalFile(info.absoluteFilePath()).toString());
    row.insert(QStringLiteral("name"), info.fileName());
    row.insert(QStringLiteral("directory"), folder);
    row.insert(QStringLiteral("suffix"), suffix);
    row.insert(QStringLiteral("type"), folder ? QStringLiteral("文件夹") : suffix + QStringLiteral(" 文档"));
    row.insert(QStringLiteral("size"), folder ? kDash : fileSizeText(bytes));
    row.insert(QStringLiteral("bytes"), bytes);
    row.insert(QStringLiteral("modifiedMs"), modifiedMs);
    row.insert(QStringLiteral("modified"), modified);
    row.insert(QStringLiteral("created"), created);
    row.insert(QStringLiteral("tags"), record.value(QStringLiteral("tags"), QVariantList()).toList());
    row.insert(QStringLiteral("description"), record.value(QStringLiteral("description")));
    row.insert(QStringLiteral("id"), record.value(QStringLiteral("id")));
    row.insert(QStringLiteral("view"), record.value(QStringLiteral("view"), QStringLiteral("grid")));
    row.insert(QStringLiteral("selected"), false);
    return row;
}

bool anyTitleIn(const QStringList &wanted, const QStringList &titles)
{
    for (const QString &title : wanted) {
        if (titleInList(title, titles))
            return true;
    }
    return false;
}

} // namespace

QVariantMap fileEntry(sqlite3 *db, const QFileInfo &info)
{
    return fileEntry(info, readFileMetadata(db, info.absoluteFilePath()));
}

// The path overload falls back to this one when it cannot produce the same texts itself. Without a
// known birth time "created" stays empty.
QVariantMap fileEntry(const QFileInfo &info, const QVariantMap &record)
{
    const bool folder = info.isDir();
    const QDateTime modified = info.lastModified();
    const QDateTime born = info.birthTime();
    return fileRow(info, folder, info.size(), modified.toMSecsSinceEpoch(),
        modified.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
        born.isValid() ? born.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString(), record);
}

QVariantMap fileEntry(const QString &path, const QVariantMap &record)
{
    const QFileInfo info(path);
    struct statx status;
    // With flags of 0 statx follows a symbolic link, so the values are those of its target. When
    // the call fails, as on a dangling link, the QFileInfo route still yields a row.
    if (::statx(AT_FDCWD, QFile::encodeName(info.absoluteFilePath()).constData(), 0,
            STATX_BASIC_STATS | STATX_BTIME, &status)
        != 0)
        return fileEntry(info, record);
    const auto ms = [](const struct statx_timestamp &time) {
        return qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
    };
    // The bit is set only when the file system supplied a birth time; without it stx_btime must
    // not be read.
    const bool born = (status.stx_mask & STATX_BTIME) != 0;
    // QFileInfo takes a time of 0 for one the file system does not know.
    if (ms(status.stx_mtime) == 0 || (born && ms(status.stx_btime) == 0))
        return fileEntry(info, record);
    const QString modified = minuteText(time_t(status.stx_mtime.tv_sec));
    const QString created = born ? minuteText(time_t(status.stx_btime.tv_sec)) : QString();
    // Null means that minuteText gave up on the time. A missing birth time is no failure, so
    // `created` counts only when `born` is set.
    if (modified.isNull() || (born && created.isNull()))
        return fileEntry(info, record);
    return fileRow(
        info, S_ISDIR(status.stx_mode), qint64(status.stx_size), ms(status.stx_mtime), modified, created, record);
}

QVariantMap virtualFolderEntry(const QString &path, const QString &name, const QString &type, bool virtualFolder)
{
    return { { QStringLiteral("path"), path }, { QStringLiteral("name"), name }, { QStringLiteral("directory"), true },
        { QStringLiteral("type"), type }, { QStringLiteral("suffix"), QString() }, { QStringLiteral("size"), kDash },
        { QStringLiteral("bytes"), 0 }, { QStringLiteral("modified"), QString() }, { QStringLiteral("modifiedMs"), 0 },
        { QStringLiteral("selected"), false }, { QStringLiteral("virtualFolder"), virtualFolder },
        { QStringLiteral("protectedRoot"), true } };
}

// Divides by 1024 until the value is below that or TB is reached: 1536 gives "1.5 KB", and larger
// sizes stay in TB.
QString fileSizeText(qint64 bytes)
{
    static const char *const units[] = { "B", "KB", "MB", "GB", "TB" };
    double x = double(bytes);
    int i = 0;
    while (x >= 1024 && i < 4) {
        x /= 1024;
        ++i;
    }
    return QString::number(x, 'f', i > 0 ? 1 : 0) + u' ' + QLatin1String(units[i]);
}

// Fills an edit-distance table with one row per character of the name, keeping only the last two
// rows. current[j] is the fewest edits between the first j characters of the term and some stretch
// of the name that ends here. The work grows with both lengths multiplied, hence the limits on
// both in NameMatcher.
bool approximatelyContains(const QString &name, const QString &term)
{
    const qsizetype m = term.size();
    // One edit per four characters, but at least one: a term of 7 allows 1, a term of 8 allows 2.
    const qsizetype k = std::max<qsizetype>(1, m / 4);
    std::vector<qsizetype> previous(m + 1);
    std::vector<qsizetype> current(m + 1);
    for (qsizetype j = 0; j <= m; ++j)
        previous[j] = j;
    for (const QChar c : name) {
        // Zero in the first column lets a match begin at any character of the name without cost.
        current[0] = 0;
        for (qsizetype j = 1; j <= m; ++j) {
            current[j]
                = std::min({ current[j - 1] + 1, previous[j] + 1, previous[j - 1] + (c == term[j - 1] ? 0 : 1) });
        }
        // The last column covers the whole term, so the first ending within the limit decides. For
        // "tst" in "test" it reads 2, 2, 2 and then 1, which the limit of 1 accepts.
        if (current[m] <= k)
            return true;
        std::swap(previous, current);
    }
    return false;
}

// An empty term keeps Kind::Any and passes every name. After an optional "!" the marks are tried
// in a fixed order; the first that fits wins and the rest stays literal, so "=a$" means equal to
// "a$". The match mode counts only for a term without such a mark.
NameMatcher::NameMatcher(const QString &rawTerm, const QString &match)
{
    if (rawTerm.isEmpty())
        return;
    QString term = rawTerm;
    if (term.startsWith(u'!')) {
        m_negated = true;
        term = term.mid(1).trimmed();
    }
    term = foldCase(term);
    if (term.startsWith(u'=')) {
        m_kind = Kind::Equal;
        m_term = term.mid(1);
    } else if (term.startsWith(u'^')) {
        m_kind = Kind::Prefix;
        m_term = term.mid(1);
    } else if (term.endsWith(u'$')) {
        m_kind = Kind::Suffix;
        m_term = term.chopped(1);
    } else if (term.size() >= 2 && term.startsWith(u'"') && term.endsWith(u'"')) {
        // Tested before the apostrophe, so a quoted term may contain one literally. The length
        // check keeps a lone quote mark from serving as both ends.
        m_kind = Kind::Contains;
        m_term = term.mid(1, term.size() - 2);
    } else if (term.contains(u'\'')) {
        m_kind = Kind::AnyOf;
        m_parts = term.split(u'\'', Qt::SkipEmptyParts);
    } else if (match == QLatin1String("strict")) {
        m_kind = Kind::Equal;
        m_term = term;
    } else {
        // A shorter term would match almost anything with one edit allowed, and a longer one makes
        // the table costly; both use plain containment.
        m_kind = match == QLatin1String("fuzzy") && term.size() >= 3 && term.size() <= 256 ? Kind::Fuzzy
                                                                                           : Kind::Contains;
        m_term = term;
    }
    const bool byteKind = m_kind == Kind::Equal || m_kind == Kind::Prefix || m_kind == Kind::Suffix
        || m_kind == Kind::Contains;
    if (byteKind && std::all_of(m_term.cbegin(), m_term.cend(), [](QChar c) { return c.unicode() < 0x80; }))
        m_asciiTerm = m_term.toLatin1();
    // UTF-8 keeps code points apart (no character's bytes occur inside
    // another's), so comparing and finding the bytes agrees with the text.
    if (byteKind && QStringView(m_term).isValidUtf16())
        m_utf8Term = m_term.toUtf8();
}

// Leaving early keeps m_valid false, and the part copied so far is then no usable name. No
// terminator is stored: view() takes its length from m_size and points into this object, so it
// must not outlive it.
AsciiFoldedName::AsciiFoldedName(const char *name)
{
    // A byte of 0x80 or more is part of a non-ASCII character, whose case
    // folding only the decoded name knows.
    for (; name[m_size] != '\0'; ++m_size) {
        const unsigned char c = static_cast<unsigned char>(name[m_size]);
        if (c >= 0x80 || m_size == sizeof m_text)
            return;
        m_text[m_size] = char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    m_valid = true;
}

// Both sides must be folded and in the same encoding. An undecided kind returns -1 before the
// negation applies, so "!" cannot turn it into an answer.
int NameMatcher::byteAnswer(std::string_view text, const QByteArray &rawTerm) const
{
    const std::string_view term(rawTerm.constData(), std::size_t(rawTerm.size()));
    bool result = false;
    switch (m_kind) {
    case Kind::Equal:
        result = text == term;
        break;
    case Kind::Prefix:
        result = text.substr(0, term.size()) == term;
        break;
    case Kind::Suffix:
        // The length comes first: for a shorter name the subtraction would wrap around and substr
        // would throw.
        result = text.size() >= term.size() && text.substr(text.size() - term.size()) == term;
        break;
    case Kind::Contains:
        result = text.find(term) != std::string_view::npos;
        break;
    default:
        return -1;
    }
    return m_negated ? !result : result;
}

int NameMatcher::matchesFolded(std::string_view folded) const
{
    if (m_kind == Kind::Any)
        return 1;
    return m_utf8Term ? byteAnswer(folded, *m_utf8Term) : -1;
}

int NameMatcher::matchesBytes(const char *name) const
{
    if (m_kind == Kind::Any)
        return 1;
    if (!m_asciiTerm)
        return -1;
    const AsciiFoldedName folded(name);
    return folded.valid() ? byteAnswer(folded.view(), *m_asciiTerm) : -1;
}

// Decides every kind. The byte tests have to agree with it wherever they do not answer -1, so a
// change to a kind here belongs in byteAnswer too.
bool NameMatcher::operator()(const QString &name) const
{
    if (m_kind == Kind::Any)
        return true;
    const QString folded = foldCase(name);
    bool result = false;
    switch (m_kind) {
    case Kind::Any:
        break;
    case Kind::Equal:
        result = folded == m_term;
        break;
    case Kind::Prefix:
        result = folded.startsWith(m_term);
        break;
    case Kind::Suffix:
        result = folded.endsWith(m_term);
        break;
    case Kind::Contains:
        result = folded.contains(m_term);
        break;
    case Kind::AnyOf:
        result = std::any_of(
            m_parts.cbegin(), m_parts.cend(), [&folded](const QString &part) { return folded.contains(part); });
        break;
    case Kind::Fuzzy:
        // Containment is tried first, so a name over 512 characters can still match literally.
        result = folded.contains(m_term) || (folded.size() <= 512 && approximatelyContains(folded, m_term));
        break;
    }
    return m_negated ? !result : result;
}

NameMatcher nameMatcher(const QVariantMap &options)
{
    return NameMatcher(options.value(QStringLiteral("text")).toString(),
        options.value(QStringLiteral("match"), QStringLiteral("semi-strict")).toString());
}

bool matchesName(const QString &name, const QString &term, const QString &match)
{
    return NameMatcher(term, match)(name);
}

SearchFilter::SearchFilter(const QVariantMap &options)
    : m_after(boundMs(options.value(QStringLiteral("after"))))
    , m_before(boundMs(options.value(QStringLiteral("before"))))
    , m_untagged(options.value(QStringLiteral("untagged")).toBool())
    , m_optional(options.value(QStringLiteral("optional")).toStringList())
    , m_excluded(options.value(QStringLiteral("excluded")).toStringList())
{
    static const QRegularExpression separators(QStringLiteral("[,;，；\\s]+"));
    static const QRegularExpression leading(QStringLiteral("^[*.]+"));
    const QString type = options.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("files"))
        m_kind = Kind::Files;
    else if (type == QLatin1String("folders"))
        m_kind = Kind::Folders;
    m_extensions
        = options.value(QStringLiteral("extensions")).toString().toLower().split(separators, Qt::SkipEmptyParts);
    // "*.PDF, .txt" ends up as "pdf" and "txt"; operator() lowers the row's suffix to compare with
    // them.
    for (QString &part : m_extensions)
        part.remove(leading);
    // The presence of the key sets the limit, not its value: even a minimum of 0 makes operator()
    // turn folders away.
    if (options.contains(QStringLiteral("minBytes")))
        m_minBytes = options.value(QStringLiteral("minBytes")).toLongLong();
    if (options.contains(QStringLiteral("maxBytes")))
        m_maxBytes = options.value(QStringLiteral("maxBytes")).toLongLong();
    for (const QVariant &required : options.value(QStringLiteral("required")).toList())
        m_required.append(required.toString());
    m_needsTags = m_untagged || !m_required.isEmpty() || !m_optional.isEmpty() || !m_excluded.isEmpty();
}

bool SearchFilter::operator()(
    bool folder, const QString &suffix, qint64 bytes, qint64 modifiedMs, const QVariant &tags) const
{
    if ((m_kind == Kind::Files && folder) || (m_kind == Kind::Folders && !folder))
        return false;
    if (!m_extensions.isEmpty() && (folder || !m_extensions.contains(suffix.toLower())))
        return false;
    if (m_minBytes && (folder || bytes < *m_minBytes))
        return false;
    if (m_maxBytes && (folder || bytes > *m_maxBytes))
        return false;
    // The lower bound is included and the upper one is not, so after 2024-05-01 and before
    // 2024-05-02 selects just the first of May.
    if (m_after && modifiedMs < *m_after)
        return false;
    if (m_before && modifiedMs >= *m_before)
        return false;
    return tagsMatch(folder, tags);
}

// All required titles must be present, at least one of the optional ones, and none of the
// excluded. `m_untagged` lets only files pass, since a folder fails it even without tags.
bool SearchFilter::tagsMatch(bool folder, const QVariant &tags) const
{
    if (!m_needsTags)
        return true;
    const QStringList titles = titlesOfTags(tags);
    if (m_untagged && (folder || !titles.isEmpty()))
        return false;
    for (const QString &required : m_required) {
        if (!titleInList(required, titles))
            return false;
    }
    if (!m_optional.isEmpty() && !anyTitleIn(m_optional, titles))
        return false;
    return !anyTitleIn(m_excluded, titles);
}

// Reads the options anew on each call, which suits a single row; the filter is built only once the
// name has passed.
bool matchesSearch(const QVariantMap &row, const QVariantMap &options)
{
    return nameMatcher(options)(row.value(QStringLiteral("name")).toString())
        && SearchFilter(options)(row.value(QStringLiteral("directory")).toBool(),
            row.value(QStringLiteral("suffix")).toString(), row.value(QStringLiteral("bytes")).toLongLong(),
            row.value(QStringLiteral("modifiedMs")).toLongLong(), row.value(QStringLiteral("tags")));
}

} // namespace tessary::files
