// A cancel ends a GDAL open that waits on a named pipe: the readers refuse
// such files before they open, so this is what is left when a pipe takes a
// file's place after that check. Real pipes beside the real Natural Earth
// cities.
#include "sourcefixtures.h"
#include "spatial/cache/cancelableopen.h"
#include "spatial/cache/sourceogr.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "nonregularfiles.h"
#include "testsupport.h"

#include <QFile>
#include <QTest>
#include <future>

using namespace tessary::spatial;
using tessary::test::TempFolder;

class TestCancelableOpen : public QObject
{
    Q_OBJECT
private slots:
    void cancelEndsAnOpenThatWaitsOnAPipe_data()
    {
        QTest::addColumn<QString>("dataset");
        QTest::addColumn<QString>("pipe");
        QTest::newRow("the file itself") << QStringLiteral("in.geojson") << QStringLiteral("in.geojson");
        // GDAL opens the .shp, finds it whole, and then waits on the table.
        QTest::newRow("a shapefile's table") << QStringLiteral("cities.shp") << QStringLiteral("cities.dbf");
    }
    void cancelEndsAnOpenThatWaitsOnAPipe()
    {
        QFETCH(QString, dataset);
        QFETCH(QString, pipe);
        ensureGdal();
        const TempFolder folder;
        for (const char *suffix : { "shp", "shx", "prj" }) {
            const QString name = QStringLiteral("cities.") + QLatin1String(suffix);
            QVERIFY(QFile::copy(tessary::test::cache::naturalEarth(QStringLiteral("naturalearth_cities"))
                                    .replace(QStringLiteral(".shp"), u'.' + QLatin1String(suffix)),
                folder.filePath(name)));
        }
        const QString pipePath = folder.filePath(pipe);
        QVERIFY(tessary::test::makeNonRegularFile(pipePath, QStringLiteral("fifo")));

        const auto control = std::make_shared<SourceTaskControl>();
        const QString path = folder.filePath(dataset);
        std::promise<void> entered;
        std::future<void> opened = std::async(std::launch::async, [&entered, path, control] {
            const CancelableOpen cancelable(path, control);
            entered.set_value();
            const char *const drivers[] = { "GeoJSON", "ESRI Shapefile", nullptr };
            // What GDAL makes of a pipe that ended at once is its own matter.
            if (GDALDatasetH handle = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR, drivers, nullptr, nullptr))
                GDALClose(handle);
        });
        entered.get_future().wait();
        control->canceled.store(true);
        const bool ended = QTest::qWaitFor(
            [&] { return opened.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 120000);
        if (!ended) {
            // Lets the stuck thread end before the test does.
            while (opened.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
                tessary::test::releasePipeReader(pipePath);
        }
        QVERIFY2(ended, "the cancel left the open waiting on the pipe");
        // The pipe is left as it was.
        QVERIFY(tessary::test::isNonRegularFile(pipePath, QStringLiteral("fifo")));
    }
};

QTEST_GUILESS_MAIN(TestCancelableOpen)
#include "tst_cancelableopen.moc"
