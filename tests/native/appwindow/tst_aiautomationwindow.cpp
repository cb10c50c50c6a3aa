#include "programshell.h"
#include "maps/services/mapserviceendpoint.h"
#include "tianditumock.h"

#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using namespace tessary::test;
using tessary::spatial::SpatialDocument;
using namespace Qt::StringLiterals;

// The assistant's UI intents played by the page's automation overlay in the
// real shell: a confirmed drawing clicked point by point onto the map (with
// the pointer and the target frame on screen mid-way) and undone with
// Ctrl+Z, the same drawing without animation, a layer renamed through its
// context menu and dialog, the AI settings dialog opened as a view action,
// and the endings: a route whose dialog never comes, an outside edit, a
// closed dialog, a second intent and a real pan between drawing clicks.
class TestAiAutomationWindow : public AutomationShell
{
    Q_OBJECT

private slots:
    void initTestCase() { openShell(); }
    void cleanupTestCase() { closeShell(); }
    void drawConfirmedPolygon();
    void renameThroughContextMenu();
    void viewActionOpensAiSettings();
    void createLayerThroughItsDialog();
    void interferenceEndsTheIntent_data();
    void interferenceEndsTheIntent();
    void panBetweenClicks();
    void drawingWithoutAnimation();
    void drawPlannedRoute();
    void drawShapes_data();
    void drawShapes();
    void drawingEdgeMargin_data();
    void drawingEdgeMargin();

private:
    MapCanvas *canvas() const
    {
        return qobject_cast<MapCanvas *>(spatialMapPage(m_window)->property("navigationMap").value<QObject *>());
    }
    QList<QPointF> storedVertices(const QString &layer) const;
    QString pixelMismatch(const QList<QPointF> &stored, const QList<QPointF> &meant) const;
};

// Pauses the automation pointer's first move as soon as it runs, so that the
// intent waits at a known step (pointer and target frame shown, nothing
// clicked yet) until release() lets it play on. The pause is made on the
// change of `running`: `started` comes before the move itself has begun, and
// a pause then is refused.
class PointerHold : public QObject
{
    Q_OBJECT
public:
    explicit PointerHold(QObject *move)
        : m_move(move)
    {
        connect(move, SIGNAL(runningChanged(bool)), this, SLOT(hold()));
    }
    ~PointerHold() override { release(); }
    bool held() const { return m_held; }
    void release()
    {
        if (!m_move)
            return;
        disconnect(m_move, nullptr, this, nullptr);
        if (m_held)
            m_move->setProperty("paused", false);
        m_move = nullptr;
    }

private slots:
    void hold()
    {
        if (m_held || !m_move->property("running").toBool())
            return;
        m_held = true;
        m_move->setProperty("paused", true);
    }

private:
    QPointer<QObject> m_move;
    bool m_held = false;
};

static QList<QPointF> pointList(const QVariantList &coordinates)
{
    QList<QPointF> points;
    for (const QVariant &pair : coordinates)
        points.append(QPointF(pair.toList().value(0).toDouble(), pair.toList().value(1).toDouble()));
    return points;
}

// The vertices of the layer's only feature; none when it has not exactly one.
QList<QPointF> TestAiAutomationWindow::storedVertices(const QString &layer) const
{
    const QVariantList items = document()->queryFeatures(layer).value(u"items"_s).toList();
    if (items.size() != 1)
        return {};
    const QString id = items.first().toMap().value(u"id"_s).toString();
    return pointList(document()->featureDetails(id).toMap().value(u"coordinates"_s).toList());
}

// Empty when each stored vertex lies within a pixel of the one meant, on the
// canvas as it is now; otherwise what differs.
QString TestAiAutomationWindow::pixelMismatch(const QList<QPointF> &stored, const QList<QPointF> &meant) const
{
    if (stored.size() != meant.size())
        return u"%1 vertices stored, %2 meant"_s.arg(stored.size()).arg(meant.size());
    for (qsizetype index = 0; index < stored.size(); ++index) {
        const QPointF at = canvas()->positionForCoordinate(stored.at(index));
        const QPointF wanted = canvas()->positionForCoordinate(meant.at(index));
        if (QLineF(at, wanted).length() > 1.0)
            return u"vertex %1 at %2, meant %3"_s.arg(index).arg(describePoint(at), describePoint(wanted));
    }
    return {};
}

void TestAiAutomationWindow::drawConfirmedPolygon()
{
    const QString layer = addLayer(u"三角形"_s, u"polygon"_s);
    auto *canvas = qobject_cast<MapCanvas *>(spatialMapPage(m_window)->property("navigationMap").value<QObject *>());
    QVERIFY(canvas);
    canvas->setCamera({ { u"longitude"_s, 116.4 }, { u"latitude"_s, 39.9 }, { u"zoom"_s, 7.0 } });
    // The automation aims at the map as drawn.
    QVERIFY(waitForFrame(m_window));
    const QList<QPointF> wanted { { 116.1, 39.7 }, { 116.8, 39.75 }, { 116.45, 40.2 } };
    QVariantList coordinates;
    for (const QPointF &point : wanted)
        coordinates.append(QVariant(QVariantList { point.x(), point.y() }));
    const quint64 before = document()->revision();
    QStringList commands;
    QMetaObject::Connection recording = connect(document(), &SpatialDocument::commandCompleted, this,
        [&](const QVariantMap &record) { commands.append(record.value(u"command"_s).toString()); });

    bool sawPointer = false;
    QObject *move = overlay()->findChild<QObject *>(u"automationPointerMove"_s);
    QVERIFY(move);
    PointerHold hold(move);
    const QVariantMap result = runTool(u"spatial_draw_feature"_s,
        { { u"layerId"_s, layer }, { u"shape"_s, u"polygon"_s }, { u"coordinates"_s, coordinates } }, true, [&] {
            // Mid-intent, the pointer and the target frame are on screen: the
            // intent waits at its first pointer move until the picture is
            // taken, however slowly the machine draws it.
            const auto letGo = qScopeGuard([&] { hold.release(); });
            if (!QTest::qWaitFor([&] { return hold.held(); }, 30000))
                return;
            QQuickItem *pointer = item(u"automationPointer"_s);
            QQuickItem *frame = item(u"automationTargetFrame"_s);
            if (!pointer || !frame || !pointer->isVisible() || !frame->isVisible())
                return;
            const QImage shot = grabScreen(m_window);
            if (!overlay()->property("running").toBool())
                return;
            QDir().mkpath(QStringLiteral(TESSARY_ARTIFACT_DIR));
            shot.save(QStringLiteral(TESSARY_ARTIFACT_DIR "/ai-automation-pointer.png"));
            const QPoint edge = frame->mapToScene(QPointF(1, frame->height() / 2)).toPoint();
            const QPoint body = pointer->mapToScene(QPointF(8, 14)).toPoint();
            const QRgb framePixel = shot.pixel(edge);
            const QRgb pointerPixel = shot.pixel(body);
            qInfo("frame %s, pointer %s", qPrintable(colourName(framePixel)), qPrintable(colourName(pointerPixel)));
            sawPointer = sameColour(framePixel, QColor(u"#4f8cff"_s).rgb(), 30) && qBlue(pointerPixel) > 190
                && qRed(pointerPixel) < 150;
        });
    disconnect(recording);
    QVERIFY2(result.value(u"ok"_s).toBool(), qPrintable(toolArguments(result)));
    QVERIFY(sawPointer);
    QCOMPARE(result.value(u"done"_s).toBool(), true);
    QCOMPARE(result.value(u"clickCount"_s).toInt(), 3);
    QCOMPARE(result.value(u"execution"_s).toString(), u"control_events"_s);
    // Exactly the tool choice and the feature ran, through the controls.
    QCOMPARE(commands, (QStringList { u"spatial.tool.choose"_s, u"spatial.feature.create"_s }));
    QVERIFY(document()->revision() > before);

    const QVariantList items = document()->queryFeatures(layer).value(u"items"_s).toList();
    QCOMPARE(items.size(), 1);
    const QString featureId = items.first().toMap().value(u"id"_s).toString();
    const QVariantList stored = document()->featureDetails(featureId).toMap().value(u"coordinates"_s).toList();
    QVERIFY2(stored.size() >= 3, qPrintable(QString::number(stored.size())));
    // Each vertex lies where the wanted point was clicked, within a pixel.
    for (int index = 0; index < 3; ++index) {
        const QVariantList vertex = stored.at(index).toList();
        const QPointF at = canvas->positionForCoordinate({ vertex.at(0).toDouble(), vertex.at(1).toDouble() });
        const QPointF meant = canvas->positionForCoordinate(wanted.at(index));
        QVERIFY2(QLineF(at, meant).length() <= 1.0, qPrintable(describePoint(at) + u" vs "_s + describePoint(meant)));
    }
    QCOMPARE(overlay()->property("running").toBool(), false);
    QCOMPARE(item(u"automationPointer"_s)->isVisible(), false);
    QCOMPARE(overlay()->property("lastStep").toString(), u"vectorDrawInput:drawing"_s);

    // Ctrl+Z on the map takes the drawn feature back.
    xdo({ u"key"_s, u"ctrl+z"_s });
    QTRY_COMPARE(document()->queryFeatures(layer).value(u"items"_s).toList().size(), 0);
    document()->executeCommand(u"spatial.tool.choose"_s, { { u"tool"_s, u"pan"_s } });
}

void TestAiAutomationWindow::renameThroughContextMenu()
{
    const QString layer = addLayer(u"旧名称"_s, u"line"_s);
    QQuickItem *search = item(u"layerSearchInput"_s);
    QVERIFY(search);
    QStringList commands;
    QMetaObject::Connection recording = connect(document(), &SpatialDocument::commandCompleted, this,
        [&](const QVariantMap &record) { commands.append(record.value(u"command"_s).toString()); });
    const QVariantMap result
        = runTool(u"spatial_rename_node"_s, { { u"id"_s, layer }, { u"name"_s, u"新名称"_s } }, true);
    disconnect(recording);
    QVERIFY2(result.value(u"ok"_s).toBool(), qPrintable(toolArguments(result)));
    QCOMPARE(result.value(u"command"_s).toString(), u"spatial.node.rename"_s);
    QCOMPARE(commands, QStringList { u"spatial.node.rename"_s });
    QCOMPARE(document()->nodeSummary(layer).value(u"name"_s).toString(), u"新名称"_s);
    QCOMPARE(overlay()->property("lastStep").toString(), u"renameNodeSubmit:click"_s);
    // The search that narrowed the tree is given back; no dialog stays.
    QCOMPARE(search->property("text").toString(), QString());
    QObject *dialog = spatialMapPage(m_window)->findChild<QObject *>(u"renameLayerDialog"_s);
    QVERIFY(!dialog || !dialog->property("visible").toBool());

    // Undone like any rename.
    document()->executeCommand(u"spatial.history.undo"_s, {});
    QCOMPARE(document()->nodeSummary(layer).value(u"name"_s).toString(), u"旧名称"_s);
}

void TestAiAutomationWindow::viewActionOpensAiSettings()
{
    const int completed = overlay()->property("completedCount").toInt();
    const QVariantMap result = runTool(u"spatial_ui_action"_s, { { u"action"_s, u"ai_settings"_s } }, false);
    QVERIFY2(result.value(u"ok"_s).toBool(), qPrintable(toolArguments(result)));
    QCOMPARE(result.value(u"action"_s).toString(), u"ai_settings"_s);
    QCOMPARE(result.value(u"execution"_s).toString(), u"control_events"_s);
    QCOMPARE(overlay()->property("completedCount").toInt(), completed + 1);
    // A view action leaves the window it opened for the user.
    QObject *dialog = spatialMapPage(m_window)->findChild<QObject *>(u"deepseekConfigDialog"_s);
    QVERIFY(dialog);
    QVERIFY(dialog->property("opened").toBool());
    QCOMPARE(overlay()->property("lastStep").toString(), u"deepseekConfigDialog"_s);

    // Asked again while it is open: the state already holds, nothing moves.
    const QVariantMap again = runTool(u"spatial_ui_action"_s, { { u"action"_s, u"ai_settings"_s } }, false);
    QVERIFY2(again.value(u"ok"_s).toBool(), qPrintable(toolArguments(again)));
    QCOMPARE(again.value(u"unchanged"_s).toBool(), true);
    // Another dialog's action is refused while this one is open.
    const QVariantMap blocked = runTool(u"spatial_ui_action"_s, { { u"action"_s, u"project_info"_s } }, false);
    QCOMPARE(blocked.value(u"error"_s).toString(), u"ui_dialog_already_open"_s);
    QMetaObject::invokeMethod(dialog, "close");
    QTRY_VERIFY(!dialog->property("visible").toBool());
}

void TestAiAutomationWindow::createLayerThroughItsDialog()
{
    // The confirmed layer is typed into the layer panel's own dialog: name,
    // group from its list, geometry; the dialog's submit issues the command.
    addLayer(u"等待"_s, u"point"_s);
    QQuickItem *search = item(u"layerSearchInput"_s);
    const quint64 before = document()->revision();
    const QVariantMap result = runTool(u"spatial_create_layer"_s,
        { { u"groupId"_s, m_group }, { u"name"_s, u"新图层"_s }, { u"type"_s, u"point"_s } }, true);
    QVERIFY2(result.value(u"ok"_s).toBool(), qPrintable(toolArguments(result)));
    QCOMPARE(result.value(u"command"_s).toString(), u"spatial.layer.create"_s);
    QCOMPARE(document()->revision(), before + 1);
    const QVariantMap found = document()->findNode(result.value(u"value"_s).toString()).toMap();
    QCOMPARE(found.value(u"node"_s).toMap().value(u"name"_s).toString(), u"新图层"_s);
    QCOMPARE(found.value(u"group"_s).toMap().value(u"id"_s).toString(), m_group);
    QCOMPARE(search->property("text").toString(), QString());
    QCOMPARE(overlay()->property("running").toBool(), false);
    QTRY_VERIFY(!item(u"createLayerDialog"_s) || !item(u"createLayerDialog"_s)->isVisible());
}

// While a rename waits in its dialog: an edit from elsewhere, the dialog
// closed by the user, a second intent. Nothing of the rename runs, and the
// dialog the intent opened does not stay.
void TestAiAutomationWindow::interferenceEndsTheIntent_data()
{
    QTest::addColumn<QString>("interference");
    QTest::addColumn<QString>("error");
    QTest::newRow("outside edit") << u"edit"_s << u"revision_conflict"_s;
    QTest::newRow("dialog closed") << u"close"_s << u"ui_intent_cancelled"_s;
    QTest::newRow("second intent") << u"second"_s << QString();
}

void TestAiAutomationWindow::interferenceEndsTheIntent()
{
    QFETCH(QString, interference);
    QFETCH(QString, error);
    const QString layer = addLayer(u"干扰"_s, u"line"_s);
    QPointer<QObject> dialog;
    bool running = false;
    const QVariantMap result = runTool(u"spatial_rename_node"_s, { { u"id"_s, layer }, { u"name"_s, u"改名"_s } },
        true, [&] {
            if (!QTest::qWaitFor(
                    [&] {
                        dialog = spatialMapPage(m_window)->findChild<QObject *>(u"renameLayerDialog"_s);
                        // The intent has seen its dialog open and works in it.
                        return dialog && dialog->property("opened").toBool()
                            && overlay()->property("lastStep").toString() == u"renameLayerDialog"_s;
                    },
                    10000))
                return;
            if (interference == u"edit"_s) {
                document()->executeCommand(u"spatial.group.create"_s, { { u"name"_s, u"旁路"_s } });
            } else if (interference == u"close"_s) {
                QMetaObject::invokeMethod(dialog.data(), "close");
            } else {
                // Refused at once; the running intent goes on.
                QMetaObject::invokeMethod(overlay(), "play", Q_ARG(QVariant, u"other"_s),
                    Q_ARG(QVariant, u"ui.spatial.node.rename"_s), Q_ARG(QVariant, QString()),
                    Q_ARG(QVariant, QVariantMap()));
                running = overlay()->property("running").toBool()
                    && overlay()->property("requestId").toString() != u"other"_s;
            }
        });
    if (error.isEmpty()) {
        QVERIFY(running);
        QVERIFY2(result.value(u"ok"_s).toBool(), qPrintable(toolArguments(result)));
        QCOMPARE(document()->nodeSummary(layer).value(u"name"_s).toString(), u"改名"_s);
        return;
    }
    QVERIFY2(result.value(u"error"_s).toString() == error, qPrintable(toolArguments(result)));
    QVERIFY(result.contains(u"phase"_s));
    QCOMPARE(document()->nodeSummary(layer).value(u"name"_s).toString(), u"干扰"_s);
    QVERIFY(dialog);
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QCOMPARE(item(u"layerSearchInput"_s)->property("text").toString(), QString());
}

// A real middle-button pan between two clicks of a drawing: the drawing
// ends, and neither a feature nor a half-drawn draft is left.
void TestAiAutomationWindow::panBetweenClicks()
{
    const QString layer = addLayer(u"平移"_s, u"polygon"_s);
    auto *canvas = qobject_cast<MapCanvas *>(spatialMapPage(m_window)->property("navigationMap").value<QObject *>());
    canvas->setCamera({ { u"longitude"_s, 116.4 }, { u"latitude"_s, 39.9 }, { u"zoom"_s, 7.0 } });
    // The automation aims at the map as drawn.
    QVERIFY(waitForFrame(m_window));
    QQuickItem *vectors = item(u"vectorOverlay"_s);
    QVERIFY(vectors);
    const QVariantList coordinates { QVariantList { 116.1, 39.7 }, QVariantList { 116.8, 39.75 },
        QVariantList { 116.45, 40.2 } };
    const QVariantMap result = runTool(u"spatial_draw_feature"_s,
        { { u"layerId"_s, layer }, { u"shape"_s, u"polygon"_s }, { u"coordinates"_s, coordinates } }, true, [&] {
            if (!QTest::qWaitFor([&] { return vectors->property("draft").toList().size() == 1; }, 15000))
                return;
            const QPoint centre = globalCentre(canvas);
            pointerTo(centre + QPoint(40, 60));
            xdo({ u"mousedown"_s, u"2"_s });
            pointerTo(centre + QPoint(140, 120));
            pointerTo(centre + QPoint(200, 160));
            xdo({ u"mouseup"_s, u"2"_s });
        });
    QCOMPARE(result.value(u"error"_s).toString(), u"drawing_view_changed"_s);
    QCOMPARE(result.value(u"phase"_s).toString(), u"drawing"_s);
    QCOMPARE(document()->queryFeatures(layer).value(u"total"_s).toInt(), 0);
    QTRY_COMPARE(vectors->property("draft").toList().size(), 0);
    document()->executeCommand(u"spatial.tool.choose"_s, { { u"tool"_s, u"pan"_s } });
}

// With the pointer animation off the same clicks are sent: one tool choice,
// one feature, the vertices where the points were meant.
void TestAiAutomationWindow::drawingWithoutAnimation()
{
    const QString layer = addLayer(u"快速"_s, u"line"_s);
    auto *canvas = qobject_cast<MapCanvas *>(spatialMapPage(m_window)->property("navigationMap").value<QObject *>());
    canvas->setCamera({ { u"longitude"_s, 116.4 }, { u"latitude"_s, 39.9 }, { u"zoom"_s, 7.0 } });
    // The automation aims at the map as drawn.
    QVERIFY(waitForFrame(m_window));
    assistant()->setProperty("simulateHumanOperations", false);
    QStringList commands;
    QMetaObject::Connection recording = connect(document(), &SpatialDocument::commandCompleted, this,
        [&](const QVariantMap &record) { commands.append(record.value(u"command"_s).toString()); });
    bool pointerShown = false;
    const QVariantList coordinates { QVariantList { 116.0, 39.6 }, QVariantList { 116.5, 40.0 },
        QVariantList { 117.0, 39.8 }, QVariantList { 117.2, 40.3 } };
    const QVariantMap result = runTool(u"spatial_draw_feature"_s,
        { { u"layerId"_s, layer }, { u"shape"_s, u"line"_s }, { u"coordinates"_s, coordinates } }, true, [&] {
            while (overlay()->property("running").toBool() || assistant()->property("busy").toBool()) {
                pointerShown = pointerShown || item(u"automationPointer"_s)->isVisible();
                if (!QTest::qWaitFor([] { return false; }, 5) && !assistant()->property("busy").toBool())
                    break;
            }
        });
    disconnect(recording);
    assistant()->setProperty("simulateHumanOperations", true);
    QVERIFY2(result.value(u"ok"_s).toBool(), qPrintable(toolArguments(result)));
    QCOMPARE(result.value(u"clickCount"_s).toInt(), 4);
    QVERIFY(!pointerShown);
    QCOMPARE(commands, (QStringList { u"spatial.tool.choose"_s, u"spatial.feature.create"_s }));
    const QVariantList items = document()->queryFeatures(layer).value(u"items"_s).toList();
    QCOMPARE(items.size(), 1);
    const QVariantList stored = document()
                                    ->featureDetails(items.first().toMap().value(u"id"_s).toString())
                                    .toMap()
                                    .value(u"coordinates"_s)
                                    .toList();
    QCOMPARE(stored.size(), 4);
    for (int index = 0; index < 4; ++index) {
        const QVariantList vertex = stored.at(index).toList();
        const QVariantList meant = coordinates.at(index).toList();
        const QPointF at = canvas->positionForCoordinate({ vertex.at(0).toDouble(), vertex.at(1).toDouble() });
        const QPointF wanted = canvas->positionForCoordinate({ meant.at(0).toDouble(), meant.at(1).toDouble() });
        QVERIFY2(QLineF(at, wanted).length() <= 1.0, qPrintable(describePoint(at) + u" vs "_s + describePoint(wanted)));
    }
    document()->executeCommand(u"spatial.tool.choose"_s, { { u"tool"_s, u"pan"_s } });
}

// A driving route planned against the map service's stand-in, then drawn
// from its routeId: the map fits the route, and the line's vertices are the
// route's points as clicked, within a pixel.
void TestAiAutomationWindow::drawPlannedRoute()
{
    WmtsServer service;
    QVERIFY(service.listen());
    TiandituMock mock(service);
    mock.onSearch([](const TiandituMock::Call &call) {
        const QString keyword = call.post.value(u"keyWord"_s).toString();
        const QString at = keyword == u"南京站"_s ? u"118.797,32.087"_s : u"118.798,31.968"_s;
        return TiandituMock::json(TiandituMock::poiReply({ TiandituMock::poi(keyword, at) }, 1));
    });
    const QList<QPointF> road { { 118.797, 32.087 }, { 118.802, 32.061 }, { 118.788, 32.034 }, { 118.809, 32.002 },
        { 118.798, 31.968 } };
    mock.onDrive([&](const TiandituMock::Call &) { return TiandituMock::xml(TiandituMock::driveXml(road)); });
    const tessary::spatial::MapServiceTestEndpoint endpoint(service.baseUrl(), 5000);

    const QString layer = addLayer(u"路线"_s, u"line"_s);
    const QVariantMap planned = runTool(u"spatial_plan_route"_s,
        { { u"origin"_s, u"南京站"_s }, { u"destination"_s, u"南京南站"_s } }, false);
    QVERIFY2(planned.value(u"ok"_s).toBool(), qPrintable(toolArguments(planned)));
    QCOMPARE(planned.value(u"pointCount"_s).toInt(), road.size());
    QStringList commands;
    QMetaObject::Connection recording = connect(document(), &SpatialDocument::commandCompleted, this,
        [&](const QVariantMap &record) { commands.append(record.value(u"command"_s).toString()); });
    const QVariantMap drawn = runTool(u"spatial_draw_feature"_s,
        { { u"layerId"_s, layer }, { u"shape"_s, u"line"_s }, { u"routeId"_s, planned.value(u"routeId"_s) } }, true);
    disconnect(recording);
    QVERIFY2(drawn.value(u"ok"_s).toBool(), qPrintable(toolArguments(drawn)));
    QCOMPARE(drawn.value(u"clickCount"_s).toInt(), road.size());
    QCOMPARE(commands, (QStringList { u"spatial.tool.choose"_s, u"spatial.feature.create"_s }));
    const QString mismatch = pixelMismatch(storedVertices(layer), road);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    // The route's whole extent was brought into view to be clicked.
    for (const QPointF &point : road) {
        const QPointF at = canvas()->positionForCoordinate(point);
        QVERIFY2(at.x() >= 12 && at.y() >= 12 && at.x() <= canvas()->width() - 12 && at.y() <= canvas()->height() - 12,
            qPrintable(describePoint(at)));
    }
    document()->executeCommand(u"spatial.tool.choose"_s, { { u"tool"_s, u"pan"_s } });
}

// A point, a rectangle from two viewport corners and a star planned by the
// host: each drawn click by click, its vertices where the card's plan put
// them.
void TestAiAutomationWindow::drawShapes_data()
{
    QTest::addColumn<QString>("layerType");
    QTest::addColumn<QVariantMap>("arguments");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<int>("vertices");
    QTest::newRow("point") << u"point"_s
                           << QVariantMap { { u"shape"_s, u"point"_s },
                                  { u"coordinates"_s, QVariantList { QVariantList { 116.3, 39.8 } } } }
                           << 1 << 1;
    QTest::newRow("rectangle") << u"polygon"_s
                               << QVariantMap { { u"shape"_s, u"rectangle"_s }, { u"coordinateSpace"_s, u"viewport"_s },
                                      { u"coordinates"_s,
                                          QVariantList { QVariantList { 0.3, 0.3 }, QVariantList { 0.7, 0.6 } } } }
                               << 2 << 4;
    QTest::newRow("star") << u"polygon"_s << QVariantMap { { u"shape"_s, u"star"_s } } << 10 << 10;
}

void TestAiAutomationWindow::drawShapes()
{
    QFETCH(QString, layerType);
    QFETCH(QVariantMap, arguments);
    QFETCH(int, clicks);
    QFETCH(int, vertices);
    const QString layer = addLayer(u"形状"_s, layerType);
    arguments.insert(u"layerId"_s, layer);
    canvas()->setCamera({ { u"longitude"_s, 116.4 }, { u"latitude"_s, 39.9 }, { u"zoom"_s, 7.0 } });
    // The automation aims at the map as drawn.
    QVERIFY(waitForFrame(m_window));
    // The card's plan, as the assistant is shown it.
    QObject *host = spatialMapPage(m_window)->findChild<QObject *>(u"spatialAiToolHost"_s);
    QVERIFY(host);
    QVariantMap card;
    QVERIFY(QMetaObject::invokeMethod(host, "aiExecuteTool", Q_RETURN_ARG(QVariantMap, card),
        Q_ARG(QString, u"spatial_draw_feature"_s), Q_ARG(QVariantMap, arguments)));
    QCOMPARE(card.value(u"error"_s).toString(), u"confirmation_required"_s);
    const QList<QPointF> plan = pointList(card.value(u"uiDrawing"_s).toMap().value(u"coordinates"_s).toList());
    QCOMPARE(plan.size(), clicks);

    const QVariantMap drawn = runTool(u"spatial_draw_feature"_s, arguments, true);
    QVERIFY2(drawn.value(u"ok"_s).toBool(), qPrintable(toolArguments(drawn)));
    QCOMPARE(drawn.value(u"clickCount"_s).toInt(), clicks);
    QList<QPointF> stored = storedVertices(layer);
    if (stored.size() == vertices + 1 && stored.first() == stored.last())
        stored.removeLast();
    QList<QPointF> meant = plan;
    if (QTest::currentDataTag() == QByteArrayLiteral("rectangle")) {
        // The two clicked corners span the stored rectangle.
        QPointF low = stored.value(0);
        QPointF high = low;
        for (const QPointF &point : std::as_const(stored)) {
            low = QPointF(std::min(low.x(), point.x()), std::min(low.y(), point.y()));
            high = QPointF(std::max(high.x(), point.x()), std::max(high.y(), point.y()));
        }
        QCOMPARE(stored.size(), vertices);
        stored = { low, high };
        meant = { QPointF(std::min(plan[0].x(), plan[1].x()), std::min(plan[0].y(), plan[1].y())),
            QPointF(std::max(plan[0].x(), plan[1].x()), std::max(plan[0].y(), plan[1].y())) };
    }
    const QString mismatch = pixelMismatch(stored, meant);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    document()->executeCommand(u"spatial.tool.choose"_s, { { u"tool"_s, u"pan"_s } });
}

// A planned click 11 pixels from the canvas edge is refused before any
// click on the map; at 12 pixels it is taken. The assistant's card keeps
// viewport points a twentieth of the view from the edge and fits geographic
// ones with a margin, so the plan is handed to the page's input object
// directly, which then prepares the drawing tools on the real page.
void TestAiAutomationWindow::drawingEdgeMargin_data()
{
    QTest::addColumn<double>("inset");
    QTest::addColumn<QString>("error");
    QTest::newRow("11 px") << 11.0 << u"drawing_point_outside_view"_s;
    QTest::newRow("12 px") << 12.0 << QString();
}

void TestAiAutomationWindow::drawingEdgeMargin()
{
    QFETCH(double, inset);
    QFETCH(QString, error);
    const QString layer = addLayer(u"边缘"_s, u"point"_s);
    MapCanvas *map = canvas();
    map->setCamera({ { u"longitude"_s, 116.4 }, { u"latitude"_s, 39.9 }, { u"zoom"_s, 7.0 } });
    // The automation aims at the map as drawn.
    QVERIFY(waitForFrame(m_window));
    // The coordinate shown that far from the right edge, moved inwards by
    // the least steps that keep it there after the projection's round trip.
    const double x = map->width() - inset;
    QPointF coordinate = map->coordinateAt(QPointF(x, map->height() / 2));
    while (map->positionForCoordinate(coordinate).x() > x)
        coordinate.setX(std::nextafter(coordinate.x(), -180.0));
    QVERIFY(x - map->positionForCoordinate(coordinate).x() < 1e-6);

    QObject *input = overlay()->property("input").value<QObject *>();
    QVERIFY(input);
    const QString requestId = u"edge-%1"_s.arg(inset);
    const QVariantMap context { { u"requestId"_s, requestId }, { u"uiIntent"_s, u"ui.spatial.feature.draw"_s },
        { u"actionId"_s, u"spatial.feature.create"_s }, { u"revision"_s, QVariant::fromValue(document()->revision()) },
        { u"uiDrawing"_s,
            QVariantMap { { u"tool"_s, u"point"_s }, { u"layerId"_s, layer }, { u"fit"_s, false },
                { u"coordinates"_s, QVariantList { QVariantList { coordinate.x(), coordinate.y() } } },
                { u"camera"_s, map->camera() }, { u"projection"_s, map->projection() }, { u"width"_s, map->width() },
                { u"height"_s, map->height() } } } };
    const auto call = [&](const char *method) {
        QVariantMap answer;
        QMetaObject::invokeMethod(input, method, Q_RETURN_ARG(QVariantMap, answer), Q_ARG(QVariantMap, context));
        return answer;
    };
    QVariantMap step = call("beginDrawing");
    QVERIFY2(step.value(u"ok"_s).toBool(), qPrintable(toolArguments(step)));
    // The ribbon, toolbar and tool steps, each carried out, up to the map.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 30000) {
        step = call("drawingStep");
        if (step.value(u"ok"_s).toBool() && step.value(u"mapClick"_s).toBool())
            break;
        if (!step.value(u"ok"_s).toBool() && step.value(u"reason"_s).toString().isEmpty())
            break;
        if (step.value(u"ok"_s).toBool()) {
            const QVariantMap performed = call("performDrawing");
            QVERIFY2(performed.value(u"ok"_s).toBool(), qPrintable(toolArguments(performed)));
        }
        QTest::qWait(30);
    }
    QMetaObject::invokeMethod(input, "cancelDrawing", Q_ARG(QString, requestId));
    document()->executeCommand(u"spatial.tool.choose"_s, { { u"tool"_s, u"pan"_s } });
    if (error.isEmpty()) {
        QVERIFY2(step.value(u"ok"_s).toBool() && step.value(u"mapClick"_s).toBool(), qPrintable(toolArguments(step)));
        QCOMPARE(step.value(u"x"_s).toDouble(), map->positionForCoordinate(coordinate).x());
    } else {
        QVERIFY2(step.value(u"error"_s).toString() == error, qPrintable(toolArguments(step)));
    }
    QCOMPARE(document()->queryFeatures(layer).value(u"total"_s).toInt(), 0);
}

QTEST_MAIN(TestAiAutomationWindow)
#include "tst_aiautomationwindow.moc"
