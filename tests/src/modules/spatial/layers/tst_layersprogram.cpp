// The layer panel in the real program on an X server, worked through real
// pointer and key events (xdotool through XTEST) on a project holding the
// Natural Earth cities and countries, restored when the shell starts again:
// a layer created through the create-layer dialog with a typed field; the
// cities renamed from the row's menu and put on top of their group;
// labelled through the expression page, where a misspelt field is refused
// before anything is saved and the right one puts the names on the map; restyled
// from the tree through the style dialog; a group created; a rename refused
// because the document moved on; the cities hidden by their box (the dots
// leave the map) and exported to GeoPackage by typing the path into the file
// dialog, which ogrinfo reads back. Screenshots of each step land in the
// artifacts folder.
#include "qmlwarnings.h"
#include "app/qmltypes.h"
#include "app/startup.h"
#include "programwindow.h"
#include "spatial/document/spatialdocument.h"
#include "testsupport.h"
#include "wmtsserver.h"
#include "workspace/tabdragcontroller.h"
#include "xinput.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <memory>

Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using tessary::spatial::SpatialDocument;
using tessary::test::EnvOverride;
using tessary::test::clickHere;
using tessary::test::findItem;
using tessary::test::grabScreen;
using tessary::test::grabSteady;
using tessary::test::pointerTo;
using tessary::test::TempFolder;
using tessary::test::waitForSteadyPlace;
using tessary::test::WmtsServer;
using tessary::test::xdo;

class TestLayersProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Every case fails on a QML warning the program printed during it.
    void cleanup()
    {
        if (m_qmlWarnings)
            m_qmlWarnings->verifyNone(__FILE__, __LINE__);
    }
    void createLayerThroughTheDialog();
    void renameAndMoveToTop();
    void labelsThroughTheExpressionPage();
    void styleFromTheTree();
    void createGroupAndMeetARefusal();
    void hideAndExport();

private:
    QQuickItem *item(const QString &name) const { return findItem(m_window->contentItem(), name); }
    void click(const QString &name, int button = 1);
    void clickAt(QQuickItem *target, int button = 1);
    void typeInto(const QString &name, const QString &text);
    QImage grab(QQuickItem *target) const;
    void saveShot(const QString &name) const;
    QString loadSource(const QString &path, const QString &groupId);
    QVariantMap node(const QString &id) const;
    QQuickItem *mapCanvas() const;
    QImage grabAround(const QPoint &scenePoint, int width, int height) const;

    std::unique_ptr<tessary::test::QmlWarningWatch> m_qmlWarnings;
    std::unique_ptr<tessary::test::ShellTestHome> m_home;
    std::vector<std::unique_ptr<EnvOverride>> m_environment;
    std::unique_ptr<WmtsServer> m_server;
    std::unique_ptr<TabDragController> m_bridge;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_root;
    QQuickWindow *m_window = nullptr;
    QQuickItem *m_page = nullptr;
    SpatialDocument *m_document = nullptr;
    QString m_cities;
    QString m_citiesGroup;
    QString m_countries;
};

namespace {

// The visible item below `root` that `accept` takes, depth first.
QQuickItem *findVisible(QQuickItem *root, const std::function<bool(QQuickItem *)> &accept)
{
    const auto children = root->childItems();
    for (QQuickItem *child : children) {
        if (!child->isVisible())
            continue;
        if (accept(child))
            return child;
        if (QQuickItem *found = findVisible(child, accept))
            return found;
    }
    return nullptr;
}

QString ogrinfo(const QString &path)
{
    QProcess process;
    process.start(
        QStringLiteral("ogrinfo"), { QStringLiteral("-ro"), QStringLiteral("-al"), QStringLiteral("-q"), path });
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString ogrSummary(const QString &path)
{
    QProcess process;
    process.start(
        QStringLiteral("ogrinfo"), { QStringLiteral("-ro"), QStringLiteral("-so"), QStringLiteral("-al"), path });
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A shown text item below `root` that reads `text`, whether or not its
// popup's items count as visible children.
QQuickItem *findShowing(QQuickItem *root, const QString &text)
{
    const auto children = root->childItems();
    for (QQuickItem *child : children) {
        if (child->isVisible() && child->property("text").toString() == text && child->width() > 0)
            return child;
        if (QQuickItem *found = findShowing(child, text))
            return found;
    }
    return nullptr;
}

// The popup (dialog, menu) that shows `inside`: popups are no items, their
// content item is.
QObject *popupOf(QQuickItem *inside)
{
    for (QQuickItem *item = inside; item; item = item->parentItem()) {
        if (item->parent() && item->parent()->inherits("QQuickPopup"))
            return item->parent();
    }
    return nullptr;
}

// Pixels that differ clearly between two grabs of the same place.
int changedPixels(const QImage &before, const QImage &after)
{
    int changed = 0;
    for (int y = 0; y < qMin(before.height(), after.height()); ++y) {
        for (int x = 0; x < qMin(before.width(), after.width()); ++x) {
            const QRgb a = before.pixel(x, y);
            const QRgb b = after.pixel(x, y);
            changed += qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b)) > 60 ? 1 : 0;
        }
    }
    return changed;
}

bool near(QRgb pixel, QRgb colour)
{
    return qAbs(qRed(pixel) - qRed(colour)) <= 8 && qAbs(qGreen(pixel) - qGreen(colour)) <= 8
        && qAbs(qBlue(pixel) - qBlue(colour)) <= 8;
}

} // namespace

void TestLayersProgram::clickAt(QQuickItem *target, int button)
{
    pointerTo(target->mapToGlobal(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    clickHere(button);
}

void TestLayersProgram::click(const QString &name, int button)
{
    QQuickItem *target = nullptr;
    QTRY_VERIFY2((target = item(name)) && target->isVisible() && target->isEnabled(), qPrintable(name));
    QVERIFY2(waitForSteadyPlace(target), qPrintable(name));
    clickAt(target, button);
}

void TestLayersProgram::typeInto(const QString &name, const QString &text)
{
    click(name);
    QTRY_VERIFY2(item(name)->hasActiveFocus(), qPrintable(name));
    const auto shown = [&] { return item(name)->property("text").toString(); };
    // xdotool lends a spare key code to each character outside the keymap;
    // one character a call keeps it from dropping most. On a busy machine a
    // character may still be lost, or arrive late or as another: a lost one
    // is typed again, and a field that then holds anything but the text
    // typed so far is cleared and typed anew.
    for (int round = 0; round < 3 && shown() != text; ++round) {
        xdo({ QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace") });
        if (!QTest::qWaitFor([&] { return shown().isEmpty(); }, 10000))
            continue;
        QString typed;
        for (const QChar character : text) {
            const QString before = typed;
            typed.append(character);
            for (int attempt = 0; attempt < 3 && shown() == before; ++attempt) {
                xdo({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("80"), QString(character) });
                QTest::qWaitFor([&] { return shown() != before; }, 10000);
            }
            if (shown() != typed)
                break;
        }
    }
    QTRY_COMPARE(shown(), text);
}

QImage TestLayersProgram::grab(QQuickItem *target) const
{
    const QPoint origin = target->mapToGlobal(QPointF(0, 0)).toPoint();
    return grabSteady(m_window, QRect(origin, QSize(int(target->width()), int(target->height()))));
}

void TestLayersProgram::saveShot(const QString &name) const
{
    const QString folder = QStringLiteral(TESSARY_ARTIFACT_DIR);
    QDir().mkpath(folder);
    grabScreen(m_window).save(folder + u'/' + name);
}

void TestLayersProgram::initTestCase()
{
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "this case needs a real X server");
    m_home = std::make_unique<tessary::test::ShellTestHome>();
    QVERIFY(QDir(m_home->path()).mkpath(QStringLiteral("exports")));
    m_server = std::make_unique<WmtsServer>();
    QVERIFY(m_server->listen());
    m_server->setScript([](const WmtsServer::Request &) { return WmtsServer::tileAnswer(0xFFF0F0F0); });
    const auto set = [&](const char *name, const QString &value) {
        m_environment.push_back(std::make_unique<EnvOverride>(name, value.toUtf8()));
    };
    set("TESSARY_MAP_CACHE", m_home->filePath(QStringLiteral("tiles")));
    set("TESSARY_TDT_KEY", QStringLiteral("local-test-key"));
    set("TESSARY_MAP_BASE_URL", m_server->baseUrl().toString());
    tessary::test::startProgramServices();

    m_bridge = std::make_unique<TabDragController>();
    m_engine = std::make_unique<QQmlEngine>();
    QString error;
    m_root = tessary::test::createShellRoot(m_engine.get(), m_bridge.get(), error);
    QVERIFY2(m_root, qPrintable(error));
    QVERIFY((m_window = tessary::test::openSpatialWindow(m_root.get(), QSize(1600, 960))) != nullptr);
    QTRY_VERIFY((m_page = tessary::test::spatialMapPage(m_window)) != nullptr);
    m_document = qobject_cast<SpatialDocument *>(m_page->property("document").value<QObject *>());
    QVERIFY(m_document);

    // A project holding the cities, and the countries loaded into their
    // group above them.
    QVariantMap answer = m_document->executeCommand(
        QStringLiteral("spatial.project.create"), { { QStringLiteral("name"), QStringLiteral("世界地图") } });
    QVERIFY2(answer.value(QStringLiteral("ok")).toBool(), qPrintable(answer.value(QStringLiteral("error")).toString()));
    QTRY_VERIFY_WITH_TIMEOUT(m_document->projectState().value(QStringLiteral("bound")).toBool()
            && !m_document->projectState().value(QStringLiteral("busy")).toBool(),
        60000);
    m_cities = loadSource(tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_cities")), {});
    QVERIFY(!m_cities.isEmpty());
    m_citiesGroup = m_document->findNode(m_cities)
                        .toMap()
                        .value(QStringLiteral("group"))
                        .toMap()
                        .value(QStringLiteral("id"))
                        .toString();
    QVERIFY(!m_citiesGroup.isEmpty());
    // Antarctica lies outside the map's projection.
    const QString countries = m_home->filePath(QStringLiteral("countries.gpkg"));
    QProcess ogr2ogr;
    ogr2ogr.start(QStringLiteral("ogr2ogr"),
        { QStringLiteral("-f"), QStringLiteral("GPKG"), QStringLiteral("-nln"), QStringLiteral("countries"),
            QStringLiteral("-nlt"), QStringLiteral("MULTIPOLYGON"), QStringLiteral("-where"),
            QStringLiteral("continent <> 'Antarctica'"), countries,
            tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_lowres")) });
    QVERIFY(ogr2ogr.waitForFinished(60000));
    QCOMPARE(ogr2ogr.exitCode(), 0);
    // A load waits for the project's save of the one before.
    QTRY_VERIFY_WITH_TIMEOUT(!m_document->projectState().value(QStringLiteral("busy")).toBool(), 60000);
    m_countries = loadSource(countries, m_citiesGroup);
    QVERIFY(!m_countries.isEmpty());

    // Saved in the project, and restored when the program starts again, as
    // the shell restores the last project of a user's first spatial tab.
    QTRY_VERIFY_WITH_TIMEOUT(m_document->projectState().value(QStringLiteral("bound")).toBool()
            && !m_document->projectState().value(QStringLiteral("busy")).toBool()
            && !m_document->projectState().value(QStringLiteral("dirty")).toBool(),
        60000);
    QCOMPARE(m_document->projectState().value(QStringLiteral("error")).toString(), QString());
    tessary::test::closeShellWindows(m_root.get());
    m_root.reset();
    m_root = tessary::test::createShellRoot(m_engine.get(), m_bridge.get(), error);
    QVERIFY2(m_root, qPrintable(error));
    QVERIFY((m_window = tessary::test::openSpatialWindow(m_root.get(), QSize(1600, 960))) != nullptr);
    QTRY_VERIFY((m_page = tessary::test::spatialMapPage(m_window)) != nullptr);
    m_document = qobject_cast<SpatialDocument *>(m_page->property("document").value<QObject *>());
    QVERIFY(m_document);
    QVERIFY(node(m_cities).isEmpty());
    answer = m_document->executeCommand(QStringLiteral("spatial.project.restore"), {});
    QVERIFY2(answer.value(QStringLiteral("ok")).toBool(), qPrintable(answer.value(QStringLiteral("error")).toString()));
    QTRY_VERIFY_WITH_TIMEOUT(
        !node(m_cities).isEmpty() && !m_document->projectState().value(QStringLiteral("busy")).toBool(), 60000);
    QCOMPARE(node(m_cities).value(QStringLiteral("featureCount")).toInt(), 243);
    QCOMPARE(node(m_countries).value(QStringLiteral("featureCount")).toInt(), 176);
    QTRY_VERIFY(item(QStringLiteral("layerNode-") + m_cities) != nullptr);
    QTRY_VERIFY(item(QStringLiteral("layerNode-") + m_countries) != nullptr);
    // From here on a QML warning fails the case that printed it. (The set-up
    // above starts loads with no source dialog open in a window.)
    m_qmlWarnings = std::make_unique<tessary::test::QmlWarningWatch>();
}

QString TestLayersProgram::loadSource(const QString &path, const QString &groupId)
{
    QVariantMap arguments { { QStringLiteral("path"), path } };
    if (!groupId.isEmpty())
        arguments.insert(QStringLiteral("groupId"), groupId);
    const QVariantMap answer = m_document->executeCommand(QStringLiteral("spatial.source.load"), arguments);
    if (!answer.value(QStringLiteral("ok")).toBool()) {
        qWarning("loading %s: %s", qPrintable(path), qPrintable(answer.value(QStringLiteral("error")).toString()));
        return {};
    }
    const QString jobId = answer.value(QStringLiteral("value")).toString();
    if (!QTest::qWaitFor(
            [&] {
                return m_document->sourceJob().value(QStringLiteral("id")).toString() == jobId
                    && !m_document->sourceJob().value(QStringLiteral("busy")).toBool();
            },
            120000))
        return {};
    const QVariantMap job = m_document->sourceJob();
    if (!job.value(QStringLiteral("error")).toString().isEmpty())
        qWarning("loading %s: %s", qPrintable(path), qPrintable(job.value(QStringLiteral("message")).toString()));
    return job.value(QStringLiteral("layerIds")).toList().value(0).toString();
}

QVariantMap TestLayersProgram::node(const QString &id) const
{
    return m_document->findNode(id).toMap().value(QStringLiteral("node")).toMap();
}

void TestLayersProgram::cleanupTestCase()
{
    if (m_root)
        tessary::test::closeShellWindows(m_root.get());
    m_root.reset();
    m_engine.reset();
    m_bridge.reset();
}

void TestLayersProgram::createLayerThroughTheDialog()
{
    click(QStringLiteral("panelCreateLayer"));
    QQuickItem *name = nullptr;
    QTRY_VERIFY((name = item(QStringLiteral("layerNameInput"))) && name->hasActiveFocus());
    QCOMPARE(name->property("selectedText").toString(), QStringLiteral("新建图层"));
    // The name is selected for typing.
    xdo({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("Roads") });
    QTRY_COMPARE(name->property("text").toString(), QStringLiteral("Roads"));
    click(QStringLiteral("createGeometry-line"));
    click(QStringLiteral("createAddField"));
    QQuickItem *cell = nullptr;
    QTRY_VERIFY((cell = item(QStringLiteral("createField-1-name"))) && cell->hasActiveFocus());
    xdo({ QStringLiteral("key"), QStringLiteral("ctrl+a") });
    xdo({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("lanes") });
    QTRY_COMPARE(cell->property("text").toString(), QStringLiteral("lanes"));

    // What the user sees: the primary submit button in its colour, the
    // chosen geometry's dot.
    QQuickItem *submit = item(QStringLiteral("createLayerSubmit"));
    QVERIFY(submit);
    xdo({ QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("5") });
    const QImage button = grab(submit);
    QVERIFY2(near(button.pixel(6, button.height() / 2), qRgb(0x5d, 0x63, 0xff)),
        qPrintable(QColor(button.pixel(6, button.height() / 2)).name()));
    QQuickItem *line = item(QStringLiteral("createGeometry-line"));
    const QImage radio = grab(line);
    int dot = 0;
    for (int y = 0; y < radio.height(); ++y) {
        for (int x = 0; x < qMin(radio.width(), 16); ++x)
            dot += near(radio.pixel(x, y), qRgb(0x5d, 0x63, 0xff)) ? 1 : 0;
    }
    QVERIFY2(dot >= 30, qPrintable(QString::number(dot)));
    saveShot(QStringLiteral("layers-create-dialog.png"));

    const quint64 revision = m_document->revision();
    QSignalSpy completed(m_document, &SpatialDocument::commandCompleted);
    click(QStringLiteral("createLayerSubmit"));
    QTRY_VERIFY(!item(QStringLiteral("layerNameInput")) || !item(QStringLiteral("layerNameInput"))->isVisible());
    QCOMPARE(m_document->revision(), revision + 1);
    QVERIFY(!completed.isEmpty());
    const QVariantMap record = completed.last().at(0).toMap();
    QCOMPARE(record.value(QStringLiteral("command")).toString(), QStringLiteral("spatial.layer.create"));
    const QString created = record.value(QStringLiteral("value")).toString();
    const QVariantMap node = m_document->findNode(created).toMap().value(QStringLiteral("node")).toMap();
    QCOMPARE(node.value(QStringLiteral("name")).toString(), QStringLiteral("Roads"));
    QCOMPARE(node.value(QStringLiteral("geometryType")).toString(), QStringLiteral("line"));
    QStringList fields;
    const QVariantList descriptors
        = m_document->queryAttributes(created, {}, 0, 1).value(QStringLiteral("fields")).toList();
    for (const QVariant &field : descriptors)
        fields.append(field.toMap().value(QStringLiteral("name")).toString());
    QVERIFY2(fields.contains(QStringLiteral("lanes")), qPrintable(fields.join(u',')));
    QTRY_VERIFY(item(QStringLiteral("layerNode-") + created) != nullptr);
}

void TestLayersProgram::renameAndMoveToTop()
{
    const QString row = QStringLiteral("layerNode-") + m_cities;
    // Rename from the row's menu.
    click(row, 3);
    click(QStringLiteral("layerRenameAction"));
    typeInto(QStringLiteral("renameNodeInput"), QStringLiteral("世界城市"));
    if (QTest::currentTestFailed())
        return;
    saveShot(QStringLiteral("layers-rename.png"));
    click(QStringLiteral("renameNodeSubmit"));
    QTRY_COMPARE(m_document->findNode(m_cities)
                     .toMap()
                     .value(QStringLiteral("node"))
                     .toMap()
                     .value(QStringLiteral("name"))
                     .toString(),
        QStringLiteral("世界城市"));
    QTRY_COMPARE(
        item(QStringLiteral("layerNodeName-") + m_cities)->property("text").toString(), QStringLiteral("世界城市"));

    // 置顶: the countries were loaded above the cities; the cities go first
    // in their group and draw above the countries.
    QCOMPARE(m_document->layerMenuState(m_cities).value(QStringLiteral("canUp")).toBool(), true);
    click(row, 3);
    QTRY_VERIFY(item(QStringLiteral("layerMove-top")) && item(QStringLiteral("layerMove-top"))->isVisible());
    // The open menu as the user sees it: its entries in dark text on white.
    const QImage entry = grab(item(QStringLiteral("layerMove-top")));
    int dark = 0;
    int white = 0;
    for (int y = 0; y < entry.height(); ++y) {
        for (int x = 0; x < entry.width(); ++x) {
            const QRgb pixel = entry.pixel(x, y);
            dark += qGray(pixel) < 120 ? 1 : 0;
            white += qGray(pixel) > 245 ? 1 : 0;
        }
    }
    QVERIFY2(dark >= 20 && white >= entry.width() * entry.height() / 2,
        qPrintable(QStringLiteral("%1 dark, %2 white").arg(dark).arg(white)));
    saveShot(QStringLiteral("layers-menu-top.png"));
    const quint64 revision = m_document->revision();
    click(QStringLiteral("layerMove-top"));
    QTRY_COMPARE(m_document->layerMenuState(m_cities).value(QStringLiteral("canUp")).toBool(), false);
    QCOMPARE(m_document->revision(), revision + 1);
    QCOMPARE(m_document->layerMenuState(m_countries).value(QStringLiteral("canUp")).toBool(), true);
    // The rows follow: the cities' row now stands above the countries'.
    QTRY_VERIFY(item(row)->mapToScene(QPointF(0, 0)).y()
        < item(QStringLiteral("layerNode-") + m_countries)->mapToScene(QPointF(0, 0)).y());

    // The panel as the user sees it: the layer image in amber on each row.
    QQuickItem *panel = item(QStringLiteral("spatialLayerPanel"));
    QVERIFY(panel);
    const QImage icon = grab(item(QStringLiteral("layerNodeIcon-") + m_cities));
    int amber = 0;
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            const QRgb pixel = icon.pixel(x, y);
            amber += qRed(pixel) > 180 && qGreen(pixel) > 110 && qBlue(pixel) < 120 ? 1 : 0;
        }
    }
    QVERIFY2(amber >= 20, qPrintable(QString::number(amber)));
    saveShot(QStringLiteral("layers-panel.png"));
}

QQuickItem *TestLayersProgram::mapCanvas() const
{
    QQuickItem *map = findItem(m_page, QStringLiteral("spatialMapCanvas"));
    return map ? map : m_page;
}

// What the screen shows in a box centred on a point of the window's scene.
QImage TestLayersProgram::grabAround(const QPoint &scenePoint, int width, int height) const
{
    const QPoint global = m_window->mapToGlobal(scenePoint);
    return grabSteady(m_window, QRect(global.x() - width / 2, global.y() - height / 2, width, height));
}

void TestLayersProgram::labelsThroughTheExpressionPage()
{
    auto *canvas = qobject_cast<MapCanvas *>(mapCanvas());
    QVERIFY(canvas);
    // The whole layer in view through its row's menu, then zoomed in on
    // Tokyo by the wheel, so that its label has room.
    click(QStringLiteral("layerNode-") + m_cities, 3);
    click(QStringLiteral("layerExtentAction"));
    QTRY_VERIFY(QRect(QPoint(0, 0), m_window->size()).contains(tessary::test::mapWindowPoint(canvas, 139.75, 35.69)));
    for (int notch = 0; notch < 3; ++notch) {
        const QPoint at = m_window->mapToGlobal(tessary::test::mapWindowPoint(canvas, 139.75, 35.69));
        const double zoom = canvas->zoomLevel();
        pointerTo(at);
        clickHere(4);
        // A notch zooms in by one level in a short animation, and a notch
        // that comes while it plays is dropped: the next waits for its end.
        QTRY_COMPARE(canvas->zoomLevel(), zoom + 1.0);
    }
    const QPoint tokyo = tessary::test::mapWindowPoint(canvas, 139.75, 35.69);
    QVERIFY2(QRect(QPoint(0, 0), m_window->size()).contains(tokyo),
        qPrintable(QStringLiteral("%1,%2").arg(tokyo.x()).arg(tokyo.y())));
    xdo({ QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("5") });
    // The box right of Tokyo, where its name goes, clear of Kyoto's.
    const QPoint beside = tokyo + QPoint(40, -10);
    const QImage unlabelled = grabAround(beside, 120, 60);

    click(QStringLiteral("layerNode-") + m_cities, 3);
    click(QStringLiteral("layerLabelSettingsAction"));
    QTRY_VERIFY(item(QStringLiteral("label-enabled")) && item(QStringLiteral("label-enabled"))->isVisible());
    const QVariantMap before = m_document->layerLabelDetails(m_cities).value(QStringLiteral("settings")).toMap();
    if (!before.value(QStringLiteral("enabled")).toBool())
        click(QStringLiteral("label-enabled"));
    click(QStringLiteral("labelExpressionOpen"));
    QTRY_VERIFY(
        item(QStringLiteral("labelExpressionInput")) && item(QStringLiteral("labelExpressionInput"))->isVisible());
    QTRY_COMPARE(item(QStringLiteral("labelSave"))->property("text").toString(), QStringLiteral("使用此组合"));

    // A misspelt field is refused: the page stays, its check line and the
    // footer name the field, and nothing reaches the document.
    const quint64 revision = m_document->revision();
    typeInto(QStringLiteral("labelExpressionInput"), QStringLiteral("[attr:nmae]"));
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY(item(QStringLiteral("labelExpressionCheck"))
                    ->property("text")
                    .toString()
                    .contains(QStringLiteral("找不到字段 [attr:nmae]")));
    click(QStringLiteral("labelSave"));
    QTRY_VERIFY(item(QStringLiteral("labelSettingsStatus"))
                    ->property("text")
                    .toString()
                    .contains(QStringLiteral("找不到字段 [attr:nmae]")));
    QVERIFY(item(QStringLiteral("labelExpressionInput"))->isVisible());
    // The refusal in red on the page.
    const QImage check = grab(item(QStringLiteral("labelExpressionCheck")));
    int red = 0;
    for (int y = 0; y < check.height(); ++y) {
        for (int x = 0; x < check.width(); ++x) {
            const QRgb pixel = check.pixel(x, y);
            red += qRed(pixel) > 140 && qRed(pixel) - qGreen(pixel) > 50 && qRed(pixel) - qBlue(pixel) > 50 ? 1 : 0;
        }
    }
    QVERIFY2(red >= 20, qPrintable(QString::number(red)));
    saveShot(QStringLiteral("layers-label-refused.png"));
    QCOMPARE(m_document->revision(), revision);
    QCOMPARE(m_document->layerLabelDetails(m_cities).value(QStringLiteral("settings")).toMap(), before);
    // The project file holds the revision from before the refusal.
    QTRY_VERIFY_WITH_TIMEOUT(!m_document->projectState().value(QStringLiteral("busy")).toBool()
            && !m_document->projectState().value(QStringLiteral("dirty")).toBool(),
        30000);
    QCOMPARE(m_document->projectState().value(QStringLiteral("savedRevision")).toULongLong(), revision);

    // The right field is taken; "确定" saves it to the layer.
    typeInto(QStringLiteral("labelExpressionInput"), QStringLiteral("[attr:name]"));
    if (QTest::currentTestFailed())
        return;
    click(QStringLiteral("labelSave"));
    QTRY_COMPARE(item(QStringLiteral("labelSave"))->property("text").toString(), QStringLiteral("确定"));
    QCOMPARE(m_document->revision(), revision);
    // The primary button in its colour, the dialog as the user sees it.
    xdo({ QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("5") });
    const QImage save = grab(item(QStringLiteral("labelSave")));
    QVERIFY2(near(save.pixel(6, save.height() / 2), qRgb(0x5d, 0x63, 0xff)),
        qPrintable(QColor(save.pixel(6, save.height() / 2)).name()));
    saveShot(QStringLiteral("layers-label-dialog.png"));
    click(QStringLiteral("labelSave"));
    QTRY_VERIFY(!item(QStringLiteral("labelSave")) || !item(QStringLiteral("labelSave"))->isVisible());
    QVERIFY(m_document->revision() > revision);
    const QVariantMap saved = m_document->layerLabelDetails(m_cities).value(QStringLiteral("settings")).toMap();
    QCOMPARE(saved.value(QStringLiteral("source")).toString(), QStringLiteral("expression"));
    QCOMPARE(saved.value(QStringLiteral("enabled")).toBool(), true);
    QVERIFY2(saved.value(QStringLiteral("regions")).toStringList().contains(QStringLiteral("[attr:name]")),
        qPrintable(saved.value(QStringLiteral("regions")).toStringList().join(u'|')));

    // The label text appears on the map beside Tokyo.
    int changed = 0;
    QTRY_VERIFY_WITH_TIMEOUT((changed = changedPixels(unlabelled, grabAround(beside, 120, 60))) >= 40, 15000);
    saveShot(QStringLiteral("layers-labels-map.png"));
}

void TestLayersProgram::styleFromTheTree()
{
    QQuickItem *map = mapCanvas();
    xdo({ QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("5") });
    const QImage styled = grab(map);
    click(QStringLiteral("layerNode-") + m_cities, 3);
    click(QStringLiteral("layerStyleAction"));
    QObject *dialog = nullptr;
    QTRY_VERIFY(item(QStringLiteral("styleConfirm")) && item(QStringLiteral("styleConfirm"))->isVisible());
    QVERIFY((dialog = popupOf(item(QStringLiteral("styleConfirm")))) != nullptr);
    QCOMPARE(dialog->objectName(), QStringLiteral("styleSettings"));
    QTRY_VERIFY(dialog->property("page").toMap().value(QStringLiteral("total")).toInt() > 1);
    QObject *editor = dialog->property("editor").value<QObject *>();
    QVERIFY(editor);
    QCOMPARE(editor->property("target").toMap().value(QStringLiteral("id")).toString(), m_cities);
    const QString current = editor->property("entry").toMap().value(QStringLiteral("id")).toString();
    // A card of another symbol, chosen by its click area.
    QString chosen;
    const QVariantList items = dialog->property("page").toMap().value(QStringLiteral("items")).toList();
    for (const QVariant &entry : items) {
        const QString id = entry.toMap().value(QStringLiteral("id")).toString();
        if (id != current && item(QStringLiteral("styleCard-") + id)
            && item(QStringLiteral("styleCard-") + id)->isVisible()) {
            chosen = id;
            break;
        }
    }
    QVERIFY2(!chosen.isEmpty(), qPrintable(current));
    click(QStringLiteral("styleCard-") + chosen);
    QTRY_COMPARE(editor->property("entry").toMap().value(QStringLiteral("id")).toString(), chosen);
    QTRY_COMPARE(item(QStringLiteral("styleFeedback"))->property("text").toString(), QStringLiteral("有未应用的修改"));
    // The chosen card carries its accent border and badge.
    xdo({ QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("5") });
    const QImage cards = grab(item(QStringLiteral("styleCards")));
    int accent = 0;
    for (int y = 0; y < cards.height(); ++y) {
        for (int x = 0; x < cards.width(); ++x)
            accent += near(cards.pixel(x, y), qRgb(0x59, 0x5e, 0xd4)) ? 1 : 0;
    }
    QVERIFY2(accent >= 150, qPrintable(QString::number(accent)));
    saveShot(QStringLiteral("layers-style-dialog.png"));
    const quint64 revision = m_document->revision();
    click(QStringLiteral("styleConfirm"));
    QTRY_VERIFY(!item(QStringLiteral("styleConfirm")) || !item(QStringLiteral("styleConfirm"))->isVisible());
    QVERIFY(m_document->revision() > revision);
    // The cities draw in their new symbol.
    int changed = 0;
    QTRY_VERIFY_WITH_TIMEOUT((changed = changedPixels(styled, grab(map))) >= 200, 15000);
    saveShot(QStringLiteral("layers-styled-map.png"));
}

void TestLayersProgram::createGroupAndMeetARefusal()
{
    // A group through the footer's button and its dialog.
    click(QStringLiteral("panelCreateGroup"));
    QQuickItem *name = nullptr;
    QTRY_VERIFY((name = item(QStringLiteral("groupNameInput"))) && name->hasActiveFocus());
    QTRY_COMPARE(name->property("selectedText").toString(), QStringLiteral("新建分组"));
    typeInto(QStringLiteral("groupNameInput"), QStringLiteral("行政区划"));
    if (QTest::currentTestFailed())
        return;
    QSignalSpy completed(m_document, &SpatialDocument::commandCompleted);
    click(QStringLiteral("createGroupSubmit"));
    QTRY_VERIFY(!completed.isEmpty());
    const QVariantMap record = completed.last().at(0).toMap();
    QCOMPARE(record.value(QStringLiteral("command")).toString(), QStringLiteral("spatial.group.create"));
    const QString created = record.value(QStringLiteral("value")).toString();
    QCOMPARE(node(created).value(QStringLiteral("name")).toString(), QStringLiteral("行政区划"));
    QTRY_VERIFY(item(QStringLiteral("layerNode-") + created) != nullptr);
    QTRY_COMPARE(
        item(QStringLiteral("layerNodeName-") + created)->property("text").toString(), QStringLiteral("行政区划"));

    // A rename whose document moved on while its dialog was open (the
    // assistant created a layer meanwhile) is refused in Chinese and
    // changes nothing.
    click(QStringLiteral("layerNode-") + m_cities, 3);
    click(QStringLiteral("layerRenameAction"));
    typeInto(QStringLiteral("renameNodeInput"), QStringLiteral("城市"));
    if (QTest::currentTestFailed())
        return;
    const QVariantMap answer = m_document->executeCommand(QStringLiteral("spatial.layer.create"),
        { { QStringLiteral("groupId"), created }, { QStringLiteral("name"), QStringLiteral("省界") },
            { QStringLiteral("type"), QStringLiteral("polygon") } });
    QVERIFY2(answer.value(QStringLiteral("ok")).toBool(), qPrintable(answer.value(QStringLiteral("error")).toString()));
    const quint64 revision = m_document->revision();
    click(QStringLiteral("renameNodeSubmit"));
    QTRY_COMPARE(item(QStringLiteral("spatialLayerPanel"))->property("menuError").toString(),
        QStringLiteral("图层已发生变化，请重新操作。"));
    // The message dialog as the user sees it: its title and text in dark
    // type and its primary "确定" in the accent colour.
    QQuickItem *message = nullptr;
    QTRY_VERIFY(
        (message = findShowing(m_window->contentItem(), QStringLiteral("图层已发生变化，请重新操作。"))) != nullptr);
    QVERIFY(findShowing(m_window->contentItem(), QStringLiteral("操作未完成")));
    const QImage text = grab(message);
    int dark = 0;
    for (int y = 0; y < text.height(); ++y) {
        for (int x = 0; x < text.width(); ++x)
            dark += qGray(text.pixel(x, y)) < 120 ? 1 : 0;
    }
    QVERIFY2(dark >= 40, qPrintable(QString::number(dark)));
    saveShot(QStringLiteral("layers-refusal.png"));
    QCOMPARE(m_document->revision(), revision);
    QCOMPARE(node(m_cities).value(QStringLiteral("name")).toString(), QStringLiteral("世界城市"));
    xdo({ QStringLiteral("key"), QStringLiteral("Return") });
    QTRY_VERIFY(!message->isVisible());
}

void TestLayersProgram::hideAndExport()
{
    const QString row = QStringLiteral("layerNode-") + m_cities;
    // Hidden by its box: the dots leave the map.
    QQuickItem *map = mapCanvas();
    const QImage shown = grab(map);
    click(QStringLiteral("nodeVisibility-") + m_cities);
    QTRY_COMPARE(m_document->findNode(m_cities)
                     .toMap()
                     .value(QStringLiteral("node"))
                     .toMap()
                     .value(QStringLiteral("checkState"))
                     .toInt(),
        0);
    // The map is drawn again without the layer in the background: it is
    // photographed again until it shows that.
    QImage hidden;
    QTest::qWaitFor(
        [&] {
            hidden = grab(map);
            return changedPixels(shown, hidden) >= 243;
        },
        15000);
    saveShot(QStringLiteral("layers-hidden.png"));
    const int changed = changedPixels(shown, hidden);
    QVERIFY2(changed >= 243, qPrintable(QString::number(changed)));

    // Exported to GeoPackage: its filter chosen, the path typed.
    click(row, 3);
    QTRY_VERIFY(item(QStringLiteral("layerExportAction")) && item(QStringLiteral("layerExportAction"))->isVisible());
    saveShot(QStringLiteral("layers-menu.png"));
    click(QStringLiteral("layerExportAction"));
    QQuickItem *filters = nullptr;
    QTRY_VERIFY((filters = findVisible(m_window->contentItem(), [](QQuickItem *candidate) {
        return candidate->inherits("QQuickComboBox")
            && candidate->property("model").toStringList().contains(QStringLiteral("GeoPackage (*.gpkg)"));
    })) != nullptr);
    clickAt(filters);
    QQuickItem *entry = nullptr;
    QTRY_VERIFY((entry = findVisible(m_window->contentItem(), [](QQuickItem *candidate) {
        return candidate->inherits("QQuickItemDelegate")
            && candidate->property("text").toString() == QLatin1String("GeoPackage (*.gpkg)");
    })) != nullptr);
    clickAt(entry);
    QTRY_COMPARE(filters->property("displayText").toString(), QStringLiteral("GeoPackage (*.gpkg)"));
    const QString target = m_home->filePath(QStringLiteral("exports/world-cities.gpkg"));
    xdo({ QStringLiteral("key"), QStringLiteral("ctrl+l") });
    QQuickItem *pathField = nullptr;
    QTRY_VERIFY((pathField = findVisible(m_window->contentItem(), [](QQuickItem *candidate) {
        return candidate->inherits("QQuickTextField") && candidate->hasActiveFocus();
    })) != nullptr);
    xdo({ QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace") });
    xdo({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), target });
    QTRY_COMPARE(pathField->property("text").toString(), target);
    xdo({ QStringLiteral("key"), QStringLiteral("Return") });
    QTRY_VERIFY(item(QStringLiteral("vectorExportStatusMessage"))
        && item(QStringLiteral("vectorExportStatusMessage"))->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!m_document->sourceJob().value(QStringLiteral("busy")).toBool(), 60000);
    QCOMPARE(m_document->sourceJob().value(QStringLiteral("error")).toString(), QString());
    QVERIFY(QFileInfo::exists(target));
    const QString summary = ogrSummary(target);
    QVERIFY2(summary.contains(QStringLiteral("Feature Count: 243")), qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("Layer name: 世界城市")), qPrintable(summary));
    const QString rows = ogrinfo(target);
    QCOMPARE(rows.count(QStringLiteral("  POINT (")), 243);
    for (const char *city : { "Tokyo", "Paris", "Nairobi" })
        QVERIFY2(rows.contains(QStringLiteral("name (String) = ") + QLatin1String(city)), city);
    // The same names as the shapefile, every one.
    const auto names = [](const QString &listing) {
        QStringList found;
        const QStringList lines = listing.split(u'\n');
        for (const QString &line : lines) {
            if (line.trimmed().startsWith(QStringLiteral("name (String) = ")))
                found.append(line.trimmed());
        }
        found.sort();
        return found;
    };
    const QStringList exported = names(rows);
    QCOMPARE(exported.size(), 243);
    QCOMPARE(exported, names(ogrinfo(tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_cities")))));
}

QTEST_MAIN(TestLayersProgram)
#include "tst_layersprogram.moc"
