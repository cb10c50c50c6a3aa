// Listing, search and sorting, checked against find, sort and tre-agrep on a
// real tree built from installed packages.
#include "files/store/filecommand.h"
#include "files/store/filelocations.h"
#include "files/store/filemetadatastore.h"
#include "files/store/filequery.h"
#include "files/store/filesearch.h"
#include "files/store/filetaglibrary.h"
#include "filestorefixture.h"
#include "programrunner.h"
#include "unreadablefolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <vector>

using namespace tessary;
using namespace tessary::files;
using tessary::test::FilesHomeFixture;

namespace {

// Splits tool output into lines. Empty parts are dropped, which removes the one after the last
// newline, so output without text gives an empty list and not a list with one empty string.
QStringList lines(const QByteArray &output)
{
    QStringList result = QString::fromUtf8(output).split(u'\n', Qt::SkipEmptyParts);
    return result;
}

// Runs a bash command line and returns its output lines. Callers put paths in single quotes
// themselves, and a file name holding a newline would come back as two lines.
QStringList shell(const QString &command)
{
    return lines(test::toolOutput(QStringLiteral("bash"), { QStringLiteral("-c"), command }));
}

// Collects one column of the rows on the returned page, as text: a bool becomes "true" or "false",
// a size its decimal digits. A row without the key still adds an empty string, so positions match
// those of the rows.
QStringList field(const QVariantMap &result, const char *key)
{
    QStringList values;
    for (const QVariant &item : result.value(QStringLiteral("items")).toList())
        values.append(item.toMap().value(QLatin1String(key)).toString());
    return values;
}

// Where `value` differs from `expected` in a value or a value's type (a
// QVariant comparison takes 5 and 5.0 as equal); empty when nowhere.
QString typedDifference(const QVariant &value, const QVariant &expected, const QString &at = QString())
{
    // The type is compared first, since the value test at the end would let numbers of different
    // types pass. An int 5 against a qlonglong 5 under "a.pdf.bytes" gives "a.pdf.bytes: int for
    // qlonglong".
    if (value.typeId() != expected.typeId())
        return at + QStringLiteral(": ") + QString::fromLatin1(value.typeName()) + QStringLiteral(" for ")
            + QString::fromLatin1(expected.typeName());
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        const QVariantMap other = expected.toMap();
        // QVariantMap keeps its keys sorted, so equal key lists mean the same set of keys. The
        // lookups in `other` below therefore find a value for each key.
        if (map.keys() != other.keys())
            return at + QStringLiteral(": keys");
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const QString difference = typedDifference(*it, other.value(it.key()), at + u'.' + it.key());
            if (!difference.isEmpty())
                return difference;
        }
        return QString();
    }
    if (value.typeId() == QMetaType::QVariantList) {
        const QVariantList list = value.toList();
        const QVariantList other = expected.toList();
        // The lengths must agree before the loop, which uses the same index in both lists.
        if (list.size() != other.size())
            return at + QStringLiteral(": length");
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QString difference = typedDifference(list.at(i), other.at(i), at + u'[' + QString::number(i) + u']');
            if (!difference.isEmpty())
                return difference;
        }
        return QString();
    }
    return value == expected ? QString() : at + QStringLiteral(": value");
}

// Runs a listing with no cancel flag and no kept names, so each call reads the folders themselves.
// The default page of 1000 rows holds the whole small test tree in one answer.
QVariantMap query(const QString &directory, const QVariantMap &options, int page = 0, int pageSize = 1000)
{
    return fileQuery(directory, options, page, pageSize, {});
}

// Gives the later of the modification and change times in nanoseconds, or -1 when the path cannot
// be read. As -1 is below a present-day time, a missing file is not taken for a newer one.
qint64 changedNs(const QString &path)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return std::max(folderStamp(status).modifiedNs, folderStamp(status).changedNs);
}

// Waits until the file system's clock has moved past `folder`'s last change:
// a change made after that moves the folder's times on for certain (the
// clock is coarse, and two changes in one tick leave the same times).
void waitPastLastChange(const QString &folder, const QString &scratch)
{
    // Read once, before the loop: the folder is expected to stay untouched while the clock moves
    // on.
    const qint64 last = changedNs(folder);
    // Each round sleeps 200 µs, so a clock that stands still is reported after at least 200 s and
    // the test does not hang.
    for (int i = 0; i < 1000000; ++i) {
        // Writing the scratch file stamps it with the file system's current time, which changedNs
        // then reads back. It must lie on the same file system but outside `folder`, because
        // creating it inside would move the very time being waited on.
        QFile touch(scratch);
        QVERIFY(touch.open(QIODevice::WriteOnly | QIODevice::Truncate));
        touch.write("x");
        touch.close();
        if (changedNs(scratch) > last)
            return;
        QThread::usleep(200);
    }
    QFAIL("the file system's clock stands still");
}

} // namespace

// The tests on m_tree share one tree and one store, made in initTestCase(), and run in the order
// they are declared. What one writes there is seen by the next: the tag set in
// rowsCarryTheirFacts() stays, while pagesFollowTheSortOrder() takes its own away. Tests that
// change files or need an exact store make a fixture of their own.
class TestFileQuery : public QObject
{
    Q_OBJECT
private:
    FilesHomeFixture *m_fixture = nullptr;
    QString m_tree;

private slots:
    void initTestCase()
    {
        m_fixture = new FilesHomeFixture;
        m_tree = m_fixture->root() + QStringLiteral("/tree");
        test::toolOutput(QStringLiteral(TREE_SCRIPT), { m_tree });
        // If the script failed to build the tree, this stops the whole run here. Later tests use
        // this file by name.
        QVERIFY(QFileInfo::exists(m_tree + QStringLiteral("/南京/道路.shp")));
    }
    void cleanupTestCase() { delete m_fixture; }

    // A flat and a recursive listing hold exactly what find sees, minus links
    // and anything inside ".localfm".
    void listsWhatFindSees_data()
    {
        QTest::addColumn<bool>("recursive");
        QTest::addColumn<QString>("findArgs");
        // -prune keeps find from both printing and entering ".localfm". The explicit -print is
        // needed: without it find would print whatever the whole expression accepts, the pruned
        // folder included.
        QTest::newRow("flat") << false
                              << QStringLiteral("-mindepth 1 -maxdepth 1 -name .localfm -prune -o ! -type l -print");
        QTest::newRow("recursive") << true << QStringLiteral("-mindepth 1 -name .localfm -prune -o ! -type l -print");
    }
    void listsWhatFindSees()
    {
        QFETCH(bool, recursive);
        QFETCH(QString, findArgs);
        const QVariantMap result = query(
            m_tree, { { QStringLiteral("recursive"), recursive }, { QStringLiteral("sort"), QStringLiteral("name") } });
        QVERIFY2(result.value(QStringLiteral("ok")).toBool(), test::describe(result).constData());
        QStringList expected = shell(QStringLiteral("find '%1' %2").arg(m_tree, findArgs));
        QStringList listed = field(result, "path");
        // Both lists are sorted the same way because find promises no order. This test is about
        // which entries are listed, and the order is checked elsewhere.
        expected.sort();
        listed.sort();
        QCOMPARE(listed, expected);
        // `total` counts the matches and the items are one page of at most 1000, so both equal
        // find's count only while the tree stays below that size.
        QCOMPARE(result.value(QStringLiteral("total")).toInt(), expected.size());
        int folders = 0;
        for (const QString &path : std::as_const(expected))
            folders += QFileInfo(path).isDir() ? 1 : 0;
        QCOMPARE(result.value(QStringLiteral("folders")).toInt(), folders);
        // Names the hidden file outright, so that the recursive listing and find cannot agree by
        // both leaving it out. The flat row passes this line in either case.
        QVERIFY(listed.contains(m_tree + QStringLiteral("/.hidden-note")) || recursive == false);
        QVERIFY(!result.value(QStringLiteral("limited")).toBool());
    }

    // Files sorted by name ascending are byte order (sort with LC_ALL=C);
    // by size descending, find's sizes sorted numerically; folders first.
    void sortsLikeSort()
    {
        // Ends without an action, so each use can append its own -printf and sort.
        const QString files = QStringLiteral("find '%1' -name .localfm -prune -o -type f ").arg(m_tree);
        const QVariantMap byName = query(m_tree,
            { { QStringLiteral("recursive"), true }, { QStringLiteral("type"), QStringLiteral("files") },
                { QStringLiteral("sort"), QStringLiteral("name") }, { QStringLiteral("ascending"), true } });
        // Only names are compared, so files of the same name in different folders give equal lines
        // and their order among themselves does not matter. The same holds for equal sizes below.
        QCOMPARE(field(byName, "name"), shell(files + QStringLiteral("-printf '%f\\n' | LC_ALL=C sort")));
        // Without "ascending" the order is descending, which is why the sizes are compared with
        // sort -rn.
        const QVariantMap bySize = query(m_tree,
            { { QStringLiteral("recursive"), true }, { QStringLiteral("type"), QStringLiteral("files") },
                { QStringLiteral("sort"), QStringLiteral("size") } });
        QCOMPARE(field(bySize, "bytes"), shell(files + QStringLiteral("-printf '%s\\n' | sort -rn")));
        const QVariantMap mixed = query(
            m_tree, { { QStringLiteral("sort"), QStringLiteral("type") }, { QStringLiteral("ascending"), true } });
        const QStringList kinds = field(mixed, "directory");
        // The column reads "true" for folders and "false" for files, so the last folder must come
        // before the first file. A listing without files fails here, as indexOf then gives -1.
        QVERIFY(kinds.indexOf(QStringLiteral("false")) > kinds.lastIndexOf(QStringLiteral("true")));
        // "type" sorts by modification time.
        QVariantList times;
        for (const QVariant &item : mixed.value(QStringLiteral("items")).toList())
            if (!item.toMap().value(QStringLiteral("directory")).toBool())
                times.append(item.toMap().value(QStringLiteral("modifiedMs")).toLongLong());
        // Neighbours may be equal, since several files can share a modification time.
        for (int i = 1; i < times.size(); ++i)
            QVERIFY(times[i - 1].toLongLong() <= times[i].toLongLong());
    }

    void rowsCarryTheirFacts()
    {
        const QString shp = m_tree + QStringLiteral("/南京/道路.shp");
        QVERIFY(fileCommand(QStringLiteral("files.tags.apply"),
            { { QStringLiteral("paths"), QStringList { shp } },
                { QStringLiteral("tags"),
                    QVariantList { QVariantMap { { QStringLiteral("title"), QStringLiteral("Urgent") } } } },
                { QStringLiteral("mode"), QStringLiteral("add") } },
            -1, true)
                    .value(QStringLiteral("ok"))
                    .toBool());
        // The leading "=" asks for the whole name, so exactly one row can match in this folder.
        const QVariantMap result
            = query(m_tree + QStringLiteral("/南京"), { { QStringLiteral("text"), QStringLiteral("=道路.shp") } });
        QCOMPARE(result.value(QStringLiteral("total")).toInt(), 1);
        const QVariantMap row = result.value(QStringLiteral("items")).toList().first().toMap();
        QCOMPARE(row.value(QStringLiteral("suffix")).toString(), QStringLiteral("SHP"));
        QCOMPARE(row.value(QStringLiteral("type")).toString(), QStringLiteral("SHP 文档"));
        QCOMPARE(row.value(QStringLiteral("bytes")).toLongLong(), QFileInfo(shp).size());
        QCOMPARE(row.value(QStringLiteral("size")).toString(), fileSizeText(QFileInfo(shp).size()));
        QCOMPARE(row.value(QStringLiteral("url")).toString(), QUrl::fromLocalFile(shp).toString());
        QCOMPARE(row.value(QStringLiteral("view")).toString(), QStringLiteral("grid"));
        // Compared as a QVariant and not through toBool(): a row lacking the key would give an
        // invalid variant, which toBool() would also turn into false.
        QCOMPARE(row.value(QStringLiteral("projectFile")), QVariant(false));
        QCOMPARE(titlesOfTags(row.value(QStringLiteral("tags"))), QStringList { QStringLiteral("Urgent") });
        // The tag was stored as "Urgent" and is asked for as "urgent", so tag titles are matched
        // without regard to case.
        const QVariantMap required = query(m_tree + QStringLiteral("/南京"),
            { { QStringLiteral("required"), QStringList { QStringLiteral("urgent") } } });
        QCOMPARE(field(required, "name"), QStringList { QStringLiteral("道路.shp") });
        // "untagged" has to leave out two things: the file tagged above, and folders, even those
        // that carry no tag.
        const QVariantMap untagged = query(m_tree + QStringLiteral("/南京"), { { QStringLiteral("untagged"), true } });
        QVERIFY(!field(untagged, "name").contains(QStringLiteral("道路.shp")));
        QVERIFY(!field(untagged, "directory").contains(QStringLiteral("true")));
        // The tagging above is the first and only change to the shared store so far, hence 1. A
        // new test that writes to it has to come after this one, or this number changes.
        QCOMPARE(result.value(QStringLiteral("revision")).toLongLong(), 1);
        // Every row, tagged or not, a file or a folder, holds what its JSON
        // text gives back, types included: the rows of the real folders and
        // the stored rows of the catalogue must compare alike.
        const QVariantMap all = query(m_tree, { { QStringLiteral("recursive"), true } });
        // Makes sure the loop below has rows to compare, as an empty listing would pass it
        // unnoticed.
        QVERIFY(all.value(QStringLiteral("total")).toInt() > 20);
        for (const QVariant &item : all.value(QStringLiteral("items")).toList()) {
            // Writes the row as JSON text and reads it back. typedDifference then reports the
            // first key whose type or value changed on the way, with the row's name in front.
            const QVariant viaJson = QJsonDocument::fromJson(compactJson(item)).object().toVariantMap();
            const QString difference = typedDifference(item, viaJson, item.toMap().value(QStringLiteral("name")).toString());
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
        }
    }

    // A listed row holds the same file facts as the row built from QFileInfo,
    // times before 1970, far ahead and past the year 9999 included.
    void rowsAgreeWithFileInfo()
    {
        FilesHomeFixture fixture;
        const QString dir = fixture.makeFolder(QStringLiteral("times"));
        fixture.makeFolder(QStringLiteral("times/子文件夹"));
        // The names vary along with the times: a leading dot, two dots, no dot at all and an
        // upper-case suffix, so the suffix and type columns are compared on each form too.
        const QList<std::pair<QString, QDateTime>> files {
            { QStringLiteral("now.txt"), QDateTime::currentDateTime() },
            { QStringLiteral(".hidden"), QDateTime(QDate(1960, 2, 29), QTime(23, 59, 30)) },
            { QStringLiteral("archive.tar.gz"), QDateTime(QDate(2400, 12, 31), QTime(12, 0)) },
            { QStringLiteral("远期"), QDateTime(QDate(12000, 1, 1), QTime(0, 0)) },
            { QStringLiteral("UPPER.Pdf"), QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC) },
        };
        for (const auto &[name, time] : files) {
            QFile file(fixture.writeFile(QStringLiteral("times/") + name, name.toUtf8()));
            // The time can only be set through an open file, so the file just written is opened
            // again.
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.setFileTime(time, QFileDevice::FileModificationTime);
        }
        const QVariantMap result = query(dir, {});
        // The extra row is the subfolder, so the comparison below covers a folder as well as the
        // files.
        QCOMPARE(result.value(QStringLiteral("total")).toInt(), int(files.size()) + 1);
        for (const QVariant &item : result.value(QStringLiteral("items")).toList()) {
            const QVariantMap row = item.toMap();
            // fileEntry builds the expected row from a QFileInfo of the same path. The keys are
            // compared one by one, so a failure names the file, the key and both values.
            const QVariantMap expected = fileEntry(QFileInfo(row.value(QStringLiteral("path")).toString()), {});
            for (const char *key : { "path", "url", "name", "directory", "suffix", "type", "size", "bytes",
                     "modifiedMs", "modified", "created" }) {
                QVERIFY2(row.value(QLatin1String(key)) == expected.value(QLatin1String(key)),
                    qPrintable(row.value(QStringLiteral("name")).toString() + u' ' + QLatin1String(key) + u' '
                        + row.value(QLatin1String(key)).toString() + QStringLiteral(" != ")
                        + expected.value(QLatin1String(key)).toString()));
            }
        }
    }

    // Units step by 1024. Whole bytes have no decimals and larger units have one: 1536 / 1024
    // gives "1.5 KB". TB is the last unit, so 2 PiB shows as 2 * 1024 = 2048.0 TB.
    void sizeTexts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << QStringLiteral("0 B");
        QTest::newRow("1023") << qint64(1023) << QStringLiteral("1023 B");
        QTest::newRow("1536") << qint64(1536) << QStringLiteral("1.5 KB");
        QTest::newRow("1 MiB") << qint64(1048576) << QStringLiteral("1.0 MB");
        QTest::newRow("2 PiB") << qint64(2) * 1024 * 1024 * 1024 * 1024 * 1024 << QStringLiteral("2048.0 TB");
    }
    void sizeTexts()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(fileSizeText(bytes), text);
    }

    // Each row gives a name, a search term, the match mode (empty for the default) and whether the
    // two match. Marks in the term choose the kind of test: "=" for the whole name, "^" for its
    // start, "$" for its end and "!" for the opposite.
    void nameTerms_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("term");
        QTest::addColumn<QString>("match");
        QTest::addColumn<bool>("matches");
        const QString report = QStringLiteral("Report.docx");
        QTest::newRow("equals") << report << QStringLiteral("=report.docx") << QString() << true;
        QTest::newRow("starts") << report << QStringLiteral("^rep") << QString() << true;
        QTest::newRow("ends") << report << QStringLiteral("docx$") << QString() << true;
        QTest::newRow("quoted") << report << QStringLiteral("\"port\"") << QString() << true;
        // An apostrophe separates alternatives. "Report.docx" has no "xls" but does contain "doc",
        // and one hit is enough.
        QTest::newRow("apostrophes") << report << QStringLiteral("xls'doc") << QString() << true;
        QTest::newRow("negated") << report << QStringLiteral("!report") << QString() << false;
        // The spaces around the word are not part of it. "xls" is not in the name, so the negated
        // term matches.
        QTest::newRow("negated padded") << report << QStringLiteral("! xls ") << QString() << true;
        // The same word "port", found in the middle of "Report", is accepted by semi-strict and
        // refused by strict.
        QTest::newRow("semi-strict") << report << QStringLiteral("port") << QStringLiteral("semi-strict") << true;
        QTest::newRow("strict") << report << QStringLiteral("port") << QStringLiteral("strict") << false;
        // An empty term sets no condition, so it matches even in strict mode.
        QTest::newRow("empty") << report << QString() << QStringLiteral("strict") << true;
        // "raport" differs from "report" in one letter, which the approximate test allows for a
        // term of six.
        QTest::newRow("fuzzy") << QStringLiteral("Report 2024.docx") << QStringLiteral("raport")
                               << QStringLiteral("fuzzy") << true;
        // "ax" is also just one letter away from "ab", but with terms this short nearly any name
        // would match, so no error is allowed.
        QTest::newRow("fuzzy too short") << QStringLiteral("ab.txt") << QStringLiteral("ax") << QStringLiteral("fuzzy")
                                         << false;
        // One letter on one side stands for two on the other, so folded texts can differ in length
        // from the names. The next row tests the other direction, with a whole-name match.
        QTest::newRow("sharp s folds to ss")
            << QStringLiteral("STRASSE.pdf") << QStringLiteral("straße") << QString() << true;
        QTest::newRow("ss folds to sharp s")
            << QStringLiteral("Straße.pdf") << QStringLiteral("=strasse.pdf") << QString() << true;
        QTest::newRow("chinese") << QStringLiteral("年度报告.pdf") << QStringLiteral("报告") << QString() << true;
        // The Kelvin sign takes three bytes in UTF-8 and folds to the single byte "k", so a plain
        // byte comparison would miss this match.
        QTest::newRow("kelvin sign folds to k")
            << QStringLiteral("\u212Aelvin.txt") << QStringLiteral("kelvin") << QString() << true;
        // The name is 306 characters long and the match sits in the last six, so a test that
        // looked at only the first part of a long name would fail.
        QTest::newRow("long ascii name") << QString(300, u'a') + QStringLiteral("Report") << QStringLiteral("report")
                                         << QString() << true;
    }
    // The answer from the name's bytes, where it gives one, is the same;
    // plain ASCII names and terms of the plain kinds always get one.
    void nameTerms()
    {
        QFETCH(QString, name);
        QFETCH(QString, term);
        QFETCH(QString, match);
        QFETCH(bool, matches);
        QCOMPARE(matchesName(name, term, match), matches);
        // matchesBytes answers 1 or 0 when the raw bytes settle the question, and -1 when the name
        // has to be decoded first.
        const int quick = NameMatcher(term, match).matchesBytes(QFile::encodeName(name).constData());
        const QByteArray tag = QTest::currentDataTag();
        // For the rows named here -1 is a failure too, so the quick path cannot quietly stop
        // deciding plain cases. A new plain row is held to this only when its tag is added to the
        // list.
        if (QByteArrayList { "equals", "starts", "ends", "quoted", "negated", "negated padded", "semi-strict", "strict",
                "empty" }
                .contains(tag))
            QCOMPARE(quick, int(matches));
        else
            QVERIFY2(quick == -1 || quick == int(matches), tag.constData());
    }

    // The approximate test agrees with tre-agrep on every name of the tree.
    void fuzzyAgreesWithTreAgrep()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("tre-agrep")).isEmpty())
            QSKIP("tre-agrep is not installed");
        const QString names = m_fixture->root() + QStringLiteral("/names.txt");
        // Keeps only names made of printable ASCII, so that one byte is one character and case
        // folding means the same for both programs.
        shell(QStringLiteral("find '%1' -printf '%f\\n' | grep -P '^[\\x20-\\x7e]+$' > '%2'").arg(m_tree, names));
        QFile file(names);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList all = lines(file.readAll());
        QVERIFY(all.size() > 40);
        for (const QString &term : { QStringLiteral("naturl"), QStringLiteral("libtasm"), QStringLiteral("datasest"),
                 QStringLiteral("olinda_dme"), QStringLiteral("copyrite"), QStringLiteral("R-intor") }) {
            // The number of errors allowed grows with the term: "naturl" has 6 letters, 6 / 4 = 1,
            // and "olinda_dme" has 10, 10 / 4 = 2. The lower limit of 1 would matter for terms
            // under four letters.
            const int k = std::max<int>(1, int(term.size()) / 4);
            // tre-agrep, like grep, exits with a failure status when nothing matches, and "||
            // true" hides that. The "--" keeps a term from being read as an option.
            const QStringList expected = lines(test::toolOutput(QStringLiteral("bash"),
                { QStringLiteral("-c"),
                    QStringLiteral("tre-agrep -i -k -E %1 -- '%2' '%3' || true").arg(k).arg(term, names) }));
            QStringList found;
            // Goes through the names in the order of the file, which is also the order tre-agrep
            // prints, so the lists compare without sorting and repeated names count on both sides.
            for (const QString &name : all)
                if (matchesName(name, term, QStringLiteral("fuzzy")))
                    found.append(name);
            QCOMPARE(found, expected);
        }
    }

    void filters()
    {
        FilesHomeFixture fixture;
        const QString dir = fixture.makeFolder(QStringLiteral("f"));
        fixture.makeFolder(QStringLiteral("f/sub"));
        fixture.writeFile(QStringLiteral("f/a.pdf"), QByteArray(10, 'x'));
        fixture.writeFile(QStringLiteral("f/b.TXT"), QByteArray(20, 'x'));
        fixture.writeFile(QStringLiteral("f/c.doc"), QByteArray(30, 'x'));
        fixture.writeFile(QStringLiteral("f/d"), QByteArray());
        // Midnight of 1 March 2024 is the middle of three days: a.pdf gets 29 February, b.TXT 1
        // March and c.doc 2 March. File "d" and the folder "sub" keep the time of the test run.
        const QDateTime day(QDate(2024, 3, 1), QTime(0, 0));
        for (const auto &[name, offset] : { std::pair { QStringLiteral("a.pdf"), -1 },
                 std::pair { QStringLiteral("b.TXT"), 0 }, std::pair { QStringLiteral("c.doc"), 1 } }) {
            QFile f(dir + u'/' + name);
            f.open(QIODevice::ReadWrite);
            f.setFileTime(day.addDays(offset), QFileDevice::FileModificationTime);
        }
        const auto names = [&](const QVariantMap &options) {
            QStringList n = field(query(dir, options), "name");
            n.sort();
            return n;
        };
        // Extensions may be written with or without "*", are separated by ";" and match in either
        // case: "*.PDF" finds a.pdf and ".txt" finds b.TXT.
        QCOMPARE(names({ { QStringLiteral("extensions"), QStringLiteral("*.PDF;.txt") } }),
            (QStringList { QStringLiteral("a.pdf"), QStringLiteral("b.TXT") }));
        // A lone "*" stands for files without an extension, not for all files. The folder "sub"
        // has no extension either and is still left out.
        QCOMPARE(names({ { QStringLiteral("extensions"), QStringLiteral("*") } }), QStringList { QStringLiteral("d") });
        // A lower bound of 0 excludes no file, not even the empty "d", yet the folder is gone:
        // giving a size bound limits the listing to files.
        QCOMPARE(names({ { QStringLiteral("minBytes"), 0 } }),
            (QStringList {
                QStringLiteral("a.pdf"), QStringLiteral("b.TXT"), QStringLiteral("c.doc"), QStringLiteral("d") }));
        // The upper bound is inclusive, as b.TXT has exactly 20 bytes.
        QCOMPARE(names({ { QStringLiteral("minBytes"), 15 }, { QStringLiteral("maxBytes"), 20 } }),
            QStringList { QStringLiteral("b.TXT") });
        QCOMPARE(
            names({ { QStringLiteral("type"), QStringLiteral("folders") } }), QStringList { QStringLiteral("sub") });
        // "after" includes its moment and "before" does not. b.TXT is stamped exactly at the first
        // and stays, c.doc exactly at the second and is dropped.
        QCOMPARE(names({ { QStringLiteral("after"), QStringLiteral("2024-03-01") },
                     { QStringLiteral("before"), QStringLiteral("2024-03-02T00:00:00") } }),
            QStringList { QStringLiteral("b.TXT") });
        // A date without a time means the start of that day, so b.TXT, stamped at midnight of 1
        // March, is not before it.
        QCOMPARE(names({ { QStringLiteral("before"), QStringLiteral("2024-03-01") },
                     { QStringLiteral("type"), QStringLiteral("files") } }),
            QStringList { QStringLiteral("a.pdf") });
        // A date that cannot be read sets no limit: the four files and the folder are all listed.
        QCOMPARE(names({ { QStringLiteral("after"), QStringLiteral("not a date") } }).size(), 5);
    }

    // A tag search reads the tags of the folder's whole subtree at once: a
    // sibling folder whose name extends the folder's, or differs only in
    // case, lends it no rows, and the names keep their case.
    void tagSearchKeepsToTheFolder()
    {
        FilesHomeFixture fixture;
        const QString dir = fixture.makeFolder(QStringLiteral("Maps"));
        fixture.makeFolder(QStringLiteral("Maps/Sub"));
        fixture.makeFolder(QStringLiteral("Maps2"));
        // "maps" beside "Maps" makes two folders only where the file system tells case apart,
        // which this test relies on.
        fixture.makeFolder(QStringLiteral("maps"));
        QStringList tagged;
        // Three of the tagged files lie in "Maps" or below it. The ones in "Maps2" and "maps" are
        // there to be wrongly picked up by a loose prefix or a comparison without case.
        for (const QString &name : { QStringLiteral("Maps/Top.txt"), QStringLiteral("Maps/Sub/Deep.txt"),
                 QStringLiteral("Maps2/Beside.txt"), QStringLiteral("maps/Lower.txt"),
                 QStringLiteral("Maps/Sub/报告.txt") }) {
            tagged.append(fixture.writeFile(name, "x"));
        }
        fixture.writeFile(QStringLiteral("Maps/Plain.txt"), "x");
        // The name of a tagged file, in another folder and untagged.
        fixture.writeFile(QStringLiteral("Maps/Sub/TOP.txt"), "x");
        const QVariantMap applied = fileCommand(QStringLiteral("files.tags.apply"),
            { { QStringLiteral("paths"), tagged },
                { QStringLiteral("tags"),
                    QVariantList { QVariantMap { { QStringLiteral("title"), QStringLiteral("Survey") } } } },
                { QStringLiteral("mode"), QStringLiteral("add") } },
            -1, true);
        QVERIFY2(applied.value(QStringLiteral("ok")).toBool(),
            qPrintable(applied.value(QStringLiteral("error")).toString()));
        // Sorted by name in byte order, so "Deep.txt" comes before "Top.txt" and the Chinese name
        // last, and results can be compared as lists.
        const auto names = [&](QVariantMap options) {
            options.insert(QStringLiteral("sort"), QStringLiteral("name"));
            options.insert(QStringLiteral("ascending"), true);
            return field(query(dir, options), "name");
        };
        const QVariantMap survey { { QStringLiteral("required"), QStringList { QStringLiteral("survey") } } };
        // Without "recursive" the tagged files in "Sub" do not show, although their tags belong to
        // the same subtree.
        QCOMPARE(names(survey), QStringList { QStringLiteral("Top.txt") });
        QVariantMap deep = survey;
        deep.insert(QStringLiteral("recursive"), true);
        const QStringList deepNames { QStringLiteral("Deep.txt"), QStringLiteral("Top.txt"), QStringLiteral("报告.txt") };
        QCOMPARE(names(deep), deepNames);
        // A single optional tag has the same effect as a required one, because at least one of the
        // optional tags must be present.
        const QVariantMap anyOf { { QStringLiteral("optional"), QStringList { QStringLiteral("Survey") } },
            { QStringLiteral("recursive"), true } };
        QCOMPARE(names(anyOf), deepNames);
        QVariantMap named = deep;
        // "top" matches both Top.txt and the untagged TOP.txt in "Sub". Only the first may remain,
        // so a tag must be tied to the full path and not to the name without case.
        named.insert(QStringLiteral("text"), QStringLiteral("top"));
        QCOMPARE(names(named), QStringList { QStringLiteral("Top.txt") });
        // Both lists leave out the tagged file but treat the folder differently: "untagged" drops
        // "Sub", while "excluded" keeps it because it does not carry the tag.
        QCOMPARE(names({ { QStringLiteral("untagged"), true } }), QStringList { QStringLiteral("Plain.txt") });
        QCOMPARE(names({ { QStringLiteral("excluded"), QStringList { QStringLiteral("Survey") } } }),
            (QStringList { QStringLiteral("Sub"), QStringLiteral("Plain.txt") }));
    }

    // A folder that cannot be read is never shown as an empty one: listing
    // it fails, and a search that meets one inside says how many it could
    // not read, with or without the names kept from earlier walks.
    void unreadableFolders()
    {
        FilesHomeFixture fixture;
        fixture.writeFile(QStringLiteral("w/open/a.txt"), "a");
        fixture.writeFile(QStringLiteral("w/top.txt"), "t");
        fixture.writeFile(QStringLiteral("w/locked/secret.txt"), "s");
        const QString folder = fixture.root() + QStringLiteral("/w");
        FolderListingCache names;
        const auto search = [&](FolderListingCache *cache) {
            return fileQuery(folder, { { QStringLiteral("recursive"), true } }, 0, 1000, {}, cache);
        };
        const auto listed = [](const QVariantMap &result) {
            QStringList paths;
            for (const QVariant &item : result.value(QStringLiteral("items")).toList())
                paths.append(QFileInfo(item.toMap().value(QStringLiteral("path")).toString()).fileName());
            paths.sort();
            return paths;
        };
        // Searches once while all is readable. This gives the cache a chance to keep the names in
        // "locked", and none of them may be shown once the folder is closed.
        QCOMPARE(search(&names).value(QStringLiteral("unreadable")).toLongLong(), 0);
        test::UnreadableFolder locked(folder + QStringLiteral("/locked"));
        // Permissions do not stop every user, root for one, and then there is no unreadable folder
        // to test.
        if (!locked.active())
            QSKIP("the folder stays readable here");
        for (FolderListingCache *cache : { static_cast<FolderListingCache *>(nullptr), &names }) {
            const QVariantMap found = search(cache);
            QVERIFY2(found.value(QStringLiteral("ok")).toBool(), test::describe(found).constData());
            // One folder is counted as unreadable. "locked" itself is still a row, since its
            // parent can be read, but secret.txt inside it must not appear, from the cache or
            // otherwise.
            QCOMPARE(found.value(QStringLiteral("unreadable")).toLongLong(), 1);
            QCOMPARE(listed(found), (QStringList { QStringLiteral("a.txt"), QStringLiteral("locked"),
                                        QStringLiteral("open"), QStringLiteral("top.txt") }));
        }
        // A flat listing has no need to open its subfolders, so nothing counts as unreadable. The
        // three rows are "locked", "open" and top.txt.
        const QVariantMap flat = query(folder, {});
        QCOMPARE(flat.value(QStringLiteral("unreadable")).toLongLong(), 0);
        QCOMPARE(flat.value(QStringLiteral("total")).toInt(), 3);
        // When the listed folder itself cannot be read, both kinds of listing give an error and
        // not a result with a count.
        for (const bool recursive : { false, true }) {
            const QVariantMap inside
                = query(folder + QStringLiteral("/locked"), { { QStringLiteral("recursive"), recursive } });
            QCOMPARE(inside.value(QStringLiteral("error")).toString(), QStringLiteral("directory_unreadable"));
        }
    }

    void pagingAndLimits()
    {
        FilesHomeFixture fixture;
        const QString empty = fixture.makeFolder(QStringLiteral("empty"));
        const QVariantMap none = query(empty, {});
        // An empty folder has one empty page, not zero pages, so page 0 is valid in every listing.
        QCOMPARE(none.value(QStringLiteral("pages")).toInt(), 1);
        QCOMPARE(none.value(QStringLiteral("total")).toInt(), 0);
        QCOMPARE(none.value(QStringLiteral("page")).toInt(), 0);
        const QString many = fixture.makeFolder(QStringLiteral("many"));
        for (int i = 0; i < 1500; ++i)
            QFile(QStringLiteral("%1/f%2.txt").arg(many).arg(i, 4, 10, QLatin1Char('0'))).open(QIODevice::WriteOnly);
        // A page size of 0 is raised to 1, so page 99 holds the single row with index 99, which is
        // f0099.txt.
        const QVariantMap flat = query(
            many, { { QStringLiteral("sort"), QStringLiteral("name") }, { QStringLiteral("ascending"), true } }, 99, 0);
        QCOMPARE(flat.value(QStringLiteral("total")).toInt(), 1500);
        QCOMPARE(flat.value(QStringLiteral("page")).toInt(), 99);
        QCOMPARE(field(flat, "name"), QStringList { QStringLiteral("f0099.txt") });
        // The size 5000 is cut to 1000, so 1500 rows make two pages. Page 7 is past the end and
        // becomes the last one, index 1, with the remaining 500 rows.
        const QVariantMap last = query(many, { { QStringLiteral("sort"), QStringLiteral("name") } }, 7, 5000);
        QCOMPARE(last.value(QStringLiteral("page")).toInt(), 1);
        QCOMPARE(last.value(QStringLiteral("pages")).toInt(), 2);
        QCOMPARE(last.value(QStringLiteral("items")).toList().size(), 500);
        // A negative page number is raised to the first page.
        QCOMPARE(query(many, {}, -3, 10).value(QStringLiteral("page")).toInt(), 0);
        QVERIFY(!flat.value(QStringLiteral("limited")).toBool());
        // A recursive search stops at 1000 entries and says so with "limited". The flat listing
        // above counted all 1500 without that flag.
        const QVariantMap recursive = query(fixture.root(), { { QStringLiteral("recursive"), true } });
        QCOMPARE(recursive.value(QStringLiteral("total")).toInt(), 1000);
        QVERIFY(recursive.value(QStringLiteral("limited")).toBool());
        // A path that exists but is a file gives the same error as a missing folder.
        QCOMPARE(
            query(fixture.writeFile(QStringLiteral("file.txt"), "x"), {}).value(QStringLiteral("error")).toString(),
            QStringLiteral("directory_not_found"));
        // A raised flag ends the walk.
        auto flag = std::make_shared<std::atomic<bool>>(true);
        // Compares the whole answer, so a canceled listing may not bring along rows or counts it
        // had gathered by then.
        QCOMPARE(fileQuery(many, { { QStringLiteral("recursive"), true } }, 0, 50, flag),
            (QVariantMap { { QStringLiteral("ok"), false }, { QStringLiteral("error"), QStringLiteral("canceled") } }));
    }

    // Every page of every sort, read one after another, is the whole listing
    // in the order an independent sort of find's facts gives (folders first,
    // the sort column, the name without ASCII case, the path), and every row
    // carries its own tags. Rows are built page by page with their metadata
    // read together, so a page with shifted, repeated or mismatched rows
    // shows here.
    void pagesFollowTheSortOrder()
    {
        const QString tag = QStringLiteral("页序");
        // Picks folders and two kinds of files, so that tagged and untagged rows are mixed in the
        // order. Without -mindepth the tree's own folder is tagged as well, but it is no row of
        // its own listing and so is not expected below.
        const QStringList tagged
            = shell(QStringLiteral("find '%1' -name .localfm -prune -o \\( -name '*.dbf' -o -name '*.pdf' -o -type d "
                                   "\\) ! -type l -print")
                        .arg(m_tree));
        QVERIFY(tagged.size() > 5);
        const auto applyTag = [&](const char *mode) {
            return fileCommand(QStringLiteral("files.tags.apply"),
                { { QStringLiteral("paths"), tagged },
                    { QStringLiteral("tags"), QVariantList { QVariantMap { { QStringLiteral("title"), tag } } } },
                    { QStringLiteral("mode"), QLatin1String(mode) } },
                -1, true)
                .value(QStringLiteral("ok"))
                .toBool();
        };
        QVERIFY(applyTag("add"));
        // One entry as find reports it. `name` keeps the raw bytes for the name column, and
        // `folded` has its ASCII letters lowered for the order among equals.
        struct Fact
        {
            QString path;
            QByteArray name;
            QByteArray folded;
            bool folder = false;
            qint64 bytes = 0;
            qint64 modifiedMs = 0;
        };
        std::vector<Fact> facts;
        // Type, size, time, name and path, separated by tabs. A name holding a tab would give more
        // than five parts and is caught by the check that follows.
        for (const QString &line : shell(QStringLiteral("find '%1' -mindepth 1 -name .localfm -prune -o ! -type l "
                                                        "-printf '%y\\t%s\\t%T@\\t%f\\t%p\\n'")
                                             .arg(m_tree))) {
            const QStringList parts = line.split(u'\t');
            QCOMPARE(parts.size(), 5);
            // find prints seconds with a fraction, for example "1700000000.1234567890". The first
            // three decimals are taken, cut and not rounded, which gives 1700000000123 ms.
            const QStringList time = parts[2].split(u'.');
            Fact fact { parts[4], parts[3].toUtf8(), parts[3].toUtf8(), parts[0] == QLatin1String("d"),
                parts[1].toLongLong(), time[0].toLongLong() * 1000 + time.value(1).left(3).toLongLong() };
            // Lowers A to Z only and leaves the bytes of other letters as they are.
            for (char &c : fact.folded)
                c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
            facts.push_back(fact);
        }
        for (const QString &sort : { QStringLiteral("name"), QStringLiteral("size"), QStringLiteral("modified") }) {
            for (const bool ascending : { true, false }) {
                std::vector<Fact> expected = facts;
                std::sort(expected.begin(), expected.end(), [&](const Fact &a, const Fact &b) {
                    // Decided before the direction is looked at, so folders come first in
                    // descending order too.
                    if (a.folder != b.folder)
                        return a.folder;
                    // The three columns share one tuple type with an unused part left constant, so
                    // a single comparison serves bytes and numbers alike.
                    const auto key = [&sort](const Fact &f) {
                        return sort == QLatin1String("name") ? std::tuple(f.name, qint64(0))
                            : sort == QLatin1String("size")  ? std::tuple(QByteArray(), f.bytes)
                                                             : std::tuple(QByteArray(), f.modifiedMs);
                    };
                    // Only a difference in the sort column follows the direction. Equal rows fall
                    // through to the folded name and the path, which stay ascending either way.
                    if (key(a) != key(b))
                        return ascending ? key(a) < key(b) : key(b) < key(a);
                    return std::tuple(a.folded, a.path.toUtf8()) < std::tuple(b.folded, b.path.toUtf8());
                });
                for (const bool onlyTagged : { false, true }) {
                    QVariantMap options { { QStringLiteral("recursive"), true }, { QStringLiteral("sort"), sort },
                        { QStringLiteral("ascending"), ascending } };
                    QStringList wanted;
                    // The wanted paths are filtered after sorting, so the tag search must give the
                    // same order as the full listing with the untagged rows taken out.
                    for (const Fact &fact : expected) {
                        if (!onlyTagged || tagged.contains(fact.path))
                            wanted.append(fact.path);
                    }
                    if (onlyTagged)
                        options.insert(QStringLiteral("required"), QStringList { tag });
                    QStringList listed;
                    // Pages of 7 rows put page borders at many places. A page past the end comes
                    // back as the last page, so a different page number ends the loop: with 15
                    // rows, asking for page 3 answers page 2.
                    for (int page = 0;; ++page) {
                        const QVariantMap result = query(m_tree, options, page, 7);
                        QCOMPARE(result.value(QStringLiteral("total")).toInt(), wanted.size());
                        if (result.value(QStringLiteral("page")).toInt() != page)
                            break;
                        for (const QVariant &item : result.value(QStringLiteral("items")).toList()) {
                            const QVariantMap row = item.toMap();
                            listed.append(row.value(QStringLiteral("path")).toString());
                            // Checked in both directions: a tagged path must show the tag, and an
                            // untagged one must not have taken it from a neighbour on the page.
                            QCOMPARE(titlesOfTags(row.value(QStringLiteral("tags"))).contains(tag),
                                tagged.contains(listed.last()));
                            QCOMPARE(row.value(QStringLiteral("name")).toString(), QFileInfo(listed.last()).fileName());
                        }
                    }
                    QCOMPARE(listed, wanted);
                }
            }
        }
        // The tree and store are shared, so the tag is taken off again for the tests that follow.
        QVERIFY(applyTag("remove"));
    }

    // With the names of the folders kept between listings, a listing and a
    // search still see exactly what find sees after every kind of change to
    // the tree, in the folder itself and in a subfolder.
    void keptNamesFollowTheTree()
    {
        FilesHomeFixture fixture;
        const QString tree = fixture.root() + QStringLiteral("/copy");
        // Works on a copy, because the changes below would spoil the shared tree. "cp -a" keeps
        // links as links, so the copy lists like the original.
        shell(QStringLiteral("cp -a '%1' '%2'").arg(m_tree, tree));
        // Lies beside the tree and not in it: writing it must not change the stamps of the watched
        // folders, nor add a row to the listings.
        const QString scratch = fixture.root() + QStringLiteral("/clock");
        // Every listing kept, however recent its folder's last change.
        FolderListingCache kept(0);
        // The "ß" and the "Ā" give the terms below something to match through folding beyond
        // ASCII, such as "STRASSE" and "=straße āb.txt".
        fixture.writeFile(QStringLiteral("copy/Straße ĀB.txt"), "s");
        // Plain and beyond-ASCII terms of every kind the kept foldings decide,
        // and two they leave to the decoded name.
        const QStringList terms { QString(), QStringLiteral("A"), QStringLiteral("道路"), QStringLiteral("STRASSE"),
            QStringLiteral("āb"), QStringLiteral("^a"), QStringLiteral("shp$"), QStringLiteral("=straße āb.txt"),
            QStringLiteral("!a"), QStringLiteral("a'道"), QStringLiteral("\"路.S\"") };
        // Runs each term once with the kept names and compares with a listing that keeps nothing.
        // `what` names the change just made, for the failure message.
        const auto check = [&](const QString &what) {
            const QString find = QStringLiteral("find '%1' -mindepth 1 -name .localfm -prune -o ! -type l ").arg(tree);
            for (const QString &term : terms) {
                const QVariantMap options { { QStringLiteral("recursive"), true }, { QStringLiteral("text"), term },
                    { QStringLiteral("sort"), QStringLiteral("name") } };
                const QVariantMap result = fileQuery(tree, options, 0, 1000, {}, &kept);
                QVERIFY2(result.value(QStringLiteral("ok")).toBool(), test::describe(result).constData());
                QStringList listed = field(result, "path");
                listed.sort();
                // Without kept names: every name decoded and folded.
                QStringList expected = field(query(tree, options), "path");
                // For these two terms the expected paths come from find itself, so an error shared
                // by both ways of listing would still show. "A" is plain ASCII, for which -iname
                // ignores case in the same way.
                if (term.isEmpty() || term == QLatin1String("A"))
                    expected = shell(term.isEmpty() ? find + QStringLiteral("-print")
                                                    : find + QStringLiteral("-iname '*%1*' -print").arg(term));
                expected.sort();
                QVERIFY2(listed == expected, qPrintable(what + u' ' + term));
                // An empty result would compare equal to another empty one and show nothing. Each
                // term therefore needs a match after every change, which a new change in the list
                // must not remove.
                QVERIFY2(!listed.isEmpty(), qPrintable(term));
            }
        };
        check(QStringLiteral("first"));
        struct stat status;
        QCOMPARE(::stat(QFile::encodeName(tree).constData(), &status), 0);
        // Confirms that the first round did keep the tree's own folder under its present stamp, so
        // the second round tests kept names and not a fresh read.
        QVERIFY(kept.find(QFile::encodeName(tree), folderStamp(status)));
        check(QStringLiteral("again"));
        const QString sub = tree + QStringLiteral("/南京");
        // The order matters, as later changes build on earlier ones: the added file is the one
        // removed, the renamed file becomes the link, and the new folder is deleted at the end.
        const std::vector<std::pair<QString, std::function<void()>>> changes {
            { QStringLiteral("file added"), [&] { fixture.writeFile(QStringLiteral("copy/新A文件.txt"), "n"); } },
            { QStringLiteral("file removed"), [&] { QVERIFY(QFile::remove(tree + QStringLiteral("/新A文件.txt"))); } },
            { QStringLiteral("renamed in a subfolder"),
                [&] { QVERIFY(QFile::rename(sub + QStringLiteral("/道路.shp"), sub + QStringLiteral("/A道路.shp"))); } },
            { QStringLiteral("folder added"),
                [&] {
                    fixture.makeFolder(QStringLiteral("copy/南京/Adir"));
                    fixture.writeFile(QStringLiteral("copy/南京/Adir/inner.txt"), "i");
                } },
            { QStringLiteral("file turned into a link"),
                [&] {
                    // The name stays in the folder and only its kind changes. Since links are not
                    // listed, a kept entry still marked as a file would show up as an extra row.
                    QVERIFY(QFile::remove(sub + QStringLiteral("/A道路.shp")));
                    QVERIFY(QFile::link(tree + QStringLiteral("/.hidden-note"), sub + QStringLiteral("/A道路.shp")));
                } },
            { QStringLiteral("folder removed"), [&] { QVERIFY(QDir(sub + QStringLiteral("/Adir")).removeRecursively()); } },
        };
        for (const auto &[what, change] : changes) {
            // The cache here keeps even recent listings, so a change within the same clock tick
            // would leave the stamp equal and the old names in use. Both folders are waited on
            // because a change may touch either.
            waitPastLastChange(tree, scratch);
            waitPastLastChange(sub, scratch);
            change();
            check(what);
        }
        // A tag search passes by the names no stored record has, in either
        // folding.
        const QStringList tagged { tree + QStringLiteral("/Straße ĀB.txt"), tree + QStringLiteral("/.hidden-note"),
            sub + QStringLiteral("/报告") };
        QVERIFY(fileCommand(QStringLiteral("files.tags.apply"),
            { { QStringLiteral("paths"), tagged },
                { QStringLiteral("tags"),
                    QVariantList { QVariantMap { { QStringLiteral("title"), QStringLiteral("留存") } } } },
                { QStringLiteral("mode"), QStringLiteral("add") } },
            -1, true)
                    .value(QStringLiteral("ok"))
                    .toBool());
        const QVariantMap byTag { { QStringLiteral("recursive"), true },
            { QStringLiteral("required"), QStringList { QStringLiteral("留存") } } };
        // Uses the same cache as above. The tagged names include one in plain ASCII, one with
        // letters that fold and one in Chinese, and each must be found again.
        QStringList listed = field(fileQuery(tree, byTag, 0, 1000, {}, &kept), "path");
        listed.sort();
        QStringList expected = tagged;
        expected.sort();
        QCOMPARE(listed, expected);
    }

    // A row is a project attachment by its path or by its folder's
    // canonical path, and by neither below an unrelated folder.
    void attachmentRowsByPathOrLink()
    {
        FilesHomeFixture fixture;
        fixture.writeFile(QStringLiteral("home/attachments/p/l/f/a.txt"), "a");
        fixture.writeFile(QStringLiteral("elsewhere/b.txt"), "b");
        // The folder written above as "home/attachments/p/l/f", now taken from attachmentsRoot().
        const QString attached = attachmentsRoot() + QStringLiteral("/p/l/f");
        const QString link = fixture.root() + QStringLiteral("/linked");
        QVERIFY(QFile::link(attached, link));
        // Gives one word for each row and not a single bool, so the comparisons also check that
        // the one file in the folder was listed.
        const auto flags = [](const QVariantMap &result) {
            QStringList values;
            for (const QVariant &item : result.value(QStringLiteral("items")).toList())
                values.append(item.toMap().value(QStringLiteral("projectFile")).toBool() ? u"yes"_qs : u"no"_qs);
            return values;
        };
        QCOMPARE(flags(query(attached, {})), QStringList { u"yes"_qs });
        // The listed paths run through the link and do not lie below the attachments folder. Only
        // the canonical path of the folder tells that these are attachments.
        QCOMPARE(flags(query(link, {})), QStringList { u"yes"_qs });
        QCOMPARE(flags(query(fixture.root() + QStringLiteral("/elsewhere"), {})), QStringList { u"no"_qs });
    }

    // Listings on one thread share a connection to the metadata store: a
    // store removed and made anew between two listings is read anew.
    void listingsFollowAStoreMadeAnew()
    {
        FilesHomeFixture fixture;
        const QString dir = fixture.makeFolder(QStringLiteral("d"));
        const QString file = fixture.writeFile(QStringLiteral("d/a.txt"), "a");
        const QVariantMap tagged { { QStringLiteral("required"), QStringList { QStringLiteral("新") } } };
        const auto tag = [&] {
            return fileCommand(QStringLiteral("files.tags.apply"),
                { { QStringLiteral("paths"), QStringList { file } },
                    { QStringLiteral("tags"),
                        QVariantList { QVariantMap { { QStringLiteral("title"), QStringLiteral("新") } } } },
                    { QStringLiteral("mode"), QStringLiteral("add") } },
                -1, true)
                .value(QStringLiteral("ok"))
                .toBool();
        };
        QVERIFY(tag());
        QCOMPARE(field(query(dir, tagged), "path"), QStringList { file });
        // The -wal and -shm files belong to the database and go with it, so that nothing of the
        // old store can be read into the new one.
        for (const QString &suffix : { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") })
            QFile::remove(fixture.home() + QStringLiteral("/metadata.sqlite") + suffix);
        // On Unix a connection left open can still read a deleted file. If the thread's connection
        // were simply used again, the old tag would be found and the total would be 1.
        QCOMPARE(query(dir, tagged).value(QStringLiteral("total")).toInt(), 0);
        QVERIFY(tag());
        QCOMPARE(field(query(dir, tagged), "path"), QStringList { file });
        // The file is listed once whether or not the store was replaced, since rows come from the
        // folder and the store adds only their tags.
        QCOMPARE(query(dir, {}).value(QStringLiteral("total")).toInt(), 1);
    }

    // A listing is kept only when its folder had settled well before it was
    // read, and given back only for the same folder status.
    void keptNamesNeedASettledFolder()
    {
        FolderListingCache cache;
        // The change time is 5 ns later than the modification time, so the cases below also show
        // that settling is measured from the later of the two.
        FolderStamp stamp;
        stamp.inode = 7;
        stamp.modifiedNs = 1000000000000;
        stamp.changedNs = stamp.modifiedNs + 5;
        const auto names = [] {
            FolderNames n;
            n.append("a", 8, std::nullopt);
            return n;
        };
        // The third argument is the time the folder was read. Here it is 1 ns short of the
        // settling time after the last change, so the listing must not be kept.
        cache.keep("/recent", stamp, stamp.changedNs + FolderListingCache::kSettledNs - 1, names());
        QVERIFY(!cache.find("/recent", stamp));
        // Exactly the settling time is enough: the limit itself is included.
        cache.keep("/settled", stamp, stamp.changedNs + FolderListingCache::kSettledNs, names());
        QVERIFY(cache.find("/settled", stamp));
        QCOMPARE(QByteArray(cache.find("/settled", stamp)->name(0)), QByteArray("a"));
        FolderStamp moved = stamp;
        // A difference of a single nanosecond makes the kept listing invalid, so times may not be
        // rounded before they are compared.
        moved.modifiedNs += 1;
        QVERIFY(!cache.find("/settled", moved));
        moved = stamp;
        // The times are equal again and only the inode differs, as when another folder has been
        // put in place under the same path.
        moved.inode = 8;
        QVERIFY(!cache.find("/settled", moved));
        // A folder stamped in the future (a clock set back) is not kept.
        cache.keep("/future", stamp, stamp.modifiedNs - 1, names());
        QVERIFY(!cache.find("/future", stamp));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestFileQuery)
#include "tst_filequery.moc"
