#include "spatial/cache/shapefiletext.h"

#include "common/regularfileopen.h"
#include "spatial/cache/sourcesqlite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tessary::spatial {

namespace {

quint32 littleEndian(const uchar *bytes, int size)
{
    quint32 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

// Records read at a time: a few hundred kilobytes for common tables.
constexpr qint64 kBlockBytes = 512 * 1024;

} // namespace

QString shapefileSideFile(const QFileInfo &shp, const char *suffix)
{
    const QDir dir = shp.absoluteDir();
    const QString base = shp.completeBaseName();
    for (const QString &candidate :
        { base + u'.' + QLatin1String(suffix), base + u'.' + QString::fromLatin1(suffix).toUpper() }) {
        if (QFileInfo::exists(dir.filePath(candidate)))
            return dir.filePath(candidate);
    }
    return QString();
}

bool shapefileTextNeedsEncoding(const QFileInfo &shp, const SourceTaskControl *control)
{
    const QString path = shapefileSideFile(shp, "dbf");
    if (path.isEmpty())
        return false; // no table, no text
    QFile table;
    const RegularOpen opened = openRegularFile(table, path);
    if (opened == RegularOpen::NotRegular)
        throw std::runtime_error(kNotRegularDataFile);
    if (opened != RegularOpen::Opened)
        throw std::runtime_error("shapefile_open_failed:请检查 SHP/SHX/DBF 文件组");
    const QByteArray header = table.read(32);
    if (header.size() < 32)
        return true;
    const auto *head = reinterpret_cast<const uchar *>(header.constData());
    const qint64 records = littleEndian(head + 4, 4);
    const qint64 headerBytes = littleEndian(head + 8, 2);
    const qint64 recordBytes = littleEndian(head + 10, 2);
    if (headerBytes < 33 || recordBytes < 1)
        return true;

    // The character columns, as byte ranges of a record (the first byte of
    // a record is its deletion mark).
    const QByteArray descriptors = table.read(headerBytes - 32);
    std::vector<std::pair<int, int>> textColumns;
    int offset = 1;
    for (qsizetype at = 0; at + 32 <= descriptors.size() && descriptors.at(at) != '\r'; at += 32) {
        const auto *field = reinterpret_cast<const uchar *>(descriptors.constData() + at);
        const int width = field[16];
        if (field[11] == 'C' && width > 0)
            textColumns.emplace_back(offset, width);
        offset += width;
    }
    if (textColumns.empty())
        return false;
    if (offset > recordBytes)
        return true;

    if (!table.seek(headerBytes))
        return true;
    const qint64 perBlock = std::max<qint64>(1, kBlockBytes / recordBytes);
    for (qint64 done = 0; done < records;) {
        throwIfCanceled(control);
        const qint64 count = std::min(perBlock, records - done);
        const QByteArray block = table.read(count * recordBytes);
        const qint64 whole = block.size() / recordBytes;
        const auto *bytes = reinterpret_cast<const uchar *>(block.constData());
        for (qint64 row = 0; row < whole; ++row) {
            const uchar *record = bytes + row * recordBytes;
            for (const auto &[start, width] : textColumns) {
                for (int i = 0; i < width; ++i) {
                    if (record[start + i] >= 0x80)
                        return true;
                }
            }
        }
        // A table shorter than its header says: GDAL reads what is there.
        if (whole < count)
            break;
        done += count;
    }
    return false;
}

} // namespace tessary::spatial
