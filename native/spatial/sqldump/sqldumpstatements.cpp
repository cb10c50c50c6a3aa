// The statement layer of the dump reader: the statement loop, the table
// catalogue from CREATE TABLE, ALTER TABLE and AddGeometryColumn, the
// settings that change how the rest is read, and the column declarations.
#include "spatial/sqldump/sqldumpparser.h"

#include "spatial/core/sourcetaskcontrol.h"

#include <QCryptographicHash>
#include <ogr_api.h>
#include <ogr_geometry.h>
#include <stdexcept>
#include <utility>

namespace tessary::spatial {

namespace {

// Tested before the push in parseCreateTable, so exactly 10000 tables are accepted and the next
// one fails.
constexpr int kTableLimit = 10000;
// Counts attribute columns only. A table may hold one geometry column on top, which is where the
// 257 in parseTableElement comes from.
constexpr int kFieldLimit = 256;
// Compared with schemaBytes, an estimate summed over the declared columns of all tables, not a
// measurement of memory in use.
constexpr qint64 kSchemaBudget = 16777216; // 16 MiB
// This limit and the next two bound collectElement, which buffers a whole column declaration in
// memory before anything looks at it.
constexpr int kElementTokenLimit = 8192;
constexpr qint64 kElementByteLimit = 1048576;
constexpr int kElementDepthLimit = 32;

int attributeColumnCount(const SqlTable &table)
{
    int count = 0;
    for (const SqlColumn &column : table.columns)
        count += column.isGeometry ? 0 : 1;
    return count;
}

// Empty, non-numeric or overflowing text gives 0, which the SRID code treats as "not set". A bad
// number is therefore not an error here, and callers cannot tell it from a written 0.
int decimalOrZero(const QByteArray &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

// Raises only the bytes a to z, so the result does not depend on a locale and the bytes of
// multi-byte UTF-8 characters stay as they are.
QByteArray asciiUpper(const QByteArray &text)
{
    QByteArray raised = text;
    for (char &c : raised) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
    }
    return raised;
}

// Compares exactly, so the caller must have folded unquoted names already. The pointer leads into
// table.columns and must not be kept across an append; it is null when no column matches.
SqlColumn *columnNamed(SqlTable &table, const QString &name)
{
    for (SqlColumn &column : table.columns) {
        if (column.name == name)
            return &column;
    }
    return nullptr;
}

} // namespace

bool SqlDumpParser::isExtensionTable(const QString &schema, const QString &name) const
{
    // Matches in whatever schema the table was put, while the two topology names below count only
    // inside the topology schema. A user's own public.layer is therefore an ordinary table.
    if (name == QLatin1String("spatial_ref_sys"))
        return true;
    return schema == QLatin1String("topology")
        && (name == QLatin1String("topology") || name == QLatin1String("layer"));
}

void SqlDumpParser::countSkippedRow(const QString &schema, const QString &name)
{
    const QString key = schema + u'.' + name;
    // A key not seen before yields an invalid QVariant, which converts to 0, so the first skipped
    // row stores 1.
    m_skippedRows.insert(key, m_skippedRows.value(key).toLongLong() + 1);
}

// Expects the first token to be loaded already. Each branch must leave the token on the start of
// the next statement, with the ';' consumed, or the loop would read the rest of one statement as a
// new one. A statement kind without a branch stops the read rather than being ignored; ROLLBACK is
// one of these, since BEGIN and COMMIT are merely skipped and nothing could be undone.
QVariantList SqlDumpParser::runStatements(const QByteArray &expectedDigest)
{
    while (token.kind != SqlTokenKind::End) {
        // Looked at once per statement in this loop, and control may be null.
        if (control && control->canceled.load())
            throw std::runtime_error("canceled");
        if (isKeyword(";")) {
            advance();
        } else if (isKeyword("create")) {
            advance();
            acceptKeyword("unlogged");
            // Runs before the table test because it also consumes OR REPLACE. When it returns
            // false the token stands on the object's keyword, and the branches below decide.
            if (skipRowlessObject("create")) {
                // read past: it holds no rows
            } else if (isKeyword("table")) {
                advance();
                parseCreateTable();
            } else {
                if (isKeyword("schema")) {
                    advance();
                } else if (!acceptKeyword("extension") && !acceptKeyword("sequence") && !acceptKeyword("index")
                    && !acceptKeyword("unique")) {
                    failParse("sql_unsupported_statement", QStringLiteral("不执行此 CREATE 语句"));
                }
                // For CREATE UNIQUE INDEX only UNIQUE has been consumed at this point; INDEX goes
                // with the rest of the statement.
                skipStatement();
            }
        } else if (isKeyword("insert")) {
            advance();
            parseInsert();
        } else if (isKeyword("copy")) {
            advance();
            parseCopy();
        } else if (acceptKeyword("set")) {
            parseSet();
        } else if (acceptKeyword("alter")) {
            parseAlter();
        } else if (acceptKeyword("select")) {
            parseSelect();
        } else if (acceptKeyword("refresh")) {
            // A materialized view's contents: not a table of the dump.
            expectKeyword("materialized");
            skipStatement();
        } else if (acceptKeyword("drop")) {
            if (skipRowlessObject("drop")) {
                // --clean: objects about to be created again
            } else if (acceptKeyword("table")) {
                if (acceptKeyword("if"))
                    expectKeyword("exists");
                const auto [schema, name] = readQualifiedName();
                // A DROP ahead of the table's CREATE has nothing to remove and is read past. Once
                // the table is in the catalogue, rows may have been read for it, so the statement
                // is refused.
                for (const SqlTable &table : tables) {
                    if (table.schema == schema && table.name == name)
                        failParse("sql_unsupported_statement", QStringLiteral("数据快照内不支持再次删除表"));
                }
                skipStatement();
            } else if (acceptKeyword("sequence") || acceptKeyword("index") || acceptKeyword("schema")
                || acceptKeyword("extension")) {
                skipStatement();
            } else {
                failParse("sql_unsupported_statement", QStringLiteral("不支持此 DROP 语句"));
            }
        } else if (acceptKeyword("comment") || acceptKeyword("begin") || acceptKeyword("commit")
            || acceptKeyword("end") || acceptKeyword("grant") || acceptKeyword("revoke")) {
            skipStatement();
        } else {
            failParse("sql_unsupported_statement", QStringLiteral("仅支持表结构和 INSERT/COPY 数据快照"));
        }
    }

    // Compared after the End token and before the catalogue is built, so a file that changed
    // during the read fails instead of returning a catalogue.
    if (digest.result() != expectedDigest)
        failParse("source_changed_during_read", QStringLiteral("解析期间文件发生变化，请重新读取"));
    if (tables.empty())
        failParse("sql_no_tables", QStringLiteral("SQL 中没有 CREATE TABLE"));
    QVariantList catalogue;
    for (const SqlTable &table : tables) {
        QVariantList fields;
        for (const SqlColumn &column : table.columns) {
            // The geometry column is left out of the fields and described by the geometry, srid
            // and geometryType entries instead. Without one, geometryType is wkbNone, which
            // differs from the 0 of a geometry column of unknown type.
            if (!column.isGeometry)
                fields.append(QVariantMap { { QStringLiteral("name"), column.name },
                    { QStringLiteral("type"), column.fieldType } });
        }
        const bool geometry = table.geometryColumn >= 0;
        catalogue.append(
            QVariantMap { { QStringLiteral("id"), table.id }, { QStringLiteral("name"), table.tableLayerName },
                { QStringLiteral("fields"), fields }, { QStringLiteral("rows"), table.rowCount },
                { QStringLiteral("geometry"), geometry }, { QStringLiteral("srid"), table.srid },
                { QStringLiteral("geometryType"),
                    geometry ? table.columns.at(table.geometryColumn).geometryType : qint32(wkbNone) } });
    }
    if (control)
        control->processed.store(stagedRows);
    return catalogue;
}

// Reads up to and including the next ';' and does nothing with what it passes. Call it once per
// statement: a second call would swallow the following one. A last statement without ';' reaches
// End and fails in expectKeyword.
void SqlDumpParser::skipStatement()
{
    while (token.kind != SqlTokenKind::End && !isKeyword(";"))
        advance();
    expectKeyword(";");
}

// Returns the stored table, so changes made through the reference persist. There is no return
// after the loop because failParse does not come back; that must stay so.
SqlTable &SqlDumpParser::findTable(const QString &schema, const QString &name)
{
    for (SqlTable &table : tables) {
        if (table.schema == schema && table.name == name)
            return table;
    }
    failParse("sql_table_missing", QStringLiteral("数据表缺少 CREATE TABLE 声明"));
}

// Maps the columns a statement names to positions in table.columns, in the order written. For a
// table declared (id, name, geom), the list (geom, id) gives 2, 0. Without a list the result is 0,
// 1, 2, geometry included.
QList<int> SqlDumpParser::readColumnList(const SqlTable &table)
{
    QList<int> indexes;
    if (!isKeyword("(")) {
        for (int i = 0; i < table.columns.size(); ++i)
            indexes.append(i);
        return indexes;
    }
    advance();
    for (;;) {
        const QString name = readIdentifier();
        int found = -1;
        for (int i = 0; i < table.columns.size(); ++i) {
            if (table.columns.at(i).name == name) {
                found = i;
                break;
            }
        }
        // A repeated column would give one field two values in each row, so it is refused like an
        // unknown one.
        if (found < 0 || indexes.contains(found))
            failParse("sql_parse_error", QStringLiteral("无效或重复的数据列"));
        indexes.append(found);
        if (!acceptKeyword(","))
            break;
    }
    expectKeyword(")");
    return indexes;
}

void SqlDumpParser::parseCreateTable()
{
    if (acceptKeyword("if")) {
        expectKeyword("not");
        expectKeyword("exists");
    }
    const auto [schema, name] = readQualifiedName();
    SqlTable table;
    table.schema = schema;
    table.name = name;
    // public.roads becomes "roads" and gis.roads becomes "gis.roads".
    table.tableLayerName = schema == QLatin1String("public") ? name : schema + u'.' + name;
    // Ids count from 1 in the order of the CREATE TABLE statements.
    table.id = qint32(tables.size()) + 1;
    // Compares the layer name, not schema and name. A quoted public table "a.b" and table b in
    // schema a both come out as "a.b", and that clash must fail too.
    for (const SqlTable &other : tables) {
        if (other.tableLayerName == table.tableLayerName)
            failParse("sql_parse_error", QStringLiteral("重复或有歧义的表名"));
    }
    if (tables.size() >= size_t(kTableLimit))
        failParse("sql_table_limit", QStringLiteral("表数量超过 10000"));
    expectKeyword("(");
    if (!isKeyword(")")) {
        for (;;) {
            // collectElement stops in front of the separating comma or the closing parenthesis, so
            // the token tested below is the one that ended the element.
            const QList<SqlToken> element = collectElement();
            parseTableElement(table, element);
            if (!acceptKeyword(","))
                break;
        }
    }
    expectKeyword(")");
    if (attributeColumnCount(table) > kFieldLimit)
        failParse("source_field_limit", QStringLiteral("属性字段超过 256"));
    // Each of these clauses means that the rows are shared with another table or come from a
    // query, so the column list alone does not describe the data. Other trailing clauses are
    // skipped with the statement.
    if (isKeyword("inherits") || isKeyword("partition") || isKeyword("as"))
        failParse("sql_unsupported_statement", QStringLiteral("请导出独立表的实际数据"));
    // Stored only after all checks have passed. The local table is moved from and must not be used
    // below.
    tables.push_back(std::move(table));
    skipStatement();
}

// ALTER itself is already consumed. Only two forms change the catalogue: adding a column and
// setting a column's default or identity. The other accepted forms are skipped without looking the
// table up, since it may not be declared yet.
void SqlDumpParser::parseAlter()
{
    if (acceptKeyword("table")) {
        // pg_dump --clean --if-exists names tables that may not exist yet.
        if (acceptKeyword("if"))
            expectKeyword("exists");
        acceptKeyword("only");
        const auto [schema, name] = readQualifiedName();
        if (acceptKeyword("add")) {
            if (isKeyword("constraint") || isKeyword("primary") || isKeyword("unique") || isKeyword("foreign")
                || isKeyword("check")) {
                skipStatement();
                return;
            }
            SqlTable &table = findTable(schema, name);
            // Rows already read were matched against the old column list and would have no value
            // for the new column.
            if (table.rowCount != 0)
                failParse("sql_unsupported_statement", QStringLiteral("数据写入之后不支持添加列"));
            acceptKeyword("column");
            const QList<SqlToken> element = collectElement();
            parseTableElement(table, element);
            // collectElement also stops at a top-level comma, so a statement that adds two columns
            // at once fails here instead of losing the second.
            expectKeyword(";");
            return;
        }
        if (acceptKeyword("alter")) {
            acceptKeyword("column");
            const QString columnName = readIdentifier();
            // --clean: the defaults of the tables about to be dropped.
            if (acceptKeyword("drop")) {
                expectKeyword("default");
                skipStatement();
                return;
            }
            // An identity column: its values come from a sequence.
            if (acceptKeyword("add")) {
                if (!isKeyword("generated"))
                    expectKeyword("generated");
                SqlTable &table = findTable(schema, name);
                SqlColumn *column = columnNamed(table, columnName);
                if (!column)
                    failParse("sql_parse_error", QStringLiteral("ALTER COLUMN 引用了不存在的列"));
                // Marks a default this reader cannot work out from the dump itself.
                column->computedDefault = true;
                skipStatement();
                return;
            }
            expectKeyword("set");
            expectKeyword("default");
            SqlTable &table = findTable(schema, name);
            SqlColumn *column = columnNamed(table, columnName);
            if (!column)
                failParse("sql_parse_error", QStringLiteral("ALTER COLUMN 引用了不存在的列"));
            // A literal can be kept as the value for rows that omit the column. Anything else,
            // such as nextval(...), is not evaluated and just sets the flag.
            if (token.kind == SqlTokenKind::StringLiteral || token.kind == SqlTokenKind::NumberLiteral
                || isKeyword("null") || isKeyword("true") || isKeyword("false")) {
                column->defaultValue = readValue(0);
                // Clears a flag left by an earlier declaration, because the last default set is
                // the one that counts.
                column->computedDefault = false;
            } else {
                column->computedDefault = true;
            }
            skipStatement();
            return;
        }
        // --clean: constraints of the tables about to be dropped.
        if (acceptKeyword("drop")) {
            // Dropping a constraint leaves the columns alone. DROP COLUMN fails on this line.
            expectKeyword("constraint");
            skipStatement();
            return;
        }
        if (isKeyword("owner") || isKeyword("enable") || isKeyword("disable") || isKeyword("cluster")
            || isKeyword("force")) {
            skipStatement();
            return;
        }
        failParse("sql_unsupported_statement", QStringLiteral("不支持修改表结构的 ALTER TABLE"));
    }
    if (isKeyword("sequence") || isKeyword("schema") || isKeyword("extension")) {
        advance();
        skipStatement();
        return;
    }
    if (skipRowlessObject("alter"))
        return;
    failParse("sql_unsupported_statement", QStringLiteral("不支持此 ALTER 语句"));
}

// Acts on three settings and skips the others. LOCAL and SESSION make no difference, as the change
// holds for the rest of the read.
void SqlDumpParser::parseSet()
{
    acceptKeyword("local");
    acceptKeyword("session");
    const QString setting = readIdentifier();
    if (setting != QLatin1String("standard_conforming_strings") && setting != QLatin1String("client_encoding")
        && setting != QLatin1String("search_path")) {
        skipStatement();
        return;
    }
    if (!acceptKeyword("="))
        expectKeyword("to");
    // Takes the text of a single token, so on and 'on' read alike, and "search_path = gis, public"
    // yields gis. skipStatement passes over the rest.
    const QString value = decodeUtf8(token.text);
    advance();
    if (setting == QLatin1String("standard_conforming_strings")) {
        const QString lowered = value.toLower();
        if (lowered != QLatin1String("on") && lowered != QLatin1String("off"))
            failParse("sql_parse_error", QStringLiteral("无效字符串转义设置"));
        // Must be set before skipStatement below, which already loads the first token of the next
        // statement.
        standardConformingStrings = lowered == QLatin1String("on");
    } else if (setting == QLatin1String("client_encoding")) {
        const QString raised = value.toUpper();
        if (raised != QLatin1String("UTF8") && raised != QLatin1String("UTF-8"))
            failParse("sql_encoding_required", QStringLiteral("请导出 UTF-8 SQL"));
    } else if (!value.isEmpty() && !value.startsWith(QLatin1String("$user"))) {
        defaultSchema = value;
    }
    skipStatement();
}

// Executes nothing. Three functions are recognised because they change how the dump is read; other
// queries fail, since their effect would be unknown.
void SqlDumpParser::parseSelect()
{
    const QString function = readDottedName();
    if (function == QLatin1String("setval")) {
        parseSetval();
        return;
    }
    if (function != QLatin1String("set_config") && function != QLatin1String("addgeometrycolumn"))
        failParse("sql_unsupported_statement", QStringLiteral("不执行 SELECT 查询"));
    expectKeyword("(");
    QList<SqlValue> arguments;
    if (!isKeyword(")")) {
        for (;;) {
            arguments.append(readValue(0));
            // Seven is the most that AddGeometryColumn takes below, so the list stays bounded even
            // for a very long call.
            if (arguments.size() > 7)
                failParse("sql_parse_error", QStringLiteral("参数过多"));
            if (!acceptKeyword(","))
                break;
        }
    }
    expectKeyword(")");
    // The ';' must follow the call directly, so a SELECT with more behind it, such as a FROM
    // clause, is refused.
    expectKeyword(";");
    if (function == QLatin1String("set_config")) {
        if (arguments.size() != 3)
            failParse("sql_parse_error", QStringLiteral("无效 set_config"));
        // Uses the first schema of the list: 'gis, public' gives gis. An empty path leaves
        // defaultSchema unchanged.
        if (arguments.at(0).text == QLatin1String("search_path") && !arguments.at(1).text.isEmpty())
            defaultSchema = arguments.at(1).text.section(u',', 0, 0).trimmed();
        return;
    }
    if (arguments.size() < 5 || arguments.size() > 7)
        failParse("sql_parse_error", QStringLiteral("无效 AddGeometryColumn"));
    // With six or seven arguments the first is the schema, and the rest shift by one.
    // ('gis','roads','geom',4326,'POINT',2) gives first = 1, so the table is argument 1, the
    // column 2, the SRID 3 and the type 4. With five, the table is argument 0 in defaultSchema.
    const bool withSchema = arguments.size() >= 6;
    const int first = withSchema ? 1 : 0;
    const QString schema = withSchema ? arguments.at(0).text : defaultSchema;
    SqlTable &table = findTable(schema, arguments.at(first).text);
    if (table.geometryColumn >= 0 || table.rowCount != 0)
        failParse("sql_parse_error", QStringLiteral("AddGeometryColumn 必须在数据之前且仅包含一个几何列"));
    SqlColumn column;
    column.name = arguments.at(first + 1).text;
    column.isGeometry = true;
    column.srid = decimalOrZero(arguments.at(first + 2).text.toLatin1());
    // OGR returns wkbUnknown for a name it does not know, so an odd type does not stop the read.
    column.geometryType = qint32(OGRFromOGCGeomType(arguments.at(first + 3).text.toLatin1().constData()));
    // Taken before the append, when the size still equals the index the new column will get.
    table.geometryColumn = qint32(table.columns.size());
    table.srid = column.srid;
    table.columns.append(column);
}

// Copies the tokens of one declaration and leaves its terminator as the current token. In "price
// numeric(10,2) default 0," the comma between 10 and 2 lies at depth 1 and is kept, while the last
// one ends the element. A ')' at depth 0 ends it too, so depth cannot go negative. At End the
// tokens so far are returned, and the caller fails on the separator it expects.
QList<SqlToken> SqlDumpParser::collectElement()
{
    QList<SqlToken> element;
    qint64 bytes = 0;
    int depth = 0;
    while (token.kind != SqlTokenKind::End) {
        if (depth == 0 && (isKeyword(",") || isKeyword(")") || isKeyword(";")))
            break;
        if (element.size() > kElementTokenLimit)
            failParse("sql_schema_limit", QStringLiteral("列声明过长"));
        bytes += token.text.size();
        if (bytes > kElementByteLimit)
            failParse("sql_schema_limit", QStringLiteral("列声明超过 1 MiB"));
        if (isKeyword("("))
            ++depth;
        else if (isKeyword(")"))
            --depth;
        if (depth > kElementDepthLimit)
            failParse("sql_parse_error", QStringLiteral("声明嵌套过深"));
        element.append(token);
        advance();
    }
    return element;
}

// Turns one element into a column of the table, or ignores it when it is a table constraint. Works
// in three steps: the type word decides geometry or field type, a pass over the remaining tokens
// finds the default, and the serial rule has the last word.
void SqlDumpParser::parseTableElement(SqlTable &table, const QList<SqlToken> &element)
{
    if (element.size() < 2)
        failParse("sql_parse_error", QStringLiteral("列声明不完整"));
    const SqlToken &first = element.at(0);
    for (const char *word : { "constraint", "primary", "unique", "foreign", "check", "exclude" }) {
        if (first.isKeyword(word))
            return;
    }
    SqlColumn column;
    // Unquoted names fold to lower case as in PostgreSQL: Name becomes name, while "Name" keeps
    // its capital.
    column.name = decodeUtf8(first.kind == SqlTokenKind::QuotedName ? first.text : sqlAsciiLowered(first.text));
    // 256 attributes plus one geometry column. This stops growth before the append; the check at
    // the end catches 257 attributes without a geometry.
    if (table.columns.size() >= 257)
        failParse("source_field_limit", QStringLiteral("属性字段超过 256"));
    if (columnNamed(table, column.name))
        failParse("sql_parse_error", QStringLiteral("重复列名"));

    // Steps over schema qualifiers. In "geom public.geometry(Point,4326)" typeAt moves from 1 to 3
    // and lands on geometry.
    int typeAt = 1;
    while (typeAt + 2 < element.size() && element.at(typeAt + 1).isKeyword("."))
        typeAt += 2;
    const QByteArray typeName = sqlAsciiLowered(element.at(typeAt).text);
    if (typeName == "geometry" || typeName == "geography") {
        if (table.geometryColumn >= 0)
            failParse("unsupported_sql_geometry", QStringLiteral("每个表仅支持一个几何列"));
        column.isGeometry = true;
        // The index of the column appended further down; nothing may be appended to table.columns
        // in between.
        table.geometryColumn = qint32(table.columns.size());
        // Used when the type names no SRID: geography defaults to 4326, while 0 leaves a
        // geometry's SRID unset.
        int srid = typeName == "geography" ? 4326 : 0;
        if (typeAt + 2 < element.size() && element.at(typeAt + 1).isKeyword("(")) {
            QByteArray subtype = asciiUpper(element.at(typeAt + 2).text);
            bool z = false;
            bool m = false;
            // ZM has to be tested before the single letters, or PointZM would lose just its M. The
            // suffix is cut off so that OGR sees the plain name, and it returns below as flags.
            if (subtype.endsWith("ZM")) {
                subtype.chop(2);
                z = m = true;
            } else if (subtype.endsWith('Z')) {
                subtype.chop(1);
                z = true;
            } else if (subtype.endsWith('M')) {
                subtype.chop(1);
                m = true;
            }
            if (subtype == "GEOMETRY") {
                column.geometryType = 0;
            } else {
                OGRwkbGeometryType type = OGRFromOGCGeomType(subtype.constData());
                // An unknown type stays wkbUnknown instead of gaining Z or M flags. For a known
                // one, PointM becomes 2001 and PointZM 3001.
                if (type != wkbUnknown) {
                    if (z)
                        type = OGR_GT_SetZ(type);
                    if (m)
                        type = OGR_GT_SetM(type);
                }
                column.geometryType = qint32(type);
            }
            // The SRID is the number after the comma. For geometry(Point,4326) the scan starts on
            // the comma, reads 4326 from the next token and stops at the parenthesis. Without a
            // comma the default above remains.
            for (int i = typeAt + 3; i + 1 < element.size(); ++i) {
                if (element.at(i).isKeyword(")"))
                    break;
                if (element.at(i).isKeyword(",")) {
                    srid = decimalOrZero(element.at(i + 1).text);
                    ++i;
                }
            }
        }
        column.srid = srid;
        table.srid = srid;
    } else {
        // All integer widths share one 64-bit field type. A type found in none of these lists,
        // numeric for example, keeps the fieldType a new SqlColumn starts with.
        static const char *const integers[] = { "int2", "int4", "int8", "smallint", "integer", "int", "bigint",
            "serial", "serial2", "serial4", "serial8", "smallserial", "bigserial" };
        for (const char *name : integers) {
            if (typeName == name)
                column.fieldType = QStringLiteral("Integer64");
        }
        for (const char *name : { "float4", "float8", "real", "double" }) {
            if (typeName == name)
                column.fieldType = QStringLiteral("Double");
        }
        if (typeName == "boolean" || typeName == "bool")
            column.fieldType = QStringLiteral("Boolean");
    }

    for (int i = typeAt + 1; i < element.size(); ++i) {
        const SqlToken &item = element.at(i);
        // Overrides the element type found above, so integer[] becomes String. This pass therefore
        // has to follow the type matching.
        if (item.isKeyword("["))
            column.fieldType = QStringLiteral("String");
        else if (item.isKeyword("generated"))
            column.computedDefault = true;
        // GENERATED BY DEFAULT AS IDENTITY also gets past this test. The token after DEFAULT is
        // then "as", which is no literal, so the column stays computed.
        if (!item.isKeyword("default") || i + 1 >= element.size())
            continue;
        // A copy, because a sign and its number are joined here: "default -1" becomes the single
        // literal "-1", and next moves past both tokens.
        SqlToken value = element.at(i + 1);
        int next = i + 2;
        if ((value.isKeyword("-") || value.isKeyword("+")) && next < element.size()
            && element.at(next).kind == SqlTokenKind::NumberLiteral) {
            value = SqlToken { SqlTokenKind::NumberLiteral, value.text + element.at(next).text };
            ++next;
        }
        column.computedDefault = !(value.kind == SqlTokenKind::StringLiteral
            || value.kind == SqlTokenKind::NumberLiteral || value.isKeyword("null") || value.isKeyword("true")
            || value.isKeyword("false"));
        // Filled even for a computed default, where the text is merely its first token, such as
        // nextval. Check computedDefault before using it.
        column.defaultValue = SqlValue();
        column.defaultValue.isNull = value.isKeyword("null");
        column.defaultValue.text = decodeUtf8(value.text);
        // Steps over a cast so that 'x'::character varying(20) NOT NULL still counts as the
        // literal x. The words listed first end the type, as they begin a column constraint;
        // without them the loop would take NOT as part of the type name.
        if (next < element.size() && element.at(next).isKeyword("::")) {
            ++next;
            while (next < element.size()) {
                const SqlToken &part = element.at(next);
                if (part.isKeyword("not") || part.isKeyword("constraint") || part.isKeyword("primary")
                    || part.isKeyword("check"))
                    break;
                const bool passes = part.kind == SqlTokenKind::Word || part.kind == SqlTokenKind::QuotedName
                    || part.kind == SqlTokenKind::NumberLiteral || part.isKeyword(".") || part.isKeyword("(")
                    || part.isKeyword(")") || part.isKeyword(",") || part.isKeyword("[") || part.isKeyword("]");
                if (!passes)
                    break;
                ++next;
            }
        }
        // What follows the literal must be a constraint. In "default 0 not null" the value 0
        // stands; in "default 5 * 2" the '*' shows that 5 is just part of an expression, so the
        // default is computed.
        if (next < element.size()) {
            const SqlToken &rest = element.at(next);
            bool constraint = false;
            for (const char *word :
                { "not", "null", "constraint", "primary", "unique", "references", "check", "collate" })
                constraint = constraint || rest.isKeyword(word);
            if (!constraint)
                column.computedDefault = true;
        }
    }
    // Covers serial, serial4, bigserial and the like. It comes after the default pass because it
    // overrides the flag: parseSetval tracks these columns separately through serial and
    // sequenceSet.
    if (typeName.startsWith("serial") || typeName.endsWith("serial")) {
        column.serial = true;
        column.computedDefault = false;
    }
    // Two bytes for each UTF-16 unit of the name and default text, plus a flat 256. A column
    // "geom" without default text costs 2 * 4 + 256 = 264.
    const qint64 cost = 2 * (column.name.size() + column.defaultValue.text.size()) + 256;
    table.columns.append(column);
    schemaBytes += cost;
    if (schemaBytes > kSchemaBudget)
        failParse("sql_schema_limit", QStringLiteral("表结构总量超过 16 MiB"));
    if (attributeColumnCount(table) > kFieldLimit)
        failParse("source_field_limit", QStringLiteral("属性字段超过 256"));
}

// Reads a type name with its modifiers from the current token on. The value's text is not
// converted; the one thing a cast can change here is the SRID.
void SqlDumpParser::readCastType(SqlValue &value)
{
    const QString typeName = readDottedName();
    if (typeName == QLatin1String("double"))
        expectKeyword("precision");
    if (typeName == QLatin1String("character") || typeName == QLatin1String("bit"))
        acceptKeyword("varying");
    if (isKeyword("(")) {
        advance();
        // Keeps the last number in the parentheses: 4326 for geometry(Point,4326). For
        // numeric(10,2) it is 2, which goes unused because the type is no geometry.
        int last = 0;
        while (!isKeyword(")")) {
            if (token.kind == SqlTokenKind::End)
                failParse("sql_parse_error", QStringLiteral("未结束的类型声明"));
            if (token.kind == SqlTokenKind::NumberLiteral)
                last = decimalOrZero(token.text);
            advance();
        }
        advance();
        if ((typeName == QLatin1String("geometry") || typeName == QLatin1String("geography")) && last > 0) {
            // An SRID of 0 counts as unset and takes the cast's number. A value that already
            // carries 4326 and is cast to geometry(Point,3857) fails, since the reader does not
            // reproject.
            if (value.srid != 0 && value.srid != last)
                failParse("sql_mixed_srid", QStringLiteral("类型转换 SRID 不一致"));
            value.srid = last;
        }
    }
    // Accepts several dimensions, as in text[][], but no fixed sizes such as [3].
    while (isKeyword("[")) {
        advance();
        if (!isKeyword("]"))
            failParse("sql_parse_error", QStringLiteral("需要 ]"));
        advance();
    }
    // Stands after the parentheses because the precision comes first, as in timestamp(3) with time
    // zone.
    if (typeName == QLatin1String("timestamp") || typeName == QLatin1String("time")) {
        if (isKeyword("with") || isKeyword("without")) {
            advance();
            expectKeyword("time");
            expectKeyword("zone");
        }
    }
}

// Handles objects that hold no rows of their own. Returns true with the whole statement consumed,
// or false with the token on the unrecognised keyword, so the caller can try other kinds. The verb
// must be consumed already; OR REPLACE after CREATE is taken here and not given back.
bool SqlDumpParser::skipRowlessObject(const char *verb)
{
    const bool create = qstrcmp(verb, "create") == 0;
    if (create && acceptKeyword("or"))
        expectKeyword("replace");
    const char *kind = nullptr;
    if (acceptKeyword("materialized")) {
        expectKeyword("view");
        kind = "MATERIALIZED VIEW";
    } else {
        // The keyword and the name the source's information gives the kind.
        static constexpr std::pair<const char *, const char *> kinds[]
            = { { "view", "VIEW" }, { "function", "FUNCTION" }, { "procedure", "PROCEDURE" }, { "type", "TYPE" },
                  { "domain", "DOMAIN" }, { "policy", "POLICY" }, { "trigger", "TRIGGER" }, { "rule", "RULE" } };
        for (const auto &[keyword, name] : kinds) {
            if (acceptKeyword(keyword)) {
                kind = name;
                break;
            }
        }
    }
    // CREATE CONSTRAINT TRIGGER is recorded as a plain trigger, so the table check below covers it
    // as well.
    if (!kind && create && acceptKeyword("constraint")) {
        expectKeyword("trigger");
        kind = "TRIGGER";
    }
    if (!kind)
        return false;
    if (!create) {
        // ALTER ... OWNER TO and the like, DROP ... of --clean.
        skipStatement();
        return true;
    }
    const auto [objectSchema, objectName] = readQualifiedName();
    const QString name = objectSchema + u'.' + objectName;
    const bool trigger = qstrcmp(kind, "TRIGGER") == 0;
    const bool rule = qstrcmp(kind, "RULE") == 0;
    if (trigger || rule) {
        // The table it acts on follows ON (a trigger) or TO (a rule). A rule
        // ON SELECT makes a table of the dump read as something else; rows
        // for a table after its trigger or rule would not be stored as
        // written.
        bool selectRule = false;
        // A rule reads "AS ON SELECT TO t", so its event is passed on the way to TO and can be
        // noted here. For a trigger the scan stops at ON, right before the table name.
        while (token.kind != SqlTokenKind::End && !isKeyword(";") && !isKeyword(trigger ? "on" : "to")) {
            selectRule = selectRule || (rule && isKeyword("select"));
            advance();
        }
        if (acceptKeyword(trigger ? "on" : "to")) {
            const auto [schema, tableName] = readQualifiedName();
            // Looks at tables declared so far. A name that matches none, a view for example, has
            // no effect.
            for (const SqlTable &table : tables) {
                if (table.schema != schema || table.name != tableName)
                    continue;
                if (selectRule)
                    failParse("sql_unsupported_statement", QStringLiteral("该表由规则改写为查询结果，请导出实际数据"));
                // A table with several triggers or rules is listed once.
                if (!rewrittenTables.contains(table.tableLayerName))
                    rewrittenTables.append(table.tableLayerName);
            }
        }
    }
    skipStatement();
    // Records created objects only, for example "VIEW public.roads_view"; ALTER and DROP returned
    // earlier.
    m_skippedObjects.append(QLatin1String(kind) + u' ' + name);
    return true;
}

void SqlDumpParser::parseSetval()
{
    // The sequence named, as pg_dump writes it ('public.t_id_seq') or as
    // ogr2ogr does (pg_get_serial_sequence('"public"."t"', 'id')): only the
    // column owning that sequence loses its known numbering.
    QList<QByteArray> names;
    bool serialLookup = false;
    // Keeps the first two string literals and passes over everything else, the number being set
    // included.
    while (token.kind != SqlTokenKind::End && !isKeyword(";")) {
        if (token.kind == SqlTokenKind::Word && sqlAsciiLowered(token.text).endsWith("pg_get_serial_sequence"))
            serialLookup = true;
        if (token.kind == SqlTokenKind::StringLiteral && names.size() < 2)
            names.append(token.text);
        advance();
    }
    skipStatement();
    const auto splitName = [this](const QByteArray &text) {
        // A regclass text: dotted parts, each quoted or folded to lower case.
        QStringList parts;
        QByteArray part;
        bool quoted = false;
        bool wasQuoted = false;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char c = text.at(i);
            if (c == '"') {
                // A doubled quote inside a quoted part stands for one quote character, so i skips
                // its second half.
                if (quoted && i + 1 < text.size() && text.at(i + 1) == '"') {
                    part.append('"');
                    ++i;
                } else {
                    quoted = !quoted;
                    wasQuoted = true;
                }
            } else if (c == '.' && !quoted) {
                // Public.T gives public and t, while "My.T" in quotes stays one part with its
                // capitals and its dot.
                parts.append(decodeUtf8(wasQuoted ? part : sqlAsciiLowered(part)));
                part.clear();
                wasQuoted = false;
            } else {
                part.append(c);
            }
        }
        parts.append(decodeUtf8(wasQuoted ? part : sqlAsciiLowered(part)));
        // An unqualified name belongs to the schema in force at this point of the dump.
        if (parts.size() == 1)
            parts.prepend(defaultSchema);
        return parts;
    };
    // Without a literal name no column can be matched, so the flags stay as they are.
    if (names.isEmpty())
        return;
    const QStringList first = splitName(names.first());
    for (SqlTable &table : tables) {
        for (SqlColumn &column : table.columns) {
            if (!column.serial)
                continue;
            bool owns = false;
            if (serialLookup) {
                // The column name is compared as written, without folding, because
                // pg_get_serial_sequence takes its second argument literally.
                owns = names.size() == 2 && first.size() == 2 && first.at(0) == table.schema
                    && first.at(1) == table.name && decodeUtf8(names.at(1)) == column.name;
            } else {
                // PostgreSQL names a serial column's sequence table_column_seq.
                owns = first.size() == 2 && first.at(0) == table.schema
                    && first.at(1) == table.name + u'_' + column.name + QLatin1String("_seq");
            }
            // Once set it stays set, so a later setval for another sequence does not clear it.
            column.sequenceSet = column.sequenceSet || owns;
        }
    }
}

} // namespace tessary::spatial
