/*
 * Builds lines from control points and measures polylines. constructLine validates the controls,
 * projects them to world coordinates and checks the options; a corner line then returns its
 * controls as they are, while a curve goes through tessellate, which walks the parameter from 0 to
 * 1 and has refine halve each step until the chords are close enough. Curve holds all that
 * evaluation needs and must be completely filled before its first use. The points are finally
 * projected back to degrees. The outputs are assigned only once everything has succeeded, and the
 * construction map returned with them can be fed back through constructionOptions.
 */
#include "spatial/geometry/constructedline.h"

#include "maps/crs/displayprojection.h"
#include "spatial/core/spatialnode.h"
#include "spatial/geometry/coordinatelist.h"
#include "spatial/geometry/geometrytype.h"
#include "spatial/geometry/plainnumber_p.h"

#include <algorithm>
#include <cmath>
#include <geodesic.h>

namespace tessary::spatial {

namespace {

// Shorter than the area shapes' limit, so that a curve bulging between
// controls near the edge still stays on the world square.
constexpr double kMaxLatitude = 85.05112878;
// Metres per world unit at the equator.
constexpr double kWorldMetres = 40075016.68557849;
// Together with the depth limit this bounds the work: a piece still too far from its chord after
// 16 halvings fails the whole curve instead of being accepted as it is.
constexpr qsizetype kMaxCurvePoints = 8192;
constexpr int kMaxRefinementDepth = 16;
// Steps each span is cut into before any testing. refine looks at only three samples per piece, so
// starting with short pieces makes it less likely that a bend between the samples goes unnoticed.
constexpr int kStepsPerSpan = 16;

bool fail(QString &error, const char *code)
{
    error = QString::fromLatin1(code);
    return false;
}

// A Bézier evaluation costs a number of interpolations that grows with the square of the controls;
// 32 controls already take 496 for a single point.
int maxControls(const QString &tool)
{
    if (tool == u"bezier")
        return 32;
    if (tool == u"nurbs")
        return 128;
    return 512;
}

struct Curve
{
    QList<QPointF> controls;
    bool nurbs = false;
    int degree = 0;
    QList<double> weights;
    QList<double> knots;

    // The ends are answered directly, which is exact and also required: at t = 1 no knot is
    // greater than t, and nurbsAt would index past the last control.
    QPointF at(double t) const
    {
        if (t <= 0)
            return controls.first();
        if (t >= 1)
            return controls.last();
        return nurbs ? nurbsAt(t) : bezierAt(t);
    }

    // De Casteljau's algorithm: each pass replaces neighbouring points by their interpolation
    // until one is left. With x values 0, 4, 8 and t = 0.25 the passes give 1, 5 and then 2. Going
    // upwards in j works in place, because p[j + 1] still holds the value of the previous pass.
    QPointF bezierAt(double t) const
    {
        QList<QPointF> p = controls;
        for (qsizetype pass = p.size() - 1; pass > 0; --pass) {
            for (qsizetype j = 0; j < pass; ++j)
                p[j] = (1 - t) * p.at(j) + t * p.at(j + 1);
        }
        return p.first();
    }

    // De Boor's algorithm on homogeneous points.
    QPointF nurbsAt(double t) const
    {
        // Finds the span with knots[k] <= t < knots[k + 1]; only controls k - p to k affect the
        // point. For knots 0, 0, 0, 0, 0.5, 1, 1, 1, 1, degree 3 and t = 0.6, k is 4 and controls
        // 1 to 4 are used. Clamped knots keep these indices within the controls.
        const qsizetype firstGreater = std::upper_bound(knots.cbegin(), knots.cend(), t) - knots.cbegin();
        const qsizetype k = firstGreater - 1;
        const int p = degree;
        struct Homogeneous
        {
            double x, y, w;
        };
        QList<Homogeneous> h(p + 1);
        for (int i = 0; i <= p; ++i) {
            const qsizetype index = k - p + i;
            const double w = weights.at(index);
            h[i] = { controls.at(index).x() * w, controls.at(index).y() * w, w };
        }
        for (int r = 1; r <= p; ++r) {
            // Runs downwards so that h[i - 1] still holds the value of the previous round. The two
            // knots read below enclose t, which keeps alpha between 0 and 1.
            for (int i = p; i >= r; --i) {
                const double low = knots.at(k - p + i);
                const double denominator = knots.at(k + 1 + i - r) - low;
                const double alpha = denominator > 0 ? (t - low) / denominator : 0;
                h[i] = { (1 - alpha) * h.at(i - 1).x + alpha * h.at(i).x,
                    (1 - alpha) * h.at(i - 1).y + alpha * h.at(i).y, (1 - alpha) * h.at(i - 1).w + alpha * h.at(i).w };
            }
        }
        // The divisor is a blend of positive weights (1 by default, at least 0.001 when given), so
        // it is never zero.
        return { h.at(p).x / h.at(p).w, h.at(p).y / h.at(p).w };
    }
};

// Accepts only a real variant list of exactly `count` numbers, and leaves `out` alone on failure.
bool readNumberList(const QVariant &value, qsizetype count, QList<double> &out)
{
    if (value.typeId() != QMetaType::QVariantList)
        return false;
    const QVariantList list = value.toList();
    if (list.size() != count)
        return false;
    QList<double> numbers;
    numbers.reserve(count);
    for (const QVariant &item : list) {
        double number = 0;
        if (!readPlainNumber(item, number))
            return false;
        numbers.append(number);
    }
    out = std::move(numbers);
    return true;
}

QVariantList variantList(const QList<double> &numbers)
{
    QVariantList list;
    list.reserve(numbers.size());
    for (double number : numbers)
        list.append(number);
    return list;
}

// Degree, weights and knots of a NURBS curve, defaults filled in.
bool readNurbsOptions(const QVariantMap &options, Curve &curve, QString &error)
{
    // The caller must have set the default degree and weights. The degree is read first, because
    // the number of knots depends on it.
    const qsizetype n = curve.controls.size();
    if (const auto degree = options.constFind(QStringLiteral("degree")); degree != options.cend()) {
        double value = 0;
        // A curve of degree p needs at least p + 1 controls.
        if (!readPlainInteger(degree.value(), value) || value < 1 || value > 5 || value >= double(n))
            return fail(error, "invalid_nurbs_degree");
        curve.degree = int(value);
    }
    const int p = curve.degree;

    if (const auto weights = options.constFind(QStringLiteral("weights")); weights != options.cend()) {
        QList<double> values;
        if (!readNumberList(weights.value(), n, values)
            || std::any_of(values.cbegin(), values.cend(), [](double w) { return w < 0.001 || w > 1000; }))
            return fail(error, "invalid_nurbs_weights");
        curve.weights = values;
    }

    const qsizetype knotCount = n + p + 1;
    const auto knots = options.constFind(QStringLiteral("knots"));
    if (knots == options.cend()) {
        curve.knots.reserve(knotCount);
        // Evenly spaced inner knots between p + 1 zeros and p + 1 ones: 5 controls of degree 3
        // give 0, 0, 0, 0, 0.5, 1, 1, 1, 1.
        for (qsizetype i = 0; i < knotCount; ++i)
            curve.knots.append(i <= p ? 0.0 : (i >= n ? 1.0 : double(i - p) / double(n - p)));
        return true;
    }
    QList<double> values;
    if (!readNumberList(knots.value(), knotCount, values))
        return fail(error, "invalid_nurbs_knots");
    // The knots must not decrease, since nurbsAt finds its span by binary search.
    for (qsizetype i = 0; i < knotCount; ++i) {
        if (values.at(i) < 0 || values.at(i) > 1 || (i > 0 && values.at(i) < values.at(i - 1)))
            return fail(error, "invalid_nurbs_knots");
    }
    // Without p + 1 equal knots at each end the curve would not reach its outer controls, while
    // Curve::at answers exactly those controls at 0 and 1.
    for (int i = 0; i <= p; ++i) {
        if (values.at(i) != 0 || values.at(n + i) != 1)
            return fail(error, "nurbs_requires_clamped_knots");
    }
    int run = 0;
    for (qsizetype i = p + 1; i < n; ++i) {
        if (values.at(i) <= 0 || values.at(i) >= 1)
            return fail(error, "invalid_nurbs_knots");
        // Counts how often an inner knot repeats. Up to p times the curve may have a corner there
        // but stays connected; at degree 2 a knot 0.5 may occur twice, and a third one is refused.
        run = i > p + 1 && values.at(i) == values.at(i - 1) ? run + 1 : 1;
        if (run > p)
            return fail(error, "discontinuous_nurbs_knots");
    }
    curve.knots = values;
    return true;
}

// Distance to the segment, not to its infinite line: clamping t makes a curve that overshoots an
// end of the chord count as deviating. A chord of zero length is treated as a point.
double segmentDistance(const QPointF &p, const QPointF &a, const QPointF &b)
{
    const QPointF d = b - a;
    const double lengthSquared = d.x() * d.x() + d.y() * d.y();
    if (lengthSquared == 0)
        return std::hypot(p.x() - a.x(), p.y() - a.y());
    const double t = std::clamp(((p.x() - a.x()) * d.x() + (p.y() - a.y()) * d.y()) / lengthSquared, 0.0, 1.0);
    const QPointF nearest = a + t * d;
    return std::hypot(p.x() - nearest.x(), p.y() - nearest.y());
}

// Cuts [t0, t1] in halves until the curve stays within `tolerance` of each
// chord; false when the point or depth budget runs out.
bool refine(const Curve &curve, double tolerance, double t0, double t1, const QPointF &a, const QPointF &b, int depth,
    QList<QPointF> &output)
{
    const double m = (t0 + t1) / 2;
    const QPointF middle = curve.at(m);
    // Tests the curve at a quarter, half and three quarters of the piece. The middle alone would
    // miss an S-shaped piece that crosses its chord there.
    const double deviation = std::max({ segmentDistance(middle, a, b), segmentDistance(curve.at((t0 + m) / 2), a, b),
        segmentDistance(curve.at((m + t1) / 2), a, b) });
    if (deviation <= tolerance) {
        if (output.size() >= kMaxCurvePoints)
            return false;
        // Only the end is added, as `a` is already the last point of the output. Refining the left
        // half before the right keeps the points in order along the curve.
        output.append(b);
        return true;
    }
    if (depth >= kMaxRefinementDepth || output.size() >= kMaxCurvePoints)
        return false;
    return refine(curve, tolerance, t0, m, a, middle, depth + 1, output)
        && refine(curve, tolerance, m, t1, middle, b, depth + 1, output);
}

bool tessellate(const Curve &curve, double tolerance, QList<QPointF> &output)
{
    // Each distinct knot starts a new span, so a corner at a knot gets a vertex of its own.
    // Repeated knots are skipped: 0, 0, 0, 0, 0.5, 1, 1, 1, 1 gives two spans, hence 32 steps and
    // at least 33 points.
    QList<double> breakpoints { 0.0 };
    if (curve.nurbs) {
        for (double knot : curve.knots) {
            if (knot > breakpoints.last())
                breakpoints.append(knot);
        }
    } else {
        breakpoints.append(1.0);
    }
    output.append(curve.at(0));
    for (qsizetype span = 1; span < breakpoints.size(); ++span) {
        const double from = breakpoints.at(span - 1);
        const double step = (breakpoints.at(span) - from) / kStepsPerSpan;
        for (int i = 0; i < kStepsPerSpan; ++i) {
            const double t0 = from + i * step;
            // The last step ends on the breakpoint itself, so rounding leaves no gap between
            // spans.
            const double t1 = i + 1 == kStepsPerSpan ? breakpoints.at(span) : from + (i + 1) * step;
            if (!refine(curve, tolerance, t0, t1, curve.at(t0), curve.at(t1), 0, output))
                return false;
        }
    }
    return true;
}

} // namespace

bool constructLine(const QString &tool, const QList<QPointF> &controls, const QVariantMap &curveOptions,
    QList<QPointF> &points, QVariantMap &construction, QString &error, double toleranceMetres)
{
    points.clear();
    construction.clear();
    error.clear();
    const qsizetype n = controls.size();
    // At least two controls are relied on below, both for a degree of 1 or more and for the first
    // and last point.
    if (!isConstructedLineTool(tool) || n < 2 || n > maxControls(tool))
        return fail(error, "invalid_curve_control_count");

    Curve curve;
    curve.controls.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF &control = controls.at(i);
        if (!isFinitePoint(control) || std::abs(control.x()) > 180 || std::abs(control.y()) > kMaxLatitude)
            return fail(error, "invalid_curve_coordinate");
        // Compares neighbours only: -170, 0, 170 passes although it spans 340°, while -170
        // followed directly by 170 is refused.
        if (i > 0 && std::abs(control.x() - controls.at(i - 1).x()) > 180)
            return fail(error, "curve_crosses_dateline");
        curve.controls.append(lonLatToWorld(control));
    }
    // Looks at all controls, so a curve that returns to its start is accepted; only controls that
    // practically coincide fail.
    const QRectF extent = pointBounds(curve.controls);
    if (extent.width() + extent.height() < 1e-14)
        return fail(error, "degenerate_curve");

    const bool nurbs = tool == u"nurbs";
    // Runs before the corner line returns, so that tool refuses options too.
    for (auto it = curveOptions.cbegin(); it != curveOptions.cend(); ++it) {
        if (!nurbs || (it.key() != u"degree" && it.key() != u"weights" && it.key() != u"knots"))
            return fail(error, "invalid_curve_option");
    }

    QVariantMap built { { QStringLiteral("tool"), tool },
        { QStringLiteral("controls"), coordinateListVariant(controls) } };
    if (tool == u"corner-line") {
        points = controls;
        construction = built;
        return true;
    }

    curve.nurbs = nurbs;
    // Cubic where the controls allow it: 2 controls give degree 1, 3 give 2, and 4 or more give 3.
    curve.degree = int(std::min<qsizetype>(n - 1, 3));
    curve.weights = QList<double>(n, 1.0);
    if (nurbs) {
        if (!readNurbsOptions(curveOptions, curve, error))
            return false;
        // The values in effect are stored, defaults included. The weights and knots therefore fit
        // only this number of controls, and passing them back with more or fewer controls fails.
        built.insert(QStringLiteral("degree"), curve.degree);
        built.insert(QStringLiteral("weights"), variantList(curve.weights));
        built.insert(QStringLiteral("knots"), variantList(curve.knots));
    }

    // One metre becomes about 2.5e-8 world units. The scale is that of the equator; at 60°
    // latitude the same world distance is only about half as long on the ground.
    const double tolerance = std::clamp(toleranceMetres, 0.001, 1000.0) / kWorldMetres;
    QList<QPointF> world;
    if (!tessellate(curve, tolerance, world))
        return fail(error, "curve_tessellation_limit");

    QList<QPointF> line;
    line.reserve(world.size());
    for (const QPointF &point : std::as_const(world))
        line.append(worldToLonLat(point));
    // The ends carry no conversion error.
    line.first() = controls.first();
    line.last() = controls.last();
    points = std::move(line);
    construction = built;
    return true;
}

// What remains can be passed to constructLine as its curve options, which would refuse the two
// removed keys.
QVariantMap constructionOptions(const QVariantMap &construction)
{
    QVariantMap options = construction;
    options.remove(QStringLiteral("tool"));
    options.remove(QStringLiteral("controls"));
    return options;
}

QList<QPointF> nodeControlPoints(const SpatialNode &node)
{
    if (!node.construction.isEmpty()) {
        QList<QPointF> controls;
        // The result needs no check, because a failed parse leaves `controls` empty.
        parseCoordinateList(node.construction.value(QStringLiteral("controls")).toList(), GeometryLine, controls);
        return controls;
    }
    return node.geometry ? *node.geometry : QList<QPointF>();
}

QVariantList measureSegments(const QList<QPointF> &points)
{
    QVariantList segments;
    if (points.size() < 2)
        return segments;
    geod_geodesic wgs84 {};
    geod_init(&wgs84, 6378137.0, 1.0 / 298.257223563);
    double previousEndAzimuth = 0.0;
    for (qsizetype i = 1; i < points.size(); ++i) {
        const QPointF &from = points.at(i - 1);
        const QPointF &to = points.at(i);
        double meters = 0.0;
        double startAzimuth = 0.0;
        double endAzimuth = 0.0;
        // The library takes latitude before longitude, hence y before x.
        geod_inverse(&wgs84, from.y(), from.x(), to.y(), to.x(), &meters, &startAzimuth, &endAzimuth);
        QVariantMap segment { { QStringLiteral("segment"), int(i - 1) }, { QStringLiteral("meters"), meters } };
        if (i > 1)
            segment.insert(
                QStringLiteral("turnDegrees"), std::abs(std::remainder(startAzimuth - previousEndAzimuth, 360.0)));
        // A geodesic's azimuth changes along its way, so the turn is measured from the direction
        // in which the previous segment arrives, not the one in which it set out. remainder folds
        // the difference: -170 after 170 gives -340, hence a turn of 20°.
        previousEndAzimuth = endAzimuth;
        segments.append(segment);
    }
    return segments;
}

} // namespace tessary::spatial
