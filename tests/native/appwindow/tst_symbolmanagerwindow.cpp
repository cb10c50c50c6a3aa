/*
 * Drives the symbol manager through one long case and judges the result from both the program's
 * state and pixels of the screen. City data goes from a shapefile through ogr2ogr to GeoJSON, and
 * from there into a point layer by document commands; from then on most steps are real pointer and
 * key events. Each step polls or compares QML properties before the next one relies on them,
 * because xdotool events arrive asynchronously. The steps share one shell and build on each other:
 * the selected layer receives the symbol edited in between, and the final picture shows that
 * symbol on the map.
 */
#include "app/appbuildinfo.h"
#include "app/qmltypes.h"
#include "app/startup.h"
#include "maps/canvas/mapcanvas.h"
#include "programwindow.h"
#include "spatial/document/spatialdocument.h"
#include "workspace/tabdragcontroller.h"
#include "xinput.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>
#include <memory>

// A statically linked QML plugin has to be referenced from the executable, otherwise the linker
// may drop it and the engine cannot load the module.
Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using namespace tessary::test;
using tessary::spatial::SpatialDocument;

// The symbol manager as a user works it in the real shell on a real X
// server (xdotool): with the Natural Earth cities drawn and their layer
// selected, "符号管理器" opens from the ribbon; an Adwaita SVG and PNG are
// imported (only the file dialog's accept is done in code); the SVG symbol
// gets a circle layer dragged below the SVG and a typed fill colour, is
// saved with Ctrl+S and applied to the layer through the confirmation; the
// map then shows the SVG's colour and the typed fill at Tokyo and Paris. A
// hostile SVG is refused with its message. Screenshots of the list, the
// editor and the map go to the artefact folder.
class TestSymbolManagerWindow : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the case; the QML types must be registered before createShellRoot loads the
    // shell.
    void initTestCase();
    void importEditApplyAndSee();

private:
    QQuickItem *item(const QString &name, QQuickItem *within = nullptr) const;
    void click(const QString &name, QQuickItem *within = nullptr);
    void save(const QImage &image, const QString &name) const;

    // Created before the settings store is configured and kept for the whole run, since the case
    // writes its GeoJSON and its hostile SVG to paths taken from it.
    std::unique_ptr<ShellTestHome> m_home;
};

namespace {

// Read only by ogr2ogr; if the file is absent the conversion exits with an error and the case
// fails at that check.
const QString kCities
    = QStringLiteral("/usr/lib/python3/dist-packages/geopandas/datasets/naturalearth_cities/naturalearth_cities.shp");
// The base name, folder-symbolic, is also the search text that finds the imported symbol again, so
// a different icon needs a different search.
const QString kSvg = QStringLiteral("/usr/share/icons/Adwaita/scalable/places/folder-symbolic.svg");
const QString kPng = QStringLiteral("/usr/share/icons/Adwaita/256x256/places/user-trash.png");
// The Adwaita symbolic icons are drawn in this grey.
constexpr QRgb kSvgColour = 0xFF2E3436;
// Must stay the same colour as the text typed into the fill field: #e03c31 there is 0xFFE03C31
// here with full alpha.
constexpr QRgb kFillColour = 0xFFE03C31;

// Not owned. item() falls back to it when no parent is given, so it must be set before the first
// such lookup, and it is cleared before the shell is destroyed.
QQuickWindow *g_window = nullptr;

// Counts matching pixels in a square of side 2 * radius + 1, so radius 16 examines 33 x 33 = 1089
// pixels. Pixels outside the image are skipped, so a null image or a city off the picture gives 0
// instead of an invalid read.
int countNear(const QImage &image, QPoint centre, int radius, QRgb colour, int tolerance)
{
    int count = 0;
    for (int y = centre.y() - radius; y <= centre.y() + radius; ++y) {
        for (int x = centre.x() - radius; x <= centre.x() + radius; ++x) {
            if (image.rect().contains(x, y) && sameColour(image.pixel(x, y), colour, tolerance))
                ++count;
        }
    }
    return count;
}

} // namespace

// Searches below `within`, or the whole window when it is null. Passing a pane keeps a lookup from
// matching an item of the same name elsewhere in the window.
QQuickItem *TestSymbolManagerWindow::item(const QString &name, QQuickItem *within) const
{
    return findItem(within ? within : g_window->contentItem(), name);
}

// Looks the item up afresh on each poll, because a tab, pane or card may be created only after the
// previous click. It must exist, be visible and have a width within 5 seconds; when a check fails,
// QVERIFY2 returns before any pointer event is sent.
void TestSymbolManagerWindow::click(const QString &name, QQuickItem *within)
{
    QQuickItem *target = nullptr;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     target = item(name, within);
                     return target && target->isVisible() && target->width() > 0;
                 },
                 5000),
        qPrintable(name));
    // The centre is computed once and then clicked, so an item still moving, for example while a
    // pane opens, would be missed.
    QVERIFY2(waitForSteadyPlace(target), qPrintable(name));
    pointerTo(globalCentre(target));
    clickHere();
}

// Builds names such as symbolmanager-map.png for "map". The pictures are only a record: their
// saving has no influence on the test's verdict.
void TestSymbolManagerWindow::save(const QImage &image, const QString &name) const
{
    QDir().mkpath(QStringLiteral(TESSARY_ARTIFACT_DIR));
    image.save(QStringLiteral(TESSARY_ARTIFACT_DIR "/symbolmanager-") + name + QStringLiteral(".png"));
}

void TestSymbolManagerWindow::initTestCase()
{
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "this case needs a real X server");
    m_home = std::make_unique<ShellTestHome>();
    tessary::app::setApplicationIdentity();
    tessary::app::configureSettingsStore();
    tessary::app::configureQuickScene();
    tessary::app::registerQmlTypes();
}

// The numbered steps run as 1, 2, 3, 4, 6, 5: the hostile import needs the manager still open to
// read its footer, while the map check needs it closed.
void TestSymbolManagerWindow::importEditApplyAndSee()
{
    // The cities as GeoJSON, drawn below as features of a point layer.
    const QString citiesJson = m_home->filePath(QStringLiteral("cities.geojson"));
    // execute() blocks until the tool ends and returns its exit code; a tool that cannot be
    // started gives a negative value, so that fails here too.
    QCOMPARE(QProcess::execute(
                 QStringLiteral("ogr2ogr"), { QStringLiteral("-f"), QStringLiteral("GeoJSON"), citiesJson, kCities }),
        0);
    QFile citiesFile(citiesJson);
    QVERIFY(citiesFile.open(QIODevice::ReadOnly));
    const QJsonArray features = QJsonDocument::fromJson(citiesFile.readAll()).object().value(u"features").toArray();
    // A file that does not parse yields an empty array here, so this also catches a broken
    // conversion before any layer is made.
    QVERIFY(features.size() > 200);

    // Locals are destroyed in reverse order, so the shell root declared below goes first, then the
    // engine, then the bridge. Keep this order, as the root is created with both.
    TabDragController bridge;
    QQmlEngine engine;
    // Set before the shell is created, so that its bindings find the property on their first
    // evaluation.
    engine.rootContext()->setContextProperty(QStringLiteral("appBuildInfo"), tessary::app::appBuildInfo());
    QString error;
    std::unique_ptr<QObject> root = createShellRoot(&engine, &bridge, error);
    QVERIFY2(root, qPrintable(error));
    g_window = openSpatialWindow(root.get(), QSize(1600, 960));
    QVERIFY(g_window);
    QQuickItem *page = nullptr;
    // The lambda stores the page as it polls, so `page` is valid as soon as the wait succeeds.
    QVERIFY(QTest::qWaitFor([&] { return (page = spatialMapPage(g_window)) != nullptr; }, 30000));
    auto *document = qobject_cast<SpatialDocument *>(page->property("document").value<QObject *>());
    auto *canvas = qobject_cast<MapCanvas *>(findItem(page, QStringLiteral("spatialMapCanvas")));
    QVERIFY(document && canvas);

    // Runs a document command and returns its "value" as text, which for the create commands below
    // is the new id. A refused command only logs a warning here; the later checks are what fail
    // the case.
    auto run = [&](const QString &name, const QVariantMap &payload) {
        const QVariantMap answer = document->executeCommand(name, payload, -1);
        if (!answer.value(QStringLiteral("ok")).toBool())
            qWarning("%s: %s", qPrintable(name), qPrintable(answer.value(QStringLiteral("error")).toString()));
        return answer.value(QStringLiteral("value")).toString();
    };
    const QString group
        = run(QStringLiteral("spatial.group.create"), { { QStringLiteral("name"), QStringLiteral("自然地球") } });
    const QString cities = run(QStringLiteral("spatial.layer.create"),
        { { QStringLiteral("groupId"), group }, { QStringLiteral("name"), QStringLiteral("城市") },
            { QStringLiteral("type"), QStringLiteral("point") } });
    // A default QPointF is (0, 0), which isNull() reports as null; the check after the loop uses
    // this to tell that both cities were found.
    QPointF tokyo, paris;
    for (const QJsonValue &value : features) {
        const QJsonObject feature = value.toObject();
        const QJsonArray point = feature.value(u"geometry").toObject().value(u"coordinates").toArray();
        const QString name = feature.value(u"properties").toObject().value(u"name").toString();
        if (name == QLatin1String("Tokyo"))
            tokyo = QPointF(point[0].toDouble(), point[1].toDouble());
        if (name == QLatin1String("Paris"))
            paris = QPointF(point[0].toDouble(), point[1].toDouble());
        // The coordinates are a list of positions even for a single point, so a city is passed as
        // [[longitude, latitude]], in GeoJSON's order.
        run(QStringLiteral("spatial.feature.create"),
            { { QStringLiteral("layerId"), cities }, { QStringLiteral("tool"), QStringLiteral("point") },
                { QStringLiteral("coordinates"),
                    QVariantList { QVariantList { point[0].toDouble(), point[1].toDouble() } } } });
    }
    QVERIFY(!tokyo.isNull() && !paris.isNull());
    // The symbol is later applied to the current layer, so this selection decides which layer
    // receives it.
    run(QStringLiteral("spatial.tree.select"), { { QStringLiteral("id"), cities } });
    // Longitude 70 lies about midway between Paris, near 2, and Tokyo, near 140, so that one
    // picture can hold both cities.
    canvas->setCamera({ { QStringLiteral("longitude"), 70.0 }, { QStringLiteral("latitude"), 40.0 },
        { QStringLiteral("zoom"), 2.6 } });

    // 1. The ribbon's "符号管理器", on its "视图(V)" tab.
    click(QStringLiteral("spatialRibbonTab-5"));
    // This button belongs to the tab clicked just before; click() waits until it is visible.
    click(QStringLiteral("view-symbols"));
    QObject *manager = page->findChild<QObject *>(QStringLiteral("symbolManager"));
    QVERIFY(manager);
    QVERIFY(QTest::qWaitFor([&] { return manager->property("opened").toBool(); }, 30000));
    QQuickItem *list = item(QStringLiteral("symbolListPane"));
    QVERIFY(list);

    // 2. The import, accepted in code as the file dialog would.
    const QVariant pictures = QVariantList { QUrl::fromLocalFile(kSvg), QUrl::fromLocalFile(kPng) };
    // The manager lives in this thread, so the call runs directly and its feedback can be compared
    // on the next line without waiting. The expected text says that two symbols were imported, one
    // for each file.
    QMetaObject::invokeMethod(manager, "importAccepted", Q_ARG(QVariant, pictures));
    QCOMPARE(manager->property("feedback").toString(), QStringLiteral("已导入 2 个符号"));
    const QVariantList found
        = document->querySymbols({ { QStringLiteral("search"), QStringLiteral("folder-symbolic") } }, 0, 1)
              .value(QStringLiteral("items"))
              .toList();
    QCOMPARE(found.size(), 1);
    // The id is generated by the program, so it is read back here to form the object name of the
    // symbol's card.
    const QString svgSymbol = found.first().toMap().value(QStringLiteral("id")).toString();
    QTest::qWait(300);
    click(QStringLiteral("symbolGroup-custom"), list);
    click(QStringLiteral("symbolCard-") + svgSymbol, list);
    QCOMPARE(list->property("selectedId").toString(), svgSymbol);
    save(grabScreen(g_window), QStringLiteral("list"));

    // 3. A circle layer below the SVG, a typed fill, Ctrl+S.
    QQuickItem *detail = item(QStringLiteral("symbolDetailPane"), list);
    click(QStringLiteral("symbolEdit"), detail);
    QVERIFY(manager->property("editing").toBool());
    QObject *editor = manager->property("editor").value<QObject *>();
    QQuickItem *pane = item(QStringLiteral("symbolEditorPane"));
    click(QStringLiteral("symbolLayerAdd"), pane);
    // The imported symbol has one layer, and the new one is appended at index 1 and becomes
    // active. Index 0 is the bottom of the stack, so a higher index is drawn later, on top.
    QCOMPARE(editor->property("layers").toList().size(), 2);
    QCOMPARE(editor->property("activeLayerIndex").toInt(), 1);
    QQuickItem *top = item(QStringLiteral("symbolLayerDrag-1"), pane);
    QQuickItem *bottom = item(QStringLiteral("symbolLayerDrag-0"), pane);
    QVERIFY(top && bottom);
    QTest::qWait(150);
    // Leaves the button pressed; the mouseup below makes the drop. The target is 10 pixels under
    // the centre of the bottom row, so the new layer lands beneath the SVG.
    pressAndMove(globalCentre(top), globalCentre(bottom) + QPoint(0, 10));
    xdo({ QStringLiteral("mouseup"), QStringLiteral("1") });
    // The active index follows the dragged layer from 1 to 0, which shows that the drop was
    // handled. The kinds compared next prove that the layers themselves changed places: basic at
    // 0, svg at 1.
    QTRY_COMPARE_WITH_TIMEOUT(editor->property("activeLayerIndex").toInt(), 0, 10000);
    const QVariantList layers = editor->property("entry").toMap().value(QStringLiteral("layers")).toList();
    QCOMPARE(layers.at(0).toMap().value(QStringLiteral("source")).toMap().value(QStringLiteral("kind")).toString(),
        QStringLiteral("basic"));
    QCOMPARE(layers.at(1).toMap().value(QStringLiteral("source")).toMap().value(QStringLiteral("kind")).toString(),
        QStringLiteral("svg"));
    // The circle is still the active layer, so the typed fill goes to it and not to the SVG.
    // Ctrl+A selects the old text so that typing replaces it.
    click(QStringLiteral("symbolColorText-fill"), pane);
    xdo({ QStringLiteral("key"), QStringLiteral("ctrl+a") });
    xdo({ QStringLiteral("type"), QStringLiteral("#e03c31") });
    QTRY_COMPARE_WITH_TIMEOUT(editor->property("activeLayer")
                                  .toMap()
                                  .value(QStringLiteral("style"))
                                  .toMap()
                                  .value(QStringLiteral("fill"))
                                  .toString(),
        QStringLiteral("#e03c31"), 10000);
    save(grabScreen(g_window), QStringLiteral("editor"));
    xdo({ QStringLiteral("key"), QStringLiteral("ctrl+s") });
    // Leaving the editing state is the sign that the save was accepted; the feedback is compared
    // only after that.
    QVERIFY(QTest::qWaitFor([&] { return !manager->property("editing").toBool(); }, 10000));
    QCOMPARE(manager->property("feedback").toString(), QStringLiteral("符号已保存"));

    // 4. "应用到当前图层" and its confirmation.
    click(QStringLiteral("symbolApply"), detail);
    QObject *confirmation = manager->findChild<QObject *>(QStringLiteral("symbolConfirmation"));
    QVERIFY(confirmation);
    QVERIFY(QTest::qWaitFor([&] { return confirmation->property("opened").toBool(); }, 10000));
    // Looked up in the whole window, since the confirmation is not part of the detail pane.
    click(QStringLiteral("symbolConfirmOk"));
    QCOMPARE(manager->property("feedback").toString(), QStringLiteral("已应用到当前图层及该图层已选要素"));

    // 6. A hostile SVG is refused with the import's message.
    QFile hostile(m_home->filePath(QStringLiteral("hostile.svg")));
    QVERIFY(hostile.open(QIODevice::WriteOnly));
    hostile.write("<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></svg>");
    hostile.close();
    // Taken right before the refused import: an equal revision afterwards shows that the document
    // was not changed by it.
    const qulonglong revision = document->revision();
    const QVariant hostileFiles = QVariantList { QUrl::fromLocalFile(hostile.fileName()) };
    QMetaObject::invokeMethod(manager, "importAccepted", Q_ARG(QVariant, hostileFiles));
    // Only the beginning of the message is compared, so the reason after the colon may be worded
    // freely. The footer must show the same message to the user.
    QVERIFY(manager->property("feedback").toString().startsWith(QStringLiteral("SVG 无效或超限：")));
    QCOMPARE(document->revision(), revision);
    QVERIFY(item(QStringLiteral("symbolFooterText"), list)
                ->property("text")
                .toString()
                .startsWith(QStringLiteral("SVG 无效或超限：")));

    // 5. The map at Tokyo and Paris: the SVG's grey over the typed fill.
    click(QStringLiteral("symbolManagerClose"));
    // The picture is grabbed from the screen, so the manager has to be gone before the map beneath
    // it can be examined.
    QVERIFY(QTest::qWaitFor([&] { return !manager->property("visible").toBool(); }, 10000));
    // The map draws the new symbol once its stamps are made: grab until it
    // shows at both cities, then check the last picture.
    QImage map;
    // Projects the city through the canvas on each call and moves it into scene coordinates, which
    // match the pixels of the window's picture. Both colours are required: the fill alone would
    // also pass with the SVG layer missing.
    const auto drawnAt = [&](const QPointF &city) {
        const QPoint at = canvas->mapToScene(canvas->positionForCoordinate(city)).toPoint();
        return countNear(map, at, 16, kFillColour, 24) > 4 && countNear(map, at, 16, kSvgColour, 24) > 2;
    };
    // The result is not checked here. After 20 seconds without success the last picture is still
    // saved, and the loop below then names the colour and the position that failed.
    QTest::qWaitFor(
        [&] {
            map = grabScreen(g_window);
            return drawnAt(tokyo) && drawnAt(paris);
        },
        20000);
    save(map, QStringLiteral("map"));
    for (const QPointF &city : { tokyo, paris }) {
        const QPoint at = canvas->mapToScene(canvas->positionForCoordinate(city)).toPoint();
        QVERIFY2(countNear(map, at, 16, kFillColour, 24) > 4,
            qPrintable(QStringLiteral("no fill near %1,%2").arg(at.x()).arg(at.y())));
        QVERIFY2(countNear(map, at, 16, kSvgColour, 24) > 2,
            qPrintable(QStringLiteral("no SVG grey near %1,%2").arg(at.x()).arg(at.y())));
    }

    const QJSValue windows = QQmlProperty::read(root.get(), QStringLiteral("windows")).value<QJSValue>();
    for (int i = 0; i < windows.property(QStringLiteral("length")).toInt(); ++i)
        QMetaObject::invokeMethod(windows.property(quint32(i)).toQObject(), "close");
    // Gives the close events time to be handled before the shell and its engine are destroyed at
    // the end of the function.
    QTest::qWait(50);
    g_window = nullptr;
}

// Creates the application object before initTestCase reads the platform name from it.
QTEST_MAIN(TestSymbolManagerWindow)
#include "tst_symbolmanagerwindow.moc"
