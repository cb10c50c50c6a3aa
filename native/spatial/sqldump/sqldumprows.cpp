// The rows of a dump: COPY ... FROM stdin blocks (text and CSV) and INSERT
// statements, brought into column order, converted and staged one by one.
#include "spatial/sqldump/sqldumpparser.h"

#include "spatial/core/sourcetaskcontrol.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <cmath>
#include <ogr_api.h>
#include <sqlite3.h>
#include <stdexcept>

namespace tessary::spatial {

namespace {

constexpr qsizetype kLineLimit = 67108864; // 64 MiB
constexpr qint64 kRowLimit = 67108864;
// The checks use "greater than", so 257 values pass and the 258th fails.
constexpr int kValueCountLimit = 257;
constexpr qint64 kDiskBudget = 68719476736LL; // 64 GiB

// The defaults are those of the text format. The two Set flags record what the statement gave
// itself, because the CSV defaults can only be filled in once the whole option list is read.
struct CopyOptions
{
    bool csv = false;
    bool header = false;
    QByteArray delimiter = QByteArray("\t");
    bool delimiterSet = false;
    QByteArray null = QByteArray("\\N");
    bool nullSet = false;
    QByteArray quote = QByteArray("\"");
    QByteArray escape = QByteArray("\"");
};

// SQLite keeps the message on the connection, so this has to run directly after the failing call,
// before another call replaces it.
[[noreturn]] void throwStaging(sqlite3_stmt *statement)
{
    throw std::runtime_error(sqlite3_errmsg(sqlite3_db_handle(statement)));
}

} // namespace

// Collects one line without its line end, straight from the buffer. A blank line and the end of
// the input both give empty bytes, so callers tell them apart with peekByte() == 0.
QByteArray SqlDumpParser::readDataLine(bool escapedNewlines)
{
    QByteArray data;
    for (;;) {
        const char byte = peekByte();
        if (byte == '\n' && escapedNewlines) {
            // In the text format a backslash before the line end makes the
            // line end part of the value (ogr2ogr writes values with line
            // breaks so); an even run of backslashes is escaped backslashes.
            qsizetype run = 0;
            while (run < data.size() && data.at(data.size() - 1 - run) == '\\')
                ++run;
            // A value ending in one backslash has a run of 1, so the line end is kept and reading
            // goes on; with two backslashes the run is 2 and the line ends here.
            if (run % 2 == 1) {
                data.append(char(takeByte()));
                continue;
            }
        }
        if (byte == 0 || byte == '\n')
            break;
        // Whole runs of the chunk at once: data lines skip the tokenizer.
        const qsizetype start = position;
        qsizetype end = start;
        const qsizetype size = buffer.size();
        const char *bytes = buffer.constData();
        while (end < size && bytes[end] != '\n' && bytes[end] != 0)
            ++end;
        // Tested before the append, so the line never grows past the limit in memory.
        if (data.size() + (end - start) > kLineLimit)
            failParse("sql_value_limit", QStringLiteral("单值超过 64 MiB"));
        data.append(bytes + start, end - start);
        position = end;
    }
    if (peekByte() == '\n')
        takeByte();
    // Drops the carriage return of a CRLF line end, so the end marker and the last field compare
    // the same in both styles.
    if (data.endsWith('\r'))
        data.chop(1);
    return data;
}

// Works in four steps: the table and its columns, the options, the rest of the statement's line,
// then data rows up to the end marker. The rows bypass the tokenizer, so `token` stays on the
// semicolon until the closing advance().
void SqlDumpParser::parseCopy()
{
    const auto [schema, name] = readQualifiedName();
    SqlTable *table = nullptr;
    // A configuration table is skipped only while the dump has not declared it; once it is in
    // `tables`, its rows are staged like those of any other table.
    const bool skipped = isExtensionTable(schema, name) && [&] {
        for (SqlTable &candidate : tables) {
            if (candidate.schema == schema && candidate.name == name)
                return false;
        }
        return true;
    }();
    if (!skipped)
        table = &findTable(schema, name);
    QList<int> dataColumns;
    if (table) {
        checkRowsAllowed(*table);
        dataColumns = readColumnList(*table);
    } else {
        // An undeclared configuration table: its column list is only read past.
        if (isKeyword("(")) {
            advance();
            // The End test stops an unclosed list from looping forever; expectKeyword then reports
            // it.
            while (token.kind != SqlTokenKind::End && !isKeyword(")"))
                advance();
            expectKeyword(")");
        }
    }
    expectKeyword("from");
    if (!isKeyword("stdin"))
        failParse("sql_unsupported_copy", QStringLiteral("仅支持 COPY FROM stdin 内嵌数据"));
    advance();
    acceptKeyword("with");
    const bool parenthesised = acceptKeyword("(");
    CopyOptions options;
    // One loop reads both spellings, WITH CSV HEADER and WITH (FORMAT csv, HEADER true). A closing
    // parenthesis ends it only if one was opened, and commas are passed over.
    while (!isKeyword(";") && !(parenthesised && isKeyword(")"))) {
        if (acceptKeyword(","))
            continue;
        const QString option = readIdentifier();
        if (isKeyword("as"))
            advance();
        if (option == QLatin1String("csv")) {
            options.csv = true;
        } else if (option == QLatin1String("format")) {
            const QString format = decodeUtf8(token.text).toLower();
            advance();
            if (format != QLatin1String("text") && format != QLatin1String("csv"))
                failParse("sql_unsupported_copy", QStringLiteral("仅支持 COPY text/csv"));
            options.csv = format == QLatin1String("csv");
        } else if (option == QLatin1String("header")) {
            // HEADER without a value means true, so only an explicit false turns it off.
            if (acceptKeyword("false")) {
                options.header = false;
            } else {
                options.header = true;
                acceptKeyword("true");
            }
        } else if (option == QLatin1String("delimiter") || option == QLatin1String("null")
            || option == QLatin1String("quote") || option == QLatin1String("escape")
            || option == QLatin1String("encoding")) {
            if (token.kind != SqlTokenKind::StringLiteral)
                failParse("sql_parse_error", QStringLiteral("COPY 选项需要字符串"));
            // Copied before advance(), which replaces the token.
            const QByteArray bytes = token.text;
            advance();
            if (option == QLatin1String("delimiter")) {
                options.delimiter = bytes;
                options.delimiterSet = true;
            } else if (option == QLatin1String("null")) {
                options.null = bytes;
                options.nullSet = true;
            } else if (option == QLatin1String("quote")) {
                options.quote = bytes;
            } else if (option == QLatin1String("escape")) {
                options.escape = bytes;
            } else {
                const QByteArray encoding = bytes.toUpper();
                if (encoding != "UTF8" && encoding != "UTF-8")
                    failParse("sql_encoding_required", QStringLiteral("仅支持 UTF-8 COPY"));
            }
        } else {
            failParse("sql_unsupported_copy", QStringLiteral("不支持 COPY 选项 ") + option);
        }
    }
    if (parenthesised)
        expectKeyword(")");
    if (!isKeyword(";"))
        failParse("sql_parse_error", QStringLiteral("COPY 缺少分号"));
    // The semicolon is the current token, so this reads what is left of its line, which has to be
    // blank. Calling advance() here instead would tokenize the first data row as SQL.
    if (!readDataLine().trimmed().isEmpty())
        failParse("sql_parse_error", QStringLiteral("COPY 数据须从下一行开始"));
    // Done after the loop because the options come in any order: DELIMITER ';' CSV has to keep its
    // semicolon, while plain CSV gets a comma and an empty null marker.
    if (options.csv) {
        if (!options.delimiterSet)
            options.delimiter = QByteArray(",");
        if (!options.nullSet)
            options.null = QByteArray();
    }
    // The row scanners compare single bytes and take at(0) below, which needs exactly one byte in
    // each option.
    if (options.delimiter.size() != 1 || options.quote.size() != 1 || options.escape.size() != 1
        || options.delimiter == "\n" || options.delimiter == "\r")
        failParse("sql_unsupported_copy", QStringLiteral("COPY 分隔符、引号和转义符须为单字节"));
    if (options.csv && options.delimiter == options.quote)
        failParse("sql_parse_error", QStringLiteral("COPY 分隔符不能与引号相同"));

    const char delimiter = options.delimiter.at(0);
    const char quote = options.quote.at(0);
    const char escape = options.escape.at(0);
    // Even a table without rows needs the end marker, so input that stops here is an error.
    if (peekByte() == 0)
        failParse("sql_parse_error", QStringLiteral("COPY 缺少 \\. 结束标记"));
    QList<SqlValue> row;
    for (;;) {
        // Only the text format joins lines after a backslash; in CSV a line goes on only inside
        // quotes, which the field loop handles.
        QByteArray data = readDataLine(!options.csv);
        // The marker is a line of just a backslash and a dot. It is tested only at the start of a
        // row, so the same line inside a quoted CSV value stays data.
        if (data == "\\.")
            break;
        row.clear();
        if (!options.csv) {
            QList<QByteArray> raw;
            QByteArray field;
            // First pass: split at delimiters but leave the escapes in place, since the null
            // marker has to be compared with the bytes as written.
            for (qsizetype i = 0; i < data.size(); ++i) {
                const char c = data.at(i);
                // Copies the backslash and the next byte as a pair, so an escaped delimiter does
                // not split the field.
                if (c == '\\' && i + 1 < data.size()) {
                    field.append(c);
                    field.append(data.at(++i));
                } else if (c == delimiter) {
                    raw.append(field);
                    field.clear();
                    if (raw.size() > kValueCountLimit)
                        failParse("sql_parse_error", QStringLiteral("COPY 字段超限"));
                } else {
                    field.append(c);
                }
            }
            // The last field has no delimiter after it; an empty line thus gives one empty field.
            raw.append(field);
            if (raw.size() > kValueCountLimit)
                failParse("sql_parse_error", QStringLiteral("COPY 字段超限"));
            for (const QByteArray &item : std::as_const(raw)) {
                SqlValue value;
                // With the default marker, a field written \N is null, while \\N differs from it
                // and is unescaped to the text \N.
                if (item == options.null) {
                    row.append(value);
                    continue;
                }
                QByteArray bytes;
                bytes.reserve(item.size());
                for (qsizetype i = 0; i < item.size(); ++i) {
                    const char c = item.at(i);
                    if (c != '\\') {
                        bytes.append(c);
                        continue;
                    }
                    // The split keeps pairs together, so only the last field of a line can end in
                    // a lone backslash.
                    if (i + 1 >= item.size())
                        failParse("sql_parse_error", QStringLiteral("COPY 转义不完整"));
                    const char n = item.at(++i);
                    // Up to three octal digits: \101 gives 1*64 + 0*8 + 1 = 65, the letter A. The
                    // mask keeps the low byte, so \777 (511) becomes 255.
                    if (n >= '0' && n <= '7') {
                        int v = n - '0';
                        for (int k = 0; k < 2 && i + 1 < item.size() && item.at(i + 1) >= '0' && item.at(i + 1) <= '7';
                             ++k)
                            v = v * 8 + (item.at(++i) - '0');
                        bytes.append(char(v & 0xFF));
                    } else if (n == 'x') {
                        // One or two hex digits: \x41 gives 4*16 + 1 = 65. With no digit after it,
                        // the x stands for itself.
                        int v = 0;
                        int digits = 0;
                        while (digits < 2 && i + 1 < item.size() && sqlHexDigit(item.at(i + 1)) >= 0) {
                            v = v * 16 + sqlHexDigit(item.at(++i));
                            ++digits;
                        }
                        bytes.append(digits == 0 ? 'x' : char(v));
                    } else if (n == 'b') {
                        bytes.append('\b');
                    } else if (n == 'f') {
                        bytes.append('\f');
                    } else if (n == 'n') {
                        bytes.append('\n');
                    } else if (n == 'r') {
                        bytes.append('\r');
                    } else if (n == 't') {
                        bytes.append('\t');
                    } else if (n == 'v') {
                        bytes.append('\v');
                    } else {
                        // Any other escaped byte stands for itself, which covers the backslash,
                        // the delimiter and a joined line end.
                        bytes.append(n);
                    }
                }
                value.isNull = false;
                // Decoded only after unescaping, because escapes can spell a character byte by
                // byte: \303\251 is one two-byte UTF-8 letter.
                value.text = decodeUtf8(bytes);
                row.append(value);
            }
        } else {
            // Fields are cut from `data` with one index for the whole row. `data` may grow while a
            // quoted field is open, and the index stays valid because bytes are only added at the
            // end.
            qsizetype i = 0;
            for (;;) {
                QByteArray field;
                bool quoted = false;
                bool inQuotes = false;
                for (;;) {
                    if (i >= data.size()) {
                        if (!inQuotes)
                            break;
                        // At the end of the input readDataLine returns nothing more, so without
                        // this test an open quote would add newlines until the size limit.
                        if (peekByte() == 0)
                            failParse("sql_parse_error", QStringLiteral("COPY CSV 引号未结束"));
                        if (data.size() >= kLineLimit)
                            failParse("sql_value_limit", QStringLiteral("单值超过 64 MiB"));
                        // Puts back the line end that readDataLine removed: a row 1,"a followed by
                        // the line b" becomes one row whose second field holds a line break.
                        data.append('\n');
                        const QByteArray next = readDataLine();
                        if (data.size() + next.size() > kLineLimit)
                            failParse("sql_value_limit", QStringLiteral("COPY 行过大"));
                        data.append(next);
                        continue;
                    }
                    const char c = data.at(i);
                    if (!inQuotes) {
                        if (c == quote) {
                            inQuotes = true;
                            quoted = true;
                            ++i;
                        } else if (c == delimiter) {
                            break;
                        } else {
                            field.append(c);
                            ++i;
                        }
                    } else if (c == escape && i + 1 < data.size()
                        && (data.at(i + 1) == quote || data.at(i + 1) == escape)) {
                        field.append(data.at(i + 1));
                        i += 2;
                    } else if (c == quote) {
                        inQuotes = false;
                        ++i;
                    } else {
                        field.append(c);
                        ++i;
                    }
                }
                SqlValue value;
                // Quoting decides between null and empty: with the default marker, a,,"" gives the
                // text a, a null and an empty string.
                if (quoted || field != options.null) {
                    value.isNull = false;
                    value.text = decodeUtf8(field);
                }
                row.append(value);
                if (row.size() > kValueCountLimit)
                    failParse("sql_parse_error", QStringLiteral("COPY 字段超限"));
                if (i >= data.size())
                    break;
                ++i; // the delimiter
                if (i >= data.size()) {
                    // A trailing delimiter: one more empty field.
                    SqlValue last;
                    // An empty unquoted field is null exactly when the null marker is empty, the
                    // same rule as above.
                    if (!options.null.isEmpty()) {
                        last.isNull = false;
                    }
                    row.append(last);
                    break;
                }
            }
        }
        // The header is parsed as a full row before it is dropped, so a quoted column name with a
        // line break is consumed whole. Clearing the flag lets the next row through.
        if (options.header) {
            options.header = false;
        } else if (table) {
            stageRow(*table, dataColumns, row);
        } else {
            countSkippedRow(schema, name);
        }
        // Input that ends without the marker is cut off. Reading on would yield empty lines and
        // treat them as rows.
        if (peekByte() == 0)
            failParse("sql_parse_error", QStringLiteral("COPY 缺少 \\. 结束标记"));
    }
    // Loads the first token after the data block for the statement loop.
    advance();
}

// Reads one or more value lists and stages each as soon as its closing parenthesis is read, so
// only one row is held at a time. Rows staged before a later list fails are not taken back here.
void SqlDumpParser::parseInsert()
{
    expectKeyword("into");
    const auto [schema, name] = readQualifiedName();
    SqlTable *table = nullptr;
    bool declared = false;
    for (SqlTable &candidate : tables) {
        if (candidate.schema == schema && candidate.name == name) {
            declared = true;
            break;
        }
    }
    // The same rule as in parseCopy: a declared table is always staged, and only an undeclared
    // configuration table is counted and dropped.
    if (declared || !isExtensionTable(schema, name))
        table = &findTable(schema, name);
    QList<int> dataColumns;
    if (table) {
        checkRowsAllowed(*table);
        dataColumns = readColumnList(*table);
    } else if (isKeyword("(")) {
        advance();
        while (token.kind != SqlTokenKind::End && !isKeyword(")"))
            advance();
        expectKeyword(")");
    }
    if (acceptKeyword("overriding")) {
        if (!acceptKeyword("system"))
            expectKeyword("user");
        expectKeyword("value");
    }
    expectKeyword("values");
    for (;;) {
        expectKeyword("(");
        QList<SqlValue> row;
        qint64 size = 0;
        for (;;) {
            SqlValue value = readValue(0);
            // Text counts two bytes per UTF-16 unit, so 10 characters of plain ASCII add 20.
            // Parsed geometries are not counted here; stageRow limits their encoded size.
            size += value.bytes.size() + 2 * qint64(value.text.size());
            if (size > kRowLimit)
                failParse("sql_value_limit", QStringLiteral("单行超过 64 MiB"));
            row.append(std::move(value));
            if (row.size() > kValueCountLimit)
                failParse("sql_parse_error", QStringLiteral("行字段超限"));
            if (!acceptKeyword(","))
                break;
        }
        expectKeyword(")");
        if (table)
            stageRow(*table, dataColumns, row);
        else
            countSkippedRow(schema, name);
        if (!acceptKeyword(","))
            break;
    }
    // pg_dump --on-conflict-do-nothing: the dump's rows come from one table
    // and cannot conflict with each other.
    if (acceptKeyword("on")) {
        expectKeyword("conflict");
        expectKeyword("do");
        expectKeyword("nothing");
    }
    expectKeyword(";");
}

// COPY and INSERT call this before they read any row. pg_dump writes triggers and rules after the
// data, so its usual order passes.
void SqlDumpParser::checkRowsAllowed(const SqlTable &table) const
{
    if (rewrittenTables.contains(table.tableLayerName))
        failParse("sql_unsupported_statement", QStringLiteral("触发器或规则之后不支持再写入该表的数据"));
}

// Walks the columns in table order and looks up each one's value through dataColumns. For columns
// id, geom, name and a statement listing (name, id), dataColumns is [2, 0] and the stored array is
// [id, name]. Geometry columns take no place in that array, so a reader has to skip them when
// matching values to columns.
void SqlDumpParser::stageRow(SqlTable &table, const QList<int> &dataColumns, QList<SqlValue> &row)
{
    if (control && control->canceled.load())
        throw std::runtime_error("canceled");
    // This equality is what keeps row.at(at) below in range.
    if (row.size() != dataColumns.size())
        failParse("sql_parse_error", QStringLiteral("数据值数量与列数量不一致"));
    QJsonArray attributes;
    QByteArray geometry;
    for (int c = 0; c < table.columns.size(); ++c) {
        SqlColumn &column = table.columns[c];
        const qsizetype at = dataColumns.indexOf(c);
        SqlValue value;
        // A column missing from the statement and one given as DEFAULT are handled alike.
        if (at < 0 || row.at(at).isDefault) {
            // The load fails rather than store a guessed value when only the database could have
            // worked it out.
            if (column.computedDefault || (column.serial && column.sequenceSet))
                failParse(
                    "sql_computed_default", QStringLiteral("省略列需要数据库计算默认值，请在 SQL 中导出该列的实际值"));
            // Only omitted values use up a number: with nextSerial at 1, two such rows get 1 and
            // 2, and a row with an explicit value between them changes nothing.
            if (column.serial) {
                value.isNull = false;
                value.text = QString::number(column.nextSerial++);
            } else {
                value = column.defaultValue;
            }
        } else {
            value = row.at(at);
        }
        if (column.isGeometry) {
            decodeGeometry(value);
            // A null geometry leaves the blob empty and has no say in the table's SRID.
            if (!value.geometry)
                continue;
            // The geometry's own SRID wins over the column's; 0 means that neither declares one.
            const qint32 s = value.srid != 0 ? value.srid : column.srid;
            if (s != 0) {
                // All geometries of a table share one SRID or all lack one. After a row with 4326,
                // a row with 3857 or with none fails; after a row with none, a row with 4326
                // fails.
                if ((table.srid != 0 && table.srid != s) || table.undeclaredSrid)
                    failParse("sql_mixed_srid", QStringLiteral("同表几何 SRID 不一致"));
                table.srid = s;
            } else {
                if (table.srid != 0)
                    failParse("sql_mixed_srid", QStringLiteral("同表包含未声明 SRID 的几何"));
                table.undeclaredSrid = true;
            }
            const size_t size = OGR_G_WkbSizeEx(value.geometry.get());
            if (size > size_t(kRowLimit))
                failParse("sql_value_limit", QStringLiteral("几何数据过大"));
            // The export writes exactly the size asked for just above, so the buffer has to be
            // sized first.
            geometry.resize(qsizetype(size));
            if (OGR_G_ExportToIsoWkb(value.geometry.get(), wkbNDR, reinterpret_cast<unsigned char *>(geometry.data()))
                != OGRERR_NONE)
                failParse("sql_invalid_geometry", QStringLiteral("几何编码失败"));
            continue;
        }
        // A null still adds an entry, which keeps the later values at their positions.
        attributes.append(QJsonValue::fromVariant(convertValue(column, value)));
    }
    const QByteArray json = QJsonDocument(attributes).toJson(QJsonDocument::Compact);
    // Values that each fit can still be too large together, so the sum is tested as well.
    if (json.size() + geometry.size() > kRowLimit)
        failParse("sql_value_limit", QStringLiteral("单行超过 64 MiB"));
    // Raised before binding, so the first row of each table is stored as number 1.
    ++table.rowCount;
    // Binds table id, row number, attribute JSON and WKB, in that order. SQLITE_TRANSIENT makes
    // SQLite copy the bytes, which live only in this call. A non-null pointer with size 0 stores
    // an empty blob, where a null pointer would store NULL.
    if (sqlite3_bind_int64(insertRow, 1, table.id) != SQLITE_OK
        || sqlite3_bind_int64(insertRow, 2, table.rowCount) != SQLITE_OK
        || sqlite3_bind_blob64(insertRow, 3, json.constData(), sqlite3_uint64(json.size()), SQLITE_TRANSIENT)
            != SQLITE_OK
        || sqlite3_bind_blob64(insertRow, 4, geometry.isEmpty() ? "" : geometry.constData(),
               sqlite3_uint64(geometry.size()), SQLITE_TRANSIENT)
            != SQLITE_OK)
        throwStaging(insertRow);
    const int stepped = sqlite3_step(insertRow);
    if (stepped != SQLITE_ROW && stepped != SQLITE_DONE)
        throwStaging(insertRow);
    // The statement is shared by all rows, and SQLite refuses new bindings until it is reset.
    // Clearing them also lets go of the copied blobs.
    if (sqlite3_reset(insertRow) != SQLITE_OK || sqlite3_clear_bindings(insertRow) != SQLITE_OK)
        throwStaging(insertRow);
    ++stagedRows;
    if (control && stagedRows % 1024 == 0)
        control->processed.store(stagedRows);
    // The file size is looked up only every 4096 rows to keep the cost low, so the file can pass
    // the budget by the rows staged in between.
    if (stagedRows % 4096 == 0 && QFileInfo(stagingPath).size() > kDiskBudget)
        failParse("source_disk_budget", QStringLiteral("磁盘工作副本超过 64 GiB"));
}

// Turns a parsed value into what the JSON array holds for the field type; a type other than the
// three tested here is stored as text. Text that does not fit its type fails the load instead of
// becoming null.
QVariant SqlDumpParser::convertValue(const SqlColumn &column, const SqlValue &value)
{
    if (value.isNull)
        return QVariant::fromValue(nullptr);
    if (column.fieldType == QLatin1String("Integer64")) {
        bool ok = false;
        // Text past the 64-bit range, such as 9223372036854775808, clears ok and fails.
        const qint64 number = value.text.toLongLong(&ok, 10);
        if (!ok)
            failParse("sql_invalid_attribute", QStringLiteral("整数越界或格式无效"));
        return number;
    }
    if (column.fieldType == QLatin1String("Double")) {
        const QString lowered = value.text.toLower();
        if (lowered == QLatin1String("nan"))
            return QStringLiteral("NaN");
        if (lowered == QLatin1String("infinity") || lowered == QLatin1String("inf"))
            return QStringLiteral("Infinity");
        if (lowered == QLatin1String("-infinity") || lowered == QLatin1String("-inf"))
            return QStringLiteral("-Infinity");
        bool ok = false;
        const double number = value.text.toDouble(&ok);
        if (!ok || !std::isfinite(number))
            failParse("sql_invalid_attribute", QStringLiteral("浮点数越界或格式无效"));
        return number;
    }
    if (column.fieldType == QLatin1String("Boolean")) {
        const QString lowered = value.text.toLower();
        // Compared as whole words without regard to case; text found in neither list fails the
        // load.
        for (const char *word : { "true", "t", "1", "yes", "on" }) {
            if (lowered == QLatin1String(word))
                return true;
        }
        for (const char *word : { "false", "f", "0", "no", "off" }) {
            if (lowered == QLatin1String(word))
                return false;
        }
        failParse("sql_invalid_attribute", QStringLiteral("布尔值无效"));
    }
    // Binary values are stored as PostgreSQL's hex text: the bytes 10 and 255 become \x0aff.
    if (value.isBytes)
        return QString(QStringLiteral("\\x") + QString::fromLatin1(value.bytes.toHex()));
    return value.text;
}

} // namespace tessary::spatial
