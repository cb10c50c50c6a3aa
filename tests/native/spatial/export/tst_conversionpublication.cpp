// Where a conversion or a GeoPackage export publishes its file, with other
// programs in the same folder: a database that another program created at
// the destination while the job ran keeps its log and journal (and so its
// rows and its unfinished transaction); a folder that takes no file is
// reported as such; and what killed runs left behind is removed by a later
// run, never what a live run still works in. The other programs are real
// second processes.

#include "common/filepublication.h"
#include "livedatabase.h"
#include "pausedpublication.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/export/attributeexportsnapshot.h"
#include "spatial/export/vectorconversion.h"
#include "spatial/export/vectorsnapshotexport.h"
#include "testsupport.h"
#include "unreadablefolder.h"
#include "worklookalikes.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTest>
#include <cstdio>
#include <gdal.h>

using namespace tessary::spatial;
using namespace Qt::StringLiterals;
using tessary::test::LiveDatabase;
using tessary::test::PausedPublication;
using tessary::test::TempFolder;
using tessary::test::folderEntries;

namespace {

const char kPausedConversion[] = "--paused-conversion";

const QString cities = tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_cities"));

QVariantMap convertCities(const QString &destination)
{
    const QVariantMap options { { u"path"_s, cities }, { u"destination"_s, destination }, { u"format"_s, u"gpkg"_s },
        { u"targetCrs"_s, u"EPSG:4326"_s } };
    return convertVectorFile(options, std::make_shared<SourceTaskControl>(), QString());
}

// An export of a layer of two points, by default to a GeoPackage.
QVariantMap exportPoints(const QString &destination, const QString &format = u"gpkg"_s)
{
    AttributeExportSnapshot snapshot;
    snapshot.fields = { QVariantMap { { u"key"_s, u"id"_s }, { u"name"_s, u"ID"_s }, { u"type"_s, u"Integer64"_s } } };
    snapshot.geometryType = 1;
    snapshot.name = u"points"_s;
    const auto rows = [](const ExportRecordSink &sink) {
        for (int id = 1; id <= 2; ++id) {
            SourceGeometry point;
            point.parts = { { QPointF(116.0 + id, 39.0) } };
            sink(point, { { u"id"_s, id } });
        }
    };
    return exportVectorSnapshotRows(snapshot, destination, format, std::make_shared<SourceTaskControl>(), rows);
}

QVariantMap runRoad(const QString &road, const QString &destination)
{
    if (road == QLatin1String("conversion"))
        return convertCities(destination);
    return exportPoints(destination, road == QLatin1String("postgis script") ? u"sql"_s : u"gpkg"_s);
}

QString text(const QVariantMap &map, const char *key)
{
    return map.value(QLatin1String(key)).toString();
}

qint64 featureCount(const QString &path)
{
    GDALDatasetH dataset = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    if (!dataset)
        return -1;
    const qint64 count = OGR_L_GetFeatureCount(GDALDatasetGetLayer(dataset, 0), TRUE);
    GDALClose(dataset);
    return count;
}

// The second process of killedRunsAreCleanedUp: runs the road argv[2] to
// argv[3], held before the publication until its parent lets it go on.
int pausedConversion(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    GDALAllRegister();
    tessary::setPublicationPause(tessary::test::waitAtPublication);
    const QVariantMap result = runRoad(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    std::printf("%s\n", qPrintable(result.value(u"ok"_s).toBool() ? u"ok"_s : text(result, "message")));
    return result.value(u"ok"_s).toBool() ? 0 : 1;
}

} // namespace

class ConversionPublicationTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        GDALAllRegister();
        QVERIFY2(QFileInfo::exists(cities), qPrintable(cities));
    }

    // Another program creates the destination while the job runs and holds
    // it, with its committed rows still in its log, or with a transaction
    // open whose pages are already in the file. The job refuses to publish
    // and leaves both alone: once that program has died, what it committed
    // is there and what it did not commit is rolled back.
    void liveDatabaseAtTheDestination_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<bool>("log");
        for (const QString &road : { u"conversion"_s, u"export"_s }) {
            QTest::newRow(qPrintable(road + u", log"_s)) << road << true;
            QTest::newRow(qPrintable(road + u", open transaction"_s)) << road << false;
        }
    }
    void liveDatabaseAtTheDestination()
    {
        QFETCH(QString, road);
        QFETCH(bool, log);
        const auto mode = log ? LiveDatabase::Mode::WriteAheadLog : LiveDatabase::Mode::OpenTransaction;
        TempFolder out;
        const QString destination = out.filePath(u"roads.gpkg"_s);
        std::unique_ptr<LiveDatabase> theirs;
        tessary::setPublicationPause([&](const QString &target) {
            if (!theirs)
                theirs = std::make_unique<LiveDatabase>(target, mode);
        });
        const QVariantMap result = runRoad(road, destination);
        tessary::setPublicationPause({});
        QVERIFY(theirs);
        QVERIFY2(theirs->failure().isEmpty(), qPrintable(theirs->failure()));
        QCOMPARE(text(result, "error"), u"conversion_publish_failed"_s);
        QCOMPARE(text(result, "message"), u"结果文件无法发布，目标可能已存在或被占用。"_s);
        theirs->kill();
        QCOMPARE(tessary::test::theirRows(destination), tessary::test::theirCommittedRows());
        // Nothing of the job stays: no private folder, no lock.
        for (const QString &name : folderEntries(out.path()))
            QVERIFY2(name.startsWith(u"roads.gpkg"_s) && !name.contains(u"tessary"_s), qPrintable(name));
    }

    // A folder the user cannot write: the job says so, rather than blaming
    // another task for the lock it could not make. (The export looks at the
    // folder before it converts; the PostGIS script takes a lock first.)
    void unwritableFolder_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("error");
        QTest::newRow("conversion") << u"conversion"_s << u"conversion_directory_not_writable"_s;
        QTest::newRow("export") << u"export"_s << u"export_directory_not_writable"_s;
        QTest::newRow("postgis script") << u"postgis script"_s << u"export_directory_not_writable"_s;
    }
    void unwritableFolder()
    {
        QFETCH(QString, road);
        QFETCH(QString, error);
        TempFolder out;
        QVariantMap result;
        {
            const tessary::test::UnwritableFolder readOnly(out.path());
            if (!readOnly.active())
                QSKIP("the folder cannot be made read-only here");
            result = runRoad(
                road, out.filePath(road == QLatin1String("postgis script") ? u"roads.sql"_s : u"roads.gpkg"_s));
        }
        QCOMPARE(text(result, "error"), error);
        if (road == QLatin1String("conversion"))
            QCOMPARE(text(result, "message"), u"保存目录不可写。"_s);
        QCOMPARE(folderEntries(out.path()), QStringList());
    }

    // A run killed right before it published leaves its private folders and
    // its locks, beside one that waits there alive and a user's entries that
    // only look like such leftovers. A later run of the same road into the
    // same folder removes what the dead one left and nothing else; the live
    // one then publishes its file. An export holds a
    // staging folder of its own beside the conversion's.
    void killedRunsAreCleanedUp_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QStringList>("prefixes");
        QTest::addColumn<qint64>("features");
        QTest::newRow("conversion") << u"conversion"_s << QStringList { u".tessary-convert-"_s }
                                    << featureCount(cities);
        QTest::newRow("export") << u"export"_s << QStringList { u".tessary-convert-"_s, u".tessary-snapshot-"_s }
                                << qint64(2);
    }
    void killedRunsAreCleanedUp()
    {
        QFETCH(QString, road);
        QFETCH(QStringList, prefixes);
        QFETCH(qint64, features);
        TempFolder out;
        QList<QRegularExpression> privateFolders;
        for (const QString &prefix : prefixes)
            privateFolders.append(
                QRegularExpression(u"^"_s + QRegularExpression::escape(prefix) + u"[A-Za-z0-9]{6}$"_s));
        PausedPublication live({ QLatin1String(kPausedConversion), road, out.filePath(u"live.gpkg"_s) });
        QVERIFY2(live.failure().isEmpty(), qPrintable(live.failure()));
        const QStringList ofLive = folderEntries(out.path());
        for (const QRegularExpression &privateFolder : std::as_const(privateFolders))
            QCOMPARE(ofLive.filter(privateFolder).size(), 1);
        {
            PausedPublication dead({ QLatin1String(kPausedConversion), road, out.filePath(u"dead.gpkg"_s) });
            QVERIFY2(dead.failure().isEmpty(), qPrintable(dead.failure()));
            dead.kill();
        }
        // Not of the form this program makes, or without the lock record of
        // a dead run: a user's files stay.
        QStringList notes;
        for (const QString &prefix : prefixes) {
            notes.append(prefix + u"notes.txt"_s);
            out.writeFile(notes.last(), "mine");
            const QStringList mine = tessary::test::writeWorkLookalikes(out.path(), prefix,
                prefix == prefixes.first() ? QStringList { u"mine.gpkg.tessary-convert.lock"_s } : QStringList());
            QVERIFY(!mine.isEmpty());
            notes += mine;
        }
        const QStringList withDead = folderEntries(out.path());
        for (const QRegularExpression &privateFolder : std::as_const(privateFolders)) {
            QStringList folders = withDead.filter(privateFolder);
            for (const QString &name : std::as_const(notes))
                folders.removeOne(name);
            QCOMPARE(folders.size(), 2);
            for (const QString &folder : folders)
                QVERIFY2(withDead.contains(folder + u".lock"_s), qPrintable(folder));
        }
        QVERIFY(withDead.contains(u"dead.gpkg.tessary-convert.lock"_s));
        for (const QString &name : ofLive)
            QVERIFY2(withDead.contains(name), qPrintable(name));

        const QVariantMap result = runRoad(road, out.filePath(u"later.gpkg"_s));
        QVERIFY2(result.value(u"ok"_s).toBool(), qPrintable(text(result, "message") + text(result, "error")));
        QStringList expected = ofLive + notes + QStringList { u"later.gpkg"_s };
        expected.sort();
        QCOMPARE(folderEntries(out.path()), expected);
        for (const QString &prefix : prefixes)
            QVERIFY(QFileInfo::exists(out.filePath(prefix + u"abc123/notes.txt"_s)));

        QCOMPARE(live.resume(), QByteArray("ok\n"));
        expected = notes + QStringList { u"later.gpkg"_s, u"live.gpkg"_s };
        expected.sort();
        QCOMPARE(folderEntries(out.path()), expected);
        QCOMPARE(featureCount(out.filePath(u"live.gpkg"_s)), features);
    }
};

int main(int argc, char **argv)
{
    if (const int held = tessary::test::runLiveDatabaseIfAsked(argc, argv); held >= 0)
        return held;
    if (argc == 4 && qstrcmp(argv[1], kPausedConversion) == 0)
        return pausedConversion(argc, argv);
    QCoreApplication app(argc, argv);
    ConversionPublicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_conversionpublication.moc"
