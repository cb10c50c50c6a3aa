/*
 * Checks what FileDropInfo::inspect() answers for a list of dropped URLs: a map with only an error
 * text, or a map with path, suffix, name and directory flag. initTestCase() builds one temporary
 * tree that the table rows then read, so a row may name just the entries made there, or ones known
 * to be absent. Each *_data() slot feeds the slot of the same name, and "<tmp>" is expanded only
 * when a row runs, in both input and expected path.
 */
#include "testsupport.h"
#include "ui/filedropinfo.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <sys/stat.h>

using tessary::test::TempFolder;
using tessary::ui::FileDropInfo;

namespace {

// The same text answers an empty drop and a drop of several entries; the rows compare these
// messages character for character.
const QString kOneAtATime = QStringLiteral("请一次拖入一个数据源文件或目录。");
const QString kLocalOnly = QStringLiteral("请拖入本地文件或目录。");
const QString kMissing = QStringLiteral("文件或目录不存在，请重新选择。");

} // namespace

class TestFileDropInfo : public QObject
{
    Q_OBJECT
private:
    // Shared by all slots. Rows only read it; fileDeletedBetweenDragAndDrop() adds a file of its
    // own and removes it again.
    TempFolder folder;

    // "<tmp>" in a row stands for the test's temporary folder.
    QString expand(QString text) const { return text.replace(QLatin1String("<tmp>"), folder.path()); }
    // Lets a row hold web addresses and local paths in one string column. Text with "://" is
    // parsed as a URL, anything else becomes a file URL, so "<tmp>//gis" still counts as a path
    // because no colon precedes its slashes.
    QUrl urlOf(const QString &text) const
    {
        const QString expanded = expand(text);
        return expanded.contains(QLatin1String("://")) ? QUrl(expanded) : QUrl::fromLocalFile(expanded);
    }

private slots:
    void initTestCase()
    {
        folder.writeFile(QStringLiteral("Data/Roads.SHP"), "shape");
        folder.writeFile(QStringLiteral("Data/archive.tar.gz"), "gz");
        folder.writeFile(QStringLiteral("Data/README"), "no dot");
        folder.writeFile(QStringLiteral("Data/.hidden"), "dot first");
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("gis/Parcels.gdb")));
        QVERIFY(QFile::link(
            folder.filePath(QStringLiteral("Data/Roads.SHP")), folder.filePath(QStringLiteral("Data/Link.Shp"))));
        QVERIFY(QFile::link(
            folder.filePath(QStringLiteral("gis/Parcels.gdb")), folder.filePath(QStringLiteral("gis/LinkedFolder"))));
        // The target is never created, so the link itself exists on disk while following it leads
        // nowhere.
        QVERIFY(QFile::link(
            folder.filePath(QStringLiteral("Data/gone.shp")), folder.filePath(QStringLiteral("Data/Broken.shp"))));
        // A pipe exists but is neither a regular file nor a folder, which a plain existence test
        // would not notice. mkfifo() returns 0 on success.
        QCOMPARE(::mkfifo(QFile::encodeName(folder.filePath(QStringLiteral("Data/pipe.csv"))).constData(), 0600), 0);
    }

    void refusals_data()
    {
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<QString>("error");

        QTest::newRow("nothing") << QStringList() << kOneAtATime;
        QTest::newRow("two existing files")
            << QStringList { QStringLiteral("<tmp>/Data/Roads.SHP"), QStringLiteral("<tmp>/Data/README") }
            << kOneAtATime;
        // Fixes the order of the checks: the number of entries is judged before the scheme,
        // otherwise this row would get the local-only message.
        QTest::newRow("two entries, the first a web address")
            << QStringList { QStringLiteral("https://example.com/a.shp"), QStringLiteral("<tmp>/Data/README") }
            << kOneAtATime;
        QTest::newRow("web address") << QStringList { QStringLiteral("https://example.com/roads.shp") } << kLocalOnly;
        QTest::newRow("other scheme") << QStringList { QStringLiteral("ftp://example.com/roads.shp") } << kLocalOnly;
        QTest::newRow("missing file") << QStringList { QStringLiteral("<tmp>/Data/deleted.shp") } << kMissing;
        QTest::newRow("missing folder") << QStringList { QStringLiteral("<tmp>/nowhere/") } << kMissing;
        QTest::newRow("broken link") << QStringList { QStringLiteral("<tmp>/Data/Broken.shp") } << kMissing;
        QTest::newRow("named pipe") << QStringList { QStringLiteral("<tmp>/Data/pipe.csv") } << kMissing;
    }

    void refusals()
    {
        QFETCH(QStringList, urls);
        QFETCH(QString, error);
        QList<QUrl> list;
        for (const QString &text : std::as_const(urls))
            list.append(urlOf(text));
        const QVariantMap answer = FileDropInfo().inspect(list);
        // Comparing the whole map also proves that a refusal carries no path, suffix or other key
        // beside the error.
        QCOMPARE(answer, (QVariantMap { { QStringLiteral("error"), error } }));
    }

    void accepted_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("directory");

        // Suffix and name come back in lower case, while the path keeps the case it has on disk.
        QTest::newRow("file with an upper-case suffix")
            << QStringLiteral("<tmp>/Data/Roads.SHP") << QStringLiteral("<tmp>/Data/Roads.SHP") << QStringLiteral("shp")
            << QStringLiteral("roads.shp") << false;
        QTest::newRow("folder with a suffix")
            << QStringLiteral("<tmp>/gis/Parcels.gdb") << QStringLiteral("<tmp>/gis/Parcels.gdb")
            << QStringLiteral("gdb") << QStringLiteral("parcels.gdb") << true;
        // The slash has to go before the name is taken, since the part after the last slash would
        // be empty.
        QTest::newRow("folder given with a trailing slash")
            << QStringLiteral("<tmp>/gis/Parcels.gdb/") << QStringLiteral("<tmp>/gis/Parcels.gdb")
            << QStringLiteral("gdb") << QStringLiteral("parcels.gdb") << true;
        QTest::newRow("two suffixes: the last counts")
            << QStringLiteral("<tmp>/Data/archive.tar.gz") << QStringLiteral("<tmp>/Data/archive.tar.gz")
            << QStringLiteral("gz") << QStringLiteral("archive.tar.gz") << false;
        QTest::newRow("no dot: empty suffix")
            << QStringLiteral("<tmp>/Data/README") << QStringLiteral("<tmp>/Data/README") << QString()
            << QStringLiteral("readme") << false;
        QTest::newRow("leading dot") << QStringLiteral("<tmp>/Data/.hidden") << QStringLiteral("<tmp>/Data/.hidden")
                                     << QStringLiteral("hidden") << QStringLiteral(".hidden") << false;
        // "x" does not exist under gis, so "x/.." must be removed from the text of the path;
        // asking the file system to walk through it would fail.
        QTest::newRow("redundant separators and dots")
            << QStringLiteral("<tmp>//gis/./x/../Parcels.gdb") << QStringLiteral("<tmp>/gis/Parcels.gdb")
            << QStringLiteral("gdb") << QStringLiteral("parcels.gdb") << true;
        QTest::newRow("link to a file: the link's own path")
            << QStringLiteral("<tmp>/Data/Link.Shp") << QStringLiteral("<tmp>/Data/Link.Shp") << QStringLiteral("shp")
            << QStringLiteral("link.shp") << false;
        // The name and the empty suffix come from the link, not from Parcels.gdb, but the
        // directory flag follows the link to its target.
        QTest::newRow("link to a folder")
            << QStringLiteral("<tmp>/gis/LinkedFolder") << QStringLiteral("<tmp>/gis/LinkedFolder") << QString()
            << QStringLiteral("linkedfolder") << true;
    }

    void accepted()
    {
        QFETCH(QString, url);
        QFETCH(QString, path);
        QFETCH(QString, suffix);
        QFETCH(QString, name);
        QFETCH(bool, directory);
        const QVariantMap answer = FileDropInfo().inspect({ urlOf(url) });
        const QVariantMap expected {
            { QStringLiteral("path"), expand(path) },
            { QStringLiteral("suffix"), suffix },
            { QStringLiteral("name"), name },
            { QStringLiteral("directory"), directory },
        };
        QCOMPARE(answer, expected);
        // QVariant equality can hold between different numeric types, so a 1 in place of true
        // would pass the map comparison; the type is therefore checked separately.
        QCOMPARE(answer.value(QStringLiteral("directory")).metaType(), QMetaType::fromType<bool>());
    }

    // Asks the same object twice about one URL, so an answer remembered from the drag would show
    // up as a wrong answer at the drop.
    void fileDeletedBetweenDragAndDrop()
    {
        const QString path = folder.writeFile(QStringLiteral("Data/soon-gone.geojson"), "{}");
        const QUrl url = QUrl::fromLocalFile(path);
        FileDropInfo info;
        QVERIFY(!info.inspect({ url }).contains(QStringLiteral("error")));
        QVERIFY(QFile::remove(path));
        QCOMPARE(info.inspect({ url }), (QVariantMap { { QStringLiteral("error"), kMissing } }));
    }
};

QTEST_GUILESS_MAIN(TestFileDropInfo)
#include "tst_filedropinfo.moc"
