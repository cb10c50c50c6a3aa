/*
 * Builds each CSV record in one reused buffer and hands it whole to the text stream. Header and
 * data records both clear the buffer, append quoted fields with commas between them, then end the
 * record and report the stream's state. The constructor has to run before anything is written,
 * since the byte order mark goes out only at the start of the output.
 */
#include "spatial/export/csvdialect.h"

#include "spatial/core/variantkinds.h"

#include <QStringConverter>
#include <QTextStream>
#include <QVariantMap>
#include <utility>

namespace tessary::spatial {

namespace {

bool startsLikeFormula(QStringView text)
{
    static const QString formulaStarts = QStringLiteral("=+@-\t\r");
    return !text.isEmpty() && formulaStarts.contains(text.front());
}

// Appends one quoted field to `record`: the record is built in place, so a
// row costs no allocation once the buffer has grown to the longest record.
void appendCsvField(QString &record, QStringView text, bool guard)
{
    record += u'"';
    if (guard && startsLikeFormula(text))
        record += u'\'';
    if (!text.contains(u'"')) {
        record += text;
    } else {
        for (const QChar character : text) {
            if (character == u'"')
                record += u'"';
            record += character;
        }
    }
    record += u'"';
}

} // namespace

QString csvField(const QString &text, bool guard)
{
    QString field;
    // Room for two quotes and the apostrophe; text with inner quotes may still grow past it.
    field.reserve(text.size() + 3);
    appendCsvField(field, text, guard);
    return field;
}

CsvRecordWriter::CsvRecordWriter(QTextStream &stream)
    : m_stream(stream)
{
    m_stream.setEncoding(QStringConverter::Utf8);
    m_stream.setGenerateByteOrderMark(true);
}

bool CsvRecordWriter::writeHeader(const QVariantList &fields)
{
    m_record.clear();
    for (const QVariant &field : fields) {
        // An empty buffer means the first field: even an empty name leaves two quotes behind, so
        // the comma test holds for it.
        if (!m_record.isEmpty())
            m_record += u',';
        appendCsvField(m_record, field.toMap().value(QStringLiteral("name")).toString(), true);
    }
    return writeRecord();
}

bool CsvRecordWriter::writeValues(const QVariantList &values)
{
    m_record.clear();
    bool first = true;
    for (const QVariant &value : values) {
        if (!std::exchange(first, false))
            m_record += u',';
        // The exact type check makes the cast valid, and reading through the pointer avoids a copy
        // of the text.
        if (value.typeId() == QMetaType::QString)
            appendCsvField(m_record, *static_cast<const QString *>(value.constData()), true);
        else
            appendCsvField(m_record, attributeValueText(value), false);
    }
    return writeRecord();
}

bool CsvRecordWriter::writeRecord()
{
    m_record += QLatin1String("\r\n");
    m_stream << m_record;
    return m_stream.status() == QTextStream::Ok;
}

} // namespace tessary::spatial
