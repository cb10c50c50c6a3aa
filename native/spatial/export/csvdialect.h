#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

class QTextStream;

namespace tessary::spatial {

// The CSV dialect of attribute exports, the same for every writer: UTF-8 with
// a byte order mark, fields joined by "," and every record ended by CR LF,
// every field quoted with inner quotes doubled, and a leading apostrophe in
// front of text that a spreadsheet would otherwise run as a formula.

// One field: `text` quoted, with the formula guard applied first when `guard`
// is set (a text starting with "=", "+", "@", "-", TAB or CR gets an "'").
QString csvField(const QString &text, bool guard);

// Writes records of the dialect to a text stream that starts an empty file.
// The writer sets the stream's encoding and its byte order mark; it holds
// the stream by reference and does not own it. A write answers whether the
// stream is still in a good state afterwards.
class CsvRecordWriter
{
public:
    explicit CsvRecordWriter(QTextStream &stream);

    // The header record: each field descriptor's "name", always guarded.
    bool writeHeader(const QVariantList &fields);
    // One data record: each value as its attributeValueText, guarded only when the
    // value holds text, so that the number -5 is never prefixed.
    bool writeValues(const QVariantList &values);

private:
    // Ends the record in m_record and writes it.
    bool writeRecord();

    QTextStream &m_stream;
    // The record being built, kept between records for its capacity.
    QString m_record;
};

} // namespace tessary::spatial
