/*
 * Draws a symbol, layer by layer, along a path already given in pixels. renderLayer turns one
 * layer's style and source into a MarkerState and then paints markers at points, a stroked line or
 * a filled polygon, with drawSymbolMarker stamping the markers in all three cases.
 * renderSymbolImage runs the same drawing on an image of its own, sized with symbolPixelExtent and
 * capped in pixels. The preview scales the symbol, builds a sample path and goes through that
 * image route as well. The only state that outlives a call here is a per-thread list of parsed SVG
 * pictures.
 */
#include "spatial/symbols/symbolrenderer.h"

#include "spatial/symbols/symbolmodel.h"
#include "spatial/symbols/symbolsources.h"

#include <QColor>
#include <QCryptographicHash>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace tessary::spatial {

namespace {

// A longer "layers" list draws nothing at all, not just its first 16 entries.
constexpr int maxLayers = 16;
constexpr int maxLineMarkers = 4096;
// Both limits feed the ratio cap in renderSymbolImage. This one bounds width times height; the
// side limit is needed as well because a long thin area has few pixels but could still be very
// wide.
constexpr double maxImagePixels = 1048576;
constexpr double maxImageSide = 2048;

// The fallback covers an absent key and a value that does not convert: the text "wide" gives the
// fallback, the text "12" gives 12.
double numberOr(const QVariantMap &map, const QString &key, double fallback)
{
    const auto found = map.constFind(key);
    if (found == map.cend())
        return fallback;
    bool ok = false;
    const double value = found->toDouble(&ok);
    return ok ? value : fallback;
}

// A layer without the key counts as enabled.
bool layerEnabled(const QVariantMap &layer)
{
    return layer.value(u"enabled"_s, true).toBool();
}

// Parsed SVG pictures of one thread, most recently used last. Tiles draw the
// same icon for thousands of features; parsing it each time would cost far
// more than drawing it.
class SvgRendererCache
{
public:
    // Looks the text up by its SHA-256, so the list holds short keys instead of whole documents.
    // The caller shares ownership of the result, so a renderer held in a MarkerState stays alive
    // even if its entry is dropped.
    std::shared_ptr<QSvgRenderer> renderer(const QString &svg)
    {
        const QByteArray bytes = svg.toUtf8();
        const QByteArray key = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
        // A hit moves to the back, which keeps the least recently used entry at the front, where
        // eviction takes it.
        for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
            if (m_entries.at(i).first == key) {
                auto entry = m_entries.takeAt(i);
                m_entries.append(entry);
                return entry.second;
            }
        }
        auto parsed = std::make_shared<QSvgRenderer>(bytes);
        m_entries.append({ key, parsed });
        // The 65th entry pushes out the front one. The new entry sits at the back, so it is not
        // the one removed.
        if (m_entries.size() > 64)
            m_entries.removeFirst();
        return parsed;
    }

private:
    QList<std::pair<QByteArray, std::shared_ptr<QSvgRenderer>>> m_entries;
};

SvgRendererCache &svgRendererCache()
{
    // One cache per thread means neither the list nor the renderers in it need a lock.
    thread_local SvgRendererCache cache;
    return cache;
}

// Everything one layer's markers need, resolved once per layer.
struct MarkerState
{
    // Kept whole because drawSymbolMarker reads "rotation" from it for each marker.
    QVariantMap style;
    double size = 24;
    QImage picture;
    // Set for an image source whatever became of the picture, so that drawSymbolMarker can tell a
    // missing picture from a basic shape and does not draw a circle in its place.
    bool image = false;
    // Null unless the source kind is "svg".
    std::shared_ptr<QSvgRenderer> svg;
    QColor fill;
    double strokeWidth = 0;
    QColor stroke;
    QString shape;
};

// Draws one marker centred on `point`, trying a picture, then an SVG, then a basic shape. The save
// and restore pair keeps the transform, pen, brush and render hint from leaking into the next
// marker or into the line drawing around it.
void drawSymbolMarker(QPainter &painter, const MarkerState &state, const QPointF &point)
{
    painter.save();
    // Moving before turning makes the marker spin about its own centre; in the other order the
    // rotation would swing it around the painter's origin.
    painter.translate(point);
    painter.rotate(numberOr(state.style, u"rotation"_s, 0));
    const double size = state.size;
    const double h = size / 2;
    if (state.image && !state.picture.isNull()) {
        // The longer side of the picture fills `size` and the other follows: 64x32 at size 24
        // becomes 24x12, drawn from (-12, -6).
        const QSizeF fitted = QSizeF(state.picture.size()).scaled(QSizeF(size, size), Qt::KeepAspectRatio);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(QPointF(-fitted.width() / 2, -fitted.height() / 2), fitted), state.picture);
    } else if (state.svg) {
        state.svg->render(&painter, QRectF(-h, -h, size, size));
    } else if (!state.image) {
        painter.setBrush(state.fill);
        if (state.strokeWidth > 0)
            painter.setPen(QPen(state.stroke, state.strokeWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        else
            painter.setPen(Qt::NoPen);
        QPainterPath outline;
        if (state.shape == u"square"_s) {
            outline.addRoundedRect(QRectF(-h, -h, size, size), 2, 2);
        } else if (state.shape == u"triangle"_s) {
            outline.moveTo(0, -h);
            outline.lineTo(h, h);
            outline.lineTo(-h, h);
            outline.closeSubpath();
        } else if (state.shape == u"diamond"_s) {
            outline.moveTo(0, -h);
            outline.lineTo(h, 0);
            outline.lineTo(0, h);
            outline.lineTo(-h, 0);
            outline.closeSubpath();
        } else if (state.shape == u"pin"_s) {
            outline.moveTo(0, h);
            // A single curve that starts and ends at the bottom middle, with control points at the
            // upper left and right, gives a drop with its tip pointing down.
            outline.cubicTo(-size, -h, size, -h, 0, h);
        } else {
            // An unknown or empty shape also ends up here and is drawn as a circle.
            outline.addEllipse(QPointF(0, 0), h, h);
        }
        painter.drawPath(outline);
        if (state.shape == u"pin"_s) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            painter.drawEllipse(QPointF(0, -0.15 * size), 0.115 * size, 0.115 * size);
        }
    }
    painter.restore();
}

// Markers every `spacing` pixels along each subpath, the first at half a
// spacing from its start, carried across corners; only where they can be
// seen, and at most 4096.
void drawLineMarkers(
    QPainter &painter, const MarkerState &state, const QPainterPath &path, const QRectF &markerClip, double spacing)
{
    // `carry` is the distance from the start of the current segment to the next marker. Markers
    // turn only by the style's rotation, not with the direction of the line.
    double carry = spacing / 2;
    int count = 0;
    const QRectF box = markerClip.adjusted(-state.size, -state.size, state.size, state.size);
    for (int k = 1; k < path.elementCount() && count < maxLineMarkers; ++k) {
        const QPainterPath::Element b = path.elementAt(k);
        if (b.isMoveTo()) {
            // A new subpath starts its own rhythm, so the gap between two subpaths does not shift
            // the markers.
            carry = spacing / 2;
            continue;
        }
        const QPointF a = path.elementAt(k - 1);
        const QPointF d = QPointF(b) - a;
        const double length = std::hypot(d.x(), d.y());
        if (length <= 0)
            continue;
        QPointF range(0, 1);
        // Both calls narrow the same range, which then holds the visible part of the segment as
        // fractions of its length. The box is a full marker size larger than the clip, so markers
        // that only reach into view are kept.
        if (clipSegmentToSlab(range, a.x(), d.x(), box.left(), box.right())
            && clipSegmentToSlab(range, a.y(), d.y(), box.top(), box.bottom())) {
            // Jumps straight to the first marker in the visible part instead of stepping through
            // the hidden ones. With length 100, spacing 24, carry 12 and a range starting at 0.5,
            // (50 - 12) / 24 rounds up to 2, so the first marker is at 60.
            const double first = std::max(std::ceil((range.x() * length - carry) / spacing), 0.0) * spacing + carry;
            for (double distance = first; distance < length && distance <= range.y() * length && count < maxLineMarkers;
                 distance += spacing) {
                drawSymbolMarker(painter, state, a + d * (distance / length));
                ++count;
            }
        }
        // Runs for clipped segments too, otherwise markers would shift as the clip moves. With
        // spacing 24, carry 12 and length 30, the marker at 12 is followed by one at 36, which is
        // 6 into the next segment: (12 - 6 + 24) mod 24 = 6.
        carry = std::fmod(carry - std::fmod(length, spacing) + spacing, spacing);
    }
}

QColor colourWithOpacity(const QVariantMap &style, const QString &colourKey, const QString &opacityKey)
{
    // The opacity is a percentage and replaces any alpha the colour text carries; values outside 0
    // to 100 are clamped.
    QColor colour(style.value(colourKey).toString());
    colour.setAlphaF(float(std::clamp(numberOr(style, opacityKey, 100) / 100.0, 0.0, 1.0)));
    return colour;
}

Qt::PenStyle outlinePenStyle(const QString &outlineStyle)
{
    if (outlineStyle == u"dash"_s)
        return Qt::DashLine;
    if (outlineStyle == u"dot"_s)
        return Qt::DotLine;
    return Qt::SolidLine;
}

// Paints one layer. An unknown geometry draws nothing, and the painter is handed back as it came.
void renderLayer(QPainter &painter, const QString &geometry, const QVariantMap &source, const QVariantMap &style,
    const QPainterPath &path, const QRectF &clip)
{
    MarkerState state;
    state.style = style;
    state.size = numberOr(style, u"size"_s, 24);
    const double width = numberOr(style, u"width"_s, 1.5);
    const double spacing = numberOr(style, u"spacing"_s, 24);
    // These lower bounds keep the marker loops and the pattern tile below to a sensible amount of
    // work. This return and the one for an undecodable picture come before painter.save(), so they
    // leave no unmatched save behind.
    if (spacing < 8 || state.size < 4)
        return;
    const QString kind = source.value(u"kind"_s).toString();
    const bool pictured = kind == u"svg"_s || kind == u"image"_s;
    state.image = kind == u"image"_s;
    state.shape = source.value(u"shape"_s).toString();
    if (state.image) {
        state.picture = decodeImageSource(source.value(u"data"_s).toString());
        if (state.picture.isNull())
            return;
    }
    const QPointF offset(numberOr(style, u"offsetX"_s, 0), numberOr(style, u"offsetY"_s, 0));
    // The painter is shifted by the offset, so the clip is shifted back to compare with unshifted
    // path coordinates. With offset 10 and a clip of 0 to 100, the test range is -10 to 90, and a
    // point at -5 is rightly kept because it lands at 5.
    const QRectF markerClip = clip.translated(-offset);
    painter.save();
    painter.translate(offset);
    // Multiplies with the alpha of the colours: opacity 50 and fillOpacity 50 give a fill at a
    // quarter strength.
    painter.setOpacity(numberOr(style, u"opacity"_s, 100) / 100.0);
    state.fill = colourWithOpacity(style, u"fill"_s, u"fillOpacity"_s);
    state.stroke = colourWithOpacity(style, u"stroke"_s, u"strokeOpacity"_s);
    state.strokeWidth = width;
    if (kind == u"svg"_s)
        state.svg = svgRendererCache().renderer(source.value(u"svg"_s).toString());

    if (geometry == u"point"_s) {
        const QRectF box = markerClip.adjusted(-state.size, -state.size, state.size, state.size);
        // Each path element is a point of its own here, so one path can carry many markers.
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPointF point = path.elementAt(i);
            if (point.x() >= box.left() && point.x() <= box.right() && point.y() >= box.top()
                && point.y() <= box.bottom())
                drawSymbolMarker(painter, state, point);
        }
    } else if (geometry == u"line"_s) {
        painter.setBrush(Qt::NoBrush);
        const bool casing = state.shape == u"casing"_s;
        if (casing) {
            // The wider stroke goes first and the line in the fill colour covers its middle,
            // leaving 2 pixels showing on each side: width 3 is drawn over width 7.
            painter.setPen(QPen(state.stroke, width + 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawPath(path);
        }
        if (width > 0) {
            QPen pen(casing ? state.fill : state.stroke, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            // Dash patterns are counted in pen widths. Dividing by the width keeps dashes of 9 and
            // gaps of 7 pixels at any width (4.5 and 3.5 units at width 2), while the dot pattern
            // grows with the line. The width check above also prevents a division by zero.
            if (!pictured && state.shape == u"dash"_s)
                pen.setDashPattern({ 9 / width, 7 / width });
            else if (!pictured && state.shape == u"dot"_s)
                pen.setDashPattern({ 1, 3 });
            painter.setPen(pen);
            painter.drawPath(path);
        }
        if (pictured && path.elementCount() >= 2)
            drawLineMarkers(painter, state, path, markerClip, spacing);
    } else if (geometry == u"polygon"_s) {
        QBrush brush(state.fill);
        // Patterns are drawn once into a square tile that then repeats as the brush, over a
        // background in the fill colour.
        if (pictured || state.shape == u"hatch"_s || state.shape == u"dots"_s) {
            const int side = int(std::ceil(spacing));
            QImage tile(side, side, QImage::Format_ARGB32_Premultiplied);
            tile.fill(state.fill);
            QPainter tilePainter(&tile);
            tilePainter.setRenderHint(QPainter::Antialiasing);
            const double s = spacing;
            if (pictured) {
                // Markers larger than the spacing spill into neighbouring tiles, so the
                // neighbours' markers are stamped here too. Size 24 at spacing 24 gives e = 1 and
                // 9 stamps; size 60 gives e = 3 and 49.
                const int e = int(std::ceil(state.size / s));
                for (int j = -e; j <= e; ++j) {
                    for (int k = -e; k <= e; ++k)
                        drawSymbolMarker(tilePainter, state, QPointF(k * s + s / 2, j * s + s / 2));
                }
            } else if (state.shape == u"hatch"_s) {
                tilePainter.setPen(QPen(state.stroke, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
                tilePainter.drawLine(QPointF(0, s), QPointF(s, 0));
                // The diagonals of adjoining tiles just touch this corner and the opposite one.
                // These two short strokes fill in the part of their width that falls inside this
                // tile, so the hatch has no notches where tiles meet.
                tilePainter.drawLine(QPointF(-2, 2), QPointF(2, -2));
                tilePainter.drawLine(QPointF(s - 2, s + 2), QPointF(s + 2, s - 2));
            } else {
                tilePainter.setPen(Qt::NoPen);
                tilePainter.setBrush(state.stroke);
                tilePainter.drawEllipse(QPointF(s / 2, s / 2), 2, 2);
            }
            // Painting has to be finished before the image is handed over as a brush texture.
            tilePainter.end();
            brush = QBrush(tile);
        }
        // Removes only the fill; the outline below is still drawn.
        if (state.shape == u"none"_s)
            brush = Qt::NoBrush;
        painter.setBrush(brush);
        if (width > 0) {
            painter.setPen(QPen(state.stroke, width,
                outlinePenStyle(style.value(u"outlineStyle"_s, u"solid"_s).toString()), Qt::RoundCap, Qt::RoundJoin));
        } else {
            painter.setPen(Qt::NoPen);
        }
        painter.drawPath(path);
    }
    painter.restore();
}

} // namespace

bool clipSegmentToSlab(QPointF &range, double p0, double dp, double low, double high)
{
    // A segment parallel to the slab is wholly inside or wholly outside, so the range stays as it
    // is and the division by zero is avoided.
    if (dp == 0)
        return low <= p0 && p0 <= high;
    double t1 = (low - p0) / dp;
    double t2 = (high - p0) / dp;
    // A segment running towards lower values meets `high` first. For p0 = -50, dp = 200 and a slab
    // of 0 to 100 no swap is needed, and (0, 1) narrows to (0.25, 0.75).
    if (t1 > t2)
        std::swap(t1, t2);
    range.setX(std::max(range.x(), t1));
    range.setY(std::min(range.y(), t2));
    return range.y() >= range.x();
}

void renderSymbol(QPainter &painter, const QVariantMap &symbol, const QPainterPath &path, const QRectF &clip)
{
    const QString geometry = symbol.value(u"geometry"_s).toString();
    // When the key is present it decides alone: an empty list draws nothing, and the top-level
    // source and style are not consulted.
    if (symbol.contains(u"layers"_s)) {
        const QVariantList layers = symbolLayers(symbol);
        if (layers.size() > maxLayers)
            return;
        for (const QVariant &value : layers) {
            const QVariantMap layer = value.toMap();
            if (layerEnabled(layer))
                renderLayer(
                    painter, geometry, layer.value(u"source"_s).toMap(), layer.value(u"style"_s).toMap(), path, clip);
        }
        return;
    }
    renderLayer(painter, geometry, symbol.value(u"source"_s).toMap(), symbol.value(u"style"_s).toMap(), path, clip);
}

double symbolPixelExtent(const QVariantMap &symbol)
{
    double extent = 0;
    for (const QVariant &value : symbolLayers(symbol)) {
        const QVariantMap layer = value.toMap();
        if (!layerEnabled(layer))
            continue;
        const QVariantMap style = layer.value(u"style"_s).toMap();
        // Uses the full marker size, not half, which leaves room for turned corners: a 24 pixel
        // square turned by 45 degrees reaches about 17. With default values the reach is max(7.5,
        // 24) + 4 = 28, and an offset of 10 makes it 38.
        const double reach = std::max(numberOr(style, u"width"_s, 1.5) + 6, numberOr(style, u"size"_s, 24)) + 4
            + std::max(std::abs(numberOr(style, u"offsetX"_s, 0)), std::abs(numberOr(style, u"offsetY"_s, 0)));
        extent = std::max(extent, reach);
    }
    return extent;
}

SymbolImage renderSymbolImage(
    const QVariantMap &symbol, const QPainterPath &path, const QRectF &clip, double pixelRatio, bool highlight)
{
    if (path.elementCount() == 0 || !std::isfinite(pixelRatio) || pixelRatio <= 0)
        return {};
    QVariantMap s = symbol;
    // Done on a copy, and before the extent is measured, so the margin fits the changed width.
    if (highlight) {
        QVariantList layers = symbolLayers(s);
        for (QVariant &value : layers) {
            QVariantMap layer = value.toMap();
            QVariantMap style = layer.value(u"style"_s).toMap();
            style.insert(u"width"_s, 2.0);
            layer.insert(u"style"_s, style);
            value = layer;
        }
        setSymbolLayers(s, layers);
    }
    QRectF bounds = path.controlPointRect();
    // A single point or a straight horizontal or vertical line has no area, and its bounds would
    // count as empty further down.
    bounds.setWidth(std::max(bounds.width(), 0.001));
    bounds.setHeight(std::max(bounds.height(), 0.001));
    const double m = symbolPixelExtent(s);
    const QRectF grown = bounds.adjusted(-m, -m, m, m).intersected(clip);
    if (grown.isEmpty())
        return {};
    // Whole-pixel edges keep the image's top left corner on the pixel grid of the path's space.
    const QRectF area = QRectF(QPointF(std::floor(grown.left()), std::floor(grown.top())),
        QPointF(std::ceil(grown.right()), std::ceil(grown.bottom())));
    // For an area of 4096x1024 both terms give 0.5, so the image is 2048x512 whatever larger ratio
    // was asked for.
    const double cap = std::min(std::sqrt(maxImagePixels / (area.width() * area.height())),
        maxImageSide / std::max(area.width(), area.height()));
    const double ratio = std::min(pixelRatio, cap);
    QImage image(std::max(1, int(std::ceil(area.width() * ratio))), std::max(1, int(std::ceil(area.height() * ratio))),
        QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // A painter takes a ratio below 1 as 1; the image is smaller than the
    // area then (a tile drawn for a view zoomed in past its level, or a
    // capped large area), so the drawing is scaled down by hand.
    if (ratio < 1)
        painter.scale(ratio, ratio);
    // Comes after the scaling so that the shift is in path units and the area's corner lands on
    // the image's origin.
    painter.translate(-area.topLeft());
    renderSymbol(painter, s, path, area);
    if (highlight) {
        // SourceIn keeps the alpha already drawn and replaces the colour, so soft edges stay soft
        // and empty pixels stay empty.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(area, QColor(u"#ffff00"_s));
    }
    painter.end();
    return { area.topLeft(), image };
}

SymbolImage renderSymbolImageForPoints(
    const QVariantMap &symbol, const QList<QPointF> &points, const QRectF &clip, double pixelRatio, bool highlight)
{
    if (points.isEmpty())
        return {};
    QPainterPath path;
    for (qsizetype i = 0; i < points.size(); ++i) {
        const QPointF &point = points.at(i);
        if (!std::isfinite(point.x()) || !std::isfinite(point.y()))
            return {};
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    // Only polygons are closed; for points, the closing element could add a marker on top of the
    // first.
    if (symbol.value(u"geometry"_s).toString() == u"polygon"_s)
        path.closeSubpath();
    return renderSymbolImage(symbol, path, clip, pixelRatio, highlight);
}

QVariantMap scaleSymbol(const QVariantMap &symbol, double factor)
{
    QVariantMap result = symbol;
    QVariantList layers = symbolLayers(symbol);
    for (QVariant &value : layers) {
        QVariantMap layer = value.toMap();
        QVariantMap style = layer.value(u"style"_s).toMap();
        for (const QString &key : { u"width"_s, u"size"_s, u"spacing"_s, u"offsetX"_s, u"offsetY"_s })
            style.insert(key, numberOr(style, key, key == u"spacing"_s ? 24 : 0) * factor);
        layer.insert(u"style"_s, style);
        value = layer;
    }
    // setSymbolLayers ignores an empty list, so the key is set here first to make sure the result
    // has it.
    result.insert(u"layers"_s, layers);
    setSymbolLayers(result, layers);
    return result;
}

QImage renderSymbolPreview(const QVariantMap &symbol, const QSize &size, const QString &background, double scale)
{
    const int width = std::clamp(size.width(), 1, 800);
    const int height = std::clamp(size.height(), 1, 600);
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1);
    image.fill(background == u"dark"_s ? QColor(u"#333c4d"_s)
            : background == u"light"_s ? QColor(Qt::white)
                                       : QColor(u"#fafbfe"_s));
    QPainter painter(&image);
    if (background == u"grid"_s) {
        painter.setPen(QPen(QColor(u"#e9ecf3"_s), 1));
        for (int x = 0; x < width; x += 20)
            painter.drawLine(x, 0, x, height);
        for (int y = 0; y < height; y += 20)
            painter.drawLine(0, y, width, y);
    }
    const QVariantMap scaled = scaleSymbol(symbol, scale);
    const QString geometry = scaled.value(u"geometry"_s).toString();
    QList<QPointF> fractions;
    // Sample positions are fractions of the picture size: for a line at 200x100 the first point is
    // (30, 62). The last list also serves an unknown geometry, for which renderLayer draws nothing
    // and only the background remains.
    if (geometry == u"point"_s)
        fractions = { { 0.5, 0.5 } };
    else if (geometry == u"line"_s)
        fractions = { { 0.15, 0.62 }, { 0.39, 0.39 }, { 0.62, 0.62 }, { 0.85, 0.38 } };
    else
        fractions = { { 0.2, 0.3 }, { 0.58, 0.19 }, { 0.82, 0.4 }, { 0.73, 0.78 }, { 0.36, 0.83 }, { 0.17, 0.58 } };
    QList<QPointF> points;
    for (const QPointF &fraction : fractions)
        points.append(QPointF(fraction.x() * width, fraction.y() * height));
    // At most 800x600 is below the pixel cap, so the ratio stays 1 and the result can be drawn at
    // a point instead of into its rectangle.
    const SymbolImage picture = renderSymbolImageForPoints(scaled, points, QRectF(0, 0, width, height), 1, false);
    if (!picture.image.isNull())
        painter.drawImage(picture.topLeft, picture.image);
    painter.end();
    return image;
}

} // namespace tessary::spatial
