// Which paths a writer may replace and which datasets a reader may open,
// on real named pipes, device nodes and links that the test makes.
#include "common/datasetfiles.h"
#include "common/localpathcheck.h"
#include "nonregularfiles.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace tessary;
using tessary::test::TempFolder;

// Checks, on real entries in a temporary folder, which answers isRegularFileTarget gives for a
// path about to be written and datasetFilesAreRegular for a dataset about to be opened. Qt Test
// runs the slot ending in _data first, then the slot of the same name without that ending once for
// each row. Each run makes a new folder, puts in it what the row names and compares the answer
// with the row's last column. A row whose special file the system refuses to make is skipped, not
// failed.
class TestLocalPaths : public QObject
{
    Q_OBJECT
private slots:
    void writerTargets_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("writable");
        // An empty kind matches no branch in writerTargets, so nothing is made: a target that is
        // not there yet counts as writable.
        QTest::newRow("nothing there") << QString() << QStringLiteral("new.json") << true;
        QTest::newRow("a regular file") << QStringLiteral("file") << QStringLiteral("old.json") << true;
        QTest::newRow("a link to a regular file") << QStringLiteral("link to file") << QStringLiteral("l.json") << true;
        for (const QString &kind : test::nonRegularFileKinds())
            QTest::newRow(qPrintable(kind)) << kind << QStringLiteral("exp.json") << false;
        QTest::newRow("a folder") << QStringLiteral("folder") << QStringLiteral("exp.json") << false;
        // Calls that follow links, such as QFile::exists, report this path as missing, just like
        // new.json above, yet here the answer must be no.
        QTest::newRow("a dangling link") << QStringLiteral("dangling") << QStringLiteral("exp.json") << false;
        // A NUL cuts the path at "exp" in the C file calls; half a surrogate
        // pair names another file in UTF-8.
        QTest::newRow("NUL in the name") << QString() << QStringLiteral("exp%1.json").arg(QChar(0)) << false;
        // Nothing is on disk for this row, so the refusal has to come from the name alone.
        QTest::newRow("line feed in the name") << QString() << QStringLiteral("a\nb.json") << false;
        QTest::newRow("lone surrogate") << QString() << QStringLiteral("a%1b.json").arg(QChar(0xDFFF)) << false;
    }
    void writerTargets()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(bool, writable);
        const TempFolder folder;
        const QString path = folder.filePath(name);
        if (kind == QLatin1String("file"))
            folder.writeFile(name, "{}");
        else if (kind == QLatin1String("link to file"))
            QVERIFY(QFile::link(folder.writeFile(QStringLiteral("target.json"), "{}"), path));
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        else if (kind == QLatin1String("dangling"))
            QVERIFY(QFile::link(folder.filePath(QStringLiteral("gone.json")), path));
        else if (!kind.isEmpty() && !test::makeNonRegularFile(path, kind))
            QSKIP("the system refuses to make this non-regular file");
        QCOMPARE(isRegularFileTarget(path), writable);
    }

    void readerDatasets_data()
    {
        QTest::addColumn<QString>("dataset");
        QTest::addColumn<QString>("special");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("regular");
        // Each kind gives six rows: five where it must block the dataset and one where it must
        // not.
        for (const QString &kind : test::nonRegularFileKinds()) {
            const QByteArray tag = kind.toLatin1();
            QTest::newRow(tag + " as the file")
                << QStringLiteral("in.geojson") << QStringLiteral("in.geojson") << kind << false;
            // GDAL opens a shapefile's companions and an image's sidecars on
            // its own.
            QTest::newRow(tag + " as the .dbf")
                << QStringLiteral("roads.shp") << QStringLiteral("roads.dbf") << kind << false;
            // On a case-sensitive file system this is not the name dem.tif.aux.xml, so the row
            // holds only if names are matched without regard to case.
            QTest::newRow(tag + " as a sidecar in capitals")
                << QStringLiteral("dem.tif") << QStringLiteral("DEM.TIF.AUX.XML") << kind << false;
            QTest::newRow(tag + " beside a GeoPackage")
                << QStringLiteral("a.gpkg") << QStringLiteral("a.gpkg-wal") << kind << false;
            QTest::newRow(tag + " in a geodatabase folder")
                << QStringLiteral("roads.gdb") << QStringLiteral("roads.gdb/a00000001.gdbtable") << kind << false;
            // rivers.dbf shares the folder but not the base name roads, so it must not block
            // roads.shp.
            QTest::newRow(tag + " of another name")
                << QStringLiteral("roads.shp") << QStringLiteral("rivers.dbf") << kind << true;
        }
        QTest::newRow("no non-regular file") << QStringLiteral("roads.shp") << QString() << QString() << true;
    }
    void readerDatasets()
    {
        QFETCH(QString, dataset);
        QFETCH(QString, special);
        QFETCH(QString, kind);
        QFETCH(bool, regular);
        const TempFolder folder;
        // A geodatabase is a folder, and it must exist before the special file can be made inside
        // it.
        if (dataset.endsWith(QLatin1String(".gdb"))) {
            QVERIFY(QDir().mkpath(folder.filePath(dataset)));
            folder.writeFile(dataset + QStringLiteral("/gdb"), "x");
        } else if (special != dataset) {
            // When the special file is the dataset itself, its name is left free for
            // makeNonRegularFile.
            folder.writeFile(dataset, "x");
        }
        // A regular companion, such as roads.prj for roads.shp, lies beside the dataset in every
        // row and must never cause a refusal.
        folder.writeFile(QFileInfo(dataset).completeBaseName() + QStringLiteral(".prj"), "x");
        if (!special.isEmpty() && !test::makeNonRegularFile(folder.filePath(special), kind))
            QSKIP("the system refuses to make this non-regular file");
        QCOMPARE(datasetFilesAreRegular(folder.filePath(dataset)), regular);
    }
};

QTEST_GUILESS_MAIN(TestLocalPaths)
#include "tst_localpaths.moc"
