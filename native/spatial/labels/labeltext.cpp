/*
 * Answers three questions about a feature's label: whether it shows at a scale, what its lines
 * say, and where it sits. The functions share no state; settings, attributes and points come in as
 * arguments and results go back by value, with expression errors passed out through a reference.
 * Both anchor functions walk lines themselves but hand polygons to polygonLabelPoint, one with the
 * polygon's own bounds and the other with the visible rectangle. A failed or cancelled anchor
 * search comes back as a NaN point, so callers need to test the result with isNoLabelAnchor before
 * using it.
 */
#include "spatial/labels/labeltext.h"

#include "common/textcut.h"
#include "spatial/core/sourceedits.h"
#include "spatial/labels/labelexpression.h"
#include "spatial/labels/labelsettings.h"

#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace tessary::spatial {

namespace {

constexpr int lineGeometry = 3;
constexpr int curveGeometry = 4;
constexpr int polygonGeometry = 5;
constexpr qsizetype maxFieldText = 512;

// NaN compares unequal even to itself, so this value must be recognised with isNoLabelAnchor and
// not by comparing points.
QPointF noAnchor()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return { nan, nan };
}

bool stopped(const LabelCancelCheck &cancel)
{
    // An empty function object tests as false, so callers that pass {} run to the end; invoking it
    // without this test would throw.
    return cancel && cancel();
}

QVariantMap labelValues(const SpatialNode &feature)
{
    // The "attr:" prefix keeps attributes apart from the feature's own id: an attribute called
    // "id" is stored as "attr:id" and cannot overwrite it.
    QVariantMap values;
    values.insert(u"id"_s, QString::number(feature.creationId));
    for (auto it = feature.attributes.cbegin(); it != feature.attributes.cend(); ++it)
        values.insert(u"attr:"_s + it.key(), it.value());
    return values;
}

QRectF boundsOf(const QList<QPointF> &points)
{
    // The list must not be empty, since the extremes start from its first point.
    double left = points.first().x();
    double right = left;
    double top = points.first().y();
    double bottom = top;
    for (const QPointF &point : points) {
        left = std::min(left, point.x());
        right = std::max(right, point.x());
        top = std::min(top, point.y());
        bottom = std::max(bottom, point.y());
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

} // namespace

bool isNoLabelAnchor(const QPointF &point)
{
    return std::isnan(point.x()) || std::isnan(point.y());
}

bool labelVisibleAtScale(const QVariantMap &settings, double scale)
{
    // A missing key reads as false, so empty settings mean that no label shows.
    if (!settings.value(u"enabled"_s).toBool())
        return false;
    if (!settings.value(u"scaleEnabled"_s).toBool() || scale <= 0)
        return true;
    return settings.value(u"scaleMin"_s).toDouble() <= scale && scale <= settings.value(u"scaleMax"_s).toDouble();
}

bool layerLabelsVisibleAtScale(const SpatialNode &layer, double scale)
{
    if (labelVisibleAtScale(layer.labels, scale))
        return true;
    if (!layer.edits)
        return false;
    for (auto it = layer.edits->changes.cbegin(); it != layer.edits->changes.cend(); ++it) {
        // Changes and removals are kept separately, so a key may stand in both; the removal wins.
        if (!layer.edits->removed.contains(it.key()) && it->visible && labelVisibleAtScale(it->labels, scale))
            return true;
    }
    return false;
}

QStringList composeLabelText(const QVariantMap &settings, const SpatialNode &feature, QString &error)
{
    const QVariantMap values = labelValues(feature);
    if (settings.value(u"source"_s).toString() == u"field"_s) {
        const QVariant value = values.value(settings.value(u"field"_s).toString());
        // A missing or null field still gives one line, an empty one, and leaves `error`
        // untouched.
        const QString text = value.isNull() ? QString() : labelValueText(value);
        return { leftWithoutSplitting(text, maxFieldText) };
    }
    const QStringList regions = settings.value(u"regions"_s).toStringList();
    const QString layout = settings.value(u"layout"_s).toString();
    // The count is capped by the regions present: a layout of four slots with two regions
    // evaluates two, and regions beyond the layout's slots are ignored.
    const qsizetype count
        = std::min<qsizetype>(layout == u"list"_s ? regions.size() : regionSlotCount(layout), regions.size());
    QStringList lines;
    for (qsizetype i = 0; i < count; ++i) {
        QString message;
        const QVariant value = evaluateLabelExpression(regions.at(i), values, message);
        // The first failing expression discards the lines gathered so far, so the caller gets no
        // partial label. `error` is written only here, so it keeps its former content on success.
        if (!message.isEmpty()) {
            error = message;
            return {};
        }
        lines.append(labelValueText(value));
    }
    return lines;
}

QPointF labelAnchorPoint(int geometryType, const QList<QPointF> &points)
{
    if (points.isEmpty())
        return noAnchor();
    if ((geometryType == lineGeometry || geometryType == curveGeometry) && points.size() >= 2) {
        double total = 0;
        for (qsizetype j = 1; j < points.size(); ++j)
            total += std::hypot(points.at(j).x() - points.at(j - 1).x(), points.at(j).y() - points.at(j - 1).y());
        // `half` is the distance still to walk. For (0,0), (4,0), (4,6) the total is 10 and half
        // is 5; the first segment uses up 4, and the remaining 1 of 6 along the second gives
        // (4,1).
        double half = total / 2;
        for (qsizetype j = 1; j < points.size(); ++j) {
            const QPointF delta = points.at(j) - points.at(j - 1);
            const double length = std::hypot(delta.x(), delta.y());
            // Repeated points make segments of zero length, which would divide by zero below.
            if (length > 0 && half <= length)
                return points.at(j - 1) + delta * (half / length);
            half -= length;
        }
        // Reached when all points coincide, because then no segment has a length.
        return points.first();
    }
    // With fewer than three points there is no area, and the first point serves instead. A polygon
    // whose bounds have no width or height gets no anchor at all.
    if (geometryType == polygonGeometry && points.size() > 2)
        return polygonLabelPoint({ QPolygonF(points) }, boundsOf(points), {});
    return points.first();
}

QPointF visibleLabelAnchor(int geometryType, const QList<QPointF> &points, const QRectF &visible)
{
    if (visible.width() <= 0 || visible.height() <= 0 || points.isEmpty())
        return noAnchor();
    if (geometryType == polygonGeometry)
        return polygonLabelPoint({ QPolygonF(points) }, visible, {});
    if (geometryType == lineGeometry || geometryType == curveGeometry) {
        // Starting below zero lets a piece of zero length count, such as a segment that only
        // touches a corner of the rectangle.
        double best = -1;
        QPointF anchor = noAnchor();
        for (qsizetype i = 1; i < points.size(); ++i) {
            const QPointF start = points.at(i - 1);
            const QPointF d = points.at(i) - start;
            double t0 = 0;
            double t1 = 1;
            // Liang-Barsky clipping: the point start + d * t lies on the inner side of an edge
            // where p * t <= q. With x visible from 0 to 10, start x -10 and d (40, 0), the left
            // edge gives t0 = 0.25 and the right edge t1 = 0.5, so the middle, t = 0.375, is at x
            // = 5.
            const double pairs[4][2] = {
                { -d.x(), start.x() - visible.left() },
                { d.x(), visible.right() - start.x() },
                { -d.y(), start.y() - visible.top() },
                { d.y(), visible.bottom() - start.y() },
            };
            bool rejected = false;
            for (const auto &pair : pairs) {
                const double p = pair[0];
                const double q = pair[1];
                // The segment runs parallel to this edge: it is either wholly outside or not
                // limited by it, and dividing by p must be avoided.
                if (p == 0) {
                    if (q < 0) {
                        rejected = true;
                        break;
                    }
                    continue;
                }
                const double r = q / p;
                // A negative p means the segment enters across this edge, which can only raise t0;
                // a positive p means it leaves, which can only lower t1. Once they pass each other
                // nothing is visible.
                if (p < 0 && r > t0)
                    t0 = r;
                else if (p > 0 && r < t1)
                    t1 = r;
                if (t1 < t0) {
                    rejected = true;
                    break;
                }
            }
            if (rejected)
                continue;
            const double length = std::hypot(d.x(), d.y()) * (t1 - t0);
            // The strict comparison keeps the earliest of several pieces of equal length.
            if (length > best) {
                best = length;
                anchor = start + d * ((t0 + t1) / 2);
            }
        }
        return anchor;
    }
    for (const QPointF &point : points) {
        if (point.x() >= visible.left() && point.x() <= visible.right() && point.y() >= visible.top()
            && point.y() <= visible.bottom())
            return point;
    }
    return noAnchor();
}

QPointF polygonLabelPoint(const QList<QPolygonF> &rings, const QRectF &rect, const LabelCancelCheck &cancel)
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return noAnchor();
    QPainterPath path;
    // With the odd-even rule an inner ring cuts a hole whichever way its points run.
    path.setFillRule(Qt::OddEvenFill);
    for (const QPolygonF &ring : rings) {
        if (stopped(cancel))
            return noAnchor();
        if (ring.size() > 2) {
            path.addPolygon(ring);
            path.closeSubpath();
        }
    }
    // Only the part within `rect` counts, so the centre tried next is that of the visible part and
    // not of the whole shape.
    const QRectF bounds = path.boundingRect().intersected(rect);
    if (bounds.width() <= 0 || bounds.height() <= 0)
        return noAnchor();
    if (path.contains(bounds.center()))
        return bounds.center();

    double bestWidth = 0;
    QPointF best = noAnchor();
    QList<double> crossings;
    // Scan lines go from the middle outwards, at 50%, 40%, 60% and so on of the height. As only a
    // wider span replaces the best one, ties go to the line tried first, nearer the middle.
    for (const int tenth : { 5, 4, 6, 3, 7, 2, 8, 1, 9 }) {
        if (stopped(cancel))
            return noAnchor();
        const double y = bounds.top() + bounds.height() * tenth / 10;
        crossings.clear();
        for (const QPolygonF &ring : rings) {
            const qsizetype count = ring.size();
            if (count <= 2)
                continue;
            for (qsizetype j = 0; j < count; ++j) {
                // The test also holds at j = 0, so short rings are checked for cancelling too.
                if (j % 1024 == 0 && stopped(cancel))
                    return noAnchor();
                const QPointF &a = ring.at(j);
                // The modulo joins the last point to the first. A ring that already repeats its
                // first point only gains an edge without height, which yields no crossing.
                const QPointF &b = ring.at((j + 1) % count);
                // Counting one end of the edge but not the other makes a vertex on the scan line
                // count once where the outline passes through it. Level edges are left out, so the
                // division is never by zero, and each closed ring adds an even number of
                // crossings.
                if ((a.y() <= y && b.y() > y) || (b.y() <= y && a.y() > y))
                    crossings.append(a.x() + (b.x() - a.x()) * (y - a.y()) / (b.y() - a.y()));
            }
        }
        std::sort(crossings.begin(), crossings.end());
        // Sorted crossings pair up into inside spans: 2, 8, 12, 30 gives 2 to 8 and 12 to 30, so
        // holes between them are skipped. The wider one puts the anchor at x = 21.
        for (qsizetype k = 0; k + 1 < crossings.size(); k += 2) {
            const double left = std::max(bounds.left(), crossings.at(k));
            const double right = std::min(bounds.right(), crossings.at(k + 1));
            // A span outside the bounds comes out with a width of zero or less after clipping and
            // is never chosen.
            if (right - left > bestWidth) {
                bestWidth = right - left;
                best = QPointF((left + right) / 2, y);
            }
        }
    }
    return best;
}

} // namespace tessary::spatial
