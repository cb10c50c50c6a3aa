#include "spatial/export/csvdialect.h"

#include "spatial/core/variantkinds.h"

#include <QStringConverter>
#include <QTextStream>
#include <QVariantMap>

namespace tessary::spatial {

QString csvField(const QString &text, bool guard)
{
    static const QString formulaStarts = QStringLiteral("=+@-\t\r");
    QString field = text;
    if (guard && !field.isEmpty() && formulaStarts.contains(field.front()))
        field.prepend(u'\'');
    field.replace(u'"', QStringLiteral("\"\""));
    return u'"' + field + u'"';
}

CsvRecordWriter::CsvRecordWriter(QTextStream &stream)
    : m_stream(stream)
{
    m_stream.setEncoding(QStringConverter::Utf8);
    m_stream.setGenerateByteOrderMark(true);
}

bool CsvRecordWriter::writeHeader(const QVariantList &fields)
{
    QStringList quoted;
    quoted.reserve(fields.size());
    for (const QVariant &field : fields)
        quoted.append(csvField(field.toMap().value(QStringLiteral("name")).toString(), true));
    return writeRecord(quoted);
}

bool CsvRecordWriter::writeValues(const QVariantList &values)
{
    QStringList quoted;
    quoted.reserve(values.size());
    for (const QVariant &value : values)
        quoted.append(csvField(attributeValueText(value), value.typeId() == QMetaType::QString));
    return writeRecord(quoted);
}

bool CsvRecordWriter::writeRecord(const QStringList &quotedFields)
{
    m_stream << quotedFields.join(u',') << QStringLiteral("\r\n");
    return m_stream.status() == QTextStream::Ok;
}

} // namespace tessary::spatial
