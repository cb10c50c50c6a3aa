// The drawing overlay of the vector scene: the draft of the drawing session
// with its rubber band and construction previews, the vertex handles and the
// box or lasso of a region selection. Rebuilt on every polish; only the
// vertex handles are kept while the draft stays in place on screen.
#include "spatial/scenes/vectorscene.h"

#include "maps/crs/displayprojection.h"
#include "spatial/geometry/areashape.h"
#include "spatial/geometry/constructedline.h"
#include "spatial/geometry/coordinatelist.h"
#include "spatial/geometry/geometrytype.h"
#include "spatial/render/vectorstylebatch.h"

#include <cmath>

namespace tessary::spatial {

namespace {

QColor alphaOf(QColor colour, double alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

double distanceBetween(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

} // namespace

// The batch is filled in painting order: the draft, the pointer dot, the vertex handles and last
// the selection region, so that later parts cover earlier ones. Constructions work on map
// coordinates, while the handles and the lasso use their screen positions, which is why the
// session's points are kept in both forms.
void VectorScene::buildOverlay()
{
    Batch overlay;
    QList<QPointF> sessionCoordinates;
    QVariantMap curveOptions;
    if (m_drawingSession) {
        sessionCoordinates = pointListFromVariant(m_drawingSession->coordinates());
        curveOptions = m_drawingSession->curveOptions();
    }
    const QList<QPointF> sessionScreen = projectCoordinates(sessionCoordinates);
    // Only a pointer entry with exactly two numbers is passed on. Anything else gives an empty
    // list, hasPointer stays false and the draft ends at its last placed point.
    const QList<QPointF> pointerList = pointListFromVariant(m_preview.value(QStringLiteral("pointer")).toList().size() == 2
            ? QVariantList { m_preview.value(QStringLiteral("pointer")) }
            : QVariantList());
    const bool hasPointer = pointerList.size() == 1;
    const QPointF pointer = hasPointer ? pointerList.first() : QPointF();
    const QString tool = m_preview.value(QStringLiteral("tool")).toString();
    const bool editing = m_preview.value(QStringLiteral("editing")).toBool();
    const QVariantMap editTarget = m_preview.value(QStringLiteral("editTarget")).toMap();
    const bool noTarget = editTarget.value(QStringLiteral("featureId")).toString().isEmpty();
    const QString draftType = m_preview.value(QStringLiteral("draftType")).toString();
    const bool constructed = isConstructedLineTool(draftType);
    // Orange while drawing, cyan while editing without a target feature, yellow while editing an
    // existing one.
    const QColor colour = !editing ? QColor(QStringLiteral("#ffa800"))
                                   : (noTarget ? QColor(QStringLiteral("#00ddf5")) : QColor(QStringLiteral("#ffff00")));
    const bool extending = m_preview.value(QStringLiteral("extending")).toBool();
    // The rubber band needs at least one placed point to start from. It is off while editing, and
    // the curve tool shows it only while extending.
    const auto followPointer = [&](qsizetype count) {
        return count > 0 && hasPointer && (tool != QLatin1String("curve") || extending) && !editing;
    };
    QList<QPointF> screenWithPointer = sessionScreen;
    bool pointerAdded = false;
    QPointF pointerPosition;
    if (followPointer(sessionScreen.size()) && m_mapCanvas) {
        pointerPosition = m_mapCanvas->positionForCoordinate(pointer);
        screenWithPointer.append(pointerPosition);
        pointerAdded = true;
    }
    // The whole target map must be empty here, not just its feature id. In this state the
    // session's points are the lasso's outline, so the draft block below is skipped and they are
    // drawn as the ring at the end.
    const bool lassoOnly = tool == QLatin1String("lasso") && editTarget.isEmpty();

    if (!lassoOnly && m_mapCanvas) {
        QList<QPointF> draft = sessionCoordinates;
        if (followPointer(draft.size()) && isFinitePoint(pointer)) {
            const QPointF position = m_mapCanvas->positionForCoordinate(pointer);
            if (constructed) {
                const QPointF last = m_mapCanvas->positionForCoordinate(draft.last());
                // A pointer less than 2 pixels from the last placed point is left out, so that the
                // construction is not given two nearly coincident points. Written as a negation,
                // the test still adds the pointer when the last point has no finite position and
                // the distance is NaN.
                if (!(distanceBetween(position, last) < 2.0))
                    draft.append(pointer);
            } else if (isAreaShapeTool(draftType) && draft.size() >= areaControlCount(draftType)) {
                // Once all control points are placed, the pointer replaces the last one instead of
                // adding another. With a control count of 3, two placed points gain the pointer as
                // the third, while three placed points have their third moved.
                draft.last() = pointer;
            } else {
                draft.append(pointer);
            }
        }
        GeometryType type = geometryTypeForTool(draftType);
        if (isAreaShapeTool(draftType)) {
            QList<QPointF> ring;
            QString error;
            // On success the ring takes the place of the control points. Otherwise the control
            // points stay and are drawn as an open line, so an unfinished shape still shows
            // something.
            if (constructArea(draftType, coordinateListVariant(draft), m_preview.value(QStringLiteral("shapeOptions")).toMap(),
                    ring, error))
                draft = ring;
            else
                type = GeometryLine;
        }
        if (constructed && draft.size() >= 2) {
            QVariantMap options = curveOptions;
            // The session's options describe the placed points only, while the draft now has the
            // pointer as one more. Four weights become five with a neutral 1.0, and the knots are
            // dropped because the length of a knot vector depends on the number of control points.
            if (!options.isEmpty() && draft.size() > sessionCoordinates.size()) {
                QVariantList weights = options.value(QStringLiteral("weights")).toList();
                if (!weights.isEmpty()) {
                    weights.append(1.0);
                    options.insert(QStringLiteral("weights"), weights);
                }
                options.remove(QStringLiteral("knots"));
            }
            // While editing, the placed points are also joined by a faint thin line under the
            // constructed one.
            if (editing && draftType != QLatin1String("corner-line"))
                appendStroke(overlay.vertices, sessionScreen, alphaOf(colour, 0.4), 1.0, false, true);
            QList<QPointF> line;
            QVariantMap construction;
            QString error;
            // A failed construction clears whatever was produced so far. The draft is then empty,
            // and the end position below becomes NaN.
            if (!constructLine(draftType, draft, options, line, construction, error, 0.1))
                line.clear();
            draft = line;
            if (draftType == QLatin1String("corner-line")) {
                ImageBudget own;
                buildMeasurementLabels(overlay, devicePixelRatio > 0 ? devicePixelRatio : 1.0,
                    QRectF(0, 0, width(), height()), projectCoordinates(draft), measureSegments(draft), colour, own);
            }
        }
        const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
        // The path may come back in several pieces, and only the one ending within 1 pixel of this
        // position gets the arrow head. The NaN of an empty draft fails that comparison, so no
        // arrow is drawn.
        const QPointF trueEnd = draft.isEmpty() ? QPointF(qQNaN(), qQNaN())
                                                : m_mapCanvas->positionForCoordinate(draft.last());
        for (const QList<QPointF> &piece : m_mapCanvas->projectPath(draft, type == GeometryPolygon)) {
            if (type == GeometryPoint || type == GeometryText) {
                buildStyleBatch(overlay, ratio, type, piece, editTarget.value(QStringLiteral("text")).toString(),
                    { { QStringLiteral("color"), colour.name() } }, false);
                continue;
            }
            if (type == GeometryPolygon)
                appendPolygonFill(overlay.vertices, piece, alphaOf(colour, 0.08));
            const double strokeWidth = editing && !noTarget ? 3.5 : 2.5;
            appendStroke(overlay.vertices, piece, colour, strokeWidth, type == GeometryPolygon, !editing && !constructed);
            if ((type == GeometryLine || type == GeometryCurve) && !constructed && !piece.isEmpty()
                && distanceBetween(piece.last(), trueEnd) < 1.0)
                appendArrowHead(overlay.vertices, piece, colour, 2.5);
        }
        if (!editing && pointerAdded && isFinitePoint(pointerPosition)) {
            // The white circle goes over the coloured one and leaves a rim of 4.5 - 2.8 = 1.7
            // pixels.
            appendCircle(overlay.vertices, pointerPosition, 4.5, colour);
            appendCircle(overlay.vertices, pointerPosition, 2.8, Qt::white);
        }
    }

    const QColor handleColour = lassoOnly ? QColor(QStringLiteral("#a037d4")) : colour;
    const int hoveredVertex = editing ? m_preview.value(QStringLiteral("hoveredVertex"), -1).toInt() : -1;
    OverlayHandles &handles = overlayHandles;
    // These four values are the key of the cached handle vertices. Anything else that comes to
    // affect how handles look must be compared here and stored below, or old vertices would stay
    // on screen.
    if (handles.screen != sessionScreen || handles.hovered != hoveredVertex || handles.constructed != constructed
        || handles.colour != handleColour.rgba()) {
        handles = { sessionScreen, hoveredVertex, constructed, handleColour.rgba(), {} };
        for (qsizetype i = 0; i < sessionScreen.size(); ++i) {
            const QPointF point = sessionScreen.at(i);
            // Skipping keeps the index running, so hoveredVertex still matches the position in the
            // full list.
            if (!isFinitePoint(point))
                continue;
            const bool hovered = hoveredVertex == i;
            // Constructed lines get square handles, 8 pixels wide or 11 when hovered; other drafts
            // get ringed dots.
            if (constructed) {
                const double h = hovered ? 5.5 : 4.0;
                appendPolygonFill(handles.vertices,
                    { point + QPointF(-h, -h), point + QPointF(h, -h), point + QPointF(h, h), point + QPointF(-h, h) },
                    handleColour);
            } else {
                appendCircle(handles.vertices, point, hovered ? 5.5 : 4.5, handleColour);
                appendCircle(handles.vertices, point, hovered ? 3.5 : 2.8, Qt::white);
            }
        }
    }
    // The vertices are copied, not moved, because the cache must still hold them at the next
    // polish.
    overlay.vertices.append(handles.vertices);

    QList<QPointF> ring;
    if (lassoOnly) {
        ring = screenWithPointer;
    } else if (m_mapCanvas) {
        const QList<QPointF> start = pointListFromVariant({ m_preview.value(QStringLiteral("boxStart")) });
        const QList<QPointF> end = pointListFromVariant({ m_preview.value(QStringLiteral("boxEnd")) });
        if (start.size() == 1 && end.size() == 1) {
            const QPointF s = m_mapCanvas->positionForCoordinate(start.first());
            const QPointF e = m_mapCanvas->positionForCoordinate(end.first());
            // Only the two dragged corners are projected and the others are taken from their x and
            // y, so the box stays upright on screen. Corners (10, 20) and (50, 80) give (10, 20),
            // (50, 20), (50, 80), (10, 80).
            if (isFinitePoint(s) && isFinitePoint(e))
                ring = { s, QPointF(e.x(), s.y()), e, QPointF(s.x(), e.y()) };
        }
    }
    // One point without a finite position hides the whole region, as a ring with a gap would
    // enclose the wrong area.
    if (!ring.isEmpty() && allPointsFinite(ring)) {
        appendPolygonFill(overlay.vertices, ring, QColor(160, 55, 212, 26));
        appendStroke(overlay.vertices, ring, QColor(QStringLiteral("#a037d4")), 2.0, true, true);
    }
    // The paint pass keeps the overlay's nodes while it draws the same (a
    // pan without a draft), so that the renderer need not rebuild its lists.
    if (!sameDrawing(overlay, overlayBatch))
        ++overlayGeneration;
    overlayBatch = std::move(overlay);
}

} // namespace tessary::spatial
