#include "app/startup.h"
#include "maps/canvas/mapcanvas.h"
#include "localprogramrun.h"
#include "programhomes.h"
#include "programwindow.h"
#include "spatial/document/spatialdocument.h"
#include "testsupport.h"
#include "watchedchild.h"
#include "wmtsserver.h"

#include <QDir>
#include <QImage>
#include <QJSValue>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QScreen>
#include <QTest>
#include <QUrlQuery>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using tessary::spatial::SpatialDocument;
using tessary::test::TempFolder;
using tessary::test::WmtsServer;

// The real program on an X server, as a user sees it: the spatial tab's map
// over a base map served by a local server, with a loaded shapefile and a
// selected drawn polygon; and the panel layout kept across two runs of the
// program on the same settings folder.
class TestProgramMap : public QObject
{
    Q_OBJECT

private slots:
    void mapOverLocalBaseMap();
    void layoutSurvivesProgramRestart();
    void programClosesCleanly();
};

namespace {

constexpr char kLayoutChildFlag[] = "--layout-run";
constexpr char kCloseChildFlag[] = "--close-run";
constexpr int kCloses = 20;
constexpr QRgb kTileColour = 0xFF3C8C50;
const QString kCountries
    = QStringLiteral("/usr/lib/python3/dist-packages/geopandas/datasets/naturalearth_lowres/naturalearth_lowres.shp");

// Natural Earth's countries without Antarctica, which reaches the pole that
// the web map cannot show; empty when ogr2ogr fails.
QString mapCountries(const TempFolder &folder)
{
    const QString countries = folder.filePath(QStringLiteral("countries.gpkg"));
    const int status = QProcess::execute(QStringLiteral("ogr2ogr"),
        { QStringLiteral("-where"), QStringLiteral("continent <> 'Antarctica'"), countries, kCountries });
    return status == 0 ? countries : QString();
}

using tessary::test::grabWindowShot;
using tessary::test::mapWindowPoint;

int countPixels(const QImage &image, const QRect &area, const std::function<bool(QRgb)> &wanted)
{
    int count = 0;
    const QRect box = area.intersected(image.rect());
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x)
            count += wanted(image.pixel(x, y)) ? 1 : 0;
    }
    return count;
}

// The selection's yellow, blended at its edges by antialiasing.
bool highlightYellow(QRgb pixel)
{
    return qRed(pixel) > 220 && qGreen(pixel) > 220 && qBlue(pixel) < 60;
}

// One run of the program for the layout test: "write" stores a layout
// through the page's view state, "read" prints the stored one.
int layoutRun(char **argv)
{
    // The program sees only its own name, as when a user starts it.
    int programArgc = 1;
    QGuiApplication app(programArgc, argv);
    const bool write = qstrcmp(argv[2], "write") == 0;
    QByteArray layout;
    const int status = tessary::test::runProgramUntil(
        [&](QQuickWindow *window, qint64) {
            QQuickItem *page = tessary::test::spatialMapPage(window);
            if (!page)
                return false;
            QObject *viewState = page->property("viewState").value<QObject *>();
            if (write) {
                QMetaObject::invokeMethod(viewState, "setOption", Q_ARG(QVariant, QStringLiteral("leftWidth")),
                    Q_ARG(QVariant, 311));
                QMetaObject::invokeMethod(viewState, "setFloating", Q_ARG(QVariant, QStringLiteral("style")),
                    Q_ARG(QVariant, true));
            }
            QVariant stored = viewState->property("layout");
            if (stored.metaType() == QMetaType::fromType<QJSValue>())
                stored = stored.value<QJSValue>().toVariant();
            layout = QJsonDocument::fromVariant(stored).toJson(QJsonDocument::Compact);
            return true;
        },
        60000);
    fputs(layout.constData(), stdout);
    return status;
}

// One run of the program that a user closes while its map is busy: the base
// map answers after a short delay, so at the close some tile requests are on
// the wire and some answers on their way back; the countries are loading.
int closeRun(char **argv)
{
    tessary::test::reportFatalSignals();
    int programArgc = 1;
    QGuiApplication app(programArgc, argv);
    WmtsServer server;
    if (!server.listen())
        return 3;
    server.setScript([](const WmtsServer::Request &) {
        WmtsServer::Answer answer = WmtsServer::tileAnswer(kTileColour);
        answer.delayMs = 15;
        return answer;
    });
    qputenv("TESSARY_MAP_BASE_URL", server.baseUrl().toString().toUtf8());
    const int closeAfterRequests = 1 + QRandomGenerator::global()->bounded(12);
    return tessary::test::runProgramUntil(
        [&](QQuickWindow *window, qint64) {
            QQuickItem *page = tessary::test::spatialMapPage(window);
            auto *document = page ? qobject_cast<SpatialDocument *>(page->property("document").value<QObject *>())
                                  : nullptr;
            if (document && document->sourceJob().value(QStringLiteral("id")).toString().isEmpty())
                document->executeCommand(QStringLiteral("spatial.source.load"),
                    { { QStringLiteral("path"), QString::fromLocal8Bit(argv[2]) } });
            return server.requestCount() >= closeAfterRequests;
        },
        30000, 5);
}

} // namespace

void TestProgramMap::mapOverLocalBaseMap()
{
    TempFolder data;
    const QString countries = mapCountries(data);
    QVERIFY(!countries.isEmpty());
    tessary::test::LocalProgramRun run(kTileColour);
    QVERIFY(run.listening());
    WmtsServer &server = run.server;

    int stage = 0;
    QString failure;
    QImage shot;
    QRect button;
    QPoint ocean, land;
    QRect polygonBox;
    int yellow = 0;
    SpatialDocument *document = nullptr;
    MapCanvas *canvas = nullptr;
    tessary::test::MapPageLoad load({ { QStringLiteral("path"), countries } });
    const int status = tessary::test::runProgramUntil(
        [&](QQuickWindow *window, qint64 elapsed) {
            if (!failure.isEmpty())
                return true;
            if (stage == 0) {
                if (!load.step(window, failure))
                    return !failure.isEmpty();
                document = load.document;
                canvas = load.canvas;
                const QString group = document->createGroup(QStringLiteral("绘制"));
                const QString layer = document->createLayer(group, QStringLiteral("地块"), QStringLiteral("polygon"));
                const QVariantList ring { QVariantList { 100, 35 }, QVariantList { 106, 35 }, QVariantList { 106, 40 },
                    QVariantList { 100, 40 } };
                const QString feature = document->addFeature(layer, QStringLiteral("polygon"), ring, {});
                if (feature.isEmpty()) {
                    failure = QStringLiteral("the polygon was not drawn");
                    return true;
                }
                document->selectFeatures({ feature });
                canvas->setCamera({ { QStringLiteral("longitude"), 120.0 }, { QStringLiteral("latitude"), 30.0 },
                    { QStringLiteral("zoom"), 3.0 } });
                stage = 2;
                return false;
            }
            // Wait until the base map, the countries and the highlight have
            // all reached the screen, then keep that picture.
            shot = grabWindowShot(window);
            ocean = mapWindowPoint(canvas, 160.0, 20.0); // the Pacific
            land = mapWindowPoint(canvas, 90.0, 32.0); // Tibet, away from the polygon
            polygonBox = QRect(mapWindowPoint(canvas, 100.0, 40.0), mapWindowPoint(canvas, 106.0, 35.0)).normalized();
            yellow = countPixels(shot, polygonBox.adjusted(-3, -3, 3, 3), highlightYellow);
            if (QQuickItem *draw = tessary::test::findItem(window->contentItem(), QStringLiteral("mapDrawButton")))
                button = draw->mapRectToScene(draw->boundingRect()).toAlignedRect();
            QQuickItem *sources = tessary::test::findItem(window->contentItem(), QStringLiteral("sourceTileScene"));
            const bool ready = sources && !sources->property("loading").toBool() && shot.pixel(ocean) == kTileColour && shot.pixel(land) != kTileColour && yellow > 20
                && !button.isEmpty();
            return ready || elapsed > 60000;
        },
        90000, 200);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY2(stage == 2, qPrintable(QStringLiteral("stopped at stage %1").arg(stage)));
    QVERIFY(!shot.isNull());
    const QString folder = QStringLiteral(TESSARY_ARTIFACT_DIR);
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/tessary-map-page.png");
    QVERIFY(shot.save(file));
    qInfo("screenshot kept at %s", qPrintable(file));
    QCOMPARE(status, 0);

    // Every tile request went to the local server with the key.
    QVERIFY(server.requestCount() > 0);
    for (const WmtsServer::Request &request : server.requests())
        QCOMPARE(request.queryItem(QStringLiteral("tk")), QStringLiteral("local-test-key"));
    // The base map shows on open water, the country fill over land, and the
    // selected polygon in the highlight colour.
    QCOMPARE(QColor(shot.pixel(ocean)).name(), QColor(kTileColour).name());
    QVERIFY2(shot.pixel(land) != kTileColour,
        qPrintable(QStringLiteral("no country drawn over the base map at %1,%2").arg(land.x()).arg(land.y())));
    QVERIFY2(yellow > 20, qPrintable(QStringLiteral("%1 highlight pixels").arg(yellow)));
    // The draw button lies on the map and is drawn over it.
    QVERIFY(!button.isEmpty());
    const int buttonArea = button.width() * button.height();
    QVERIFY2(countPixels(shot, button, [](QRgb pixel) { return pixel == kTileColour; }) < buttonArea / 2,
        "the draw button is not drawn");
}

void TestProgramMap::layoutSurvivesProgramRestart()
{
    TempFolder config, projects, homes;
    QProcessEnvironment environment = tessary::test::ProgramHomes::environment(homes.path());
    environment.insert(QStringLiteral("TESSARY_CONFIG_HOME"), config.path());
    environment.insert(QStringLiteral("TESSARY_PROJECT_HOME"), projects.path());
    auto run = [&](const char *mode) {
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), { QLatin1String(kLayoutChildFlag), QLatin1String(mode) });
        if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            child.kill();
            qWarning("%s", child.readAllStandardError().right(2000).constData());
            return QVariantMap();
        }
        const QByteArray out = child.readAllStandardOutput();
        qInfo("layout of the %s run: %s", mode, out.constData());
        return QJsonDocument::fromJson(out).toVariant().toMap();
    };
    const QVariantMap written = run("write");
    QCOMPARE(written.value(QStringLiteral("leftWidth")).toInt(), 311);
    QCOMPARE(written.value(QStringLiteral("floatingPanels")).toStringList(), QStringList { QStringLiteral("style") });
    const QVariantMap read = run("read");
    QCOMPARE(read, written);
}

void TestProgramMap::programClosesCleanly()
{
    TempFolder config, projects, sources, tiles, data, homes;
    const QString countries = mapCountries(data);
    QVERIFY(!countries.isEmpty());
    QProcessEnvironment environment = tessary::test::ProgramHomes::environment(homes.path());
    environment.insert(QStringLiteral("TESSARY_CONFIG_HOME"), config.path());
    environment.insert(QStringLiteral("TESSARY_PROJECT_HOME"), projects.path());
    environment.insert(QStringLiteral("TESSARY_SOURCE_CACHE"), sources.path());
    environment.insert(QStringLiteral("TESSARY_MAP_CACHE"), tiles.path());
    environment.insert(QStringLiteral("TESSARY_TDT_KEY"), QStringLiteral("local-test-key"));
    for (int run = 1; run <= kCloses; ++run) {
        const tessary::test::WatchedRun result
            = tessary::test::runWatchedChild({ QLatin1String(kCloseChildFlag), countries }, environment, 90000);
        const QString failure = tessary::test::describeFailedClose(run, result);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
}

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], kCloseChildFlag) == 0)
        return closeRun(argv);
    if (argc == 3 && qstrcmp(argv[1], kLayoutChildFlag) == 0)
        return layoutRun(argv);
    QGuiApplication app(argc, argv);
    TestProgramMap test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_programmap.moc"
