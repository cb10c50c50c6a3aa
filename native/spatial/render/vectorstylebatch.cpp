/*
 * Turns a feature's points and style map into triangles and images appended to a vector batch, and
 * does the same for the lengths and turns along a line. Shapes go through the tessellation
 * functions, while text is first painted into a transparent image by outlinedText. Points must
 * already be in item pixels, and a single one that is not finite makes the whole call draw
 * nothing. Measurement labels spend a budget passed by reference, so what one call takes is gone
 * for the next.
 */
#include "spatial/render/vectorstylebatch.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <cmath>

namespace tessary::spatial {

namespace {

constexpr int kMaxMeasurementLabels = 256;

bool allFinite(const QList<QPointF> &points)
{
    for (const QPointF &p : points) {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            return false;
    }
    return true;
}

// A style value that is absent, null or not a number reads as `fallback`.
double styleNumber(const QVariantMap &style, const QString &key, double fallback)
{
    const QVariant value = style.value(key);
    if (!value.isValid() || value.isNull())
        return fallback;
    bool ok = false;
    const double number = value.toDouble(&ok);
    // The finite check matters beside `ok`: an infinite width or size would otherwise reach the
    // vertices.
    return ok && std::isfinite(number) ? number : fallback;
}

// A colour that is absent, null or not a colour reads as `fallback`.
QColor styleColour(const QVariantMap &style, const QString &key, const QColor &fallback)
{
    const QVariant value = style.value(key);
    if (!value.isValid() || value.isNull())
        return fallback;
    const QColor colour(value.toString());
    return colour.isValid() ? colour : fallback;
}

// Replaces the colour's own alpha and does not multiply it, so a translucent style colour turns
// opaque when the alpha key is absent.
QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return colour;
}

// Text drawn as an outlined path into a transparent image: the frame is the
// text's bounding rectangle grown by `margin`; the image's top-left relative
// to the text's baseline start comes back in `frameTopLeft`.
QImage outlinedText(const QString &text, const QFont &font, double margin, double pen, const QColor &halo,
    const QColor &fill, double ratio, QPointF &frameTopLeft)
{
    const QFontMetricsF metrics(font);
    const QRectF frame = metrics.boundingRect(text).adjusted(-margin, -margin, margin, margin);
    frameTopLeft = frame.topLeft();
    // Rounded up so that a fraction of a pixel is not cut off: 30.2 wide at ratio 1.5 is 45.3,
    // hence 46 device pixels.
    const QSize size(int(std::ceil(frame.width() * ratio)), int(std::ceil(frame.height() * ratio)));
    if (size.isEmpty())
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    // Set before the painter starts, so that the path, pen and margin below stay in
    // device-independent units.
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Shifts the baseline start by the frame's corner, which puts the grown frame at the image's
    // origin.
    path.addText(-frame.topLeft(), font, text);
    painter.setPen(QPen(halo, pen));
    painter.setBrush(fill);
    painter.drawPath(path);
    // The pen straddles the outline, so its inner half covers part of the glyphs. The second pass,
    // without a pen, paints the fill back over it and leaves the halo outside only.
    painter.setPen(Qt::NoPen);
    painter.drawPath(path);
    return image;
}

} // namespace

QFont labelFont()
{
#ifdef Q_OS_WIN
    QFont font(QStringLiteral("Microsoft YaHei UI"));
#else
    QFont font(QStringLiteral("Noto Sans CJK SC"));
#endif
    font.setPixelSize(14);
    return font;
}

void buildStyleBatch(VectorBatch &batch, double pixelRatio, int geometryType, const QList<QPointF> &points,
    const QString &text, const QVariantMap &style, bool selected)
{
    if (points.isEmpty() || !allFinite(points))
        return;
    const QColor kindColour(geometryType == 5 ? QStringLiteral("#139e86") : QStringLiteral("#3478ed"));
    // Selection overrides colour and width, but the style's alphas still apply.
    QColor stroke = selected ? QColor(QStringLiteral("#ffff00")) : styleColour(style, QStringLiteral("color"), kindColour);
    stroke = withAlpha(stroke, styleNumber(style, QStringLiteral("strokeAlpha"), 1.0));
    const double width = selected ? 2.0 : styleNumber(style, QStringLiteral("width"), 2.0);
    const bool hasFill = style.contains(QStringLiteral("fill")) && !style.value(QStringLiteral("fill")).isNull();
    const auto fillColour = [&](const QColor &fallback) {
        const QColor base
            = selected ? QColor(QStringLiteral("#ffff00")) : styleColour(style, QStringLiteral("fill"), fallback);
        return withAlpha(base, styleNumber(style, QStringLiteral("fillAlpha"), 1.0));
    };
    switch (geometryType) {
    case 1: {
        const double size = styleNumber(style, QStringLiteral("size"), 5.0);
        const QPointF point = points.first();
        if (hasFill) {
            // The border is centred on the radius: size 5 and width 2 give a stroke disc of radius
            // 6 under a fill disc of radius 4. A width above twice the size leaves an inner disc
            // of radius 0.
            if (width > 0.0)
                appendCircle(batch.vertices, point, size + width * 0.5, stroke);
            appendCircle(batch.vertices, point, std::max(size - width * 0.5, 0.0), fillColour(stroke));
        } else {
            // Without a fill the point is a solid disc on a white one, a rim of one pixel.
            appendCircle(batch.vertices, point, size + 1.0, Qt::white);
            appendCircle(batch.vertices, point, size, stroke);
        }
        return;
    }
    case 2: {
        QPointF frameTopLeft;
        const QImage image = outlinedText(text, labelFont(), 4.0, 3.0, Qt::white, stroke, pixelRatio, frameTopLeft);
        if (!image.isNull())
            batch.images.append({ points.first() + frameTopLeft, image });
        return;
    }
    case 5: {
        // The 0.18 holds only without a "fill" entry; fillColour sets the alpha anew, to 1 when
        // "fillAlpha" is absent.
        QColor fill = withAlpha(stroke, 0.18);
        if (hasFill)
            fill = fillColour(fill);
        appendPolygonFill(batch.vertices, points, fill);
        appendStroke(batch.vertices, points, stroke, width, true, false);
        return;
    }
    default:
        appendStroke(batch.vertices, points, stroke, width, false, false);
    }
}

bool isSymbolImageStyle(const QVariantMap &symbol)
{
    const QString kind = symbol.value(QStringLiteral("source")).toMap().value(QStringLiteral("kind")).toString();
    return symbol.contains(QStringLiteral("layers")) || kind == QLatin1String("image") || kind == QLatin1String("svg");
}

QString measurementLengthText(double meters)
{
    // Rounded in decimal, half away from zero: 1234.5 m reads 1.235 km,
    // which binary division alone would print as 1.234.
    if (meters >= 1000.0)
        return QString::number(std::round(meters) / 1000.0, 'f', 3) + QStringLiteral("公里");
    // Rounded to whole centimetres first: 0.125 becomes 13 and reads 0.13.
    return QString::number(std::round(meters * 100.0) / 100.0, 'f', 2) + QStringLiteral("米");
}

void buildMeasurementLabels(VectorBatch &batch, double pixelRatio, const QRectF &itemRect,
    const QList<QPointF> &positions, const QVariantList &segments, const QColor &colour, ImageBudget &budget)
{
    if (positions.isEmpty() || !allFinite(positions))
        return;
    QFont font = labelFont();
    font.setPixelSize(12);
    const QRectF labelArea = itemRect.adjusted(-100, -100, 100, 100);
    // Asked again for each label, since every placed one uses up both the batch's own limit and
    // the shared budget.
    const auto labelsOpen = [&] { return batch.measurementLabels < kMaxMeasurementLabels && budget.open(); };
    const auto place = [&](const QString &text, const QPointF &position, double angle) {
        if (!labelsOpen() || !labelArea.contains(position))
            return;
        // Turns the text by half circles until it reads upright. One step may not do: a turn label
        // can arrive at 360, which goes to 180 and then to 0, while 135 becomes -45.
        while (angle > 90.0)
            angle -= 180.0;
        while (angle < -90.0)
            angle += 180.0;
        QPointF frameTopLeft;
        const QImage flat = outlinedText(
            text, font, 3.0, 2.5, Qt::white, QColor(QStringLiteral("#334155")), pixelRatio, frameTopLeft);
        if (flat.isNull())
            return;
        // The rotated image grows to hold the turned text, so its size is measured afresh to
        // centre it: 80 by 40 device pixels at ratio 2 are 40 by 20, placed 20 left of and 10
        // above the position.
        QImage image = flat.transformed(QTransform().rotate(angle), Qt::SmoothTransformation);
        image.setDevicePixelRatio(pixelRatio);
        const QSizeF logical = QSizeF(image.size()) / pixelRatio;
        const QRectF rect(position - QPointF(logical.width() / 2.0, logical.height() / 2.0), logical);
        // open() looks only at what is already spent, so the bytes of this image are checked here,
        // before anything is charged.
        if (!rect.intersects(itemRect) || budget.bytes + image.sizeInBytes() > ImageBudget::kMaxBytes)
            return;
        budget.bytes += image.sizeInBytes();
        ++budget.count;
        ++batch.measurementLabels;
        batch.images.append({ rect.topLeft(), image });
    };
    for (qsizetype i = 1; i < positions.size(); ++i) {
        // Ends the corner arcs too, so that no arc is drawn once labels have run out.
        if (!labelsOpen())
            break;
        const QPointF a = positions.at(i - 1);
        const QPointF b = positions.at(i);
        const QPointF d = b - a;
        const double len = std::hypot(d.x(), d.y());
        if (len < 1e-6)
            continue;
        const QVariantMap segment = segments.value(i - 1).toMap();
        const double meters = segment.value(QStringLiteral("meters"), 0.0).toDouble();
        // The offset is the segment's direction turned a quarter and scaled to 10 pixels: a
        // segment running right gets its label 10 above the midpoint.
        place(measurementLengthText(meters), (a + b) / 2.0 + QPointF(d.y(), -d.x()) / len * 10.0,
            std::atan2(d.y(), d.x()) * 180.0 / M_PI);
        if (i < 2)
            continue;
        const QPointF e = a - positions.at(i - 2);
        const double plen = std::hypot(e.x(), e.y());
        // The corner drawing reaches at most 64 + 12 = 76 pixels from its corner, so a corner
        // beyond the 90 pixel margin cannot show.
        if (plen < 1e-6 || !itemRect.adjusted(-90, -90, 90, 90).contains(a))
            continue;
        const double base = std::atan2(e.y(), e.x());
        // Brings the difference into half a circle either way: from heading 170° to -170° it is
        // -340°, which becomes a turn of 20°.
        const double turn = std::remainder(std::atan2(d.y(), d.x()) - base, 2.0 * M_PI);
        // The radius follows the shorter side: 100 gives 40, 30 gives 12 raised to 16, and 200
        // gives 80 cut to 64.
        const double r = std::clamp(0.4 * std::min(len, plen), 16.0, 64.0);
        // The dashed line runs on in the previous direction, the reference the arc starts from.
        appendStroke(batch.vertices, { a, a + (r + 12.0) * e / plen }, colour, 1.0, false, true);
        // About one step per 4 pixels of arc: a quarter turn at radius 40 is 62.8 long and takes
        // 16 steps.
        const int n = std::max(2, int(std::ceil(std::abs(turn) * r * 0.25)));
        QList<QPointF> arc;
        for (int k = 0; k <= n; ++k) {
            const double theta = base + k * turn / n;
            arc.append(a + r * QPointF(std::cos(theta), std::sin(theta)));
        }
        appendStroke(batch.vertices, arc, colour, 1.0, false, true);
        const double mid = base + turn / 2.0;
        const double turnDegrees = segment.value(QStringLiteral("turnDegrees"), 0.0).toDouble();
        // The number comes from the segment's measurement, not from the angle drawn in item
        // pixels. The label sits on the bisector of the turn, parallel to the arc there.
        place(QString::number(turnDegrees, 'f', 2) + QStringLiteral("°"),
            a + (r + 10.0) * QPointF(std::cos(mid), std::sin(mid)), mid * 180.0 / M_PI + 90.0);
    }
}

} // namespace tessary::spatial
