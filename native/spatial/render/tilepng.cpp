/*
 * Builds the PNG byte stream in memory: the pixels become rows with a filter byte, the rows one
 * zlib stream, and the result is framed as chunks behind the eight signature bytes. Compression
 * ends before the signature is written, so a zlib failure returns an empty array and not a
 * half-built file.
 */
#include "spatial/render/tilepng.h"

#include <cstring>
#include <zlib.h>

namespace tessary::spatial {

namespace {

void appendBigEndian(QByteArray &out, quint32 value)
{
    const char bytes[4] = { char(value >> 24), char(value >> 16), char(value >> 8), char(value) };
    out.append(bytes, 4);
}

// A chunk: length, type, data, and the CRC of type and data.
void appendChunk(QByteArray &out, const char *type, const QByteArray &data)
{
    // The length counts the data alone, while the CRC also covers the four type bytes: IEND has
    // length 0 and still a CRC over its type.
    appendBigEndian(out, quint32(data.size()));
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data);
    // Taken after both appends, since an append may move the buffer.
    const auto *typed = reinterpret_cast<const Bytef *>(out.constData() + start);
    appendBigEndian(out, quint32(crc32(0, typed, uInt(out.size() - start))));
}

} // namespace

QByteArray encodeTilePng(const QImage &image)
{
    if (image.isNull())
        return {};
    // PNG keeps colours unpremultiplied, in R, G, B, A byte order.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    const int width = rgba.width();
    const int height = rgba.height();
    const qsizetype rowBytes = qsizetype(width) * 4;
    // Each row starts with its filter type, 0: none.
    QByteArray rows(height * (rowBytes + 1), Qt::Uninitialized);
    for (int y = 0; y < height; ++y) {
        char *row = rows.data() + y * (rowBytes + 1);
        row[0] = 0;
        std::memcpy(row + 1, rgba.constScanLine(y), size_t(rowBytes));
    }

    z_stream stream {};
    if (deflateInit(&stream, Z_BEST_SPEED) != Z_OK)
        return {};
    // deflateBound gives the worst-case size, so the single deflate call has room to end the
    // stream; any status but Z_STREAM_END counts as failure.
    QByteArray compressed(qsizetype(deflateBound(&stream, uLong(rows.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(rows.data());
    stream.avail_in = uInt(rows.size());
    stream.next_out = reinterpret_cast<Bytef *>(compressed.data());
    stream.avail_out = uInt(compressed.size());
    const int status = deflate(&stream, Z_FINISH);
    compressed.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    if (status != Z_STREAM_END)
        return {};

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    appendBigEndian(header, quint32(width));
    appendBigEndian(header, quint32(height));
    // Bit depth 8, colour type 6 (RGBA), compression, filter method and interlace 0.
    header.append("\x08\x06\x00\x00\x00", 5);
    appendChunk(png, "IHDR", header);
    const QStringList keys = image.textKeys();
    // The zero byte separates key from value; the value has no terminator, as the chunk length
    // ends it.
    for (const QString &key : keys)
        appendChunk(png, "tEXt", key.toLatin1() + '\0' + image.text(key).toLatin1());
    appendChunk(png, "IDAT", compressed);
    appendChunk(png, "IEND", {});
    return png;
}

} // namespace tessary::spatial
