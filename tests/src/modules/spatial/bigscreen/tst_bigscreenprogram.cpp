// The big screen in the real program on a 1920 x 1080 X server under
// openbox, worked through real pointer and key events (xdotool through
// XTEST): a saved project with the Natural Earth countries is opened; Ctrl+Shift+B
// opens the big screen maximised; the screen shows the header band, the
// title, the layer panel at the right, the country fills and the loopback
// tiles; a click on China shows its name in the overview; a panel is
// dragged and resized by each of its eight handles; F11, Escape and the
// zoom keys; the countries' zoom button fits both maps to the layer's
// extent as ogrinfo and cs2cs compute it; closing
// through the window manager clears the session's window, the ribbon's
// "大屏面板" opens a new one, and a stopped tile service shows
// "底图暂不可用".
#include "programshell.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <cmath>

Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using namespace tessary::test;
using tessary::spatial::SpatialDocument;

namespace {

const QString kNaturalEarth
    = QStringLiteral("/usr/lib/python3/dist-packages/geopandas/datasets/naturalearth_lowres/naturalearth_lowres.shp");
// The tiles' colour, 0xAARRGGBB: green, far from the default polygon fill.
constexpr quint32 kTileColour = 0xFF3C8C50;

QString output(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The middle of the countries' extent as the web map shows it: ogrinfo's
// extent, its latitudes within the Web Mercator limit, projected with cs2cs
// to EPSG:3857, halved there and brought back to degrees.
QPointF extentMiddle(const QString &countries)
{
    const QString summary = output(QStringLiteral("ogrinfo"), { QStringLiteral("-so"), QStringLiteral("-al"), countries });
    const QRegularExpressionMatch match = QRegularExpression(
        QStringLiteral(R"(Extent: \(([-\d.]+), ([-\d.]+)\) - \(([-\d.]+), ([-\d.]+)\))"))
                                              .match(summary);
    if (!match.hasMatch())
        return { qQNaN(), qQNaN() };
    const double limit = 85.0511287798;
    const double west = match.captured(1).toDouble();
    const double south = std::max(match.captured(2).toDouble(), -limit);
    const double east = match.captured(3).toDouble();
    const double north = std::min(match.captured(4).toDouble(), limit);
    const QStringList projected = output(QStringLiteral("cs2cs"),
        { QStringLiteral("-f"), QStringLiteral("%.6f"), QStringLiteral("EPSG:4326"), QStringLiteral("EPSG:3857") },
        QStringLiteral("%1 %2\n%3 %4\n").arg(south, 0, 'f', 8).arg(west, 0, 'f', 8).arg(north, 0, 'f', 8).arg(east, 0, 'f', 8).toUtf8())
                                      .split(QLatin1Char('\n'));
    const QStringList low = projected.value(0).simplified().split(QLatin1Char(' '));
    const QStringList high = projected.value(1).simplified().split(QLatin1Char(' '));
    const double x = (low.value(0).toDouble() + high.value(0).toDouble()) / 2.0;
    const double y = (low.value(1).toDouble() + high.value(1).toDouble()) / 2.0;
    const QStringList back = output(QStringLiteral("cs2cs"),
        { QStringLiteral("-f"), QStringLiteral("%.8f"), QStringLiteral("EPSG:3857"), QStringLiteral("EPSG:4326") },
        QStringLiteral("%1 %2\n").arg(x, 0, 'f', 4).arg(y, 0, 'f', 4).toUtf8())
                                 .simplified()
                                 .split(QLatin1Char(' '));
    // EPSG:4326 answers latitude first.
    return { back.value(1).toDouble(), back.value(0).toDouble() };
}

double cameraValue(const QVariantMap &camera, const char *key)
{
    return camera.value(QLatin1String(key)).toDouble();
}

} // namespace

class TestBigScreenProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void bigScreenOverAnOpenedProject();

private:
    QQuickWindow *bigScreen() const;
    QQuickItem *bigItem(const QString &name) const;
    void clickAt(QPoint global);
    void key(const QString &keys);
    void switchScreen(const QString &keys, QWindow::Visibility wanted);
    QImage photograph(const QString &name) const;

    TestWindowManager m_windowManager;
    ProgramShell m_shell;
};

QQuickWindow *TestBigScreenProgram::bigScreen() const
{
    return qobject_cast<QQuickWindow *>(m_shell.session()->property("bigScreenWindow").value<QObject *>());
}

QQuickItem *TestBigScreenProgram::bigItem(const QString &name) const
{
    QQuickWindow *window = bigScreen();
    return window ? findItem(window->contentItem(), name) : nullptr;
}

void TestBigScreenProgram::clickAt(QPoint global)
{
    pointerTo(global);
    clickHere();
}

void TestBigScreenProgram::key(const QString &keys)
{
    pressKeys({ keys });
}

// Qt reports the state it asked for at once, while the window manager
// applies it a moment later; a key pressed in between would toggle from a
// state the manager has not reached, which no hand can do. Each switch
// therefore waits until the window stands where the manager puts it.
void TestBigScreenProgram::switchScreen(const QString &keys, QWindow::Visibility wanted)
{
    QQuickWindow *window = bigScreen();
    QVERIFY(window);
    // A hand's key goes to the window it sees in front.
    QTRY_VERIFY(window->isActive());
    key(keys);
    QTRY_COMPARE(window->visibility(), wanted);
    if (wanted == QWindow::FullScreen)
        QTRY_COMPARE(window->geometry(), window->screen()->geometry());
    else
        QTRY_VERIFY(window->geometry() != window->screen()->geometry());
}

QImage TestBigScreenProgram::photograph(const QString &name) const
{
    const QImage shot = grabScreen(bigScreen());
    const QString folder = QStringLiteral(TESSARY_ARTIFACT_DIR);
    QDir().mkpath(folder);
    shot.save(folder + QStringLiteral("/bigscreen-") + name + QStringLiteral(".png"));
    return shot;
}

void TestBigScreenProgram::initTestCase()
{
    QVERIFY2(m_windowManager.wanted(), "this case runs under openbox");
    m_windowManager.start(m_shell.filePath(QString()));
    QVERIFY(m_shell.start(QSize(1500, 900), kTileColour));
}

void TestBigScreenProgram::cleanupTestCase()
{
    m_shell.stop();
    m_windowManager.stop();
}

void TestBigScreenProgram::bigScreenOverAnOpenedProject()
{
    SpatialDocument *document = m_shell.document();
    const auto run = [&](const QString &name, const QVariantMap &payload) {
        const QVariantMap answer = document->executeCommand(name, payload, -1);
        return answer.value(QStringLiteral("ok")).toBool() ? answer.value(QStringLiteral("value")).toString()
                                                            : QStringLiteral("error: ") + answer.value(QStringLiteral("error")).toString();
    };
    const auto settled = [&] {
        return QTest::qWaitFor(
            [&] {
                const QVariantMap state = document->projectState();
                return !state.value(QStringLiteral("busy")).toBool() && !state.value(QStringLiteral("dirty")).toBool()
                    && !document->sourceJob().value(QStringLiteral("busy")).toBool();
            },
            60000);
    };

    // A saved project with the countries (all but Antarctica, which reaches
    // beyond the web map), left for an empty one and opened again.
    const QString countries = m_shell.filePath(QStringLiteral("countries.gpkg"));
    QCOMPARE(QProcess::execute(QStringLiteral("ogr2ogr"),
                 { QStringLiteral("-where"), QStringLiteral("continent <> 'Antarctica'"), countries, kNaturalEarth }),
        0);
    QVERIFY(!run(QStringLiteral("spatial.project.create"), { { QStringLiteral("name"), QStringLiteral("大屏工程") } })
                 .startsWith(QStringLiteral("error")));
    QVERIFY(settled());
    QVERIFY(!run(QStringLiteral("spatial.source.load"), { { QStringLiteral("path"), countries } })
                 .startsWith(QStringLiteral("error")));
    QVERIFY(settled());
    QCOMPARE(document->sourceJob().value(QStringLiteral("error")).toString(), QString());
    const QString projectPath = document->projectState().value(QStringLiteral("path")).toString();
    QVERIFY(QFileInfo::exists(projectPath));
    QVERIFY(!run(QStringLiteral("spatial.project.create"), { { QStringLiteral("name"), QStringLiteral("空工程") } })
                 .startsWith(QStringLiteral("error")));
    QVERIFY(settled());
    QVERIFY(!run(QStringLiteral("spatial.project.open"), { { QStringLiteral("path"), projectPath } })
                 .startsWith(QStringLiteral("error")));
    QVERIFY(settled());
    QString layerId;
    for (const QVariant &row : document->filteredRows(QString())) {
        const QVariantMap node = row.toMap().value(QStringLiteral("node")).toMap();
        if (node.value(QStringLiteral("fileSource")).toBool())
            layerId = node.value(QStringLiteral("id")).toString();
    }
    QVERIFY2(!layerId.isEmpty(), "the opened project has no countries");
    // A drawn well with inspection records, for the business dialog.
    const QString wells = run(QStringLiteral("spatial.layer.create"),
        { { QStringLiteral("groupId"), QStringLiteral("group-1") }, { QStringLiteral("name"), QStringLiteral("井") },
            { QStringLiteral("type"), QStringLiteral("point") } });
    const QString well = run(QStringLiteral("spatial.feature.create"),
        { { QStringLiteral("layerId"), wells }, { QStringLiteral("tool"), QStringLiteral("point") },
            { QStringLiteral("coordinates"), QVariantList { QVariantList { 116.4, 39.9 } } } });
    const QString table = run(QStringLiteral("spatial.business.table.save"),
        { { QStringLiteral("name"), QStringLiteral("巡检") }, { QStringLiteral("categoryId"), QStringLiteral("default") },
            { QStringLiteral("fieldDefinitions"),
                QVariantList { QVariantMap { { QStringLiteral("name"), QStringLiteral("code") },
                    { QStringLiteral("label"), QStringLiteral("编号") }, { QStringLiteral("type"), QStringLiteral("String") },
                    { QStringLiteral("length"), 50 } } } } });
    QVERIFY2(!wells.startsWith(QStringLiteral("error")) && !well.startsWith(QStringLiteral("error"))
            && !table.startsWith(QStringLiteral("error")),
        qPrintable(wells + well + table));
    QVERIFY(document->executeCommand(QStringLiteral("spatial.business.attach"),
        { { QStringLiteral("layerId"), wells }, { QStringLiteral("tableIds"), QStringList { table } } }, -1)
                .value(QStringLiteral("ok")).toBool());
    QVERIFY(document->executeCommand(QStringLiteral("spatial.business.record.save"),
        { { QStringLiteral("featureId"), well }, { QStringLiteral("tableId"), table },
            { QStringLiteral("values"), QVariantMap { { QStringLiteral("code"), QStringLiteral("J-1") } } } }, -1)
                .value(QStringLiteral("ok")).toBool());
    QVERIFY(document->nodeExtent(layerId).value(QStringLiteral("ok")).toBool());

    // 1. Ctrl+Shift+B in the workspace window.
    QQuickWindow *workspace = m_shell.window();
    workspace->requestActivate();
    QTRY_VERIFY(workspace->isActive());
    key(QStringLiteral("ctrl+shift+b"));
    QTRY_VERIFY(bigScreen() != nullptr);
    QQuickWindow *window = bigScreen();
    QCOMPARE(window->objectName(), QStringLiteral("spatialBigScreenWindow"));
    QTRY_COMPARE(window->visibility(), QWindow::Maximized);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_VERIFY(window->isActive());
    QTRY_VERIFY(window->width() > 1800 && window->height() > 900);
    auto *canvas = qobject_cast<MapCanvas *>(bigItem(QStringLiteral("bigScreenMapCanvas")));
    QVERIFY(canvas);
    QCOMPARE(canvas->camera(), m_shell.canvas()->camera());

    // 2. What the screen shows: the whole world at zoom 2, China in the middle.
    m_shell.session()->setProperty("mapCamera",
        QVariantMap { { QStringLiteral("longitude"), 104.0 }, { QStringLiteral("latitude"), 30.0 },
            { QStringLiteral("zoom"), 3.0 } });
    QTRY_COMPARE(cameraValue(canvas->camera(), "zoom"), 3.0);
    const auto mapPixelIn = [&](const QImage &image, double longitude, double latitude) {
        return image.pixel(mapWindowPoint(canvas, longitude, latitude));
    };
    // The default polygon fill, #2f80ed at 20 % over the tiles.
    const auto blend = [](int fill, int tile) { return qRound(0.2 * fill + 0.8 * tile); };
    const QRgb fill = qRgb(blend(0x2f, qRed(kTileColour)), blend(0x80, qGreen(kTileColour)),
        blend(0xed, qBlue(kTileColour)));
    // The tiles come from the map service and the countries are drawn once
    // read: the screen is photographed again until it shows both.
    QImage shot;
    QTest::qWaitFor(
        [&] {
            shot = photograph(QStringLiteral("opened"));
            return sameColour(mapPixelIn(shot, 150.0, 0.0), kTileColour, 8)
                && sameColour(mapPixelIn(shot, 100.0, 32.0), fill, 8);
        },
        30000);
    QQuickItem *header = bigItem(QStringLiteral("bigScreenHeader"));
    QQuickItem *layers = bigItem(QStringLiteral("bigScreenLayers"));
    QVERIFY(header && layers);
    const auto pixel = [&](QQuickItem *item, QPointF local) {
        return shot.pixel(item->mapToScene(local).toPoint());
    };
    // The header band, "#ed30383d" over the map, across the whole width.
    QCOMPARE(header->width(), qreal(window->width()));
    for (const qreal x : { 5.0, header->width() / 2, header->width() - 5 })
        QVERIFY2(sameColour(pixel(header, { x, 3 }), qRgb(0x30, 0x38, 0x3d), 12),
            qPrintable(colourName(pixel(header, { x, 3 }))));
    // The title in white at its place in the band.
    int white = 0;
    for (int x = 60; x < 300; ++x) {
        for (int y = 10; y < 50; ++y)
            white += sameColour(shot.pixel(x, y), qRgb(0xff, 0xff, 0xff), 40) ? 1 : 0;
    }
    QVERIFY2(white > 200, qPrintable(QString::number(white)));
    // The layer panel at the right, 20 design pixels from the edge, in its
    // frame colour.
    const double uiScale = window->property("uiScale").toDouble();
    QCOMPARE(uiScale, std::min(window->width() / 1920.0, window->height() / 1080.0));
    QCOMPARE(layers->x() + layers->width(), window->width() - 20.0 * uiScale);
    QVERIFY(layers->isVisible());
    QVERIFY2(sameColour(pixel(layers, { layers->width() / 2, layers->height() - 8 }), qRgb(0x2c, 0x32, 0x3c), 14),
        qPrintable(colourName(pixel(layers, { layers->width() / 2, layers->height() - 8 }))));
    // The tiles in the ocean, a country fill over China.
    const QRgb ocean = mapPixelIn(shot, 150.0, 0.0);
    QVERIFY2(sameColour(ocean, kTileColour, 8), qPrintable(colourName(ocean)));
    // The default polygon fill over the tiles.
    const QRgb china = mapPixelIn(shot, 100.0, 32.0);
    QVERIFY2(sameColour(china, fill, 8), qPrintable(colourName(china) + QStringLiteral(" against ") + colourName(fill)));

    // 3. A click on China: its name in the overview.
    clickAt(window->mapToGlobal(mapWindowPoint(canvas, 100.0, 32.0)));
    QQuickItem *overview = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((overview = bigItem(QStringLiteral("bigScreenOverview"))) && overview->isVisible(), 10000);
    QQuickItem *rows = bigItem(QStringLiteral("bigScreenOverviewRows"));
    QVERIFY(rows);
    const auto shows = [&](const QString &text) {
        for (int i = 0; i < rows->property("count").toInt(); ++i) {
            QQuickItem *row = nullptr;
            QMetaObject::invokeMethod(rows, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, i));
            if (row && row->property("modelData").toMap().value(QStringLiteral("value")).toString() == text)
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(shows(QStringLiteral("China")), 10000);
    photograph(QStringLiteral("china"));

    // 4. The layer panel dragged by its title strip.
    QQuickItem *handle = bigItem(QStringLiteral("bigScreenLayersDragHandle"));
    QVERIFY(handle);
    const QPointF before(layers->x(), layers->y());
    const QPoint grip = handle->mapToGlobal(QPointF(30, handle->height() / 2)).toPoint();
    pressAndMove(grip, grip - QPoint(400, -150));
    xdo({ QStringLiteral("mouseup"), QStringLiteral("1") });
    QTRY_VERIFY(qAbs(layers->x() - (before.x() - 400)) <= 2 && qAbs(layers->y() - (before.y() + 150)) <= 2);

    // Its eight resize handles, each dragged 20 pixels outwards (the panel
    // starts near its smallest width): the edges the handle holds follow the
    // pointer, the others stay.
    const struct {
        const char *name;
        int left, top, right, bottom;
    } handles[] = { { "Left", 1, 0, 0, 0 }, { "Right", 0, 0, 1, 0 }, { "Top", 0, 1, 0, 0 }, { "Bottom", 0, 0, 0, 1 },
        { "TopLeft", 1, 1, 0, 0 }, { "TopRight", 0, 1, 1, 0 }, { "BottomLeft", 1, 0, 0, 1 },
        { "BottomRight", 0, 0, 1, 1 } };
    for (const auto &edge : handles) {
        QQuickItem *resize = bigItem(QStringLiteral("bigScreenLayersResize") + QLatin1String(edge.name));
        QVERIFY2(resize, edge.name);
        const QRectF start(layers->x(), layers->y(), layers->width(), layers->height());
        const QPoint step(20 * (edge.right - edge.left), 20 * (edge.bottom - edge.top));
        const QPoint from = globalCentre(resize);
        pressAndMove(from, from + step);
        xdo({ QStringLiteral("mouseup"), QStringLiteral("1") });
        const QRectF wanted = start.adjusted(-20 * edge.left, -20 * edge.top, 20 * edge.right, 20 * edge.bottom);
        const auto near = [](qreal a, qreal b) { return qAbs(a - b) <= 2; };
        QTRY_VERIFY2(near(layers->x(), wanted.x()) && near(layers->y(), wanted.y())
                && near(layers->x() + layers->width(), wanted.right())
                && near(layers->y() + layers->height(), wanted.bottom()),
            qPrintable(QStringLiteral("%1: %2,%3 %4x%5, wanted %6,%7 %8x%9")
                           .arg(QLatin1String(edge.name))
                           .arg(layers->x()).arg(layers->y()).arg(layers->width()).arg(layers->height())
                           .arg(wanted.x()).arg(wanted.y()).arg(wanted.width()).arg(wanted.height())));
    }

    // 5. The zoom keys, once the map has the focus; any other key does nothing.
    clickAt(window->mapToGlobal(mapWindowPoint(canvas, 150.0, 0.0)));
    const double zoom = cameraValue(canvas->camera(), "zoom");
    const quint64 revision = document->revision();
    key(QStringLiteral("plus"));
    QTRY_COMPARE(cameraValue(canvas->camera(), "zoom"), zoom + 1);
    key(QStringLiteral("equal"));
    QTRY_COMPARE(cameraValue(canvas->camera(), "zoom"), zoom + 2);
    key(QStringLiteral("minus"));
    QTRY_COMPARE(cameraValue(canvas->camera(), "zoom"), zoom + 1);
    key(QStringLiteral("Delete"));
    key(QStringLiteral("ctrl+z"));
    // The keys have been handled; a short settle for anything they set going.
    QTest::qWait(100);
    QCOMPARE(cameraValue(canvas->camera(), "zoom"), zoom + 1);
    QCOMPARE(document->revision(), revision);
    QCOMPARE(cameraValue(m_shell.canvas()->camera(), "zoom"), zoom + 1);

    // F11 switches to full screen, Escape back to maximised; Escape outside
    // full screen does nothing.
    switchScreen(QStringLiteral("F11"), QWindow::FullScreen);
    photograph(QStringLiteral("fullscreen"));
    switchScreen(QStringLiteral("Escape"), QWindow::Maximized);
    key(QStringLiteral("Escape"));
    // The key has been handled; a short settle for anything it set going.
    QTest::qWait(100);
    QCOMPARE(window->visibility(), QWindow::Maximized);
    switchScreen(QStringLiteral("F11"), QWindow::FullScreen);
    switchScreen(QStringLiteral("F11"), QWindow::Maximized);
    // In full screen with the business dialog open, Escape closes the dialog
    // only; the next one leaves full screen.
    switchScreen(QStringLiteral("F11"), QWindow::FullScreen);
    QObject *business = window->property("businessDialog").value<QObject *>();
    QVariant opened;
    QMetaObject::invokeMethod(business, "viewRecords", Q_RETURN_ARG(QVariant, opened), Q_ARG(QVariant, wells),
        Q_ARG(QVariant, well), Q_ARG(QVariant, table), Q_ARG(QVariant, 0), Q_ARG(QVariant, false));
    QVERIFY(opened.toBool());
    QTRY_VERIFY(business->property("opened").toBool());
    QTRY_COMPARE(bigItem(QStringLiteral("bigScreenBusinessCount"))->property("text").toString(), QStringLiteral("共 1 条"));
    photograph(QStringLiteral("business"));
    key(QStringLiteral("Escape"));
    QTRY_VERIFY(!business->property("visible").toBool());
    // The key has been handled; a short settle for anything it set going.
    QTest::qWait(100);
    QCOMPARE(window->visibility(), QWindow::FullScreen);
    switchScreen(QStringLiteral("Escape"), QWindow::Maximized);

    // 6. The countries' zoom button: both maps on the middle of the extent.
    const QPointF middle = extentMiddle(countries);
    QVERIFY(std::isfinite(middle.x()) && std::isfinite(middle.y()));
    QQuickItem *extent = nullptr;
    QTRY_VERIFY((extent = bigItem(QStringLiteral("bigScreenLayerExtent-") + layerId)) && extent->isVisible());
    QVERIFY(waitForSteadyPlace(extent));
    clickAt(globalCentre(extent));
    QTRY_VERIFY(qAbs(cameraValue(canvas->camera(), "longitude") - middle.x()) < 1e-6);
    QVERIFY2(qAbs(cameraValue(canvas->camera(), "latitude") - middle.y()) < 1e-6,
        qPrintable(QStringLiteral("%1 against %2").arg(cameraValue(canvas->camera(), "latitude")).arg(middle.y())));
    QTRY_COMPARE(m_shell.canvas()->camera(), canvas->camera());
    QCOMPARE(m_shell.session()->property("mapCamera").toMap(), canvas->camera());

    // 7. Closed through the window manager.
    window->requestActivate();
    QTRY_VERIFY(window->isActive());
    // The window manager takes the keys; the window hears only of its close.
    xdo({ QStringLiteral("key"), QStringLiteral("alt+F4") });
    QTRY_VERIFY(bigScreen() == nullptr);

    // Opened again from the ribbon's "大屏面板".
    workspace->requestActivate();
    QTRY_VERIFY(workspace->isActive());
    m_shell.click(QStringLiteral("spatialRibbonTab-5"));
    m_shell.click(QStringLiteral("view-bigRibbon"));
    QTRY_VERIFY(bigScreen() != nullptr);
    window = bigScreen();
    QTRY_COMPARE(window->visibility(), QWindow::Maximized);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    canvas = qobject_cast<MapCanvas *>(bigItem(QStringLiteral("bigScreenMapCanvas")));
    QVERIFY(canvas);
    QCOMPARE(canvas->camera(), m_shell.canvas()->camera());

    // 8. The tile service gone: the notice says so once uncached tiles fail.
    QQuickItem *notice = bigItem(QStringLiteral("bigScreenMapNotice"));
    QVERIFY(notice);
    m_shell.server().setScript([](const WmtsServer::Request &) {
        WmtsServer::Answer answer;
        answer.drop = true;
        return answer;
    });
    m_shell.session()->setProperty("mapCamera",
        QVariantMap { { QStringLiteral("longitude"), -60.0 }, { QStringLiteral("latitude"), -20.0 },
            { QStringLiteral("zoom"), 9.0 } });
    QTRY_COMPARE_WITH_TIMEOUT(notice->property("text").toString(), QStringLiteral("底图暂不可用"), 20000);
    QTRY_VERIFY(notice->isVisible());
    photograph(QStringLiteral("tiles-unavailable"));
}

QTEST_MAIN(TestBigScreenProgram)
#include "tst_bigscreenprogram.moc"
