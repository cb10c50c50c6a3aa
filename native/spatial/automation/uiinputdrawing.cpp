// Drawing a confirmed feature the way a user would: the view tab, the draw
// toolbar, the tool's ribbon tab and button, then one click per point on the
// map and Return, so that the drawing overlay's own code saves the feature.
// Before every step the live canvas, overlay and document are checked
// against what was confirmed and clicked so far; any interference (a pan, a
// dialog, another layer, a user's draft) ends the drawing instead of
// producing a wrong feature.

#include "spatial/aitools/uiactioncatalog.h"
#include "spatial/automation/hostkeys_p.h"
#include "spatial/automation/spatialuiinput.h"
#include "spatial/automation/uiinputvalues_p.h"
#include "spatial/drawing/drawingsession.h"
#include "spatial/geometry/coordinatelist.h"
#include "spatial/geometry/geometrytype.h"

#include <QQuickItem>
#include <cmath>

namespace tessary::spatial {

using hostkeys::key;

namespace {

// Each point costs one click, so planDrawing refuses longer lists before any click is made on the
// map.
constexpr qsizetype kMaxDrawingPoints = 4096;
// In canvas units: on a canvas 800 wide, clicks are accepted from x = 12 to x = 788.
constexpr double kEdgeMargin = 12.0;
constexpr double kDraftTolerance = 1e-9;
// A drawing counts as dense above this number: 32 points are not, 33 are. drawingStep only passes
// the flag on to its caller.
constexpr qsizetype kDensePoints = 32;

bool sameMap(const QVariantMap &left, const QVariantMap &right)
{
    return uiinput::sameValue(QVariant(left), QVariant(right));
}

// qFuzzyCompare is relative and fails when one side is zero. Adding 1 to both avoids that: 0 and
// 1e-13 differ when compared directly, but 1 and 1 + 1e-13 count as equal.
bool fuzzySame(double a, double b)
{
    return qFuzzyCompare(a + 1.0, b + 1.0);
}

} // namespace

// Before planning, the count comes from the confirmed coordinates; afterwards from the click
// positions worked out from them.
qsizetype SpatialUiInput::drawingPointCount() const
{
    return m_drawingPlanned ? m_drawingScreenPoints.size()
                            : m_drawingPlan.value(key("coordinates")).toList().size();
}

// One drawing at a time: a request id still held refuses a new one. Checks up to the view
// comparison store nothing, so failing one of them leaves no drawing in progress.
QVariantMap SpatialUiInput::beginDrawing(const QVariantMap &context)
{
    if (!m_drawingRequestId.isEmpty() || !m_document || !m_scope
        || context.value(key("uiIntent")).toString() != QLatin1String("ui.spatial.feature.draw")
        || context.value(key("actionId")).toString() != QLatin1String("spatial.feature.create")
        || context.value(key("requestId")).toString().isEmpty())
        return errorResult(key("ui_intent_unavailable"));
    if (readProperty(m_scope, "editBlocked").toBool())
        return errorResult(key("ui_edit_in_progress"));
    auto *canvas = qobject_cast<MapCanvas *>(propertyObject(m_scope, "navigationMap"));
    auto *overlay = qobject_cast<QQuickItem *>(find(key("vectorOverlay")));
    if (!canvas || !overlay)
        return errorResult(key("map_unavailable"));
    const QVariantMap plan = context.value(key("uiDrawing")).toMap();
    if (plan.isEmpty())
        return errorResult(key("ui_input_rejected"));
    // The confirmed plan was made for one particular view, so camera, projection and exact canvas
    // size must still be the same before the first step.
    if (!sameMap(plan.value(key("camera")).toMap(), canvas->camera())
        || !sameMap(plan.value(key("projection")).toMap(), canvas->projection())
        || plan.value(key("width")).toDouble() != canvas->width()
        || plan.value(key("height")).toDouble() != canvas->height())
        return errorResult(key("drawing_view_changed"));

    m_drawingRequestId = context.value(key("requestId")).toString();
    m_drawingDocument = m_document;
    m_drawingCanvas = canvas;
    m_drawingOverlay = overlay;
    m_drawingPlan = plan;
    m_drawingRevision = context.value(key("revision")).toULongLong();
    m_drawingCamera = canvas->camera();
    m_drawingProjection = canvas->projection();
    m_drawingViewSize = QSizeF(canvas->width(), canvas->height());
    m_drawingStage = 0;
    m_drawingClicks = 0;
    m_drawingPlanned = false;
    m_drawingScreenPoints.clear();
    m_drawingExpectedDraft.clear();
    m_drawingExpectedPoints.clear();
    m_drawingArguments.clear();
    // The state is already stored when this check runs. If it fails, the request id stays set, and
    // cancelDrawing has to be called before another drawing can begin.
    return checkDrawingState(context);
}

// The overlay's draft holds exactly the points clicked so far, each within
// 1e-9 of the coordinate its click was to produce. The draft's own session
// is read as points where the overlay has one: its variant list would be
// built anew, thousands of points long, at every step of a long line.
bool SpatialUiInput::draftMatches() const
{
    // Before planning both numbers are 0, so this passes and the draft itself must then be empty;
    // a draft the user has already started therefore stops the drawing.
    if (m_drawingExpectedDraft.size() < m_drawingClicks)
        return false;
    const auto near = [](double value, double expected) {
        return std::isfinite(value) && std::abs(value - expected) <= kDraftTolerance;
    };
    if (auto *session = qobject_cast<DrawingSession *>(propertyObject(m_drawingOverlay, "draftSession"))) {
        const QList<QPointF> points = session->points();
        if (points.size() != m_drawingClicks)
            return false;
        for (qsizetype index = 0; index < points.size(); ++index) {
            const QPointF expected = m_drawingExpectedPoints.at(index);
            if (!near(points.at(index).x(), expected.x()) || !near(points.at(index).y(), expected.y()))
                return false;
        }
        return true;
    }
    const QVariantList draft = readProperty(m_drawingOverlay, "draft").toList();
    if (draft.size() != m_drawingClicks)
        return false;
    for (qsizetype index = 0; index < draft.size(); ++index) {
        const QVariantList shown = draft.at(index).toList();
        const QVariantList expected = m_drawingExpectedDraft.at(index).toList();
        if (shown.size() != 2 || expected.size() != 2)
            return false;
        for (int axis = 0; axis < 2; ++axis) {
            bool number = false;
            // The conversion flag matters: text that is no number converts to 0, which would
            // otherwise match an expected coordinate of 0.
            const double value = shown.at(axis).toDouble(&number);
            if (!number || !near(value, expected.at(axis).toDouble()))
                return false;
        }
    }
    return true;
}

// Changes nothing, so it can be asked at any time: on beginning, on each turn of drawingStep and
// after each map click. The drawing's own effects pass because the stored revision, camera and
// size are refreshed whenever the drawing itself alters them.
QVariantMap SpatialUiInput::checkDrawingState(const QVariantMap &context)
{
    if (m_drawingRequestId.isEmpty())
        return errorResult(key("ui_intent_cancelled"));
    if (context.value(key("requestId")).toString() != m_drawingRequestId || !m_document
        || m_document != m_drawingDocument || !m_scope || !m_scope->isVisible() || !m_drawingCanvas
        || !m_drawingOverlay || !m_drawingOverlay->isVisible())
        return errorResult(key("ui_intent_cancelled"));
    // sendDrawingInput stores the new revision after each of its inputs, so a difference here
    // means that something else has changed the document in the meantime.
    if (m_drawingRevision != m_document->revision())
        return errorResult(key("revision_conflict"));
    if (m_drawingPlan.value(key("layerId")).toString()
        != m_document->activeLayerSummary().toMap().value(key("id")).toString())
        return errorResult(key("drawing_layer_not_active"));
    if (!m_scope->window() || !m_scope->window()->isActive())
        return errorResult(key("ui_intent_unavailable"));
    // Size is compared only once the clicks are planned. The ribbon and toolbar steps before that
    // may resize the map, and planDrawing takes the size afresh; after it, a resize would shift
    // the stored click positions.
    if (!sameMap(m_drawingCanvas->camera(), m_drawingCamera)
        || !sameMap(m_drawingCanvas->projection(), m_drawingProjection)
        || (m_drawingPlanned
            && (!fuzzySame(m_drawingCanvas->width(), m_drawingViewSize.width())
                || !fuzzySame(m_drawingCanvas->height(), m_drawingViewSize.height()))))
        return errorResult(key("drawing_view_changed"));
    // An open dialog or menu could take the next click or the Return key in place of the map.
    if (!openBlockingPopups().isEmpty())
        return errorResult(key("ui_dialog_already_open"));
    // These modes are refused even when the draft itself matches, since the overlay is then
    // working on something other than this new feature.
    if (readProperty(m_drawingOverlay, "editingVertices").toBool()
        || readProperty(m_drawingOverlay, "extendingFeature").toBool())
        return errorResult(key("drawing_draft_changed"));
    if (!draftMatches())
        return errorResult(key("drawing_draft_changed"));
    return { { key("ok"), true } };
}

// Builds the clicks once, at the map stage: the view fitted when asked, then
// every point's canvas position and the coordinate a click there produces.
QVariantMap SpatialUiInput::planDrawing()
{
    const QString tool = m_drawingPlan.value(key("tool")).toString();
    // A rectangle is drawn from two points, its second click being the one that saves, so its
    // coordinates are read by the rules for a line.
    const GeometryType type = tool == QLatin1String("rectangle") ? GeometryLine : geometryTypeForTool(tool);
    QList<QPointF> points;
    if (!parseCoordinateList(m_drawingPlan.value(key("coordinates")).toList(), type, points)
        || points.size() > kMaxDrawingPoints)
        return errorResult(key("invalid_drawing_coordinates"));
    MapCanvas *canvas = m_drawingCanvas;
    canvas->stop();
    if (m_drawingPlan.value(key("fit")).toBool()) {
        // QRectF calls its smaller y the top, while northward coordinates grow upwards, so top
        // becomes south. Points (10, 20) and (12, 25) give west 10, east 12, south 20 and north
        // 25.
        const QRectF bounds = pointBounds(points);
        const QVariantMap extent { { key("ok"), true }, { key("west"), bounds.left() }, { key("east"), bounds.right() },
            { key("south"), bounds.top() }, { key("north"), bounds.bottom() } };
        if (!canvas->fitExtent(extent, 64.0))
            return errorResult(key("map_extent_unavailable"));
    }
    // Taken after the fit, so that the drawing's own camera move becomes the new baseline;
    // checkDrawingState would otherwise report it as a changed view.
    m_drawingCamera = canvas->camera();
    m_drawingViewSize = QSizeF(canvas->width(), canvas->height());
    QList<QPointF> positions;
    QVariantList expected;
    for (const QPointF &point : std::as_const(points)) {
        const QPointF position = canvas->positionForCoordinate(point);
        // One point too close to the edge refuses the whole drawing, before the first click. On a
        // canvas of 800 by 600, x must lie within 12 to 788 and y within 12 to 588.
        if (!std::isfinite(position.x()) || !std::isfinite(position.y()) || position.x() < kEdgeMargin
            || position.y() < kEdgeMargin || position.x() > m_drawingViewSize.width() - kEdgeMargin
            || position.y() > m_drawingViewSize.height() - kEdgeMargin)
            return errorResult(key("drawing_point_outside_view"));
        positions.append(position);
        // The position is turned back into a coordinate because that round trip may not return the
        // confirmed value exactly. The draft will hold what the click yields, so that is what it
        // must be compared with.
        const QPointF clicked = canvas->coordinateAt(position);
        expected.append(QVariant(QVariantList { clicked.x(), clicked.y() }));
        m_drawingExpectedPoints.append(clicked);
    }
    m_drawingScreenPoints = positions;
    m_drawingExpectedDraft = expected;
    // The command's arguments carry the read-back coordinates too, so that they agree with the
    // points the overlay gathers from the clicks.
    m_drawingArguments = { { key("layerId"), m_drawingPlan.value(key("layerId")).toString() }, { key("tool"), tool },
        { key("coordinates"), expected } };
    if (tool == QLatin1String("point"))
        m_drawingArguments.insert(key("text"), QString());
    if (tool == QLatin1String("rectangle"))
        m_drawingArguments.insert(key("shapeOptions"), QVariantMap());
    // Set last, once positions and arguments are complete. From here drawingStep reuses the plan,
    // and checkDrawingState also watches the canvas size.
    m_drawingPlanned = true;
    return { { key("ok"), true } };
}

// Only the map's input is kept between calls; other targets are each needed for a step or so and
// are searched for anew. The window comparison drops a kept input that no longer sits in the
// page's window.
QQuickItem *SpatialUiInput::drawingTarget(const QString &name)
{
    if (name != QLatin1String("vectorDrawInput"))
        return qobject_cast<QQuickItem *>(find(name));
    if (!m_drawingInput || m_drawingInput->objectName() != name || !m_drawingInput->isVisible()
        || !m_scope || m_drawingInput->window() != m_scope->window())
        m_drawingInput = qobject_cast<QQuickItem *>(find(name));
    return m_drawingInput;
}

// Works out the next input without sending it: stages 0 to 3 lead to the drawing tool, stage 4 is
// the map. The answer names the target and a point in the target's own coordinates, so a caller
// can move a pointer there before performDrawing acts. Calling it repeatedly does not click
// anything, though it may skip stages already satisfied and plan the clicks.
QVariantMap SpatialUiInput::drawingStep(const QVariantMap &context)
{
    const QString tool = m_drawingPlan.value(key("tool")).toString();
    for (;;) {
        // Checked again on each turn, so a skipped stage is also followed by a fresh check.
        const QVariantMap state = checkDrawingState(context);
        if (!state.value(key("ok")).toBool())
            return state;
        if (m_drawingStage >= 4)
            break;
        QString target;
        bool skip = false;
        switch (m_drawingStage) {
        case 0:
            target = key("spatialRibbonTab-5");
            break;
        case 1:
            target = key("view-drawToolbar");
            // The button is a toggle: pressing it while checked would put the toolbar away again,
            // so a toolbar already shown is left alone.
            skip = find(target) && readProperty(find(target), "checked").toBool();
            break;
        case 2: {
            // Catalogue names use underscores while button names keep the hyphens: a tool "a-b" is
            // looked up as "tool_a_b" here, but its button in the next stage is
            // "spatialAction-a-b". A tool without a catalogue entry falls back to tab 0.
            QString action = key("tool_") + tool;
            action.replace(QLatin1Char('-'), QLatin1Char('_'));
            const QVariantMap entry = findUiAction(action);
            target = key("spatialRibbonTab-") + QString::number(entry.isEmpty() ? 0 : entry.value(key("tab")).toInt());
            break;
        }
        default:
            target = key("spatialAction-") + tool;
            skip = m_document->activeTool() == tool;
            break;
        }
        if (skip) {
            ++m_drawingStage;
            continue;
        }
        // A target not found comes back as null, which inspect reports as a failure, so the item
        // is known to exist when its size is read below.
        auto *item = qobject_cast<QQuickItem *>(find(target));
        const QVariantMap inspected = inspect(item, false);
        if (!inspected.value(key("ok")).toBool())
            return inspected;
        return { { key("ok"), true }, { key("target"), target }, { key("x"), item->width() / 2 },
            { key("y"), item->height() / 2 }, { key("mapClick"), false } };
    }

    // Checked on each map step, not just after the tool button: with another tool active the
    // clicks would draw something else.
    if (m_document->activeTool() != tool)
        return errorResult(key("ui_input_rejected"));
    // Planned only now, because the toolbar and ribbon steps can change the map's size and with it
    // the position of each point.
    if (!m_drawingPlanned) {
        const QVariantMap planned = planDrawing();
        if (!planned.value(key("ok")).toBool())
            return planned;
    }
    QQuickItem *input = drawingTarget(key("vectorDrawInput"));
    const QVariantMap inspected = inspect(input, false);
    if (!inspected.value(key("ok")).toBool())
        return inspected;
    const qsizetype count = m_drawingScreenPoints.size();
    // After the last point there is one more step, the Return key, which reuses that point's
    // position. With 3 points, click counts 0, 1 and 2 use points 0, 1 and 2, and count 3 uses
    // point 2 again.
    const QPointF canvasPoint = m_drawingScreenPoints.at(std::min<qsizetype>(m_drawingClicks, count - 1));
    // Positions were computed in the canvas's coordinates, but events go to the input item, whose
    // origin may differ.
    const QPointF point = m_drawingCanvas->mapToItem(input, canvasPoint);
    return { { key("ok"), true }, { key("target"), key("vectorDrawInput") }, { key("x"), point.x() },
        { key("y"), point.y() }, { key("mapClick"), true }, { key("dense"), count > kDensePoints },
        { key("index"), m_drawingClicks }, { key("pointCount"), count } };
}

// Sends one of three inputs: a press on a ribbon or toolbar control, a click on the map, or the
// final Return. It names the command that input is meant to trigger, runs it under the document's
// guard and then moves the stage or click count on.
QVariantMap SpatialUiInput::sendDrawingInput(const QVariantMap &step, const QVariantMap &context)
{
    QQuickItem *target = drawingTarget(step.value(key("target")).toString());
    if (!target)
        return errorResult(key("ui_intent_unavailable"));
    const bool mapClick = step.value(key("mapClick")).toBool();
    const QString tool = m_drawingPlan.value(key("tool")).toString();
    const qsizetype count = m_drawingScreenPoints.size();
    const bool final = mapClick && m_drawingClicks == count;
    // A key goes to whichever item has focus, not to a position, so Return is sent only while the
    // map's input holds it.
    if (final && !target->hasActiveFocus())
        return errorResult(key("ui_intent_unavailable"));
    // Which input saves depends on the tool: a point on its only click, a rectangle on its second,
    // others on Return. A line of 3 points thus takes three clicks that save nothing and a fourth
    // input that does.
    const bool submits = final
        || (mapClick
            && (tool == QLatin1String("point") || (tool == QLatin1String("rectangle") && m_drawingClicks == 1)));

    // Left empty for inputs that should trigger no command, such as opening a tab or adding a
    // point to a line.
    QString name;
    QVariantMap arguments;
    if (submits) {
        name = key("spatial.feature.create");
        arguments = m_drawingArguments;
    } else if (!mapClick && m_drawingStage == 3) {
        name = key("spatial.tool.choose");
        arguments = { { key("tool"), tool } };
    }
    // Weak, because the handlers run by these events may destroy the item or its window before the
    // sequence ends.
    QPointer<QQuickItem> item = target;
    const QPointF local(step.value(key("x")).toDouble(), step.value(key("y")).toDouble());
    const auto input = [item, final, mapClick, local] {
        if (!item)
            return;
        QPointer<QQuickWindow> window = item->window();
        if (final) {
            sendKey(window, Qt::Key_Return);
        } else if (mapClick) {
            // Mapped once, so that move, press and release share the same spot even if a handler
            // shifts the item in between. The release lists no buttons as held, as Qt expects.
            const QPointF scene = item->mapToScene(local);
            sendMouse(window, QEvent::MouseMove, scene, Qt::NoButton, Qt::NoButton, Qt::ShiftModifier);
            sendMouse(window, QEvent::MouseButtonPress, scene, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
            sendMouse(window, QEvent::MouseButtonRelease, scene, Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
        } else {
            sendPointer(item, Qt::LeftButton);
        }
    };
    QVariantMap result = m_document->evaluateUiCommand(name, arguments, qlonglong(m_drawingRevision), input);
    // The handlers have already run by now, and one of them may have destroyed the document, so it
    // is tested again before use.
    if (!result.value(key("ok")).toBool() || !m_document)
        return result;
    // Choosing the tool or saving may raise the revision; without this the next check would take
    // the drawing's own change for a conflict.
    m_drawingRevision = m_document->revision();
    if (submits) {
        result.insert(key("done"), true);
        result.insert(key("execution"), key("control_events"));
        result.insert(key("clickCount"), count);
        result.insert(key("message"), QStringLiteral("已通过 %1 次地图点击绘制并保存一个要素。").arg(count));
        // The saved points are no longer a draft. With the count at 0, a later cancelDrawing does
        // not ask the overlay to discard anything.
        m_drawingClicks = 0;
    } else if (mapClick) {
        // Counted before the check, because the overlay has handled the click by now and its draft
        // must already contain the new point. A click that was ignored or landed elsewhere is thus
        // caught before the next one.
        ++m_drawingClicks;
        const QVariantMap state = checkDrawingState(context);
        if (!state.value(key("ok")).toBool())
            return state;
    } else {
        ++m_drawingStage;
    }
    return result;
}

QVariantMap SpatialUiInput::performDrawing(const QVariantMap &context)
{
    // The view may have moved while the pointer travelled.
    const QVariantMap step = drawingStep(context);
    if (!step.value(key("ok")).toBool())
        return step;
    return sendDrawingInput(step, context);
}

// A late cancel for an earlier request has another id and leaves the current drawing alone. This
// is also what frees the object for the next beginDrawing.
void SpatialUiInput::cancelDrawing(const QString &requestId)
{
    if (requestId != m_drawingRequestId || m_drawingRequestId.isEmpty())
        return;
    // The draft is discarded only while it can still be this drawing's own: at least one click
    // made, and the same document, tool and layer. Otherwise it may be the user's work and is left
    // as it is.
    if (m_drawingOverlay && m_drawingClicks > 0 && m_document && m_document == m_drawingDocument
        && m_document->activeTool() == m_drawingPlan.value(key("tool")).toString()
        && m_document->activeLayerSummary().toMap().value(key("id")).toString()
            == m_drawingPlan.value(key("layerId")).toString())
        QMetaObject::invokeMethod(m_drawingOverlay.data(), "cancelDraft");
    // With the id gone, checkDrawingState answers that the intent was cancelled. The stage, click
    // count and planned flag keep their values until beginDrawing resets them.
    m_drawingRequestId.clear();
    m_drawingPlan.clear();
    m_drawingArguments.clear();
    m_drawingScreenPoints.clear();
    m_drawingExpectedDraft.clear();
    m_drawingExpectedPoints.clear();
}

} // namespace tessary::spatial
