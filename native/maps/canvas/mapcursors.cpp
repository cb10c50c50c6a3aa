/*
 * Paints the map's mouse cursors with QPainter and hands them out by name from a cache. A request
 * first passes the list of known names; on the first use of a name, drawCursor picks one shape
 * function, which paints on a transparent pixmap in a 32 by 32 grid, and sets the hot spot to
 * match the shape. The shapes are built up in layers, a wide white stroke first and the coloured
 * one over it, so a light rim keeps them visible on dark ground. The order of the paint calls
 * therefore matters.
 */
#include "maps/canvas/mapcursors.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

const QColor kOutline(QStringLiteral("#48546b"));
const QColor kAccent(QStringLiteral("#656bd7"));
const QColor kBlueFill(QStringLiteral("#5d63ff"));
const QColor kBlueEdge(QStringLiteral("#494fe0"));
const QColor kWhite(QStringLiteral("#ffffff"));
const QColor kGreyBlue(QStringLiteral("#647caa"));
const QColor kNib(QStringLiteral("#fff9e8"));
const QColor kHandFill(QStringLiteral("#fbfcff"));

enum class Stroke { Round, RoundBevel, SquareBevel };

// Two tests separate the three styles: only SquareBevel has square caps and only Round has round
// joins, so RoundBevel gets round caps with bevelled joins.
QPen pen(const QColor &color, double width, Stroke stroke)
{
    QPen result(color, width, Qt::SolidLine);
    result.setCapStyle(stroke == Stroke::SquareBevel ? Qt::SquareCap : Qt::RoundCap);
    result.setJoinStyle(stroke == Stroke::Round ? Qt::RoundJoin : Qt::BevelJoin);
    return result;
}

void fillPath(QPainter &painter, const QPainterPath &path, const QPen &outline, const QColor &fill)
{
    painter.setPen(outline);
    painter.setBrush(fill);
    painter.drawPath(path);
}

void line(QPainter &painter, const QPen &outline, QPointF from, QPointF to)
{
    painter.setPen(outline);
    painter.drawLine(from, to);
}

// addPolygon leaves the outline open; closing it makes the pen draw the last edge too and join it
// at the first corner.
QPainterPath polygon(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(points)));
    path.closeSubpath();
    return path;
}

// The arrow's tip is at (6, 4), which drawCursor repeats as the hot spot; move both together.
void drawArrow(QPainter &painter, bool add)
{
    const QPainterPath arrow
        = polygon({ { 6, 4 }, { 8, 23 }, { 12, 18 }, { 16, 25 }, { 19, 23 }, { 15, 16 }, { 22, 15 } });
    // The white stroke reaches 1.5 units out from the path and the blue edge 0.5, which leaves a
    // rim one unit wide.
    fillPath(painter, arrow, pen(kWhite, 3, Stroke::Round), kBlueFill);
    fillPath(painter, arrow, pen(kBlueEdge, 1, Stroke::Round), kBlueFill);
    // The badge around (25, 25) is a plus for adding and a minus otherwise. Both bars are drawn in
    // white before either is drawn in blue; bar by bar, the second white stroke would cut through
    // the first blue one.
    for (const QPen &p : { pen(kWhite, 4, Stroke::RoundBevel), pen(kBlueFill, 2, Stroke::RoundBevel) }) {
        if (add)
            line(painter, p, { 25, 21 }, { 25, 29 });
        line(painter, p, { 21, 25 }, { 29, 25 });
    }
}

// Four triangles pointing outwards around (16, 16), the default hot spot, with a small square
// centred on it.
void drawMove(QPainter &painter)
{
    const QPainterPath triangles[]
        = { polygon({ { 16, 7 }, { 12, 11 }, { 20, 11 } }), polygon({ { 25, 16 }, { 21, 12 }, { 21, 20 } }),
              polygon({ { 16, 25 }, { 12, 21 }, { 20, 21 } }), polygon({ { 7, 16 }, { 11, 12 }, { 11, 20 } }) };
    for (const QPainterPath &triangle : triangles)
        fillPath(painter, triangle, pen(kWhite, 2, Stroke::Round), kBlueFill);
    QPainterPath square;
    square.addRoundedRect(QRectF(13.5, 13.5, 5, 5), 1, 1);
    fillPath(painter, square, pen(kWhite, 1.5, Stroke::SquareBevel), kBlueEdge);
}

// The arms stop 4 units short of the centre on each side, so the map around the aimed point stays
// visible next to the small dot that marks it.
void drawCross(QPainter &painter)
{
    for (const QPen &p : { pen(kWhite, 4, Stroke::RoundBevel), pen(kGreyBlue, 2, Stroke::RoundBevel) }) {
        line(painter, p, { 16, 5 }, { 16, 12 });
        line(painter, p, { 16, 20 }, { 16, 27 });
        line(painter, p, { 5, 16 }, { 12, 16 });
        line(painter, p, { 20, 16 }, { 27, 16 });
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(kAccent);
    painter.drawEllipse(QPointF(16, 16), 1, 1);
}

// The writing tip is at (7, 25), the hot spot set in drawCursor. The body path includes the nib
// area, so the nib must be painted after it to show its own colour.
void drawPen(QPainter &painter)
{
    QPainterPath body;
    body.moveTo(7, 25);
    body.lineTo(10, 17);
    body.lineTo(23, 4);
    body.quadTo(25, 3, 28, 7);
    body.lineTo(15, 21);
    body.closeSubpath();
    const QPainterPath nib = polygon({ { 7, 25 }, { 10, 17 }, { 15, 21 } });
    const QPen outline = pen(kOutline, 1.2, Stroke::Round);
    fillPath(painter, body, pen(kWhite, 3, Stroke::Round), kWhite);
    fillPath(painter, body, outline, kAccent);
    fillPath(painter, nib, outline, kNib);
    line(painter, pen(kWhite, 1, Stroke::SquareBevel), { 13, 18 }, { 24, 6 });
    line(painter, pen(kOutline, 2, Stroke::RoundBevel), { 7, 25 }, { 9, 23 });
}

// Runs from the wrist up over the thumb and then finger by finger to the right. Each fingertip is
// a cubic whose control points lie above the visible tip: with ends at y = 7 and controls at 4,
// the curve peaks at 4.75.
QPainterPath openHand()
{
    QPainterPath hand;
    hand.moveTo(10, 28);
    hand.lineTo(5, 18);
    hand.quadTo(4, 15, 6, 15);
    hand.quadTo(7, 15, 10, 20);
    hand.lineTo(10, 7);
    hand.cubicTo(10, 4, 13, 4, 13, 7);
    hand.lineTo(13, 15);
    hand.lineTo(13, 4);
    hand.cubicTo(13, 1, 16, 1, 16, 4);
    hand.lineTo(16, 15);
    hand.lineTo(16, 5);
    hand.cubicTo(16, 2, 19, 2, 19, 5);
    hand.lineTo(19, 16);
    hand.lineTo(19, 9);
    hand.cubicTo(19, 6, 22, 6, 22, 9);
    hand.lineTo(22, 21);
    hand.quadTo(22, 25, 20, 28);
    hand.closeSubpath();
    return hand;
}

// The same idea with the fingers folded in: shallow curves form the knuckles, and drawHand adds
// the lines between them.
QPainterPath closedHand()
{
    QPainterPath hand;
    hand.moveTo(10, 27);
    hand.lineTo(6, 20);
    hand.quadTo(4, 15, 7, 14);
    hand.lineTo(10, 18);
    hand.lineTo(10, 11);
    hand.quadTo(11, 8, 14, 11);
    hand.quadTo(16, 8, 18, 11);
    hand.quadTo(20, 9, 22, 12);
    hand.quadTo(25, 11, 25, 15);
    hand.lineTo(24, 22);
    hand.lineTo(21, 27);
    hand.closeSubpath();
    return hand;
}

void drawHand(QPainter &painter, bool closed)
{
    const QPainterPath hand = closed ? closedHand() : openHand();
    const QPen outline = pen(kOutline, 1.2, Stroke::Round);
    fillPath(painter, hand, pen(kWhite, 3, Stroke::Round), kWhite);
    fillPath(painter, hand, outline, kHandFill);
    if (closed) {
        line(painter, outline, { 14, 12 }, { 14, 16 });
        line(painter, outline, { 18, 12 }, { 18, 16 });
        line(painter, outline, { 22, 13 }, { 22, 17 });
    }
    line(painter, pen(kAccent, 1.5, Stroke::RoundBevel), { 12, 26 }, { 19, 26 });
}

// Expects a name that isDrawnKind accepts: whatever matches no branch, "drag" included, gets the
// closed hand. The hot spot stays at the centre unless a branch moves it.
QCursor drawCursor(const QString &kind)
{
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    // 64 pixels at ratio 2 make 32 units a side. The ratio has to be set before the painter opens,
    // so that the shapes' coordinates count in those units.
    pixmap.setDevicePixelRatio(2.0);
    QPoint hotSpot(16, 16);
    {
        // The inner block ends the painter before the pixmap goes into the cursor; a pixmap should
        // not be copied while it is being painted on.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        if (kind == QLatin1String("add") || kind == QLatin1String("delete")) {
            drawArrow(painter, kind == QLatin1String("add"));
            hotSpot = { 6, 4 };
        } else if (kind == QLatin1String("move")) {
            drawMove(painter);
        } else if (kind == QLatin1String("cross")) {
            drawCross(painter);
        } else if (kind == QLatin1String("pen")) {
            drawPen(painter);
            hotSpot = { 7, 25 };
        } else if (kind == QLatin1String("pan")) {
            drawHand(painter, false);
            hotSpot = { 15, 10 };
        } else {
            drawHand(painter, true);
        }
    }
    return QCursor(pixmap, hotSpot.x(), hotSpot.y());
}

// Must stay in step with drawCursor: a name added only there yields the arrow, and one added only
// here shows the closed hand.
bool isDrawnKind(const QString &kind)
{
    static const QString kinds[] = { QStringLiteral("pan"), QStringLiteral("drag"), QStringLiteral("cross"),
        QStringLiteral("pen"), QStringLiteral("add"), QStringLiteral("move"), QStringLiteral("delete") };
    return std::find(std::begin(kinds), std::end(kinds), kind) != std::end(kinds);
}

} // namespace

QCursor mapCursor(const QString &kind)
{
    // Unknown names return before the cache, so arbitrary text cannot make it grow.
    if (!isDrawnKind(kind))
        return QCursor(Qt::ArrowCursor);
    // Made on first use (a thread-safe static); only the GUI thread fills it.
    static QHash<QString, QCursor> cache;
    auto it = cache.constFind(kind);
    if (it == cache.constEnd())
        it = cache.insert(kind, drawCursor(kind));
    return *it;
}
