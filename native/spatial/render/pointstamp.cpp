#include "spatial/render/pointstamp.h"

#include <QPainter>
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

} // namespace

bool canStampDirectly(const QPainter &painter, const QImage &target, const QImage &stamp)
{
    return painter.isActive() && painter.transform().type() == QTransform::TxNone
        && painter.compositionMode() == QPainter::CompositionMode_SourceOver && painter.opacity() == 1.0
        && !painter.hasClipping() && target.format() == QImage::Format_ARGB32_Premultiplied
        && stamp.format() == QImage::Format_ARGB32_Premultiplied && stamp.devicePixelRatio() == 1.0
        && target.devicePixelRatio() == 1.0;
}

PointStamp::PointStamp(const QImage &stamp)
    : image(stamp)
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
