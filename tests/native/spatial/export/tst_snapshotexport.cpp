// The export snapshot writer and its row stream: CSV byte for byte, the
// Shapefile column names and widths, cancellation and refusals, and real
// exports of a source cache loaded from Natural Earth with pending edits,
// read back by ogrinfo.

#include "../query/sourcecachefixture.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/export/attributeexportsnapshot.h"
#include "spatial/export/snapshotexport.h"
#include "spatial/export/snapshotrows.h"
#include "spatial/query/sourcefields.h"
#include "testsupport.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>
#include <algorithm>
#include <stdexcept>

using namespace tessary::spatial;
using namespace tessary::test::query;
using namespace Qt::StringLiterals;
using tessary::test::TempFolder;

namespace {

// Builds one field descriptor in the map shape that the snapshot's field list holds. The length
// key appears only when an argument is given, so a field without a width stays distinct from one
// with width 0. namesAndSizesShapefileColumns depends on that difference: 0 yields a text column
// of width 1, no length yields 254.
QVariantMap column(const QString &key, const QString &name, const QString &type, const QVariant &length = {})
{
    QVariantMap field { { u"key"_s, key }, { u"name"_s, name }, { u"type"_s, type } };
    // A QVariant holding 0 is still valid, so an explicit zero is inserted; only the default
    // argument is left out.
    if (length.isValid())
        field.insert(u"length"_s, length);
    return field;
}

// The id column's key has no "attr:" prefix, unlike attribute columns. Rows carry the exported id
// under this same key, apart from an attribute that is itself named "id" and lives under
// "attr:id".
QVariantMap idColumn()
{
    return column(u"id"_s, u"ID"_s, u"Integer64"_s);
}

// Makes a row that lives in the snapshot itself instead of in a cache. The creation id is what
// gets exported as the ID, so feature(7, ...) becomes a record starting with "7". Attribute names
// are plain here; the "attr:" prefix belongs to the column keys.
SpatialNode feature(qint64 creationId, const QVariantMap &attributes, const QList<QPointF> &vertices = {})
{
    SpatialNode node;
    node.id = u"f%1"_s.arg(creationId);
    node.kind = SpatialNode::Feature;
    node.geometryType = 1;
    node.creationId = creationId;
    node.attributes = attributes;
    // With no vertices the geometry pointer stays unset. Together with a source row, that is the
    // state in which the visit fetches the geometry from the cache.
    if (!vertices.isEmpty())
        node.geometry = std::make_shared<const QList<QPointF>>(vertices);
    return node;
}

// A file that cannot be opened gives the same empty array as an empty file, so callers compare
// against content that is not empty.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives an empty string for an ok answer, even one that carries warnings. Comparing it with
// QString() is therefore the success check, and a failed comparison prints the error text.
QString errorOf(const QVariantMap &result)
{
    return result.value(u"ok"_s).toBool() ? QString() : result.value(u"error"_s).toString();
}

// The records of a file in this dialect, each a list of unquoted fields;
// fails the parse (empty answer) on anything the dialect never writes.
QList<QStringList> csvRecords(const QByteArray &bytes)
{
    // The byte order mark is required: without it the parse fails like any other deviation.
    if (!bytes.startsWith("\xEF\xBB\xBF"))
        return {};
    // The mark's three bytes are dropped before decoding, otherwise it would be a character in
    // front of the first quote.
    const QString text = QString::fromUtf8(bytes.mid(3));
    QList<QStringList> records;
    QStringList record;
    qsizetype i = 0;
    while (i < text.size()) {
        // Every field has to open with a quote, numbers and empty values included. This also
        // refuses a comma followed directly by a line end, because the next character is then a
        // carriage return.
        if (text.at(i) != u'"')
            return {};
        QString field;
        // Starts behind the opening quote and ends on the closing one. Commas and line breaks met
        // in here belong to the field, which is why records cannot be found by splitting the text
        // at line ends.
        for (++i; i < text.size(); ++i) {
            if (text.at(i) == u'"') {
                // Two quotes in a row stand for one: the text "a""b" yields a"b. The extra step
                // passes the second quote so that it isn't taken for the closing one.
                if (i + 1 < text.size() && text.at(i + 1) == u'"') {
                    field.append(u'"');
                    ++i;
                    continue;
                }
                break;
            }
            field.append(text.at(i));
        }
        // Steps over the closing quote. If the text ran out before one came, the index now lies
        // beyond the end, neither separator below matches and the parse fails.
        ++i;
        record.append(field);
        // Line breaks inside quotes were consumed above, so this one ends a record. A bare line
        // feed is not accepted.
        if (text.mid(i, 2) == "\r\n"_L1) {
            records.append(record);
            record.clear();
            i += 2;
        } else if (i < text.size() && text.at(i) == u',') {
            ++i;
        } else {
            return {};
        }
    }
    // Fields still waiting here mean that the text stopped after a comma, without the line end
    // that closes a record; that fails the parse too.
    return record.isEmpty() ? records : QList<QStringList>();
}

// Returns the error text in place of the output when the program fails, so a check on the summary
// fails and shows the reason.
QString ogrinfo(const QStringList &arguments)
{
    QString error;
    const QByteArray output = runProgram(u"ogrinfo"_s, arguments, error);
    return error.isEmpty() ? QString::fromUtf8(output) : error;
}

// One column of every feature of a one-layer file as ogrinfo prints it.
QStringList ogrColumn(const QString &path, const QString &field)
{
    // The layer is addressed by the file's base name, in double quotes so that a name such as 道路
    // is accepted as an SQL identifier.
    return ogrSqlColumn(path, u"SELECT * FROM \"%1\""_s.arg(QFileInfo(path).completeBaseName()), field);
}

// What an exported row looks like, for comparing files with the cache.
struct ExpectedRow
{
    // The id as exported: 100 plus the source row, or the negated edit key for an added feature.
    qint64 id = 0;
    // Keyed by the plain attribute name, without the "attr:" prefix of the column keys.
    QVariantMap attributes;
};

} // namespace

// The two caches are filled once in initTestCase and only read afterwards. Each slot that writes
// files makes its own temporary folder, so the slots don't depend on each other's order. Slots
// that need the countries skip themselves when that cache could not be built; the others still
// run.
class TestSnapshotExport : public QObject
{
    Q_OBJECT

private:
    // Holds the cache files. Declared before the sources, it is destroyed after them, since
    // members go in reverse order.
    TempFolder m_folder;
    // Six rows. Row 1 has n = 1 and the label "row 1", and row 5 lies at (0.05, 0.05); the
    // expectations below are built on these values.
    std::shared_ptr<SpatialSource> m_points;
    // Stays null when the Natural Earth file or ogrinfo is not available, so check it before use.
    std::shared_ptr<SpatialSource> m_countries;
    // The rows as loaded, without any edits. countriesSnapshot takes index 2 for row 3, so the
    // list has to stay in row order without gaps.
    QList<StoredRow> m_countryRows;

    // Natural Earth countries with row 2 removed, row 3 renamed and one added
    // country; ids start at 101.
    AttributeExportSnapshot countriesSnapshot() const
    {
        AttributeExportSnapshot snapshot;
        snapshot.source = m_countries;
        snapshot.fields = sourceFieldDescriptors(*m_countries);
        // Row n is exported as 101 + n - 1: row 1 becomes 101 and row 177 becomes 277.
        snapshot.firstFeatureId = 101;
        // Handed back unchanged in the answer, on success and on failure, which lets the tests
        // tell that an answer belongs to this snapshot.
        snapshot.revision = 77;
        snapshot.name = u"countries"_s;
        snapshot.geometryType = 5;
        // Edits are keyed by source row, not by exported id: the country left out is the one that
        // would have been 102.
        snapshot.edits.removed.insert(2);
        // Starts from the complete stored attributes, so the edited row differs from the cached
        // one in its name alone.
        QVariantMap renamed = m_countryRows.at(2).attributes;
        // The quotes inside the name make the CSV test cover quote doubling on an edited cache
        // row.
        renamed.insert(u"name"_s, u"改名 \"三\""_s);
        snapshot.edits.changes.insert(3, editedNode(u"c3"_s, u"三"_s, renamed));
        // The fraction and the negative number are chosen for the CSV test: 1.5 has to keep its
        // decimal, and -5 has to stay without the apostrophe that text starting with a minus gets.
        SpatialNode added = editedNode(u"c-1"_s, u"新国"_s,
            { { u"name"_s, u"新国"_s }, { u"continent"_s, u"Asia"_s }, { u"pop_est"_s, 1.5 },
                { u"gdp_md_est"_s, qint64(-5) } },
            QRectF(120, 30, 1, 1), { QPointF(120, 30), QPointF(121, 30), QPointF(121, 31) });
        // Set to the same type as the layer, since the triangle is expected back as a polygon.
        added.geometryType = 5;
        // Negative keys mark added features. Key -1 exports as id 1, well away from the ids 101 to
        // 277 of the source rows. One row removed and one added leave the total at 177.
        snapshot.edits.changes.insert(-1, added);
        return snapshot;
    }

    // The rows countriesSnapshot exports, in export order.
    QList<ExpectedRow> expectedCountryRows() const
    {
        // Repeats the edits of countriesSnapshot by hand instead of asking the exporter, so it is
        // an independent expectation. A change to either method has to be made in both.
        QList<ExpectedRow> rows;
        for (const StoredRow &stored : m_countryRows) {
            if (stored.id == 2)
                continue;
            QVariantMap attributes = stored.attributes;
            if (stored.id == 3)
                attributes.insert(u"name"_s, u"改名 \"三\""_s);
            rows.append({ 100 + stored.id, attributes });
        }
        // Added features come after all source rows, whatever their id, so id 1 stands last.
        rows.append({ 1,
            { { u"name"_s, u"新国"_s }, { u"continent"_s, u"Asia"_s }, { u"pop_est"_s, 1.5 },
                { u"gdp_md_est"_s, qint64(-5) } } });
        return rows;
    }

private slots:
    void initTestCase()
    {
        // Built before the check for outside tools, so the tests on points run on machines that
        // have neither.
        m_points = buildNumberedPoints(m_folder.filePath(u"points"_s), 6);
        const QString countries = mapCountries(m_folder.path());
        // Returns instead of skipping, because a skip in initTestCase would take every slot of the
        // class with it.
        if (countries.isEmpty() || QStandardPaths::findExecutable(u"ogrinfo"_s).isEmpty())
            return;
        QString error;
        m_countries = loadRealSource(countries, m_folder.filePath(u"cache"_s), error);
        // Missing tools only lead to skips, but a load that was attempted and failed fails the
        // run.
        QVERIFY2(m_countries, qPrintable(error));
        m_countryRows = storedRows(*m_countries);
        // Pins the row count that later slots use as a literal: 177 exported rows and 178 CSV
        // records with the header.
        QCOMPARE(m_countryRows.size(), 177);
    }

    // The limit counts UTF-8 bytes, not characters. Anything other than letters, digits and
    // underscores becomes an underscore, the cut falls between whole characters, and "field"
    // stands in when nothing is left.
    void shapefileFieldName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("expected");

        QTest::newRow("fits") << u"name"_s << 10 << u"name"_s;
        QTest::newRow("punctuation and spaces") << u"a b-c"_s << 10 << u"a_b_c"_s;
        QTest::newRow("empty") << QString() << 10 << u"field"_s;
        QTest::newRow("cut by bytes") << u"population_estimate"_s << 10 << u"population"_s;
        // Each Chinese character takes three bytes: three make 9 and a fourth would make 12. The
        // cut ends the name there, so the A isn't pulled forward into the free tenth byte.
        QTest::newRow("chinese cut whole") << u"道路名称A"_s << 10 << u"道路名"_s;
        // With 8 bytes only two characters (6 bytes) fit. This is the limit that leaves room for a
        // suffix such as "_1" within 10 bytes.
        QTest::newRow("chinese shorter limit") << u"道路名称A"_s << 8 << u"道路"_s;
        QTest::newRow("nothing fits") << u"道路"_s << 2 << u"field"_s;
        // These letters take four bytes each, so two make 8 and a third would make 12. In a
        // QString each is a surrogate pair, which must not be split or taken for two symbols.
        QTest::newRow("letter outside the basic plane") << u"𠀀𠀀𠀀"_s << 10 << u"𠀀𠀀"_s;
        // The symbol is two QChars but one character, so it gives one underscore and not two.
        QTest::newRow("symbol outside the basic plane is one character") << u"a😀b"_s << 10 << u"a_b"_s;
        QTest::newRow("digits of other scripts stay") << u"٣x٤"_s << 10 << u"٣x٤"_s;
        QTest::newRow("underscore stays") << u"_a_"_s << 10 << u"_a_"_s;
    }

    void shapefileFieldName()
    {
        QFETCH(QString, name);
        QFETCH(int, limit);
        QFETCH(QString, expected);
        // Qualified because the slot has the same name and would hide the free function inside the
        // class.
        QCOMPARE(tessary::spatial::shapefileFieldName(name, limit), expected);
    }

    // Covers the apostrophe guard next to plain quoting. Text whose first character is one of = +
    // - @ or a tab is prefixed with an apostrophe, in the header as well as in the rows, while
    // numbers are written as they are. The value's type decides, not the column's: the integer -5
    // stays bare, but the text "-5" in the Date column becomes '-5.
    void writesTheCsvDialectByteForByte()
    {
        TempFolder out;
        AttributeExportSnapshot snapshot;
        snapshot.revision = 12;
        // No feature has a value for the last column, so it shows that an absent attribute is
        // written as an empty quoted field in each record.
        snapshot.fields = { idColumn(), column(u"attr:-note"_s, u"-note"_s, u"String"_s),
            column(u"attr:n"_s, u"n"_s, u"Integer64"_s), column(u"attr:r"_s, u"r"_s, u"Double"_s),
            column(u"attr:ok"_s, u"ok"_s, u"Boolean"_s), column(u"attr:day"_s, u"day"_s, u"Date"_s),
            column(u"attr:missing"_s, u"missing"_s, u"String"_s) };
        // The snapshot has no source, so these nodes are the rows, exported in list order.
        snapshot.nodes = {
            feature(7,
                { { u"-note"_s, u"=SUM(A1)"_s }, { u"n"_s, qint64(-5) }, { u"r"_s, 0.1 }, { u"ok"_s, true },
                    { u"day"_s, QDate(2024, 2, 29) } }),
            feature(8,
                { { u"-note"_s, u"say \"hi\", then\r\nbye\t"_s }, { u"n"_s, QVariant::fromValue(nullptr) },
                    { u"r"_s, 2.5 }, { u"ok"_s, false }, { u"day"_s, u"-5"_s } }),
            feature(9, { { u"-note"_s, u"\tx"_s }, { u"n"_s, qint64(42) }, { u"r"_s, 1e21 } }),
            feature(10, { { u"-note"_s, u"+1"_s }, { u"n"_s, -7 }, { u"r"_s, -0.5 }, { u"day"_s, u"@home"_s } }),
        };
        auto control = std::make_shared<SourceTaskControl>();
        const QString path = out.filePath(u"table.csv"_s);
        const QVariantMap result = exportAttributeSnapshot(snapshot, path, u"csv"_s, control);
        // Compares the whole answer, so an additional key such as warnings would fail here. CSV
        // renames no columns and its fieldNames list is empty.
        QCOMPARE(result,
            (QVariantMap { { u"ok"_s, true }, { u"count"_s, qint64(4) }, { u"revision"_s, quint64(12) },
                { u"fieldNames"_s, QVariantList() } }));
        // In record 8 the quotes are doubled and the line break stays inside the field; its
        // trailing tab needs no guard because only the first character counts. The null n, and the
        // values that features 9 and 10 lack, all come out as empty quoted fields.
        const QByteArray expected = "\xEF\xBB\xBF"
                                    "\"ID\",\"'-note\",\"n\",\"r\",\"ok\",\"day\",\"missing\"\r\n"
                                    "\"7\",\"'=SUM(A1)\",\"-5\",\"0.1\",\"true\",\"2024-02-29\",\"\"\r\n"
                                    "\"8\",\"say \"\"hi\"\", then\r\nbye\t\",\"\",\"2.5\",\"false\",\"'-5\",\"\"\r\n"
                                    "\"9\",\"'\tx\",\"42\",\"1e+21\",\"\",\"\",\"\"\r\n"
                                    "\"10\",\"'+1\",\"-7\",\"-0.5\",\"\",\"'@home\",\"\"\r\n";
        QCOMPARE(fileBytes(path), expected);
        // Counts features only; the header record is not included.
        QCOMPARE(control->processed.load(), qint64(4));
        QCOMPARE(control->progress.load(), 100);
        // Nothing but the file is left behind in the folder.
        QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { u"table.csv"_s });
    }

    // An export without rows is a success with a count of 0, and the file still gets its mark and
    // header.
    void writesOnlyTheHeaderWithoutRows()
    {
        TempFolder out;
        AttributeExportSnapshot snapshot;
        snapshot.revision = 3;
        snapshot.fields = { idColumn(), column(u"attr:名称"_s, u"名称"_s, u"String"_s) };
        const QString path = out.filePath(u"empty.csv"_s);
        // The empty control is a null pointer: an export has to work without anyone following or
        // cancelling it.
        const QVariantMap result = exportAttributeSnapshot(snapshot, path, u"csv"_s, {});
        QCOMPARE(errorOf(result), QString());
        QCOMPARE(result.value(u"count"_s), QVariant(qint64(0)));
        QCOMPARE(result.value(u"fieldNames"_s).toList(), QVariantList());
        QCOMPARE(fileBytes(path), QByteArray("\xEF\xBB\xBF\"ID\",\"名称\"\r\n"));
    }

    // The parent folders don't exist, so opening the destination fails.
    void passesOnTheSystemTextOfAnUnwritableDestination()
    {
        TempFolder out;
        AttributeExportSnapshot snapshot;
        snapshot.revision = 4;
        snapshot.fields = { idColumn() };
        const QVariantMap result
            = exportAttributeSnapshot(snapshot, out.filePath(u"missing/folder/x.csv"_s), u"csv"_s, {});
        QCOMPARE(result.value(u"ok"_s), QVariant(false));
        // The wording comes from the system and may vary, so only its presence is checked.
        QVERIFY(!result.value(u"error"_s).toString().isEmpty());
        QCOMPARE(result.value(u"revision"_s), QVariant(quint64(4)));
        // A failure holds exactly ok, error and revision, with no count or field names.
        QCOMPARE(result.size(), 3);
    }

    // Format names are matched exactly, so even a difference in case is refused.
    void refusesUnknownFormats_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("case differs") << u"CSV"_s;
        QTest::newRow("not a format") << u"xlsx"_s;
        QTest::newRow("empty") << QString();
    }

    // The destination is a usable .csv name and there is a row to write, which leaves the format
    // argument as the only reason to refuse. The empty folder afterwards shows that no file had
    // been started.
    void refusesUnknownFormats()
    {
        QFETCH(QString, format);
        TempFolder out;
        AttributeExportSnapshot snapshot;
        snapshot.revision = 42;
        snapshot.fields = { idColumn() };
        snapshot.nodes = { feature(1, {}) };
        const QVariantMap result = exportAttributeSnapshot(
            snapshot, out.filePath(u"x.csv"_s), format, std::make_shared<SourceTaskControl>());
        QCOMPARE(result,
            (QVariantMap {
                { u"ok"_s, false }, { u"error"_s, u"invalid_export_format"_s }, { u"revision"_s, quint64(42) } }));
        QVERIFY(QDir(out.path()).isEmpty());
    }

    // CSV, Shapefile and one further format, since all of them have to give the same answer to an
    // early cancel.
    void cancelBeforeTheStartWritesNothing_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("csv") << u"csv"_s;
        QTest::newRow("shp") << u"shp"_s;
        QTest::newRow("gpkg") << u"gpkg"_s;
    }

    void cancelBeforeTheStartWritesNothing()
    {
        QFETCH(QString, format);
        TempFolder out;
        AttributeExportSnapshot snapshot;
        snapshot.revision = 5;
        snapshot.geometryType = 1;
        snapshot.fields = { idColumn() };
        // The point gives the geometry formats something to write, so the empty folder below is
        // due to the cancel and not to a lack of data.
        snapshot.nodes = { feature(1, {}, { QPointF(1, 2) }) };
        auto control = std::make_shared<SourceTaskControl>();
        // Set before the call, so the exporter has to look at the flag before it creates any file.
        control->canceled = true;
        const QVariantMap result = exportAttributeSnapshot(snapshot, out.filePath(u"x."_s + format), format, control);
        QCOMPARE(
            result, (QVariantMap { { u"ok"_s, false }, { u"error"_s, u"canceled"_s }, { u"revision"_s, quint64(5) } }));
        QVERIFY(QDir(out.path()).isEmpty());
    }

    // Covers how names are made unique and how widths are chosen. Names clash without regard to
    // case, so "id" after "ID" becomes "id_1". A suffix counts towards the 10 bytes: 道路名 (9 bytes)
    // plus "_1" would be 11, so the second such name is cut again to 道路 and becomes 道路_1.
    void namesAndSizesShapefileColumns()
    {
        TempFolder out;
        AttributeExportSnapshot snapshot;
        snapshot.revision = 8;
        snapshot.geometryType = 2; // text features are written as points
        // The lengths 0, 300 and none try both ends of the text range and the default. The Mixed
        // column with the empty name is written as text with its own width of 20.
        snapshot.fields = { idColumn(), column(u"attr:id"_s, u"id"_s, u"Integer64"_s, 7),
            column(u"attr:道路名称A"_s, u"道路名称A"_s, u"String"_s, 0),
            column(u"attr:道路名称B"_s, u"道路名称B"_s, u"String"_s, 300),
            column(u"attr:a b-c"_s, u"a b-c"_s, u"String"_s), column(u"attr:"_s, QString(), u"Mixed"_s, 20),
            column(u"attr:ratio"_s, u"ratio"_s, u"Double"_s, 12) };
        // The list holds QVariants and toMap returns a copy, so the map has to be changed and then
        // stored back.
        QVariantMap ratio = snapshot.fields.last().toMap();
        ratio.insert(u"precision"_s, 3);
        snapshot.fields.last() = ratio;
        // The second feature has no value except its id, so its other columns read back as (null).
        snapshot.nodes = {
            feature(31,
                { { u"id"_s, qint64(5) }, { u"道路名称A"_s, QVariant::fromValue(nullptr) },
                    { u"道路名称B"_s, u"长江路"_s }, { u"a b-c"_s, u"x"_s }, { QString(), 12 }, { u"ratio"_s, 0.125 } },
                { QPointF(118.78, 32.06) }),
            feature(32, { { u"id"_s, qint64(6) } }, { QPointF(118.79, 32.07) }),
        };
        const QString shp = out.filePath(u"道路.shp"_s);
        auto control = std::make_shared<SourceTaskControl>();
        const QVariantMap result = exportAttributeSnapshot(snapshot, shp, u"shp"_s, control);
        QCOMPARE(errorOf(result), QString());
        QCOMPARE(result.value(u"count"_s), QVariant(qint64(2)));
        QCOMPARE(result.value(u"revision"_s), QVariant(quint64(8)));
        QCOMPARE(control->progress.load(), 100);

        // In field order; the position ties each exported name to its descriptor in the loop
        // below.
        const QStringList exportNames { u"ID"_s, u"id_1"_s, u"道路名"_s, u"道路_1"_s, u"a_b_c"_s, u"field"_s,
            u"ratio"_s };
        const QVariantList fieldNames = result.value(u"fieldNames"_s).toList();
        QCOMPARE(fieldNames.size(), exportNames.size());
        // Each entry keeps the original key and name next to the exported one, so a caller can map
        // the shortened columns back.
        for (qsizetype i = 0; i < fieldNames.size(); ++i) {
            const QVariantMap entry = fieldNames.at(i).toMap();
            const QVariantMap field = snapshot.fields.at(i).toMap();
            QCOMPARE(entry,
                (QVariantMap { { u"key"_s, field.value(u"key"_s) }, { u"name"_s, field.value(u"name"_s) },
                    { u"exportName"_s, exportNames.at(i) } }));
        }

        // Text widths clamped to 1..254 (254 without a length); other types
        // keep what their descriptor holds.
        const QString summary = ogrinfo({ u"-ro"_s, u"-so"_s, u"-al"_s, shp });
        QVERIFY2(summary.contains(u"Feature Count: 2"_s), qPrintable(summary));
        QVERIFY2(summary.contains(u"Geometry: Point"_s), qPrintable(summary));
        for (const QString &line :
            { u"ID: Integer64"_s, u"id_1: Integer (7.0)"_s, u"道路名: String (1.0)"_s, u"道路_1: String (254.0)"_s,
                u"a_b_c: String (254.0)"_s, u"field: String (20.0)"_s, u"ratio: Real (12.3)"_s })
            QVERIFY2(summary.contains(line), qPrintable(line + u"\n"_s + summary));
        // The creation ids given to the features, not their positions in the file.
        QCOMPARE(ogrColumn(shp, u"ID"_s), (QStringList { u"31"_s, u"32"_s }));
        QCOMPARE(ogrColumn(shp, u"id_1"_s), (QStringList { u"5"_s, u"6"_s }));
        QCOMPARE(ogrColumn(shp, u"道路_1"_s), (QStringList { u"长江路"_s, u"(null)"_s }));
        // The value was the number 12, stored as text because the column is Mixed.
        QCOMPARE(ogrColumn(shp, u"field"_s), (QStringList { u"12"_s, u"(null)"_s }));
        QCOMPARE(ogrColumn(shp, u"ratio"_s), (QStringList { u"0.125"_s, u"(null)"_s }));
    }

    // Numbers a Shapefile would give back changed. An integer of more than
    // 18 places would widen its column to one that readers take for reals
    // (1234567890123456789 read back as 1234567890123456768, and the
    // column's 999999999999999999 as 10^18): refused by feature, field and
    // value, with nothing left. Reals that lose significant digits in the
    // column's decimals are written, and the answer tells each field with
    // its count and first such value; a rounding of the 16th and 17th digit
    // (0.30000000000000004) is no loss.
    void shapefileNumbersThatWouldComeBackChanged()
    {
        if (QStandardPaths::findExecutable(u"ogrinfo"_s).isEmpty())
            QSKIP("gdal-bin is not installed");
        TempFolder out;
        AttributeExportSnapshot snapshot;
        snapshot.revision = 3;
        snapshot.geometryType = 1;
        // Two real columns: r has no width and leaves the decimals to the writer, while p is fixed
        // at 12 places with 3 decimals.
        QVariantMap shown = column(u"attr:p"_s, u"p"_s, u"Double"_s, 12);
        shown.insert(u"precision"_s, 3);
        snapshot.fields = { idColumn(), column(u"attr:code"_s, u"code"_s, u"Integer64"_s),
            column(u"attr:r"_s, u"r"_s, u"Double"_s), shown };
        // The code values fill the 18 places exactly: eighteen nines, and seventeen nines with a
        // minus sign. In r the first three features lose digits; 0.30000000000000004 and 12.5 do
        // not count as losses. In p only 3.14159 does, since 1.5 fits three decimals.
        snapshot.nodes = {
            feature(1, { { u"code"_s, qint64(999999999999999999) }, { u"r"_s, 1.5e-20 }, { u"p"_s, 3.14159 } }),
            feature(
                2, { { u"code"_s, qint64(-99999999999999999) }, { u"r"_s, 2.2250738585072014e-308 }, { u"p"_s, 1.5 } }),
            feature(3, { { u"code"_s, qint64(7) }, { u"r"_s, 1.2345678901234567e-10 } }),
            feature(4, { { u"r"_s, 0.30000000000000004 } }),
            feature(5, { { u"r"_s, 12.5 } }),
        };
        const QString shp = out.filePath(u"numbers.shp"_s);
        const QVariantMap result = exportAttributeSnapshot(snapshot, shp, u"shp"_s, {});
        QCOMPARE(errorOf(result), QString());
        // One warning for each affected field, in column order, not one for each value. The count
        // of 3 for r includes the value that is only shortened, not just the two that become 0.
        QCOMPARE(result.value(u"warnings"_s).toStringList(),
            (QStringList { u"字段“r”的 3 个数值超出 SHP 数值字段可保存的有效位数，写入时已舍入（首个 1.5e-20 写为 "
                           "0），GeoPackage 可保留原值"_s,
                u"字段“p”的 1 个数值超出 SHP 数值字段可保存的有效位数，写入时已舍入（首个 3.14159 写为 "
                "3.142），GeoPackage 可保留原值"_s }));
        const QString summary = ogrinfo({ u"-ro"_s, u"-so"_s, u"-al"_s, shp });
        // The width 18 is what keeps the column an Integer64 for the reader.
        QVERIFY2(summary.contains(u"code: Integer64 (18.0)"_s), qPrintable(summary));
        QCOMPARE(ogrColumn(shp, u"code"_s),
            (QStringList { u"999999999999999999"_s, u"-99999999999999999"_s, u"7"_s, u"(null)"_s, u"(null)"_s }));
        QList<double> reals;
        for (const QString &value : ogrColumn(shp, u"r"_s))
            reals.append(value.toDouble());
        // With 15 decimals 1.2345678901234567e-10 is stored as 0.000000000123457, and the two
        // smallest values end as 0.
        QCOMPARE(reals, (QList<double> { 0, 0, 1.23457e-10, 0.3, 12.5 }));

        // Nineteen digits, one more than fits. The first five features were accepted above, so
        // this one alone causes the refusal, and the message counts it as the sixth, starting from
        // 1.
        snapshot.nodes.append(feature(6, { { u"code"_s, qint64(1234567890123456789) } }));
        // The folder already holds the files of the first export, so "nothing left" is checked by
        // comparing listings, not by expecting an empty folder.
        const QStringList before = QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        const QVariantMap refused = exportAttributeSnapshot(snapshot, out.filePath(u"ids.shp"_s), u"shp"_s, {});
        QCOMPARE(errorOf(refused),
            u"export_record_failed:第 6 个要素的字段“code”的值 1234567890123456789 超过 DBF 整数字段能原样读回的 18 "
            "位，输出已取消；请改用 GeoPackage"_s);
        QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    }

    // GeoJSON stands for the formats that are neither CSV nor Shapefile. Their answer has to carry
    // the snapshot's revision both on success and on failure.
    void otherFormatsAnswerTheVectorWriterWithTheRevision()
    {
        if (QStandardPaths::findExecutable(u"ogrinfo"_s).isEmpty())
            QSKIP("gdal-bin is not installed");
        TempFolder out;
        AttributeExportSnapshot snapshot;
        snapshot.revision = 21;
        snapshot.name = u"points"_s;
        snapshot.geometryType = 1;
        snapshot.fields = { idColumn(), column(u"attr:label"_s, u"label"_s, u"String"_s) };
        snapshot.nodes = { feature(1, { { u"label"_s, u"甲"_s } }, { QPointF(118.78, 32.06) }),
            feature(2, { { u"label"_s, u"乙"_s } }, { QPointF(118.79, 32.07) }) };
        const QString path = out.filePath(u"points.geojson"_s);
        const QVariantMap result
            = exportAttributeSnapshot(snapshot, path, u"geojson"_s, std::make_shared<SourceTaskControl>());
        QCOMPARE(errorOf(result), QString());
        QCOMPARE(result.value(u"revision"_s), QVariant(quint64(21)));
        QCOMPARE(ogrColumn(path, u"label"_s), (QStringList { u"甲"_s, u"乙"_s }));

        // A refusal of the vector writer is reduced to the failure shape.
        const QVariantMap refused
            = exportAttributeSnapshot(snapshot, path, u"geojson"_s, std::make_shared<SourceTaskControl>());
        // The same call succeeded a moment ago; what has changed is that its file now exists.
        QCOMPARE(refused.value(u"ok"_s), QVariant(false));
        QVERIFY(!refused.value(u"error"_s).toString().isEmpty());
        QCOMPARE(refused.value(u"revision"_s), QVariant(quint64(21)));
        QCOMPARE(refused.size(), 3);
    }

    // Visits the rows directly, without a file, to check their ids, order and content. Six source
    // rows less one removed plus three added make 8.
    void streamsCacheRowsWithTheirExportedIds()
    {
        AttributeExportSnapshot snapshot;
        snapshot.source = m_points;
        snapshot.fields = sourceFieldDescriptors(*m_points);
        snapshot.firstFeatureId = 101;
        snapshot.edits.removed.insert(2);
        // The added features are inserted out of order, as -1, -3, -2, and have to come out as 1,
        // 2, 3 after the source rows.
        snapshot.edits.changes.insert(-1, editedNode(u"a"_s, u"a"_s, { { u"extra"_s, u"新"_s } }));
        snapshot.edits.changes.insert(-3, editedNode(u"c"_s, u"c"_s, {}));
        snapshot.edits.changes.insert(-2, editedNode(u"b"_s, u"b"_s, {}));
        auto control = std::make_shared<SourceTaskControl>();
        qint64 count = 0;
        QList<qint64> ids;
        QList<QVariantMap> rows;
        // The third argument asks for rows without geometry, so the visitor must receive empty
        // parts. A failed check inside the lambda leaves only the lambda: the slot is marked as
        // failed but the visit goes on.
        visitSnapshotRows(snapshot, control, false, count, [&](const SourceGeometry &geometry, const QVariantMap &row) {
            QVERIFY(geometry.parts.isEmpty());
            ids.append(row.value(u"id"_s).toLongLong());
            QCOMPARE(row.value(u"id"_s).typeId(), QMetaType::LongLong);
            rows.append(row);
        });
        // Source row 5 of a layer whose row 1 has id 101 is 105; the feature
        // added under -3 exports id 3.
        QCOMPARE(ids, (QList<qint64> { 101, 103, 104, 105, 106, 1, 2, 3 }));
        QCOMPARE(count, qint64(8));
        QCOMPARE(control->processed.load(), qint64(8));
        // A cache row carries every attribute it holds, a column or not.
        QCOMPARE(rows.first(),
            (QVariantMap { { u"id"_s, qint64(101) }, { u"attr:n"_s, qint64(1) }, { u"attr:label"_s, u"row 1"_s },
                { u"attr:KVR_NAME"_s, u"点 1"_s } }));
        // Index 5 is the first added feature, behind the five remaining source rows. Its attribute
        // "extra" is carried although the layer has no such column.
        QCOMPARE(rows.at(5), (QVariantMap { { u"id"_s, qint64(1) }, { u"attr:extra"_s, u"新"_s } }));
    }

    // The cases combine a node's source row, its own vertices and whether geometry is wanted. The
    // cache is read only if geometry is wanted, the node has none and its source row is not 0.
    void readsNodeGeometryFromTheCacheWhenItHasNone_data()
    {
        QTest::addColumn<qint64>("sourceRow");
        QTest::addColumn<QList<QPointF>>("vertices");
        QTest::addColumn<bool>("withGeometry");
        QTest::addColumn<QList<QPointF>>("expected");
        QTest::addColumn<QString>("error");

        QTest::newRow("no vertices: read row 5 from the cache")
            << qint64(5) << QList<QPointF>() << true << QList<QPointF> { QPointF(0.05, 0.05) } << QString();
        QTest::newRow("own vertices win over the cache")
            << qint64(5) << QList<QPointF> { QPointF(3, 4) } << true << QList<QPointF> { QPointF(3, 4) } << QString();
        QTest::newRow("row 0 keeps the empty node geometry")
            << qint64(0) << QList<QPointF>() << true << QList<QPointF>() << QString();
        // The cache has six rows, so row 99 would fail if it were looked up; success shows that it
        // wasn't.
        QTest::newRow("without geometry nothing is read")
            << qint64(99) << QList<QPointF>() << false << QList<QPointF>() << QString();
        QTest::newRow("row missing from the cache")
            << qint64(99) << QList<QPointF>() << true << QList<QPointF>() << u"source_feature_not_found"_s;
    }

    void readsNodeGeometryFromTheCacheWhenItHasNone()
    {
        QFETCH(qint64, sourceRow);
        QFETCH(QList<QPointF>, vertices);
        QFETCH(bool, withGeometry);
        QFETCH(QList<QPointF>, expected);
        QFETCH(QString, error);

        AttributeExportSnapshot snapshot;
        snapshot.source = m_points;
        // Makes the node the only row although a source is set; the source then serves just to
        // supply missing geometry. The count of 1 below confirms that the six cached rows are not
        // visited.
        snapshot.singleFeature = true;
        snapshot.fields = { idColumn(), column(u"attr:n"_s, u"n"_s, u"Integer64"_s) };
        SpatialNode node = feature(105, { { u"n"_s, qint64(50) } }, vertices);
        node.sourceRow = sourceRow;
        snapshot.nodes = { node };
        qint64 count = 0;
        QList<QPointF> points;
        QVariantMap written;
        try {
            visitSnapshotRows(
                snapshot, {}, withGeometry, count, [&](const SourceGeometry &geometry, const QVariantMap &row) {
                    for (const QList<QPointF> &part : geometry.parts)
                        points.append(part);
                    written = row;
                });
            // Reached only when nothing was thrown, so a case that expects an error fails here.
            QCOMPARE(QString(), error);
        } catch (const std::runtime_error &failure) {
            QCOMPARE(QString::fromUtf8(failure.what()), error);
            // A row counts only once it has been delivered, so a failed geometry read leaves the
            // count at 0.
            QCOMPARE(count, qint64(0));
            return;
        }
        QCOMPARE(count, qint64(1));
        // A node row holds exactly the snapshot's columns.
        QCOMPARE(written, (QVariantMap { { u"id"_s, qint64(105) }, { u"attr:n"_s, qint64(50) } }));
        // Compared before the loop, which indexes both lists by the same position.
        QCOMPARE(points.size(), expected.size());
        for (qsizetype i = 0; i < points.size(); ++i)
            TESSARY_COMPARE_POINT(points.at(i), expected.at(i), 1e-9);
    }

    // The two cancel cases take their rows from nodes and from the cache, since both ways have to
    // notice the flag. The third checks that a writer's error text survives the cache query
    // unchanged.
    void endsTheVisitOnCancelOrWriterFailure_data()
    {
        QTest::addColumn<bool>("fromCache");
        QTest::addColumn<QString>("writerError");
        QTest::addColumn<QString>("expected");

        QTest::newRow("cancel during node rows") << false << QString() << u"canceled"_s;
        QTest::newRow("cancel during cache rows") << true << QString() << u"canceled"_s;
        QTest::newRow("writer failure passes through the cache query")
            << true << u"export_record_failed:写入未完整成功，输出已取消"_s
            << u"export_record_failed:写入未完整成功，输出已取消"_s;
    }

    void endsTheVisitOnCancelOrWriterFailure()
    {
        QFETCH(bool, fromCache);
        QFETCH(QString, writerError);
        QFETCH(QString, expected);

        AttributeExportSnapshot snapshot;
        snapshot.fields = { idColumn() };
        // Either the source or the nodes are set, never both. Each way has more than one row, so
        // there is a next row before which the cancel can be noticed.
        if (fromCache)
            snapshot.source = m_points;
        else
            snapshot.nodes = { feature(1, {}), feature(2, {}), feature(3, {}) };
        auto control = std::make_shared<SourceTaskControl>();
        qint64 count = 0;
        QString thrown;
        try {
            visitSnapshotRows(snapshot, control, false, count, [&](const SourceGeometry &, const QVariantMap &) {
                if (!writerError.isEmpty())
                    throw std::runtime_error(writerError.toStdString());
                // Set while the first row is being handled, so that row is still completed and the
                // visit stops before the second.
                control->canceled = true;
            });
        } catch (const std::runtime_error &failure) {
            thrown = QString::fromUtf8(failure.what());
        }
        QCOMPARE(thrown, expected);
        // The cancelled visit has delivered one row. A writer that throws has not taken its row,
        // so nothing is counted.
        QCOMPARE(count, qint64(writerError.isEmpty() ? 1 : 0));
        QCOMPARE(control->processed.load(), count);
    }

    void exportsACacheWithItsEditsAsCsv()
    {
        if (!m_countries)
            QSKIP("python3-geopandas or gdal-bin is not installed");
        TempFolder out;
        const QString path = out.filePath(u"countries.csv"_s);
        auto control = std::make_shared<SourceTaskControl>();
        const QVariantMap result = exportAttributeSnapshot(countriesSnapshot(), path, u"csv"_s, control);
        QCOMPARE(errorOf(result), QString());
        QCOMPARE(result.value(u"count"_s), QVariant(qint64(177)));
        QCOMPARE(result.value(u"revision"_s), QVariant(quint64(77)));

        const QList<QStringList> records = csvRecords(fileBytes(path));
        // 177 rows and the header. Parsing also proves the dialect for the whole file, since any
        // deviation would leave no records.
        QCOMPARE(records.size(), 178);
        QStringList header;
        // The header holds the field names, not their keys.
        for (const QVariant &field : sourceFieldDescriptors(*m_countries))
            header.append(field.toMap().value(u"name"_s).toString());
        QCOMPARE(records.first(), header);
        QCOMPARE(header.first(), u"ID"_s);

        const QList<ExpectedRow> expected = expectedCountryRows();
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const QStringList &record = records.at(i + 1);
            QCOMPARE(record.size(), header.size());
            QCOMPARE(record.first(), QString::number(expected.at(i).id));
            // Starts at 1 because column 0 is the ID, which is no attribute and was checked above.
            for (qsizetype c = 1; c < header.size(); ++c) {
                const QVariant value = expected.at(i).attributes.value(header.at(c));
                // Numbers from the cache are written as their plain text; text
                // such as the iso_a3 "-99" of disputed areas gets the guard.
                QString text = value.isNull() ? QString() : value.toString();
                // Works out the guard independently of the exporter and only for string values, so
                // negative numbers are expected without an apostrophe.
                if (value.typeId() == QMetaType::QString && !text.isEmpty() && u"=+@-\t\r"_s.contains(text.front()))
                    text.prepend(u'\'');
                QCOMPARE(record.at(c), text);
            }
        }
        QCOMPARE(records.last().at(header.indexOf(u"pop_est"_s)), u"1.5"_s);
        const qsizetype iso = header.indexOf(u"iso_a3"_s);
        // Makes sure that the real data does contain a guarded text; otherwise the loop above
        // could pass without ever meeting one.
        QVERIFY(std::any_of(
            records.cbegin(), records.cend(), [&](const QStringList &r) { return r.at(iso) == u"'-99"_s; }));
        QCOMPARE(records.last().at(header.indexOf(u"gdp_md_est"_s)), u"-5"_s);

        // GDAL's CSV reader, which knows nothing of this program, reads the
        // same names back, the doubled quotes and the byte order mark
        // included.
        QStringList names;
        for (const ExpectedRow &row : expected)
            names.append(row.attributes.value(u"name"_s).toString());
        QCOMPARE(ogrColumn(path, u"name"_s), names);
    }

    void exportsACacheWithItsEditsAsShapefile()
    {
        if (!m_countries)
            QSKIP("python3-geopandas or gdal-bin is not installed");
        TempFolder out;
        const QString shp = out.filePath(u"countries.shp"_s);
        // The file declares pop_est as Real (24.15), too narrow for its larger
        // values with 15 decimals (ogr2ogr warns). The snapshot's fields carry
        // no width, so the writer makes room for them and every number comes
        // back whole.
        const QString withPopulation = out.filePath(u"population.shp"_s);
        // Exports the full field list first, population included, to check the width the writer
        // picks for a field that declares none.
        const QVariantMap whole = exportAttributeSnapshot(countriesSnapshot(), withPopulation, u"shp"_s, {});
        QCOMPARE(errorOf(whole), QString());
        const QStringList populations = ogrColumn(withPopulation, u"pop_est"_s);
        const QList<ExpectedRow> wholeRows = expectedCountryRows();
        QCOMPARE(populations.size(), wholeRows.size());
        // Compared as numbers, because the column's fixed decimals make the text differ from the
        // cached value.
        for (qsizetype i = 0; i < populations.size(); ++i)
            QCOMPARE(populations.at(i).toDouble(), wholeRows.at(i).attributes.value(u"pop_est"_s).toDouble());

        AttributeExportSnapshot snapshot = countriesSnapshot();
        // Only the column is dropped. The cache rows still carry the attribute, so this export
        // also has to cope with a value that has no column.
        snapshot.fields.removeIf(
            [](const QVariant &field) { return field.toMap().value(u"name"_s).toString() == u"pop_est"_s; });
        // Confirms that exactly one field matched; a renamed column would otherwise turn the
        // filter into a no-op unnoticed.
        QCOMPARE(snapshot.fields.size(), sourceFieldDescriptors(*m_countries).size() - 1);
        auto control = std::make_shared<SourceTaskControl>();
        const QVariantMap result = exportAttributeSnapshot(snapshot, shp, u"shp"_s, control);
        QCOMPARE(errorOf(result), QString());
        QCOMPARE(result.value(u"count"_s), QVariant(qint64(177)));
        QCOMPARE(control->processed.load(), qint64(177));
        QCOMPARE(control->progress.load(), 100);

        const QString summary = ogrinfo({ u"-ro"_s, u"-so"_s, u"-al"_s, shp });
        QVERIFY2(summary.contains(u"Feature Count: 177"_s), qPrintable(summary));
        QVERIFY2(summary.contains(u"Geometry: Polygon"_s), qPrintable(summary));
        const QVariantList fieldNames = result.value(u"fieldNames"_s).toList();
        QCOMPARE(fieldNames.size(), snapshot.fields.size());
        for (const QVariant &entry : fieldNames) {
            const QVariantMap names = entry.toMap();
            // Every Natural Earth name already fits a DBF column.
            QCOMPARE(names.value(u"exportName"_s), names.value(u"name"_s));
            // The line break in front and the colon behind match a whole column name, so a name
            // can't pass as part of a longer one.
            QVERIFY2(summary.contains(u"\n"_s + names.value(u"exportName"_s).toString() + u": "_s),
                qPrintable(names.value(u"exportName"_s).toString()));
        }

        const QList<ExpectedRow> expected = expectedCountryRows();
        QStringList ids;
        QStringList names;
        QStringList continents;
        for (const ExpectedRow &row : expected) {
            ids.append(QString::number(row.id));
            names.append(row.attributes.value(u"name"_s).toString());
            continents.append(row.attributes.value(u"continent"_s).toString());
        }
        // Comparing complete lists checks the order as well: source rows first, the added country
        // last.
        QCOMPARE(ogrColumn(shp, u"ID"_s), ids);
        QCOMPARE(ogrColumn(shp, u"name"_s), names);
        QCOMPARE(ogrColumn(shp, u"continent"_s), continents);

        // The added country's own triangle is written as its geometry, its
        // outer ring turned clockwise as Shapefiles keep them.
        QString error;
        // Id 1 is the added country, the only exported row below 101.
        const QString added = QString::fromUtf8(runProgram(
            u"ogrinfo"_s, { u"-ro"_s, u"-q"_s, u"-sql"_s, u"SELECT * FROM countries WHERE ID = 1"_s, shp }, error));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The vertices went in counter-clockwise and open, as (120 30), (121 30), (121 31). They
        // come back in reverse direction, with the first point repeated at the end to close the
        // ring.
        QVERIFY2(added.contains(u"POLYGON ((120 30,121 31,121 30,120 30))"_s), qPrintable(added));
    }

    // An empty selection exports no rows; it does not mean all rows. The rows 7, 2, 5 come out as
    // 105 and 107, so the source order counts and not the order of selection.
    void selectedOnlyExportsTheSelectedRows_data()
    {
        QTest::addColumn<QList<qint64>>("selected");
        QTest::addColumn<QStringList>("ids");

        QTest::newRow("nothing selected") << QList<qint64>() << QStringList();
        // Row 2 is removed in the pending edits, so its selection is moot.
        QTest::newRow("rows 7, 2 and 5") << QList<qint64> { 7, 2, 5 } << QStringList { u"105"_s, u"107"_s };
    }

    void selectedOnlyExportsTheSelectedRows()
    {
        QFETCH(QList<qint64>, selected);
        QFETCH(QStringList, ids);
        if (!m_countries)
            QSKIP("python3-geopandas or gdal-bin is not installed");
        TempFolder out;
        AttributeExportSnapshot snapshot = countriesSnapshot();
        snapshot.options.insert(u"selectedOnly"_s, true);
        // Holds source rows, not exported ids. The added country is not selected and is therefore
        // left out as well.
        snapshot.selectedRows = QSet<qint64>(selected.cbegin(), selected.cend());
        const QString path = out.filePath(u"selected.csv"_s);
        auto control = std::make_shared<SourceTaskControl>();
        const QVariantMap result = exportAttributeSnapshot(snapshot, path, u"csv"_s, control);
        QCOMPARE(errorOf(result), QString());
        QCOMPARE(result.value(u"count"_s), QVariant(qint64(ids.size())));
        QCOMPARE(control->processed.load(), qint64(ids.size()));
        QList<QStringList> records = csvRecords(fileBytes(path));
        // Guards the removal of the header below, which needs at least one record.
        QCOMPARE(records.size(), ids.size() + 1);
        records.removeFirst();
        QStringList written;
        for (const QStringList &record : std::as_const(records))
            written.append(record.first());
        QCOMPARE(written, ids);
    }

    // CSV and Shapefile treat an existing destination differently: CSV replaces it, but only after
    // success, while Shapefile refuses before touching it.
    void failedCsvKeepsTheOldFileWhileShapefileNeverReplaces()
    {
        if (!m_countries)
            QSKIP("python3-geopandas or gdal-bin is not installed");
        TempFolder out;
        const QString csv = out.writeFile(u"old.csv"_s, "old content");
        AttributeExportSnapshot snapshot = countriesSnapshot();
        // No attribute has this key, so the cache query fails and the export ends with the query's
        // error.
        snapshot.options.insert(u"sortField"_s, u"attr:no_such_field"_s);
        QCOMPARE(exportAttributeSnapshot(snapshot, csv, u"csv"_s, std::make_shared<SourceTaskControl>()),
            (QVariantMap { { u"ok"_s, false }, { u"error"_s, u"invalid_query_field_or_operator"_s },
                { u"revision"_s, quint64(77) } }));
        QCOMPARE(fileBytes(csv), QByteArray("old content"));
        // The file must be the only entry, so the failed export may not leave a partial file
        // beside it, hidden ones included.
        QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { u"old.csv"_s });

        // A successful CSV export replaces the file; a Shapefile export
        // refuses an existing group instead.
        snapshot.options.clear();
        // The same destination and edits without the bad sort field, so the earlier failure is due
        // to that option alone.
        QCOMPARE(errorOf(exportAttributeSnapshot(snapshot, csv, u"csv"_s, {})), QString());
        QVERIFY(fileBytes(csv).startsWith("\xEF\xBB\xBF\"ID\""));
        // A lone .shp without its companion files is enough to count as an existing group.
        const QString shp = out.writeFile(u"old.shp"_s, "old shapes");
        const QVariantMap refused = exportAttributeSnapshot(snapshot, shp, u"shp"_s, {});
        QCOMPARE(errorOf(refused), u"export_requires_new_name:请选择新的文件名，原文件不会被覆盖"_s);
        QCOMPARE(refused.value(u"revision"_s), QVariant(quint64(77)));
        QCOMPARE(fileBytes(shp), QByteArray("old shapes"));
    }
};

// Runs on a core application without a display, since nothing here needs a window system.
QTEST_GUILESS_MAIN(TestSnapshotExport)
#include "tst_snapshotexport.moc"
