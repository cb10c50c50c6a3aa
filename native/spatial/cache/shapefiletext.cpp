#include "spatial/cache/shapefiletext.h"

#include "common/regularfileopen.h"
#include "spatial/cache/sourcesqlite.h"

#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <stdexcept>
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

// The bytes of a field name: a descriptor holds up to 11, ended by a zero.
constexpr int kNameBytes = 11;

// One field of a table as its header describes it.
struct TableField
{
    QByteArray name; // the bytes before the first zero
    bool text = false; // a character field
    int offset = 0; // in the record, after its deletion mark
    int width = 0;
};

// A table's header; `sound` is false when it cannot be made sense of.
struct TableLayout
{
    bool sound = false;
    qint64 records = 0;
    qint64 headerBytes = 0;
    qint64 recordBytes = 0;
    std::vector<TableField> fields;
};

// Opens the table of `shp` into `table`; false when the shapefile has none.
bool openTable(const QFileInfo &shp, QFile &table)
{
    const QString path = shapefileSideFile(shp, "dbf");
    if (path.isEmpty())
        return false;
    const RegularOpen opened = openRegularFile(table, path);
    if (opened == RegularOpen::NotRegular)
        throw std::runtime_error(kNotRegularDataFile);
    if (opened != RegularOpen::Opened)
        throw std::runtime_error("shapefile_open_failed:请检查 SHP/SHX/DBF 文件组");
    return true;
}

TableLayout readLayout(QFile &table)
{
    TableLayout layout;
    const QByteArray header = table.read(32);
    if (header.size() < 32)
        return layout;
    const auto *head = reinterpret_cast<const uchar *>(header.constData());
    layout.records = littleEndian(head + 4, 4);
    layout.headerBytes = littleEndian(head + 8, 2);
    layout.recordBytes = littleEndian(head + 10, 2);
    if (layout.headerBytes < 33 || layout.recordBytes < 1)
        return layout;
    const QByteArray descriptors = table.read(layout.headerBytes - 32);
    int offset = 1; // the first byte of a record is its deletion mark
    for (qsizetype at = 0; at + 32 <= descriptors.size() && descriptors.at(at) != '\r'; at += 32) {
        const char *descriptor = descriptors.constData() + at;
        TableField field;
        field.name = QByteArray(descriptor, qstrnlen(descriptor, kNameBytes));
        field.text = descriptor[11] == 'C';
        field.offset = offset;
        field.width = static_cast<uchar>(descriptor[16]);
        offset += field.width;
        layout.fields.push_back(field);
    }
    layout.sound = offset <= layout.recordBytes;
    return layout;
}

// Calls `visit`(record number from 0, record bytes) for each record of the
// table in turn until it answers true, reading in blocks and testing
// `control` between blocks; answers whether a visit answered true.
template <typename Visit>
bool visitRecords(QFile &table, const TableLayout &layout, const SourceTaskControl *control, Visit visit)
{
    if (!table.seek(layout.headerBytes))
        return false;
    const qint64 perBlock = std::max<qint64>(1, kBlockBytes / layout.recordBytes);
    for (qint64 done = 0; done < layout.records;) {
        throwIfCanceled(control);
        const qint64 count = std::min(perBlock, layout.records - done);
        const QByteArray block = table.read(count * layout.recordBytes);
        const qint64 whole = block.size() / layout.recordBytes;
        const auto *bytes = reinterpret_cast<const uchar *>(block.constData());
        for (qint64 row = 0; row < whole; ++row) {
            if (visit(done + row, bytes + row * layout.recordBytes))
                return true;
        }
        // A table shorter than its header says: GDAL reads what is there.
        if (whole < count)
            break;
        done += count;
    }
    return false;
}

bool beyondAscii(QByteArrayView bytes)
{
    return std::any_of(bytes.begin(), bytes.end(), [](char byte) { return uchar(byte) >= 0x80; });
}

// Whether `text`, the bytes GDAL reads of a name or a value (up to the first
// zero), is UTF-8. A text that fills all `room` bytes its field holds may end
// in the first bytes of a character (withoutCutCharacter): the text before
// the cut decides.
bool readsAsUtf8(QByteArrayView text, qsizetype room)
{
    if (text.isValidUtf8())
        return true;
    const QByteArrayView whole = withoutCutCharacter(text, room);
    return whole.size() < text.size() && whole.isValidUtf8();
}

} // namespace

QByteArrayView withoutCutCharacter(QByteArrayView text, qsizetype room)
{
    if (text.isEmpty() || text.size() < room || uchar(text.back()) < 0x80)
        return text;
    // The start of the last character, at most three bytes before the end.
    qsizetype start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (uchar(text[start]) & 0xC0) == 0x80)
        --start;
    const uchar lead = uchar(text[start]);
    const qsizetype length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (lead < 0xC2 || lead > 0xF4 || text.size() - start >= length)
        return text;
    return text.first(start);
}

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
    QFile table;
    if (!openTable(shp, table))
        return false; // no table, no text
    const TableLayout layout = readLayout(table);
    if (!layout.sound)
        return true;
    // Field names are read with the values' encoding: a table of numbers
    // under Chinese names needs one as much as Chinese values do.
    std::vector<const TableField *> textFields;
    for (const TableField &field : layout.fields) {
        if (beyondAscii(field.name))
            return true;
        if (field.text && field.width > 0)
            textFields.push_back(&field);
    }
    if (textFields.empty())
        return false;
    return visitRecords(table, layout, control, [&](qint64, const uchar *record) {
        for (const TableField *field : textFields) {
            if (beyondAscii(QByteArrayView(record + field->offset, field->width)))
                return true;
        }
        return false;
    });
}

QString shapefileTextNotUtf8(const QFileInfo &shp, const SourceTaskControl *control)
{
    static const QString advice
        = QStringLiteral("不是有效的 UTF-8，文件可能是 GB18030 编码：请选择 GB18030 后重新加载");
    QFile table;
    if (!openTable(shp, table))
        return QString();
    const TableLayout layout = readLayout(table);
    if (!layout.sound)
        return QString(); // GDAL judges a table it cannot be read as
    std::vector<const TableField *> textFields;
    for (std::size_t i = 0; i < layout.fields.size(); ++i) {
        const TableField &field = layout.fields[i];
        if (!readsAsUtf8(field.name, kShapefileNameRoom))
            return QStringLiteral("shapefile_text_not_utf8:第 %1 个字段的名称").arg(i + 1) + advice;
        if (field.text && field.width > 0)
            textFields.push_back(&field);
    }
    QString fault;
    visitRecords(table, layout, control, [&](qint64 row, const uchar *record) {
        if (record[0] == '*')
            return false; // deleted: GDAL skips it
        for (const TableField *field : textFields) {
            const char *bytes = reinterpret_cast<const char *>(record + field->offset);
            const QByteArrayView text(bytes, qstrnlen(bytes, field->width));
            if (!beyondAscii(text) || readsAsUtf8(text, field->width))
                continue;
            fault = QStringLiteral("shapefile_text_not_utf8:字段“%1”第 %2 条记录的文本")
                        .arg(QString::fromUtf8(field->name))
                        .arg(row + 1)
                + advice;
            return true;
        }
        return false;
    });
    return fault;
}

} // namespace tessary::spatial
