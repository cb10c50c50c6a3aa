// Named pipes where a source job expects a data file: a job refuses them at
// once and never waits for a writer, and a path that another process swaps
// between a file and a pipe while loads run ends every load, loaded or
// refused. Real pipes (mkfifo), links to them and a real second process.
#include "common/regularfileopen.h"
#include "nonregularfiles.h"
#include "sourcejobfixture.h"
#include "spatial/cache/sourcecatalogreaders.h"
#include "spatial/cache/sourceloader.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/sqldump/sqlsource.h"

#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTest>
#include <future>

using namespace tessary::spatial;
using tessary::test::TempFolder;

namespace {

const QByteArray kDump = "CREATE TABLE t (id integer, ok boolean, geom geometry(Point,4326));\n"
                         "COPY t (id, ok, geom) FROM stdin;\n"
                         "1\tt\t0101000020E6100000000000000000F03F0000000000000040\n"
                         "3\t\\N\t0101000020E610000000000000000008400000000000001040\n"
                         "\\.\n";

// Swaps `path` between the regular file `file` and the named pipe `pipe` as
// fast as it can, by renaming fresh hard links of the two over it, until it
// is killed: whatever waits on the pipe waits on the one pipe `pipe` names.
const char kSwapper[] = "import os, sys\n"
                        "path, file, pipe = sys.argv[1:4]\n"
                        "link = path + '.swap'\n"
                        "while True:\n"
                        "    for source in (file, pipe):\n"
                        "        if os.path.lexists(link):\n"
                        "            os.unlink(link)\n"
                        "        os.link(source, link)\n"
                        "        os.replace(link, path)\n";

} // namespace

class SourcePipesTest : public QObject
{
    Q_OBJECT

    test::SourceJobEnvironment environment;

private slots:
    void initTestCase() { environment.isolate(); }
    void cleanup() { test::settleSourceWork(); }

    // The readers of SQL dumps and drawings refuse a named pipe, a device or a
    // link to a pipe with the code every other reader answers, before they
    // read a byte; before, the job waited for a writer and its cancel did
    // not end it.
    void pipesAreRefused_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("layer");
        QTest::addColumn<QString>("kind");
        for (const QString &kind : tessary::test::nonRegularFileKinds()) {
            QTest::addRow("SQL dump loaded with a layer, %s", qPrintable(kind))
                << QStringLiteral("spatial.source.load") << QStringLiteral("dump.sql") << true << kind;
            QTest::addRow("SQL dump inspected, %s", qPrintable(kind))
                << QStringLiteral("spatial.source.inspect") << QStringLiteral("dump.sql") << false << kind;
            QTest::addRow("drawing inspected, %s", qPrintable(kind))
                << QStringLiteral("spatial.source.inspect") << QStringLiteral("plan.dwg") << false << kind;
            QTest::addRow("drawing loaded with a layer, %s", qPrintable(kind))
                << QStringLiteral("spatial.source.load") << QStringLiteral("plan.dwg") << true << kind;
        }
    }
    void pipesAreRefused()
    {
        QFETCH(QString, command);
        QFETCH(QString, name);
        QFETCH(bool, layer);
        QFETCH(QString, kind);
        const TempFolder folder;
        const QString path = folder.filePath(name);
        if (!tessary::test::makeNonRegularFile(path, kind))
            QSKIP("the system refuses to make this non-regular file");
        SpatialDocument document;
        QVariantMap arguments { { QStringLiteral("path"), path } };
        if (layer) {
            arguments.insert(QStringLiteral("layers"),
                QVariantList { QVariantMap { { QStringLiteral("layer"), QStringLiteral("t") } } });
            arguments.insert(QStringLiteral("crs"), QStringLiteral("EPSG:4326"));
        }
        const QVariantMap started = document.executeCommand(command, arguments);
        QVERIFY2(started.value(QStringLiteral("ok")).toBool(),
            qPrintable(started.value(QStringLiteral("error")).toString()));
        const QString jobId = started.value(QStringLiteral("value")).toString();
        const auto ended = [&] {
            const QVariantMap job = document.sourceJob();
            return job.value(QStringLiteral("id")).toString() == jobId && !job.value(QStringLiteral("busy")).toBool();
        };
        const bool endedAlone = QTest::qWaitFor(ended, 60000);
        bool endedByCancel = false;
        if (!endedAlone) {
            document.executeCommand(QStringLiteral("spatial.source.cancel"), { { QStringLiteral("jobId"), jobId } });
            endedByCancel = QTest::qWaitFor(ended, 30000);
            // Lets the stuck worker end before the test does.
            while (!ended()) {
                tessary::test::releasePipeReader(path);
                QTest::qWait(10);
            }
        }
        QVERIFY2(endedAlone,
            endedByCancel ? "the job waited on the pipe until it was cancelled"
                          : "the job waited on the pipe, and its cancel did not end it");
        QCOMPARE(document.sourceJob().value(QStringLiteral("error")).toString(),
            QString::fromUtf8(tessary::kNotRegularDataFile));
        QVERIFY(tessary::test::isNonRegularFile(path, kind));
    }

    // Another process swaps the path between a sound file and a named pipe
    // while one load after another reads it; each must end on its own,
    // having loaded the file or refused the pipe.
    void pathSwappedWithAPipe_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::newRow("GeoJSON load") << QStringLiteral("load");
        QTest::newRow("GeoJSON inspection") << QStringLiteral("inspect");
        QTest::newRow("SQL dump") << QStringLiteral("sql");
    }
    void pathSwappedWithAPipe()
    {
        QFETCH(QString, reader);
        const TempFolder folder;
        const bool sql = reader == QLatin1String("sql");
        const QString file = folder.filePath(sql ? QStringLiteral("sound.sql") : QStringLiteral("sound.geojson"));
        if (sql) {
            folder.writeFile(QStringLiteral("sound.sql"), kDump);
        } else {
            test::runTool(QStringLiteral("ogr2ogr"),
                { QStringLiteral("-f"), QStringLiteral("GeoJSON"), file,
                    tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_cities")) });
        }
        QVERIFY(QFile::exists(file));
        const QString pipe = folder.filePath(QStringLiteral("swap.pipe"));
        QVERIFY(tessary::test::makeNonRegularFile(pipe, QStringLiteral("fifo")));
        const QString path = folder.filePath(sql ? QStringLiteral("data.sql") : QStringLiteral("data.geojson"));
        QVERIFY(QFile::copy(file, path));

        QProcess swapper;
        swapper.start(QStringLiteral("/usr/bin/python3"),
            { QStringLiteral("-c"), QString::fromLatin1(kSwapper), path, file, pipe });
        QVERIFY(swapper.waitForStarted());
        const auto stopSwapper = qScopeGuard([&] {
            swapper.kill();
            swapper.waitForFinished();
        });

        QStringList stuck;
        int loaded = 0;
        QSet<QString> errors;
        int runs = 0;
        // The first load that waits on the pipe ends the series.
        for (; runs < 30 && stuck.isEmpty(); ++runs) {
            const TempFolder cache;
            const auto control = std::make_shared<SourceTaskControl>();
            QString error;
            std::future<void> done = std::async(std::launch::async, [&] {
                if (reader == QLatin1String("load")) {
                    error = loadSource(path, QString(), QString(), cache.path(), control, false).error;
                } else if (reader == QLatin1String("inspect")) {
                    error = inspectSourceFile(path, QString(), control).value(QStringLiteral("error")).toString();
                } else {
                    try {
                        openSqlSource(path, cache.path(), control);
                    } catch (const std::exception &failure) {
                        error = QString::fromUtf8(failure.what());
                    }
                }
            });
            const auto ended = [&done] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
            if (!QTest::qWaitFor(ended, 60000)) {
                stuck.append(QStringLiteral("run %1").arg(runs));
                control->canceled.store(true);
                while (!ended()) {
                    tessary::test::releasePipeReader(pipe);
                    QTest::qWait(10);
                }
            }
            if (error.isEmpty())
                ++loaded;
            else
                errors.insert(error.section(u':', 0, 0));
        }
        QVERIFY2(
            stuck.isEmpty(), qPrintable(QStringLiteral("waited on the pipe: ") + stuck.join(QStringLiteral(", "))));
        // The swaps let some of the loads through.
        qInfo("%d of %d read the file; refusals: %s", loaded, runs,
            qPrintable(QStringList(errors.cbegin(), errors.cend()).join(u' ')));
    }
};

QTEST_MAIN(SourcePipesTest)
#include "tst_sourcepipes.moc"
