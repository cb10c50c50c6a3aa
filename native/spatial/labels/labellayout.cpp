/*
 * Turns the text lines of a label into vector outlines, arranges and measures them, and paints the
 * result into an image. layoutLabel does all the geometry and decides whether there is anything to
 * draw; renderLabelImage only paints the finished path, and renderLabel chains the two. A refused
 * label is a default LabelLayout, whose invalid image size makes the painting step return a null
 * image. Both steps read the outline settings, so they need the same map: the first reserves room
 * for the halo that the second strokes. Settings are read here without range checks.
 */
#include "spatial/labels/labellayout.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QTransform>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tessary::spatial {

namespace {

// Gaps in logical pixels: blockGap lies between blocks above each other, columnGap between the two
// columns of "three" and "four".
constexpr double blockGap = 4;
constexpr double columnGap = 8;
constexpr double maxSide = 2048;
// Counted after scaling: at a ratio of 2 a label of 512 by 512 logical pixels just reaches the
// limit and is still drawn.
constexpr double maxDevicePixels = 1048576;

// One region's outlines with the top of its first row at y = 0. The size comes from font metrics,
// not from the ink, so an empty line still takes up a row.
struct Block
{
    QPainterPath path;
    double width = 0;
    double height = 0;
};

// Every code point on a line of its own.
QString verticalText(const QString &line)
{
    QStringList characters;
    for (qsizetype i = 0; i < line.size(); ++i) {
        // A surrogate pair must stay together, or it would become two unprintable halves; a lone
        // surrogate gets a row of its own.
        const bool pair = line.at(i).isHighSurrogate() && i + 1 < line.size() && line.at(i + 1).isLowSurrogate();
        characters.append(line.mid(i, pair ? 2 : 1));
        if (pair)
            ++i;
    }
    return characters.join(u'\n');
}

// The shift of the whole image in logical pixels, y pointing down, so "top" is negative. "center"
// and unknown names give no shift.
QPointF placementOffset(const QString &position)
{
    if (position == u"top-right"_s)
        return { 9, -8 };
    if (position == u"top"_s)
        return { 0, -10 };
    if (position == u"right"_s)
        return { 10, 0 };
    if (position == u"bottom"_s)
        return { 0, 10 };
    if (position == u"left"_s)
        return { -10, 0 };
    return { 0, 0 };
}

// Rows are split at line breaks, and each baseline lies one line spacing below the last. The bars
// become part of the path, so they rotate and get a halo together with the glyphs.
Block layoutBlock(const QString &line, const QFont &font, const QFontMetricsF &metrics, bool underline, bool strike)
{
    Block block;
    const QStringList parts = line.split(u'\n');
    const double barHeight = std::max(metrics.lineWidth(), 1.0);
    double y = metrics.ascent();
    for (const QString &part : parts) {
        const double advance = metrics.horizontalAdvance(part);
        block.path.addText(0, y, font, part);
        // Both font distances start at the baseline, the underline's going down and the
        // strike-out's going up, hence the opposite signs.
        if (underline)
            block.path.addRect(0, y + metrics.underlinePos(), advance, barHeight);
        if (strike)
            block.path.addRect(0, y - metrics.strikeOutPos(), advance, barHeight);
        block.width = std::max(block.width, advance);
        y += metrics.lineSpacing();
    }
    block.height = parts.size() * metrics.lineSpacing();
    return block;
}

// Opacity is a percentage: 50 gives alpha 0.5, and values outside 0 to 100 are clamped.
QColor colourWithOpacity(const QVariant &colour, const QVariant &opacity)
{
    QColor result(colour.toString());
    result.setAlphaF(float(std::clamp(opacity.toDouble() / 100.0, 0.0, 1.0)));
    return result;
}

} // namespace

LabelLayout layoutLabel(const QVariantMap &settings, const QStringList &lines, double devicePixelRatio)
{
    // Only a label whose lines are all empty stops here; an empty line beside a filled one remains
    // as a block and keeps its place.
    if (lines.join(QString()).isEmpty() || !settings.value(u"enabled"_s).toBool())
        return {};
    QFont font(settings.value(u"font"_s).toString());
    // Points to pixels at 96 per inch: 14 gives 18.67, rounded to 19.
    font.setPixelSize(int(std::lround(settings.value(u"size"_s).toDouble() * 96.0 / 72.0)));
    font.setBold(settings.value(u"bold"_s).toBool());
    font.setItalic(settings.value(u"italic"_s).toBool());
    const QFontMetricsF metrics(font);
    const bool vertical = settings.value(u"direction"_s).toString() == u"vertical"_s;
    const bool underline = settings.value(u"underline"_s).toBool();
    const bool strike = settings.value(u"strike"_s).toBool();

    QList<Block> blocks;
    blocks.reserve(lines.size());
    for (const QString &line : lines)
        blocks.append(layoutBlock(vertical ? verticalText(line) : line, font, metrics, underline, strike));

    // A single field ignores the stored region arrangement.
    const QString arrangement
        = settings.value(u"source"_s).toString() == u"field"_s ? u"single"_s : settings.value(u"layout"_s).toString();
    double columnWidth = 0;
    double rowHeight = 0;
    // Sizes must be known before anything is placed. The left column is block 0 in "three" and the
    // even blocks in "four"; only "four" uses rowHeight, taken from its first two blocks.
    for (qsizetype j = 0; j < blocks.size(); ++j) {
        const bool inColumn = arrangement == u"three"_s ? j == 0 : arrangement == u"four"_s ? j % 2 == 0 : true;
        if (inColumn)
            columnWidth = std::max(columnWidth, blocks.at(j).width);
        if (arrangement != u"four"_s || j < 2)
            rowHeight = std::max(rowHeight, blocks.at(j).height);
    }

    QPainterPath combined;
    double stacked = 0;
    for (qsizetype j = 0; j < blocks.size(); ++j) {
        QPointF position;
        if (arrangement == u"three"_s) {
            position = j == 0 ? QPointF(0, 0)
                : j == 1      ? QPointF(columnWidth + columnGap, 0)
                              : QPointF(columnWidth + columnGap, blocks.at(1).height + blockGap);
        } else if (arrangement == u"four"_s) {
            // A two by two grid: with a left column 40 wide and a top row 20 high, block 3 goes to
            // (48, 24).
            position = QPointF(j % 2 ? columnWidth + columnGap : 0, j >= 2 ? rowHeight + blockGap : 0);
        } else {
            // All other arrangements stack downwards: blocks 20 high start at 0, 24 and 48.
            position = QPointF(0, stacked);
            stacked += blocks.at(j).height + blockGap;
        }
        combined.addPath(blocks.at(j).path.translated(position));
    }
    // Text of spaces alone passes the first test but can leave no outlines.
    if (combined.isEmpty())
        return {};

    const QRectF r = combined.boundingRect();
    const int anchor = settings.value(u"anchor"_s).toInt();
    // The anchor counts a three by three grid row by row: 0 is top left, 4 the centre (1 * 0.5 of
    // width and height), 8 bottom right. Moving that point to (0, 0) before rotating makes the
    // label turn about it.
    combined.translate(-r.left() - r.width() * (anchor % 3) * 0.5, -r.top() - r.height() * (anchor / 3) * 0.5);
    const double rotation = settings.value(u"rotation"_s).toDouble();
    if (rotation != 0)
        combined = QTransform().rotate(rotation).map(combined);

    const double margin
        = (settings.value(u"outline"_s).toBool() ? settings.value(u"outlineWidth"_s).toDouble() : 0.0) + 2.0;
    // Measured after the rotation, since turning changes the extent.
    const QRectF bounds = combined.boundingRect().adjusted(-margin, -margin, margin, margin);
    if (bounds.width() > maxSide || bounds.height() > maxSide
        || bounds.width() * bounds.height() * devicePixelRatio * devicePixelRatio > maxDevicePixels)
        return {};

    LabelLayout layout;
    layout.path = combined;
    layout.bounds = bounds;
    // Rounded up so that a fractional edge is not cut off.
    layout.imageSize = QSize(std::max(1, int(std::ceil(bounds.width() * devicePixelRatio))),
        std::max(1, int(std::ceil(bounds.height() * devicePixelRatio))));
    layout.devicePixelRatio = devicePixelRatio;
    // A positive offsetY moves the label up. With bounds starting at (-20, -10), position "right"
    // and offsets 5 and 3, the origin is (-5, -13).
    layout.origin = bounds.topLeft() + placementOffset(settings.value(u"position"_s).toString())
        + QPointF(settings.value(u"offsetX"_s).toDouble(), -settings.value(u"offsetY"_s).toDouble());
    return layout;
}

LabelImage renderLabelImage(const QVariantMap &settings, const LabelLayout &layout)
{
    if (layout.imageSize.isEmpty())
        return {};
    QImage image(layout.imageSize, QImage::Format_ARGB32_Premultiplied);
    // From here the painter works in logical pixels, the units of the path. The fill below is
    // needed because a new QImage holds uninitialised pixels.
    image.setDevicePixelRatio(layout.devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(-layout.bounds.topLeft());
    const QColor fill = colourWithOpacity(settings.value(u"color"_s), settings.value(u"opacity"_s));
    const QColor outline = colourWithOpacity(settings.value(u"outlineColor"_s), settings.value(u"outlineOpacity"_s));
    const double width = settings.value(u"outline"_s).toBool() ? settings.value(u"outlineWidth"_s).toDouble() : 0.0;
    if (width > 0) {
        // The stroke is centred on the outline and the fill then covers its inner half, so a width
        // of 2 shows as a halo of about 1 pixel.
        painter.strokePath(layout.path, QPen(outline, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    painter.fillPath(layout.path, fill);
    painter.end();
    return { image, layout.origin };
}

LabelImage renderLabel(const QVariantMap &settings, const QStringList &lines, double devicePixelRatio)
{
    return renderLabelImage(settings, layoutLabel(settings, lines, devicePixelRatio));
}

} // namespace tessary::spatial
