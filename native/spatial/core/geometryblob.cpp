#include "spatial/core/geometryblob.h"

#include <QtEndian>
#include <cstring>

namespace tessary::spatial {

namespace {

class GeometryReader
{
public:
    explicit GeometryReader(QByteArrayView bytes)
        : m_data(reinterpret_cast<const uchar *>(bytes.data()))
        , m_size(bytes.size())
    {
    }

    // A count, bounded by the bytes left: every item needs `itemBytes`.
    bool count(qint64 itemBytes, qint64 &value)
    {
        if (m_size - m_pos < 4)
            return false;
        const quint32 small = qFromBigEndian<quint32>(m_data + m_pos);
        m_pos += 4;
        if (small == 0xFFFFFFFFu)
            return false;
        if (small == 0xFFFFFFFEu) {
            if (m_size - m_pos < 8)
                return false;
            value = qFromBigEndian<qint64>(m_data + m_pos);
            m_pos += 8;
        } else {
            value = small;
        }
        return value >= 0 && value <= (m_size - m_pos) / itemBytes;
    }

    double real()
    {
        const quint64 bits = qFromBigEndian<quint64>(m_data + m_pos);
        m_pos += 8;
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    qint32 int32()
    {
        const qint32 value = qFromBigEndian<qint32>(m_data + m_pos);
        m_pos += 4;
        return value;
    }

private:
    const uchar *m_data;
    qint64 m_size;
    qint64 m_pos = 0;
};

void appendCount(QByteArray &out, qint64 count)
{
    uchar buffer[12];
    if (count < 0xFFFFFFFE) {
        qToBigEndian<quint32>(quint32(count), buffer);
        out.append(reinterpret_cast<const char *>(buffer), 4);
    } else {
        qToBigEndian<quint32>(0xFFFFFFFEu, buffer);
        qToBigEndian<qint64>(count, buffer + 4);
        out.append(reinterpret_cast<const char *>(buffer), 12);
    }
}

void appendReal(uchar *buffer, double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, 8);
    qToBigEndian<quint64>(bits, buffer);
}

} // namespace

QByteArray encodeGeometryBlob(const SourceGeometry &geometry)
{
    QByteArray out;
    encodeGeometryBlob(geometry, out);
    return out;
}

void encodeGeometryBlob(const SourceGeometry &geometry, QByteArray &out)
{
    qint64 bytes = 8 + 4 * geometry.polygonStarts.size();
    for (const QList<QPointF> &part : geometry.parts)
        bytes += 4 + 16 * part.size();
    out.resize(0);
    out.reserve(bytes);
    appendCount(out, geometry.parts.size());
    for (const QList<QPointF> &part : geometry.parts) {
        appendCount(out, part.size());
        // Written in place: an append per point was most of the encoding.
        const qsizetype at = out.size();
        out.resize(at + 16 * part.size());
        auto *buffer = reinterpret_cast<uchar *>(out.data()) + at;
        for (const QPointF &point : part) {
            appendReal(buffer, point.x());
            appendReal(buffer + 8, point.y());
            buffer += 16;
        }
    }
    appendCount(out, geometry.polygonStarts.size());
    for (int start : geometry.polygonStarts) {
        uchar buffer[4];
        qToBigEndian<qint32>(start, buffer);
        out.append(reinterpret_cast<const char *>(buffer), 4);
    }
}

GeometryBlobWriter::GeometryBlobWriter(QByteArray &out)
    : m_out(out)
{
    // The part count, written at finish().
    m_out.resize(4);
}

char *GeometryBlobWriter::beginPart(qsizetype count)
{
    m_partAt = m_out.size();
    // Exactly the room the blob needs if this is its last part (a resize
    // beyond the capacity would round the block up to the next power of
    // two, memory of every row on its way to the file).
    m_out.reserve(m_partAt + 4 + 16 * count + 4 + 4 * m_polygonStarts.size());
    m_out.resize(m_partAt + 4 + 16 * count);
    return m_out.data() + m_partAt + 4;
}

void GeometryBlobWriter::storePoint(uchar *at, double x, double y)
{
    appendReal(at, x);
    appendReal(at + 8, y);
}

void GeometryBlobWriter::endPart(qsizetype kept)
{
    endNativePart(kept);
    auto *at = reinterpret_cast<uchar *>(m_out.data()) + m_partAt + 4;
    for (qsizetype i = 0; i < kept; ++i, at += 16) {
        double xy[2];
        std::memcpy(xy, at, sizeof xy);
        m_box.add(xy[0], xy[1]);
        storePoint(at, xy[0], xy[1]);
    }
}

void GeometryBlobWriter::endNativePart(qsizetype kept)
{
    // A part count (at most the million points of a row) always fits the
    // short form of a count.
    m_out.resize(m_partAt + 4 + 16 * kept);
    qToBigEndian<quint32>(quint32(kept), m_out.data() + m_partAt);
    ++m_parts;
}

void GeometryBlobWriter::finish()
{
    qToBigEndian<quint32>(quint32(m_parts), m_out.data());
    appendCount(m_out, m_polygonStarts.size());
    for (int start : std::as_const(m_polygonStarts)) {
        uchar buffer[4];
        qToBigEndian<qint32>(start, buffer);
        m_out.append(reinterpret_cast<const char *>(buffer), 4);
    }
}

bool decodeGeometryBlob(const QByteArray &bytes, SourceGeometry &geometry)
{
    if (bytes.size() > kGeometryBlobLimit)
        return false;
    GeometryReader reader(bytes);
    SourceGeometry read;
    qint64 parts = 0;
    if (!reader.count(4, parts))
        return false;
    read.parts.reserve(parts);
    for (qint64 i = 0; i < parts; ++i) {
        qint64 points = 0;
        if (!reader.count(16, points))
            return false;
        QList<QPointF> part;
        part.reserve(points);
        for (qint64 p = 0; p < points; ++p) {
            const double x = reader.real();
            const double y = reader.real();
            part.append(QPointF(x, y));
        }
        read.parts.append(std::move(part));
    }
    qint64 starts = 0;
    if (!reader.count(4, starts))
        return false;
    read.polygonStarts.reserve(starts);
    for (qint64 i = 0; i < starts; ++i)
        read.polygonStarts.append(reader.int32());
    geometry = std::move(read);
    return true;
}

bool decodeGeometryBlobPoints(QByteArrayView bytes, QList<QPointF> &points)
{
    points.clear();
    if (bytes.size() > kGeometryBlobLimit)
        return false;
    GeometryReader reader(bytes);
    qint64 parts = 0;
    if (!reader.count(4, parts))
        return false;
    for (qint64 i = 0; i < parts; ++i) {
        qint64 count = 0;
        if (!reader.count(16, count))
            return false;
        for (qint64 p = 0; p < count; ++p) {
            const double x = reader.real();
            const double y = reader.real();
            points.append(QPointF(x, y));
        }
    }
    qint64 starts = 0;
    return reader.count(4, starts);
}

} // namespace tessary::spatial
