/*
 * Breaks discs, strokes, arrow heads and filled areas into independent triangles appended to the
 * caller's list. Strokes and arrow heads are made of quads along their segments, with discs to
 * round the joints of solid lines. Fills sweep downwards through horizontal bands between
 * neighbouring vertex heights and emit a trapezoid for each inside stretch. Degenerate input, such
 * as too few points or segments of almost no length, adds no quads and is no error.
 */
#include "spatial/render/vectortessellation.h"

#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace tessary::spatial {

namespace {

// With 20 segments a chord stays within about 1.2% of the radius: 0.06 pixels at radius 5.
constexpr int kCircleSegments = 20;
constexpr double kDashOn = 6.0;
constexpr double kDashPeriod = 10.0;

void appendTriangle(QList<Vertex> &out, const QPointF &a, const QPointF &b, const QPointF &c, const QColor &colour)
{
    out.append({ a.x(), a.y(), colour });
    out.append({ b.x(), b.y(), colour });
    out.append({ c.x(), c.y(), colour });
}

// The quad of width w between two points, as two triangles.
void appendQuad(QList<Vertex> &out, const QPointF &start, const QPointF &end, const QPointF &normal, const QColor &colour)
{
    // `normal` is half the stroke width long, as the quad extends to both sides of the line. A
    // segment 10 long to the right at width 4 gets (0, 10) * 4 / 20 = (0, 2).
    appendTriangle(out, start + normal, start - normal, end + normal, colour);
    appendTriangle(out, end + normal, start - normal, end - normal, colour);
}

} // namespace

void appendCircle(QList<Vertex> &out, const QPointF &centre, double radius, const QColor &colour)
{
    // No reserve of the exact new size here: called once per vertex handle,
    // it would copy the whole list every time.
    for (int k = 0; k < kCircleSegments; ++k) {
        const double a0 = 2.0 * M_PI * k / kCircleSegments;
        const double a1 = 2.0 * M_PI * (k + 1) / kCircleSegments;
        appendTriangle(out, centre, centre + radius * QPointF(std::cos(a0), std::sin(a0)),
            centre + radius * QPointF(std::cos(a1), std::sin(a1)), colour);
    }
}

void appendStroke(QList<Vertex> &out, const QList<QPointF> &points, const QColor &colour, double width, bool closed,
    bool dashed)
{
    const qsizetype n = points.size();
    if (n < 2)
        return;
    // A closed line gets one more segment, from the last point back to the first through the
    // modulo below. If the ring already repeats its first point, that segment has no length and is
    // skipped.
    const qsizetype segments = closed ? n : n - 1;
    double phase = 0.0;
    for (qsizetype i = 0; i < segments; ++i) {
        const QPointF start = points.at(i);
        const QPointF end = points.at((i + 1) % n);
        const QPointF d = end - start;
        const double h = std::hypot(d.x(), d.y());
        // Written as a negation so that a NaN length is skipped as well; it also keeps the
        // divisions by h sound.
        if (!(h >= 0.001))
            continue;
        const QPointF normal = QPointF(-d.y(), d.x()) * (width / (2.0 * h));
        if (!dashed) {
            appendQuad(out, start, end, normal, colour);
            continue;
        }
        const QPointF unit = d / h;
        double u = 0.0;
        while (u < h) {
            // Steps to the end of the current dash or gap, or of the segment if nearer. From phase
            // 4 on a segment of 5, it draws 2, skips 3 and leaves phase 9, so the next segment
            // starts with the last 1 of the gap.
            const double v = std::min((phase < kDashOn ? kDashOn : kDashPeriod) - phase, h - u);
            if (phase < kDashOn)
                appendQuad(out, start + unit * u, start + unit * (u + v), normal, colour);
            phase = std::fmod(phase + v, kDashPeriod);
            u += v;
            // A step of zero would leave `u` where it is and the loop without an end.
            if (v <= 0.0)
                break;
        }
    }
    // Dashed strokes get no discs, which could fall into the gaps.
    if (!dashed) {
        for (const QPointF &point : points)
            appendCircle(out, point, width / 2.0, colour);
    }
}

void appendArrowHead(QList<Vertex> &out, const QList<QPointF> &points, const QColor &colour, double width)
{
    if (points.size() < 2)
        return;
    const QPointF tip = points.last();
    if (!std::isfinite(tip.x()) || !std::isfinite(tip.y()))
        return;
    QPointF from;
    double c = -1.0;
    // Walks back past points that nearly coincide with the tip, since they give no usable
    // direction. `c` stays negative when there is no other point.
    for (qsizetype i = points.size() - 2; i >= 0; --i) {
        const QPointF d = tip - points.at(i);
        const double distance = std::hypot(d.x(), d.y());
        if (!std::isfinite(distance))
            return;
        if (distance >= 0.01) {
            from = points.at(i);
            c = distance;
            break;
        }
    }
    if (c < 0.0)
        return;
    // The head takes at most 65% of the distance to that point: 10 gives 6.5, 20 gives 12, and 3
    // gives 1.95, too small to draw.
    const double length = std::min(0.65 * c, 12.0);
    if (length < 2.0)
        return;
    const QPointF u = (tip - from) / c;
    const QPointF m(-u.y(), u.x());
    const QPointF base = tip - length * u;
    // Each side lies 0.4 of the length off the axis, 4.8 pixels for a full head.
    const QPointF left = base + 0.4 * length * m;
    const QPointF right = base - 0.4 * length * m;
    const auto leg = [&](const QPointF &a, const QPointF &b) {
        const QPointF d = b - a;
        const double h = std::hypot(d.x(), d.y());
        if (h < 0.001)
            return;
        appendQuad(out, a, b, QPointF(-d.y(), d.x()) * (width / (2.0 * h)), colour);
    };
    leg(left, tip);
    leg(tip, right);
    for (const QPointF &corner : { left, tip, right })
        appendCircle(out, corner, width / 2.0, colour);
}

void appendPolygonFill(QList<Vertex> &out, const QList<QPointF> &points, const QColor &colour)
{
    if (points.size() < 3)
        return;
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addPolygon(QPolygonF(points));
    path.closeSubpath();
    appendPolygonFill(out, path, colour);
}

void appendPolygonFill(QList<Vertex> &out, const QPainterPath &path, const QColor &colour)
{
    // simplified() leaves no crossing edges, on which the bands rely: two edges that crossed
    // inside a band would make its trapezoid wrong. Curves become straight pieces here too.
    const QList<QPolygonF> polygons = path.simplified().toSubpathPolygons();
    struct Edge
    {
        QPointF a;
        QPointF b;
        double xAt(double y) const
        {
            const double t = (y - a.y()) / (b.y() - a.y());
            return a.x() + t * (b.x() - a.x());
        }
    };
    QList<Edge> edges;
    QList<double> ys;
    for (const QPolygonF &polygon : polygons) {
        const qsizetype n = polygon.size();
        for (qsizetype i = 0; i < n; ++i) {
            // Every vertex height becomes a band border, so an edge crossing a band's middle spans
            // the whole band and xAt() stays within the edge.
            ys.append(polygon.at(i).y());
            const QPointF a = polygon.at(i);
            const QPointF b = polygon.at((i + 1) % n);
            // Horizontal edges bound no band sideways and would make xAt() divide by zero.
            if (a.y() != b.y())
                edges.append({ a, b });
        }
    }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    // Edges sorted by their upper end let each band look only at the edges
    // that have started.
    std::sort(edges.begin(), edges.end(),
        [](const Edge &l, const Edge &r) { return std::min(l.a.y(), l.b.y()) < std::min(r.a.y(), r.b.y()); });
    // Holds pointers into `edges`, which must not change from here on.
    QList<const Edge *> active;
    qsizetype nextEdge = 0;
    QList<std::pair<double, const Edge *>> crossings;
    for (qsizetype k = 0; k + 1 < ys.size(); ++k) {
        const double y0 = ys.at(k);
        const double y1 = ys.at(k + 1);
        // Only a band whose middle line cannot fall strictly between its
        // edges is left out: a fixed floor (such as a millionth) drops whole
        // bands of area wherever neighbouring vertices lie closer than it,
        // which in small units (degrees, a far zoom) loses visible area.
        const double ym = (y0 + y1) / 2.0;
        if (!(y0 < ym && ym < y1))
            continue;
        // The bands go downwards, so `nextEdge` only moves forward, and an edge that ended above
        // this middle line can be dropped for good.
        while (nextEdge < edges.size() && std::min(edges.at(nextEdge).a.y(), edges.at(nextEdge).b.y()) < ym)
            active.append(&edges.at(nextEdge++));
        active.erase(std::remove_if(active.begin(), active.end(),
                         [ym](const Edge *e) { return std::max(e->a.y(), e->b.y()) <= ym; }),
            active.end());
        crossings.clear();
        for (const Edge *edge : std::as_const(active)) {
            const double top = std::min(edge->a.y(), edge->b.y());
            const double bottom = std::max(edge->a.y(), edge->b.y());
            if (top < ym && bottom > ym)
                crossings.append({ edge->xAt(ym), edge });
        }
        std::sort(crossings.begin(), crossings.end(),
            [](const auto &l, const auto &r) { return l.first < r.first; });
        // Sorted crossings pair up as entry and exit: at 10, 20, 40 and 50 the stretches 10 to 20
        // and 40 to 50 are filled, and 20 to 40 stays a hole.
        for (qsizetype i = 0; i + 1 < crossings.size(); i += 2) {
            const Edge *left = crossings.at(i).second;
            const Edge *right = crossings.at(i + 1).second;
            const QPointF l0(left->xAt(y0), y0);
            const QPointF r0(right->xAt(y0), y0);
            const QPointF l1(left->xAt(y1), y1);
            const QPointF r1(right->xAt(y1), y1);
            // Where both edges meet at a corner, one of the two triangles has no area, which does
            // no harm.
            appendTriangle(out, l0, r0, l1, colour);
            appendTriangle(out, r0, r1, l1, colour);
        }
    }
}

} // namespace tessary::spatial
