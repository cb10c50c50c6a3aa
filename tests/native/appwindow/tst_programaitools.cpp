// The assistant's document tools in the real program on an X server, through
// the spatial tab's own document: a confirmed layer style shows on screen and
// a real Ctrl+Z takes it back, the layer deletion card names the layer and
// its features, and a confirmed region import from the loopback map service
// draws a new layer.

#include "app/startup.h"
#include "maps/canvas/mapcanvas.h"
#include "maps/services/mapserviceendpoint.h"
#include "programhomes.h"
#include "programwindow.h"
#include "spatial/document/spatialdocument.h"
#include "testsupport.h"
#include "tianditumock.h"
#include "wmtsserver.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Keeps the statically linked QML module in this executable, so that the program's QML can import
// it.
Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using namespace Qt::StringLiterals;
using tessary::spatial::SpatialDocument;
using tessary::test::EnvOverride;
using tessary::test::TempFolder;
using tessary::test::TiandituMock;
using tessary::test::WmtsServer;

// A single slot holds the whole scenario, because each stage works on the project, layer and
// camera left by the one before.
class TestProgramAiTools : public QObject
{
    Q_OBJECT

private slots:
    void toolsOnScreen();
};

namespace {

// Opaque green served for the base map. A pixel near it means bare map; a pixel away from it is
// taken as something drawn on top.
constexpr QRgb kTileColour = 0xFF3C8C50;

using tessary::test::grabWindowShot;
using tessary::test::mapWindowPoint;

// Red and blue must each exceed green by more than 60, which leaves room for blending. #ff00ff
// passes, while the tile colour (60, 140, 80) fails.
bool magenta(QRgb pixel)
{
    return qRed(pixel) > qGreen(pixel) + 60 && qBlue(pixel) > qGreen(pixel) + 60;
}

// Compares each channel and ignores alpha. The limit is inclusive: red 60 matches 68 but not 69 at
// the default tolerance.
bool sameColour(QRgb a, QRgb b, int tolerance = 8)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance
        && qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Three districts of Nanjing from the echarts-china-cities extract.
QJsonArray nanjingDistricts()
{
    // An unreadable file gives an empty array, which the caller's check for three districts turns
    // into a failure.
    QFile file(tessary::test::testDataDir() + u"/mapservices/china-districts.json"_s);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonArray districts;
    for (const QJsonValue &entry : QJsonDocument::fromJson(file.readAll()).array()) {
        if (entry[u"city"].toString() != u"jiang1_su1_nan2_jing1"_s)
            continue;
        const QJsonArray all = entry[u"districts"].toArray();
        // Takes at most three districts and numbers them with two padded digits: i = 0 gives
        // 156320101 and i = 2 gives 156320103, under the city's 156320100.
        for (int i = 0; i < 3 && i < all.size(); ++i)
            districts.append(TiandituMock::district(u"1563201%1"_s.arg(i + 1, 2, 10, QLatin1Char('0')),
                all.at(i)[u"name"].toString(), all.at(i)[u"wkt"].toString(), {}, 3, QPointF(118.8, 32.05)));
    }
    return districts;
}

} // namespace

// The callback is a state machine: false asks for another call, true ends the run. It notes
// failures in a string, because QVERIFY expands to a plain return and cannot be used in a lambda
// that returns bool.
void TestProgramAiTools::toolsOnScreen()
{
    // Declared first, so the folders outlive the servers and overrides that depend on them.
    TempFolder config, projects, sources, tiles, data, homesFolder;
    const QString countries = data.filePath(u"countries.gpkg"_s);
    QCOMPARE(QProcess::execute(u"ogr2ogr"_s,
                 { u"-where"_s, u"continent <> 'Antarctica'"_s, countries,
                     tessary::test::naturalEarthShapefile(u"naturalearth_lowres"_s) }),
        0);
    // The number of features left once Antarctica is filtered out; the deletion card must show it.
    const int countryCount = 176;
    WmtsServer tilesServer;
    QVERIFY(tilesServer.listen());
    // Paths containing "cva_" get a fully transparent tile, so these tiles cannot alter the
    // sampled colours; other requests get the solid base colour.
    tilesServer.setScript([](const WmtsServer::Request &request) {
        return request.url.path().contains(u"cva_"_s) ? WmtsServer::tileAnswer(0x00000000)
                                                      : WmtsServer::tileAnswer(kTileColour);
    });
    WmtsServer serviceServer;
    QVERIFY(serviceServer.listen());
    TiandituMock mock(serviceServer);
    const QJsonArray districts = nanjingDistricts();
    QCOMPARE(districts.size(), 3);
    // Answers the same whatever name is asked for. The city has no outline of its own and carries
    // the three districts as children, which agrees with the expected count of 3 in stage 6.
    mock.onAdministrative([&](const TiandituMock::Call &) {
        return TiandituMock::json(
            TiandituMock::adminReply({ TiandituMock::district(u"156320100"_s, u"南京市"_s, {}, districts, 2) }));
    });
    tessary::spatial::MapServiceTestEndpoint endpoint(serviceServer.baseUrl(), 5000);
    tessary::test::ProgramHomes homes(homesFolder.path());
    // Set before the program starts, so it begins with empty settings and caches, and tiles kept
    // by an earlier run cannot replace the served ones.
    EnvOverride configHome("TESSARY_CONFIG_HOME", config.path().toUtf8());
    EnvOverride projectHome("TESSARY_PROJECT_HOME", projects.path().toUtf8());
    EnvOverride sourceCache("TESSARY_SOURCE_CACHE", sources.path().toUtf8());
    EnvOverride mapCache("TESSARY_MAP_CACHE", tiles.path().toUtf8());
    EnvOverride key("TESSARY_TDT_KEY", QByteArray("5eedc0ffee5eedc0ffee5eedc0ffee01"));
    EnvOverride base("TESSARY_MAP_BASE_URL", tilesServer.baseUrl().toString().toUtf8());

    int stage = 0;
    QString failure, layerId, deleteSummary;
    // Filled in by the callback and checked after the program ends. The last one holds a count of
    // sample points, not a colour.
    QRgb before = 0, styled = 0, undone = 0, imported = 0;
    SpatialDocument *document = nullptr;
    MapCanvas *canvas = nullptr;
    qint64 stageStart = 0;
    const QString projectPath = projects.filePath(u"ai.tessary"_s);
    // The first call asks without confirmation. If a card comes back, the call is repeated as
    // confirmed with the card's revision; any other answer, errors included, is returned as it is.
    // The document must be set, so stage 0 has to be over.
    auto confirm = [&](const QString &tool, const QVariantMap &arguments) {
        const QVariantMap card = document->aiExecuteTool(tool, arguments);
        if (!card.value(u"requiresConfirmation"_s).toBool())
            return card;
        return document->aiExecuteTool(tool, arguments, true, card.value(u"revision"_s).toLongLong());
    };
    const int status = tessary::test::runProgramUntil(
        [&](QQuickWindow *window, qint64 elapsed) {
            if (!failure.isEmpty())
                return true;
            // Worked out on every call, because moving the camera changes where this place falls
            // in the window. Until the canvas is found, point and shot stay empty.
            const QPoint land = canvas ? mapWindowPoint(canvas, 90.0, 32.0) : QPoint(); // Tibet
            const QImage shot = canvas ? grabWindowShot(window) : QImage();
            auto fail = [&](const QString &why) {
                failure = u"stage %1: "_s.arg(stage) + why;
                return true;
            };
            // Returns false, so the next stage starts on a later call with a new screenshot and
            // its own start time.
            auto next = [&] {
                ++stage;
                stageStart = elapsed;
                return false;
            };
            // Each stage after the first has 30 seconds. Stage 0 is left out because the document
            // and canvas used in the message may still be null then.
            if (stage > 0 && elapsed - stageStart > 30000) {
                const QString folder = QStringLiteral(TESSARY_ARTIFACT_DIR);
                QDir().mkpath(folder);
                shot.save(folder + u"/tessary-ai-tools-stage%1.png"_s.arg(stage));
                return fail(
                    u"timed out with %1 at the land point; layer symbol %2"_s.arg(QColor(shot.pixel(land)).name(),
                        QString::fromUtf8(QJsonDocument::fromVariant(document->effectiveSymbol(layerId))
                                              .toJson(QJsonDocument::Compact))));
            }
            switch (stage) {
            case 0: {
                // No page yet means the interface is still being built, so the stage is tried
                // again.
                QQuickItem *page = tessary::test::spatialMapPage(window);
                if (!page)
                    return false;
                document = qobject_cast<SpatialDocument *>(page->property("document").value<QObject *>());
                canvas = qobject_cast<MapCanvas *>(tessary::test::findItem(page, u"spatialMapCanvas"_s));
                if (!document || !canvas)
                    return fail(u"no document or canvas"_s);
                // The start-up project is bound behind the first frame; a
                // create before that is refused as busy.
                const QVariantMap state = document->projectState();
                if (!state.value(u"bound"_s).toBool() || state.value(u"busy"_s).toBool())
                    return false;
                QVariantMap answer
                    = document->executeCommand(u"spatial.project.create"_s, { { u"path"_s, projectPath } });
                if (!answer.value(u"ok"_s).toBool())
                    return fail(answer.value(u"error"_s).toString());
                return next();
            }
            case 1: {
                // Creating the project goes on after the command is accepted; the load waits until
                // the project is no longer busy.
                if (document->projectState().value(u"busy"_s).toBool())
                    return false;
                const QVariantMap answer
                    = document->executeCommand(u"spatial.source.load"_s, { { u"path"_s, countries } });
                if (!answer.value(u"ok"_s).toBool())
                    return fail(answer.value(u"error"_s).toString());
                return next();
            }
            case 2: {
                const QVariantMap job = document->sourceJob();
                if (job.value(u"busy"_s).toBool())
                    return false;
                // An empty list gives an empty id, which is reported as a failed load together
                // with the job's error.
                layerId = job.value(u"layerIds"_s).toStringList().value(0);
                if (layerId.isEmpty())
                    return fail(u"no layer loaded: "_s + job.value(u"error"_s).toString());
                // Centres the view 10 degrees east and 2 degrees south of the sampled place, which
                // keeps that place in the picture at this low zoom.
                canvas->setCamera({ { u"longitude"_s, 100.0 }, { u"latitude"_s, 30.0 }, { u"zoom"_s, 3.0 } });
                return next();
            }
            case 3: {
                // The countries drawn over the base map.
                QQuickItem *scene = tessary::test::findItem(window->contentItem(), u"sourceTileScene"_s);
                // Goes on only when the tiles have finished loading, the sampled pixel no longer
                // shows bare map, and 1.5 seconds have passed for the camera change to settle.
                if (!scene || scene->property("loading").toBool() || sameColour(shot.pixel(land), kTileColour)
                    || elapsed - stageStart < 1500)
                    return false;
                // Taken before the style is applied, as the reference that undo must bring back.
                before = shot.pixel(land);
                const QVariantMap result = confirm(u"spatial_set_layer_style"_s,
                    { { u"layerId"_s, layerId },
                        { u"style"_s, QVariantMap { { u"fill"_s, u"#ff00ff"_s }, { u"fillOpacity"_s, 100 } } } });
                if (!result.value(u"ok"_s).toBool())
                    return fail(u"style: "_s + result.value(u"error"_s).toString());
                return next();
            }
            case 4: {
                // The document changes before the screen does, so the stage polls until the new
                // fill is drawn.
                if (!magenta(shot.pixel(land)))
                    return false;
                styled = shot.pixel(land);
                // A real Ctrl+Z on the focused window.
                window->requestActivate();
                // With --sync the key is sent only after the window has the focus. The process is
                // detached because the program's own event loop must keep running to take the
                // focus and the key.
                QProcess::startDetached(u"xdotool"_s,
                    { u"windowfocus"_s, u"--sync"_s, QString::number(window->winId()), u"key"_s, u"ctrl+z"_s });
                return next();
            }
            case 5: {
                if (!sameColour(shot.pixel(land), before))
                    return false;
                undone = shot.pixel(land);
                // The confirmation is done by hand here, because the card's summary is needed for
                // the checks at the end and confirm() would discard it.
                const QVariantMap card
                    = document->aiExecuteTool(u"spatial_delete_layer"_s, { { u"layerId"_s, layerId } });
                deleteSummary = card.value(u"summary"_s).toString();
                const QVariantMap result = document->aiExecuteTool(u"spatial_delete_layer"_s,
                    { { u"layerId"_s, layerId } }, true, card.value(u"revision"_s).toLongLong());
                // An accepted answer is not enough; the layer must also be gone from the document.
                if (!result.value(u"ok"_s).toBool() || document->lookupNode(layerId))
                    return fail(u"delete: "_s + result.value(u"error"_s).toString());
                // The same longitude and latitude that the mock gives as the districts' centre, so
                // the import lands in the middle of the view.
                canvas->setCamera({ { u"longitude"_s, 118.8 }, { u"latitude"_s, 32.05 }, { u"zoom"_s, 9.0 } });
                return next();
            }
            case 6: {
                // Lets the new camera position settle before the import starts.
                if (elapsed - stageStart < 1000)
                    return false;
                const QVariantMap result
                    = confirm(u"spatial_tianditu_admin"_s, { { u"name"_s, u"南京市"_s }, { u"expectedCount"_s, 3 } });
                if (!result.value(u"ok"_s).toBool())
                    return fail(u"admin: "_s + result.value(u"error"_s).toString());
                return next();
            }
            default: {
                // Somewhere inside the three districts the map no longer shows
                // the bare base map.
                int covered = 0;
                // Samples a 9 by 9 grid, 81 points at offsets from -40 to 40 pixels around the
                // centre. The count starts at zero on each call, so results from earlier frames do
                // not add up.
                for (int dx = -40; dx <= 40; dx += 10) {
                    for (int dy = -40; dy <= 40; dy += 10) {
                        const QPoint at = mapWindowPoint(canvas, 118.8, 32.05) + QPoint(dx, dy);
                        covered += sameColour(shot.pixel(at), kTileColour) ? 0 : 1;
                    }
                }
                // Ten differing points are enough, since three districts need not fill the whole
                // grid.
                if (covered < 10)
                    return false;
                imported = covered;
                return true;
            }
            }
        },
        180000, 200);
    // Checked before the exit status, so a failed stage is reported with its own reason.
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(status, 0);
    QVERIFY(magenta(styled));
    QVERIFY(sameColour(undone, before));
    // The card must let the user see what is lost: the layer's name and its 176 features.
    QVERIFY2(deleteSummary.contains(u"countries"_s) && deleteSummary.contains(QString::number(countryCount)),
        qPrintable(deleteSummary));
    QVERIFY(imported >= 10);
    // Shows that the region import really asked the loopback service.
    QCOMPARE(mock.callCount() > 0, true);
}

// The application object is created before the test and outlives it. qExec returns the number of
// failures, so the exit code is zero only when the test passes.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestProgramAiTools test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_programaitools.moc"
