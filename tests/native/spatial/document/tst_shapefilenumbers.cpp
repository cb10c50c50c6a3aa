// Numbers written to a shapefile keep their values whatever the layer was
// read from: a workbook made with openpyxl, GeoJSON, CSV, a database dump
// and a layer drawn through the commands, each exported through the
// attribute export and (source layers) the shapefile copy of the source,
// then read back with ogrinfo and compared with the values the source holds.

#include "documentfixture.h"
#include "sourcejobfixture.h"
#include "testsupport.h"

#include <QTest>
#include <QUrl>

using namespace tessary::spatial;
using tessary::test::TempFolder;

namespace {

// One column of the test rows: its name in the source and its values there.
struct NumberColumn
{
    // The name in the source. An export may rename the column, so compareColumns looks the name up
    // in a map before it reads the shapefile.
    QString name;
    // Selects the check in compareColumns: true demands an Integer type and compares as qint64,
    // false demands Real and compares as double.
    bool integer = false;
    // One entry per feature, in the order the source lists them. compareColumns pairs them with
    // the exported records by index, so a reordered export fails too.
    QVariantList values;
};

// The columns every file source holds, in two rows: a water level with
// decimals, an integer code and, in the workbook, the coordinates as
// columns of their own.
QList<NumberColumn> fileColumns()
{
    // These numbers are repeated as literals in the GeoJSON, CSV and SQL texts of loadLayer, so a
    // change here has to be made there as well. -3.125 is exact in binary while 10.52 is not,
    // which covers both an exact and a rounded double.
    return { { QStringLiteral("level"), false, { 10.52, -3.125 } },
        { QStringLiteral("code"), true, { qint64(11), qint64(-7) } } };
}

} // namespace

// Runs one test function over five kinds of layer. loadLayer builds the layer and fills in the
// columns it expects, the exports write shapefiles, and compareColumns reads those back through
// ogrinfo, independently of the document.
class ShapefileNumbersTest : public QObject
{
    Q_OBJECT

    test::SourceJobEnvironment environment;
    // Holds the source files for the whole run, unlike the export folder, which is made anew for
    // each row. The sources therefore need names that differ from one another.
    TempFolder data;

    // Loads a file source through the commands; the new layer's id.
    static QString loadFile(SpatialDocument &document, const QVariantMap &arguments)
    {
        const QVariantMap answer = document.executeCommand(QStringLiteral("spatial.source.load"), arguments);
        if (!answer.value(QStringLiteral("ok")).toBool())
            return {};
        // The command only starts the job, and the layer ids are known once it has ended.
        const QVariantMap job = test::waitForSourceJob(document, test::jobIdOf(answer));
        // Only a warning, because the QtTest check macros return without a value and so can't be
        // used in a function that returns a string. The test itself fails on the empty id.
        if (!job.value(QStringLiteral("error")).toString().isEmpty())
            qWarning("load failed: %s", qPrintable(job.value(QStringLiteral("error")).toString()));
        // value(0) gives an empty string when the list has no entry, so a failed load ends as an
        // empty id and not as an out-of-range access.
        return job.value(QStringLiteral("layerIds")).toStringList().value(0);
    }

    // The workbook of a user: coordinates and numbers typed into a sheet
    // with openpyxl, its Chinese headers as Excel users write them.
    QString loadWorkbook(SpatialDocument &document, QList<NumberColumn> &columns)
    {
        const QString workbook = data.filePath(QStringLiteral("水位.xlsx"));
        // With python3 -c, sys.argv[0] is "-c", so the workbook path passed after the script is
        // sys.argv[1].
        const QString script = QStringLiteral("import sys, openpyxl\n"
                                              "book = openpyxl.Workbook()\n"
                                              "sheet = book.active\n"
                                              "sheet.title = '测站'\n"
                                              "sheet.append(['经度', '纬度', '水位(m)', '编号'])\n"
                                              "sheet.append([118.7969, 32.0603, 10.52, 11])\n"
                                              "sheet.append([118.8, 32.07, -3.125, -7])\n"
                                              "book.save(sys.argv[1])\n");
        test::runTool(QStringLiteral("/usr/bin/python3"), { QStringLiteral("-c"), script, workbook });
        // Replaces the defaults from fileColumns. The coordinates are ordinary number columns of
        // the sheet here, so they have to survive the export like the others. The values repeat
        // those in the script, row by row.
        columns = { { QStringLiteral("经度"), false, { 118.7969, 118.8 } },
            { QStringLiteral("纬度"), false, { 32.0603, 32.07 } },
            { QStringLiteral("水位(m)"), false, { 10.52, -3.125 } },
            { QStringLiteral("编号"), true, { qint64(11), qint64(-7) } } };

        // Only the sheet is named. The mapping and the fingerprint that the load below passes on
        // come from the result of this preview, so the preview has to finish first. The path goes
        // in as a file URL here and as a plain path in the load.
        const QVariantMap answer = document.executeCommand(QStringLiteral("spatial.source.excel.preview"),
            { { QStringLiteral("path"), QUrl::fromLocalFile(workbook).toString() },
                { QStringLiteral("mapping"), QVariantMap { { QStringLiteral("sheet"), QStringLiteral("测站") } } } });
        if (!answer.value(QStringLiteral("ok")).toBool())
            return {};
        const QVariantMap preview = test::waitForSourceJob(document, test::jobIdOf(answer));
        return loadFile(document,
            { { QStringLiteral("path"), workbook },
                { QStringLiteral("excel"), preview.value(QStringLiteral("mapping")) },
                { QStringLiteral("fingerprint"), preview.value(QStringLiteral("fingerprint")) } });
    }

    // A point layer drawn through the commands, its real field shown with
    // two decimals while its values have more.
    static QString drawLayer(SpatialDocument &document, QList<NumberColumn> &columns)
    {
        // The group comes first because creating the layer takes its id.
        const QString groupId = document
                                    .executeCommand(QStringLiteral("spatial.group.create"),
                                        { { QStringLiteral("name"), QStringLiteral("组") } })
                                    .value(QStringLiteral("value"))
                                    .toString();
        // The precision of 2 is what this case turns on: if the export rounded to it, 3.14159
        // would come back as 3.14 and the comparison would fail.
        const QVariantMap created = document.executeCommand(QStringLiteral("spatial.layer.create"),
            { { QStringLiteral("groupId"), groupId }, { QStringLiteral("name"), QStringLiteral("测站") },
                { QStringLiteral("type"), QStringLiteral("point") },
                { QStringLiteral("fieldDefinitions"),
                    QVariantList {
                        QVariantMap { { QStringLiteral("name"), QStringLiteral("level") },
                            { QStringLiteral("type"), QStringLiteral("Double") }, { QStringLiteral("precision"), 2 } },
                        QVariantMap { { QStringLiteral("name"), QStringLiteral("code") },
                            { QStringLiteral("type"), QStringLiteral("Integer64") } } } } });
        const QString layerId = created.value(QStringLiteral("value")).toString();
        // Set before the loop, which writes these same values into the features, so what is
        // expected and what is stored can't drift apart.
        columns = { { QStringLiteral("level"), false, { 3.14159, -1234567.891 } },
            { QStringLiteral("code"), true, { qint64(11), qint64(-7) } } };
        // Each row is one point, shifted by a degree of longitude: 118.7969, then 119.7969.
        for (int row = 0; row < 2; ++row) {
            const QString id
                = document
                      .executeCommand(QStringLiteral("spatial.feature.create"),
                          { { QStringLiteral("layerId"), layerId }, { QStringLiteral("tool"), QStringLiteral("point") },
                              { QStringLiteral("coordinates"),
                                  QVariantList { QVariantList { 118.7969 + row, 32.0603 } } } })
                      .value(QStringLiteral("value"))
                      .toString();
            for (const NumberColumn &column : std::as_const(columns)) {
                const QVariantMap set = document.executeCommand(QStringLiteral("spatial.feature.setAttribute"),
                    { { QStringLiteral("id"), id }, { QStringLiteral("key"), column.name },
                        { QStringLiteral("value"), column.values.at(row) } });
                // A refused value gives an empty id, so the test stops at the load step and
                // doesn't go on to compare a half-filled layer.
                if (!set.value(QStringLiteral("ok")).toBool())
                    return {};
            }
        }
        return layerId;
    }

    // Returns the id of the new layer, or an empty string on failure. `columns` is an output: it
    // starts with the values shared by the file sources, and the workbook and drawn cases
    // overwrite it with their own.
    QString loadLayer(SpatialDocument &document, const QString &kind, QList<NumberColumn> &columns)
    {
        columns = fileColumns();
        if (kind == QLatin1String("workbook"))
            return loadWorkbook(document, columns);
        if (kind == QLatin1String("drawn"))
            return drawLayer(document, columns);
        if (kind == QLatin1String("geojson")) {
            return loadFile(document,
                { { QStringLiteral("path"),
                    data.writeFile(QStringLiteral("levels.geojson"),
                        "{\"type\":\"FeatureCollection\",\"features\":["
                        "{\"type\":\"Feature\",\"properties\":{\"level\":10.52,\"code\":11},"
                        "\"geometry\":{\"type\":\"Point\",\"coordinates\":[118.7969,32.0603]}},"
                        "{\"type\":\"Feature\",\"properties\":{\"level\":-3.125,\"code\":-7},"
                        "\"geometry\":{\"type\":\"Point\",\"coordinates\":[118.8,32.07]}}]}") } });
        }
        if (kind == QLatin1String("csv")) {
            // No column mapping is passed, so the load has only the header line to work from.
            return loadFile(document,
                { { QStringLiteral("path"),
                    data.writeFile(QStringLiteral("levels.csv"),
                        "lon,lat,level,code\n118.7969,32.0603,10.52,11\n118.8,32.07,-3.125,-7\n") } });
        }
        if (kind == QLatin1String("sql")) {
            // In COPY text format the fields are separated by tabs and a line holding only \. ends
            // the data, which is why the literal ends in an escaped backslash. The id column is
            // there to make a plausible table and isn't compared.
            const QString dump = data.writeFile(QStringLiteral("levels.sql"),
                "CREATE TABLE public.levels (id integer, level double precision, code bigint, "
                "geom public.geometry(Point,4326));\n"
                "COPY public.levels (id, level, code, geom) FROM stdin;\n"
                "1\t10.52\t11\tSRID=4326;POINT(118.7969 32.0603)\n"
                "2\t-3.125\t-7\tSRID=4326;POINT(118.8 32.07)\n\\.\n");
            return loadFile(document,
                { { QStringLiteral("path"), dump },
                    { QStringLiteral("layers"),
                        QVariantList { QVariantMap { { QStringLiteral("layer"), QStringLiteral("levels") } } } } });
        }
        // Reached when a row of numbersSurvive_data has a kind without a branch here; the empty id
        // then fails the test.
        return {};
    }

    // Reads `columns` back from `shp` (under the names in `exportNames`
    // where the export renamed them) and compares them with the source.
    static void compareColumns(
        const QString &shp, const QList<NumberColumn> &columns, const QHash<QString, QString> &exportNames)
    {
        for (const NumberColumn &column : columns) {
            QStringList types;
            QStringList values;
            // A column without an entry in the map is read under its own name, so an empty map
            // means that no column was renamed.
            test::ogrColumn(shp, exportNames.value(column.name, column.name), types, values);
            // Has to come before the loop, which uses the same index for both lists.
            QCOMPARE(values.size(), column.values.size());
            for (qsizetype row = 0; row < values.size(); ++row) {
                const QString where = column.name + QStringLiteral(" row ") + QString::number(row);
                if (column.integer) {
                    // The prefix accepts Integer as well as Integer64, since the type reported
                    // depends on the width of the field.
                    QVERIFY2(types.at(row).startsWith(QLatin1String("Integer")),
                        qPrintable(where + QStringLiteral(": ") + types.at(row)));
                    QCOMPARE(values.at(row).toLongLong(), column.values.at(row).toLongLong());
                } else {
                    QVERIFY2(types.at(row) == QLatin1String("Real"),
                        qPrintable(where + QStringLiteral(": ") + types.at(row)));
                    // Compared with == because QCOMPARE treats doubles as equal within a relative
                    // tolerance of about 1e-12: 10.520000000001 would pass there for 10.52, but
                    // fails here.
                    QVERIFY2(values.at(row).toDouble() == column.values.at(row).toDouble(),
                        qPrintable(where + QStringLiteral(": ") + values.at(row)));
                }
            }
        }
    }

private slots:
    void initTestCase() { environment.isolate(); }

    // QtTest calls this after each data row, when the row's document and export folder have
    // already been destroyed.
    void cleanup() { test::settleSourceWork(); }

    // The kinds have to match the strings tested in loadLayer, and "drawn" also the one that ends
    // numbersSurvive early.
    void numbersSurvive_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("workbook made with openpyxl") << QStringLiteral("workbook");
        QTest::newRow("GeoJSON") << QStringLiteral("geojson");
        QTest::newRow("CSV") << QStringLiteral("csv");
        QTest::newRow("database dump") << QStringLiteral("sql");
        QTest::newRow("drawn layer") << QStringLiteral("drawn");
    }

    void numbersSurvive()
    {
        QFETCH(QString, kind);
        SpatialDocument document;
        QList<NumberColumn> columns;
        const QString layerId = loadLayer(document, kind, columns);
        QVERIFY(!layerId.isEmpty());
        // A new folder for each row, so the fixed file names below don't meet the output of an
        // earlier row.
        TempFolder out;

        // The layer's context menu: the attribute export as a shapefile.
        const QString exported = out.filePath(QStringLiteral("导出.shp"));
        QVariantMap job = test::waitForSourceJob(document,
            test::jobIdOf(document.executeCommand(QStringLiteral("spatial.attributes.export"),
                { { QStringLiteral("layerId"), layerId }, { QStringLiteral("destination"), exported },
                    { QStringLiteral("format"), QStringLiteral("shp") },
                    { QStringLiteral("options"), QVariantMap() } })));
        // Comparing the text with an empty string, rather than testing for emptiness, prints the
        // job's message on failure.
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QString());
        QCOMPARE(job.value(QStringLiteral("count")).toLongLong(), 2);
        QHash<QString, QString> exportNames;
        // The job reports the name it gave each field, so the comparison follows its renaming
        // without knowing the rule behind it.
        for (const QVariant &entry : job.value(QStringLiteral("fieldNames")).toList()) {
            const QVariantMap named = entry.toMap();
            exportNames.insert(
                named.value(QStringLiteral("name")).toString(), named.value(QStringLiteral("exportName")).toString());
        }
        compareColumns(exported, columns, exportNames);
        // A failed check inside compareColumns returns only from that function, so the failure has
        // to be asked for here. A drawn layer stops as well, as it has no source to copy.
        if (QTest::currentTestFailed() || kind == QLatin1String("drawn"))
            return;

        // The shapefile copy of the source layer, under the source's names.
        const QString copy = out.filePath(QStringLiteral("副本.shp"));
        job = test::waitForSourceJob(document,
            test::jobIdOf(document.executeCommand(QStringLiteral("spatial.source.export"),
                { { QStringLiteral("layerId"), layerId }, { QStringLiteral("destination"), copy } })));
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QString());
        // The empty map makes each column be looked up under its source name, so a copy that
        // renamed a field would fail.
        compareColumns(copy, columns, {});
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in a .cpp file and not in
// a header.
QTEST_MAIN(ShapefileNumbersTest)
#include "tst_shapefilenumbers.moc"
