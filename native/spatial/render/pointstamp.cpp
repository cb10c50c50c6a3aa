#include "spatial/render/pointstamp.h"

#include <QPainter>
#include <QtMath>
#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tessary::spatial {

namespace {

// x × a / 255 on each byte of x, rounded as Qt's raster blend rounds it.
inline quint32 byteMultiply(quint32 x, quint32 a)
{
    quint32 t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = x + ((x >> 8) & 0xff00ff) + 0x800080;
    x &= 0xff00ff00;
    return x | t;
}

// dst = s + dst × (255 - alpha(s)) / 255: an opaque source replaces the
// pixel (the product is 0) and a clear one keeps it (× 255 / 255 is exact).
inline quint32 blendPixel(quint32 s, quint32 d)
{
    return s + byteMultiply(d, 255 - (s >> 24));
}

void blendRow(const quint32 *source, quint32 *line, int count)
{
    int i = 0;
#ifdef __SSE2__
    // Four pixels at a time, each 16-bit lane holding one byte's product,
    // with the scalar rounding: no lane exceeds 16 bits.
    const __m128i lowBytes = _mm_set1_epi32(0x00ff00ff);
    const __m128i half = _mm_set1_epi16(0x80);
    const __m128i all = _mm_set1_epi16(0xff);
    for (; i + 4 <= count; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + i));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + i));
        // 255 - alpha in both 16-bit lanes of each pixel.
        __m128i alpha = _mm_srli_epi32(s, 24);
        alpha = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 16));
        alpha = _mm_sub_epi16(all, alpha);
        __m128i low = _mm_mullo_epi16(_mm_and_si128(d, lowBytes), alpha);
        __m128i high = _mm_mullo_epi16(_mm_srli_epi16(d, 8), alpha);
        low = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(low, _mm_srli_epi16(low, 8)), half), 8);
        high = _mm_add_epi16(_mm_add_epi16(high, _mm_srli_epi16(high, 8)), half);
        high = _mm_andnot_si128(lowBytes, high);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(line + i), _mm_add_epi32(s, _mm_or_si128(low, high)));
    }
#endif
    for (; i < count; ++i)
        line[i] = blendPixel(source[i], line[i]);
}

// Nearest-pixel sampling of the stamp into the rectangle `device` of the
// target (pixels, fractional): the target pixels whose centres the rounded
// rectangle covers, each taking the stamp pixel its centre falls on in 16.16
// fixed point, the last column and row dropped where the rounding would
// reach past the stamp.
void stampScaled(QImage &target, const PointStamp &stamp, const QRectF &device)
{
    const int sourceWidth = stamp.image.width();
    const int sourceHeight = stamp.image.height();
    const double sx = sourceWidth / device.width();
    const double sy = sourceHeight / device.height();
    const int ix = int(0x10000 * sx);
    const int iy = int(0x10000 * sy);
    const QRect area = device.normalized().toRect().intersected(target.rect());
    if (area.isEmpty())
        return;
    const int x0 = area.left();
    const int y0 = area.top();
    int w = area.width();
    int h = area.height();
    const quint32 baseX = quint32(qCeil((x0 + 0.5 - device.left()) * sx * 65536) - 1);
    quint32 sourceY = quint32(qCeil((y0 + 0.5 - device.top()) * sy * 65536) - 1);
    const int lastY = int((sourceY + quint32(iy * (h - 1))) >> 16);
    if (lastY < 0 || lastY >= sourceHeight)
        --h;
    const int lastX = int((baseX + quint32(ix * (w - 1))) >> 16);
    if (lastX < 0 || lastX >= sourceWidth)
        --w;
    uchar *const bits = target.bits();
    const qsizetype stride = target.bytesPerLine();
    const uchar *const stampBits = stamp.image.constBits();
    const qsizetype stampStride = stamp.image.bytesPerLine();
    for (int row = 0; row < h; ++row, sourceY += quint32(iy)) {
        const int sourceRow = int(sourceY >> 16);
        if (sourceRow < 0 || sourceRow >= sourceHeight)
            continue;
        const auto *source = reinterpret_cast<const quint32 *>(stampBits + sourceRow * stampStride);
        auto *line = reinterpret_cast<quint32 *>(bits + (y0 + row) * stride) + x0;
        const int begin = stamp.rowBegin[sourceRow];
        const int end = stamp.rowEnd[sourceRow];
        if (ix == 0x10000) {
            // One stamp pixel per target pixel: a run of columns, of which
            // only the span that is not clear changes the target.
            const int first = int(baseX >> 16);
            const int from = std::max(0, begin - first);
            const int to = std::min(w, end - first);
            if (from < to)
                blendRow(source + first + from, line + from, to - from);
            continue;
        }
        quint32 sourceX = baseX;
        for (int x = 0; x < w; ++x, sourceX += quint32(ix)) {
            const int column = int(sourceX >> 16);
            if (column >= begin && column < end)
                line[x] = blendPixel(source[column], line[x]);
        }
    }
}

} // namespace

bool canStampDirectly(const QPainter &painter, const QImage &target, const QImage &stamp)
{
    const QTransform &transform = painter.transform();
    // Unscaled, the painter blends the stamp's pixels whole; scaled, it
    // samples them as stampScaled() does unless it is asked to smooth.
    const bool plain = transform.type() == QTransform::TxNone && stamp.devicePixelRatio() == 1.0;
    const bool scaled = transform.type() == QTransform::TxScale && transform.m11() > 0 && transform.m22() > 0
        && !painter.testRenderHint(QPainter::SmoothPixmapTransform);
    return painter.isActive() && (plain || scaled)
        && painter.compositionMode() == QPainter::CompositionMode_SourceOver && painter.opacity() == 1.0
        && !painter.hasClipping() && target.format() == QImage::Format_ARGB32_Premultiplied
        && stamp.format() == QImage::Format_ARGB32_Premultiplied && target.devicePixelRatio() == 1.0;
}

PointStamp::PointStamp(const QImage &stamp, const QTransform &painterTransform)
    : image(stamp)
    , transform(painterTransform)
{
    for (int y = 0; y < stamp.height(); ++y) {
        const auto *row = reinterpret_cast<const quint32 *>(stamp.constScanLine(y));
        int begin = 0;
        int end = stamp.width();
        while (begin < end && row[begin] == 0)
            ++begin;
        while (end > begin && row[end - 1] == 0)
            --end;
        rowBegin.append(begin);
        rowEnd.append(end);
    }
}

void stampPoint(QImage &target, const PointStamp &stamp, const QPointF &topLeft)
{
    if (stamp.transform.type() != QTransform::TxNone) {
        // The stamp's rectangle in painter units, mapped as the painter maps
        // an image's target rectangle.
        const QSizeF size = stamp.image.deviceIndependentSize();
        const QTransform &t = stamp.transform;
        stampScaled(target, stamp,
            QRectF(topLeft.x() * t.m11() + t.dx(), topLeft.y() * t.m22() + t.dy(), size.width() * t.m11(),
                size.height() * t.m22()));
        return;
    }
    const int width = target.width();
    const int height = target.height();
    // The painter leaves a stamp whose corner lies past the last pixel, or
    // whose far edge lies before the first, before it rounds.
    if (topLeft.x() > width - 1 || topLeft.y() > height - 1 || topLeft.x() + stamp.image.width() < 0
        || topLeft.y() + stamp.image.height() < 0)
        return;
    const int x = qRound(topLeft.x());
    const int y = qRound(topLeft.y());
    const int y0 = std::max(y, 0);
    const int y1 = std::min(y + stamp.image.height(), height);
    uchar *const bits = target.bits();
    const qsizetype stride = target.bytesPerLine();
    const uchar *const stampBits = stamp.image.constBits();
    const qsizetype stampStride = stamp.image.bytesPerLine();
    // Clear pixels leave the target as it is: only each row's span is blended.
    for (int row = y0; row < y1; ++row) {
        const int x0 = std::max(x + stamp.rowBegin[row - y], 0);
        const int x1 = std::min(x + stamp.rowEnd[row - y], width);
        if (x0 >= x1)
            continue;
        const auto *source = reinterpret_cast<const quint32 *>(stampBits + (row - y) * stampStride) - x;
        auto *line = reinterpret_cast<quint32 *>(bits + row * stride);
        blendRow(source + x0, line + x0, x1 - x0);
    }
}

} // namespace tessary::spatial
