#pragma once

#include "spatial/cache/wrapgeometry.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tessary::spatial {

class SourceTaskControl;

// The value of one hexadecimal digit, -1 for any other byte.
int sqlHexDigit(char byte);
// The bytes with A-Z lower-cased.
QByteArray sqlAsciiLowered(const QByteArray &bytes);

enum class SqlTokenKind : qint32 { End = 0, Word = 1, QuotedName = 2, StringLiteral = 3, NumberLiteral = 4, Symbol = 5 };

// One token of a dump. Words, numbers and symbols keep their bytes as
// written; quoted names and strings hold their content after unquoting.
struct SqlToken
{
    SqlTokenKind kind = SqlTokenKind::End;
    QByteArray text;

    // Not a quoted name or string, and the text lower-cased in ASCII equals
    // `word` (symbols match too; End matches nothing).
    bool isKeyword(const char *word) const;
};

// One parsed value: text (or raw bytes, or a geometry); converted to a field
// type only when the row is staged.
struct SqlValue
{
    bool isNull = true;
    QString text;
    QByteArray bytes;
    qint32 srid = 0;
    bool isDefault = false;
    SharedGeometry geometry;
    bool isBytes = false;
};

struct SqlColumn
{
    QString name;
    QString fieldType = QStringLiteral("String");
    qint32 geometryType = 0;
    qint32 srid = 0;
    bool isGeometry = false;
    bool computedDefault = false;
    bool serial = false;
    // A setval named this column's sequence: the numbers the database would
    // give omitted values are no longer known.
    bool sequenceSet = false;
    qint64 nextSerial = 1;
    SqlValue defaultValue;
};

struct SqlTable
{
    QString schema;
    QString name;
    QString tableLayerName;
    QList<SqlColumn> columns;
    qint64 rowCount = 0;
    qint32 id = 0;
    qint32 geometryColumn = -1;
    qint32 srid = 0;
    bool undeclaredSrid = false;
};

// The reader of a PostgreSQL plain-SQL dump: one forward pass in 1 MiB
// chunks, hashed as it goes, that builds the table catalogue and stages
// every row into the staging database's prepared row statement. Every
// failure is a std::runtime_error "code:第 N 行，message" (or "canceled",
// or SQLite's message); nothing is retried.
class SqlDumpParser
{
public:
    // Opens the dump ("sql_open_failed"), prepares the row statement on
    // `staging` and reads the first token.
    SqlDumpParser(const QString &path, sqlite3 *staging, std::shared_ptr<SourceTaskControl> control);
    ~SqlDumpParser();
    SqlDumpParser(const SqlDumpParser &) = delete;
    SqlDumpParser &operator=(const SqlDumpParser &) = delete;

    // The statement loop: to the end of the input, then the digest check and
    // the catalogue (one map per table).
    QVariantList runStatements(const QByteArray &expectedDigest);
    // Rows of the PostGIS configuration tables that the dump loads without
    // declaring them, per table ("schema.name").
    QVariantMap skippedRows() const { return m_skippedRows; }
    // Objects that hold no rows (views, functions, triggers, types, ...),
    // read past without running them: "VIEW public.name" and the like.
    QStringList skippedObjects() const { return m_skippedObjects; }

    // Input and tokens.
    char peekByte();
    unsigned char takeByte();
    SqlToken readToken();
    // The rest of a number whose first bytes are `number`.
    SqlToken readNumber(QByteArray number);
    void advance();
    void appendValueByte(QByteArray &text, unsigned char byte);
    QByteArray readQuoted(char quote, bool escapes);
    bool isKeyword(const char *word) const { return token.isKeyword(word); }
    bool acceptKeyword(const char *word);
    void expectKeyword(const char *word);
    QString readIdentifier();
    QPair<QString, QString> readQualifiedName();
    QString readDottedName();
    QString decodeUtf8(const QByteArray &bytes);
    [[noreturn]] void failParse(const QString &code, const QString &message) const;
    [[noreturn]] void failParse(const char *code, const QString &message) const
    {
        failParse(QString::fromLatin1(code), message);
    }

    // Statements and the table catalogue.
    void skipStatement();
    SqlTable &findTable(const QString &schema, const QString &name);
    QList<int> readColumnList(const SqlTable &table);
    void parseCreateTable();
    void parseAlter();
    void parseSet();
    void parseSelect();
    void parseSetval();
    // CREATE of an object that holds no rows; false when the statement is
    // not one.
    bool skipRowlessObject(const char *verb);
    // Rows for a table after a trigger or rule on it would not be stored as
    // written.
    void checkRowsAllowed(const SqlTable &table) const;

    // Column declarations.
    QList<SqlToken> collectElement();
    void parseTableElement(SqlTable &table, const QList<SqlToken> &element);
    void readCastType(SqlValue &value);

    // Rows.
    void parseCopy();
    void parseInsert();
    QByteArray readDataLine(bool escapedNewlines = false);
    void stageRow(SqlTable &table, const QList<int> &dataColumns, QList<SqlValue> &row);
    QVariant convertValue(const SqlColumn &column, const SqlValue &value);

    // Values and geometries.
    SqlValue readValue(int depth);
    void decodeGeometry(SqlValue &value);
    int sridArgument(const SqlValue &argument);
    void walkWkb(const QByteArray &input, qint64 &cursor, qint32 &srid, qint64 &vertices, qint32 &geometries,
        int depth, QByteArray *output);
    quint32 readWkbUInt32(const QByteArray &input, qint64 &cursor, bool littleEndian);
    // The spatial constructor functions; false when `name` with this many
    // arguments is not one of them.
    bool callSpatialFunction(const QString &name, QList<SqlValue> &arguments, SqlValue &result);

    // Parse state, in the order the reader keeps it.
    QFile input;
    std::shared_ptr<SourceTaskControl> control;
    QByteArray buffer;
    qint64 position = 0;
    qint64 line = 1;
    bool standardConformingStrings = true;
    QCryptographicHash digest { QCryptographicHash::Sha256 };
    SqlToken token;
    sqlite3_stmt *insertRow = nullptr;
    std::vector<SqlTable> tables;
    QString defaultSchema = QStringLiteral("public");
    qint64 stagedRows = 0;
    QStringList rewrittenTables;
    qint64 schemaBytes = 0;
    QString stagingPath;

private:
    // PostGIS's own tables (spatial_ref_sys, topology.topology,
    // topology.layer): their rows come without CREATE TABLE in a standard
    // dump and are read past. Null for any other undeclared table.
    bool isExtensionTable(const QString &schema, const QString &name) const;
    void countSkippedRow(const QString &schema, const QString &name);
    QVariantMap m_skippedRows;
    QStringList m_skippedObjects;
};

} // namespace tessary::spatial
