// The export format table that the export dialog lists and the export job
// checks destinations against, its lookup, and the two schemas the command
// catalogue validates the export commands' arguments with; the check of a
// destination before an export starts.

#include "spatial/commands/commandschemas.h"
#include "spatial/export/exportformats.h"
#include "spatial/export/vectorconversionoptions.h"
#include "testsupport.h"

#include <QDir>
#include <QTest>

using namespace tessary::spatial;
using namespace Qt::StringLiterals;

namespace {

// A row without an "id" key adds an empty string instead of being skipped, so the list keeps the
// length and positions of the rows and a comparison with an expected list shows where the gap is.
QStringList idsOf(const QVariantList &rows)
{
    QStringList ids;
    for (const QVariant &row : rows)
        ids.append(row.toMap().value(QStringLiteral("id")).toString());
    return ids;
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot of the same name, which then runs once per row.
class TestExportFormats : public QObject
{
    Q_OBJECT

private slots:
    void listsNineFormatsInDialogOrder()
    {
        const QVariantList table = exportFormatTable();
        const QStringList expected { QStringLiteral("csv"), QStringLiteral("shp"), QStringLiteral("gpkg"),
            QStringLiteral("geojson"), QStringLiteral("kml"), QStringLiteral("kmz"), QStringLiteral("dxf"),
            QStringLiteral("fgb"), QStringLiteral("sql") };
        QCOMPARE(idsOf(table), expected);
        // The dialog maps a chosen filter back to its row by position, so the
        // schema the commands accept must list the same ids in the same order.
        const QVariantMap schema = exportFormatSchema();
        QCOMPARE(schema.value(QStringLiteral("type")).toString(), QStringLiteral("string"));
        QCOMPARE(schema.value(QStringLiteral("enum")).toStringList(), expected);
        // Exactly "type" and "enum" may be present, so adding any further key to the schema fails
        // here.
        QCOMPARE(schema.size(), 2);
    }

    void composesTheRows_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("nameFilter");
        QTest::addColumn<bool>("geometry");
        QTest::addColumn<QString>("label");

        // An empty label marks a format whose row has no conversion keys, and composesTheRows
        // branches on it. Where a label is given, the filter text may differ from it: gpkg is
        // labelled "GeoPackage（支持多图层）" but filtered as "GeoPackage (*.gpkg)", while dxf uses its
        // label in both places.
        QTest::newRow("csv") << u"csv"_s << u"CSV 属性表 (*.csv)"_s << false << QString();
        QTest::newRow("shp") << u"shp"_s << u"Shapefile (*.shp)"_s << true << QString();
        QTest::newRow("gpkg keeps its conversion label")
            << u"gpkg"_s << u"GeoPackage (*.gpkg)"_s << true << u"GeoPackage（支持多图层）"_s;
        QTest::newRow("geojson") << u"geojson"_s << u"GeoJSON（WGS84） (*.geojson)"_s << true << u"GeoJSON（WGS84）"_s;
        QTest::newRow("kml") << u"kml"_s << u"KML（WGS84，属性转文本） (*.kml)"_s << true << u"KML（Google Earth）"_s;
        QTest::newRow("kmz") << u"kmz"_s << u"KMZ（WGS84，属性转文本） (*.kmz)"_s << true << u"KMZ（压缩 KML）"_s;
        QTest::newRow("dxf") << u"dxf"_s << u"AutoCAD DXF（仅几何） (*.dxf)"_s << true << u"AutoCAD DXF（仅几何）"_s;
        QTest::newRow("fgb") << u"fgb"_s << u"FlatGeobuf（FGB） (*.fgb)"_s << true << u"FlatGeobuf（FGB）"_s;
        QTest::newRow("sql") << u"sql"_s << u"PostgreSQL / PostGIS (*.sql)"_s << true << QString();
    }

    void composesTheRows()
    {
        QFETCH(QString, id);
        QFETCH(QString, nameFilter);
        QFETCH(bool, geometry);
        QFETCH(QString, label);

        const QVariantMap row = exportFormat(id);
        QCOMPARE(row.value(QStringLiteral("id")).toString(), id);
        QCOMPARE(row.value(QStringLiteral("nameFilter")).toString(), nameFilter);
        // The id doubles as the file suffix in all nine formats, so the table needs no column of
        // its own for it.
        QCOMPARE(row.value(QStringLiteral("suffix")).toString(), id);
        QCOMPARE(row.value(QStringLiteral("geometry")).toBool(), geometry);
        if (label.isEmpty()) {
            // Rows the export writes itself carry only the four export keys.
            QCOMPARE(row.keys(),
                (QStringList { QStringLiteral("geometry"), QStringLiteral("id"), QStringLiteral("nameFilter"),
                    QStringLiteral("suffix") }));
            return;
        }
        QCOMPARE(row.value(QStringLiteral("label")).toString(), label);
        // Every key of the conversion row comes along unchanged.
        const QVariantMap conversion = conversionFormat(id);
        for (auto it = conversion.cbegin(); it != conversion.cend(); ++it)
            QCOMPARE(row.value(it.key()), it.value());
        // The loop has shown that every conversion key is in the row, so this size allows exactly
        // two keys beyond them. It also catches an empty conversion map, which the loop would pass
        // without comparing anything: the row would then have to hold 2 keys, yet the checks above
        // already need more.
        QCOMPARE(row.size(), conversion.size() + 2);
    }

    void looksUpIdsExactly()
    {
        // The lookup is case-sensitive, and an unknown or null id gives an empty map, which is how
        // a caller tells that there is no such format.
        QVERIFY(exportFormat(QStringLiteral("CSV")).isEmpty());
        QVERIFY(exportFormat(QStringLiteral("xlsx")).isEmpty());
        QVERIFY(exportFormat(QString()).isEmpty());
        // Every conversion format other than the two the export writes itself
        // is an export format as well.
        for (const QString &id : idsOf(conversionFormats()))
            QVERIFY2(!exportFormat(id).isEmpty(), qPrintable(id));
    }

    void refusesDestinationsItCannotWrite_data()
    {
        QTest::addColumn<QString>("path"); // "<tmp>" stands for a fresh folder
        QTest::addColumn<QString>("error");
        // An empty error means that the destination is accepted.
        QTest::newRow("writable folder") << u"<tmp>/cities.csv"_s << QString();
        QTest::newRow("missing folder") << u"<tmp>/missing/cities.csv"_s << u"export_directory_missing"_s;
        // The parent path exists here but is a regular file, so testing for mere existence would
        // not be enough to give this result.
        QTest::newRow("a file in place of the folder")
            << u"<tmp>/note.txt/cities.csv"_s << u"export_directory_missing"_s;
        // The folder exists, so the refusal comes from the name alone. This error carries a
        // message for the user after the colon, unlike the bare codes of the other rows.
        QTest::newRow("no name before the suffix")
            << u"<tmp>/.shp"_s << u"invalid_export_destination:文件名不能为空，请输入文件名"_s;
        // Refuses every new file, root's included.
        QTest::newRow("folder that takes no files") << u"/proc/cities.csv"_s << u"export_directory_not_writable"_s;
    }

    void refusesDestinationsItCannotWrite()
    {
        QFETCH(QString, path);
        QFETCH(QString, error);
        tessary::test::TempFolder folder;
        // The file serves two purposes: it is the false folder of one row, and the only entry that
        // may remain at the end of every row.
        folder.writeFile(u"note.txt"_s, "x");
        path.replace(u"<tmp>"_s, folder.path());
        QCOMPARE(exportDestinationRefusal(path), error);
        // The probe leaves nothing behind.
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { u"note.txt"_s });
    }

    void describesTheQueryOptions()
    {
        const QVariantMap schema = attributeQuerySchema();
        QCOMPARE(schema.value(QStringLiteral("type")).toString(), QStringLiteral("object"));
        // Comparing the QVariant itself tells an explicit false from an absent key, which toBool()
        // would also turn into false.
        QCOMPARE(schema.value(QStringLiteral("additionalProperties")), QVariant(false));
        const QVariantMap properties = schema.value(QStringLiteral("properties")).toMap();
        // QVariantMap keeps its keys sorted, so the expected names are alphabetical whatever order
        // the schema adds them in. A new query option has to be added here too.
        QCOMPARE(properties.keys(),
            (QStringList { QStringLiteral("descending"), QStringLiteral("expression"), QStringLiteral("field"),
                QStringLiteral("ignoreFieldCase"), QStringLiteral("operator"), QStringLiteral("search"),
                QStringLiteral("selectedOnly"), QStringLiteral("sortField"), QStringLiteral("value") }));
        // The whole map is compared, so these properties may carry nothing besides their type.
        for (const char *key : { "field", "search", "sortField", "expression" })
            QCOMPARE(properties.value(QLatin1String(key)).toMap(),
                (QVariantMap { { QStringLiteral("type"), QStringLiteral("string") } }));
        for (const char *key : { "descending", "selectedOnly", "ignoreFieldCase" })
            QCOMPARE(properties.value(QLatin1String(key)).toMap(),
                (QVariantMap { { QStringLiteral("type"), QStringLiteral("boolean") } }));
        const QVariantMap op = properties.value(QStringLiteral("operator")).toMap();
        QCOMPARE(op.value(QStringLiteral("type")).toString(), QStringLiteral("string"));
        // The order of the operators counts as well as their names, since the lists are compared
        // element by element.
        QCOMPARE(op.value(QStringLiteral("enum")).toStringList(),
            (QStringList { QStringLiteral("contains"), QStringLiteral("equals"), QStringLiteral("notEquals"),
                QStringLiteral("greater"), QStringLiteral("less"), QStringLiteral("empty") }));
        // The type is a list because a filter value may be any of these four kinds. A single type
        // name would convert to a list of one and fail.
        QCOMPARE(properties.value(QStringLiteral("value")).toMap().value(QStringLiteral("type")).toStringList(),
            (QStringList { QStringLiteral("string"), QStringLiteral("number"), QStringLiteral("boolean"),
                QStringLiteral("null") }));
    }
};

// The guiless main creates a QCoreApplication, so the test runs without a display. The moc file is
// included after the class because Q_OBJECT is used in a source file and the generated code needs
// the full class definition.
QTEST_GUILESS_MAIN(TestExportFormats)
#include "tst_exportformats.moc"
