/*
 * Checks four free functions that turn a user's choice of spreadsheet columns into map points: one
 * validates a mapping, one guesses columns from header names, one compares the chosen columns with
 * the number of fields, and one converts a row of cells to longitude and latitude. Mappings are
 * loose QVariantMaps, so small helpers build the common shapes and a table row names only the keys
 * it cares about. Each test is a pair: the _data slot fills a table, and Qt Test runs its partner
 * once per row. An empty string means success throughout, and column numbers start at 0. No state
 * is shared, so rows can be added or reordered freely.
 */
#include "spatial/excel/excelmapping.h"

#include <QTest>

using namespace tessary::spatial;

namespace {

QVariantMap field(const QString &name, int index)
{
    return { { QStringLiteral("name"), name }, { QStringLiteral("index"), index } };
}

// The index is the position in the list, so expected columns can be read straight off the header
// order: "lat", "long" gives latitude 0 and longitude 1.
QVariantList fieldsNamed(const QStringList &names)
{
    QVariantList fields;
    for (int i = 0; i < names.size(); ++i)
        fields.append(field(names.at(i), i));
    return fields;
}

// Swapping is off by default, so a row that expects exchanged axes has to ask for it.
QVariantMap separate(int x, int y, const QString &crs = QStringLiteral("EPSG:4326"), bool autoSwap = false)
{
    return { { QStringLiteral("mode"), QStringLiteral("separate") }, { QStringLiteral("xColumn"), x },
        { QStringLiteral("yColumn"), y }, { QStringLiteral("crs"), crs }, { QStringLiteral("autoSwap"), autoSwap } };
}

// The coordinate column is fixed at 0, so rows using this need a single cell. It sets neither crs
// nor autoSwap and so leaves both to the parser's defaults.
QVariantMap combined(const QString &delimiter, const QString &order = QStringLiteral("xy"))
{
    return { { QStringLiteral("mode"), QStringLiteral("combined") }, { QStringLiteral("coordinateColumn"), 0 },
        { QStringLiteral("delimiter"), delimiter }, { QStringLiteral("order"), order } };
}

} // namespace

// Mapping validation, the detection of coordinate columns from headers, the
// check of chosen columns and the parsing of one row into a point.
class TestExcelMapping : public QObject
{
    Q_OBJECT

private slots:
    // With complete false, missing keys are accepted but a key that is present must still be
    // valid. With complete true, the sheet and a usable name are required as well. Errors are a
    // code, in some cases followed by a colon and the offending key or a message.
    void mappingValidation_data()
    {
        QTest::addColumn<QVariantMap>("mapping");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QString>("error");
        const QString x = QStringLiteral("xColumn");
        const QString needName = QStringLiteral("excel_name_required:请选择工作表并填写 1–120 字符图层名称");
        QTest::newRow("empty partial") << QVariantMap() << false << QString();
        // A double is accepted when it is whole: 2.0 passes here, while 2.5 below is refused. The
        // text "2" is refused although it would convert.
        QTest::newRow("double column") << QVariantMap { { x, 2.0 } } << false << QString();
        QTest::newRow("text column") << QVariantMap { { x, QStringLiteral("2") } } << false
                                     << QStringLiteral("invalid_excel_mapping:xColumn");
        QTest::newRow("fraction") << QVariantMap { { x, 2.5 } } << false
                                  << QStringLiteral("invalid_excel_mapping:xColumn");
        // -1 is the valid "no column" value, which detection itself returns, so -2 is the first
        // number below the range.
        QTest::newRow("below -1") << QVariantMap { { x, -2 } } << false
                                  << QStringLiteral("invalid_excel_mapping:xColumn");
        // Since 256 is refused, the highest usable index is at most 255.
        QTest::newRow("256") << QVariantMap { { x, 256 } } << false << QStringLiteral("invalid_excel_mapping:xColumn");
        // QVariant would convert true to 1, so this row fails if the check relies on conversion
        // instead of the stored type. The autoSwap row covers the opposite case, a number where a
        // bool belongs.
        QTest::newRow("bool column") << QVariantMap { { x, true } } << false
                                     << QStringLiteral("invalid_excel_mapping:xColumn");
        QTest::newRow("autoSwap number") << QVariantMap { { QStringLiteral("autoSwap"), 1 } } << false
                                         << QStringLiteral("invalid_excel_mapping:autoSwap");
        QTest::newRow("capital key") << QVariantMap { { QStringLiteral("Sheet"), QStringLiteral("a") } } << false
                                     << QStringLiteral("unknown_excel_mapping:Sheet");
        // Both entries are wrong, and only one error is returned. This pins which: the overlong
        // sheet, not the unknown key.
        QTest::newRow("long sheet before unknown key") << QVariantMap { { QStringLiteral("sheet"), QString(300, u'a') },
            { QStringLiteral("zzz"), 1 } } << false << QStringLiteral("invalid_excel_mapping:sheet");
        QTest::newRow("mode") << QVariantMap { { QStringLiteral("mode"), QStringLiteral("both") } } << false
                              << QStringLiteral("invalid_excel_mode");
        QTest::newRow("order") << QVariantMap { { QStringLiteral("order"), QStringLiteral("XY") } } << false
                               << QStringLiteral("invalid_excel_order");
        QTest::newRow("full-width semicolon")
            << QVariantMap { { QStringLiteral("delimiter"), QStringLiteral("；") } } << false << QString();
        // A delimiter made only of white space must survive the check; trimming it first would
        // turn it into the empty delimiter refused below.
        QTest::newRow("tab") << QVariantMap { { QStringLiteral("delimiter"), QStringLiteral("\t") } } << false
                             << QString();
        QTest::newRow("empty delimiter") << QVariantMap { { QStringLiteral("delimiter"), QString() } } << false
                                         << QStringLiteral("invalid_excel_delimiter");
        QTest::newRow("nine characters") << QVariantMap { { QStringLiteral("delimiter"), QStringLiteral("123456789") } }
                                         << false << QStringLiteral("invalid_excel_delimiter");
        QTest::newRow("unknown crs") << QVariantMap { { QStringLiteral("crs"), QStringLiteral("EPSG:1") } } << false
                                     << QStringLiteral("unsupported_crs");
        QTest::newRow("complete without name")
            << QVariantMap { { QStringLiteral("sheet"), QStringLiteral("a") } } << true << needName;
        // Two spaces count as no name, so length alone is not enough.
        QTest::newRow("complete blank name") << QVariantMap { { QStringLiteral("sheet"), QStringLiteral("a") },
            { QStringLiteral("name"), QStringLiteral("  ") } }
                                             << true << needName;
        QTest::newRow("complete 121 characters") << QVariantMap { { QStringLiteral("sheet"), QStringLiteral("a") },
            { QStringLiteral("name"), QString(121, u'n') } }
                                                 << true << needName;
        // 120 characters is the last accepted length; the row above fails with 121.
        QTest::newRow("complete") << QVariantMap { { QStringLiteral("sheet"), QStringLiteral("a") },
            { QStringLiteral("name"), QString(120, u'n') } }
                                  << true << QString();
    }
    void mappingValidation()
    {
        QFETCH(QVariantMap, mapping);
        QFETCH(bool, complete);
        QFETCH(QString, error);
        QCOMPARE(parseExcelMapping(mapping, complete), error);
    }

    // -1 stands for a column that was not found or could not be decided.
    void detection_data()
    {
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("coordinate");
        QTest::newRow("lat long") << QStringList { QStringLiteral("lat"), QStringLiteral("long") }
                                  << QStringLiteral("separate") << 1 << 0 << -1;
        // Brackets after the name are tolerated in both the ASCII and the full-width form.
        QTest::newRow("chinese with brackets")
            << QStringList { QStringLiteral("名称"), QStringLiteral("经度(X)"), QStringLiteral("纬度（Y）") }
            << QStringLiteral("separate") << 1 << 2 << -1;
        // Two headers fit latitude, so none is chosen, not even the first. The longitude match is
        // kept, which leaves the user one column to pick.
        QTest::newRow("two latitude candidates")
            << QStringList { QStringLiteral("Lng"), QStringLiteral("Lat"), QStringLiteral("LAT_WGS84") }
            << QStringLiteral("separate") << 0 << -1 << -1;
        QTest::newRow("combined only") << QStringList { QStringLiteral("名称"), QStringLiteral("经纬度") }
                                       << QStringLiteral("combined") << -1 << -1 << 1;
        // With no match at all the mode falls back to separate.
        QTest::newRow("nothing") << QStringList { QStringLiteral("a"), QStringLiteral("b") }
                                 << QStringLiteral("separate") << -1 << -1 << -1;
    }
    void detection()
    {
        QFETCH(QStringList, headers);
        const QVariantMap mapping = detectExcelColumns(fieldsNamed(headers));
        QTEST(mapping.value(QStringLiteral("mode")).toString(), "mode");
        QTEST(mapping.value(QStringLiteral("xColumn")).toInt(), "x");
        QTEST(mapping.value(QStringLiteral("yColumn")).toInt(), "y");
        QTEST(mapping.value(QStringLiteral("coordinateColumn")).toInt(), "coordinate");
        // A missing key would read as 0 through toInt(), so -1 also shows that the key is set. It
        // stays -1 even for the rows with a 名称 header.
        QCOMPARE(mapping.value(QStringLiteral("nameColumn")).toInt(), -1);
        QCOMPARE(mapping.value(QStringLiteral("crs")).toString(), QStringLiteral("EPSG:4326"));
        // Detection sees only headers and cannot know the sheet, which is why the check below runs
        // with complete false.
        QVERIFY(!mapping.contains(QStringLiteral("sheet")));
        // The defaults always pass the mapping check.
        QCOMPARE(parseExcelMapping(mapping, false), QString());
    }

    void columnCheck_data()
    {
        QTest::addColumn<QVariantMap>("mapping");
        QTest::addColumn<QString>("message");
        QTest::newRow("fine") << separate(0, 1) << QString();
        QTest::newRow("beyond") << separate(0, 3) << QStringLiteral("excel_column_missing:所选坐标列不存在");
        // Both coordinate columns are in range, so the message can only come from nameColumn.
        // Without a mode the mapping is treated as separate.
        QTest::newRow("name beyond") << QVariantMap { { QStringLiteral("xColumn"), 0 },
            { QStringLiteral("yColumn"), 1 }, { QStringLiteral("nameColumn"), 3 } }
                                     << QStringLiteral("excel_column_missing:所选坐标列不存在");
        QTest::newRow("no columns") << QVariantMap() << QStringLiteral("请选择经度（X）列和纬度（Y）列");
        QTest::newRow("same") << separate(1, 1) << QStringLiteral("经度（X）列和纬度（Y）列不能相同");
        QTest::newRow("combined without") << QVariantMap { { QStringLiteral("mode"), QStringLiteral("combined") } }
                                          << QStringLiteral("请选择坐标所在列");
        QTest::newRow("combined") << combined(QStringLiteral(",")) << QString();
    }
    void columnCheck()
    {
        QFETCH(QVariantMap, mapping);
        // Three fields make 0 to 2 the valid columns, so the 3 used in the table is the first one
        // beyond.
        QTEST(validateExcelColumns(mapping, 3), "message");
    }

    // An empty reason means a usable point. Most failures expect 0, 0, but a point beyond the
    // display limit keeps its coordinates.
    void coordinates_data()
    {
        QTest::addColumn<QVariantList>("cells");
        QTest::addColumn<QVariantMap>("mapping");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("corrected");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<double>("latitude");
        const QString twoValues = QStringLiteral("坐标须包含两个数值，请核对分隔符");
        const QString notNumber = QStringLiteral("坐标为空或不是有效数字");
        // 85.051129° is where the square Web Mercator map ends, so a latitude can be valid on the
        // globe and still not be shown.
        const QString beyondMap = QStringLiteral("纬度超出地图显示范围（±85.051129°）");
        const QString invalid = QStringLiteral("请输入有效坐标；经度范围 ±180°，纬度范围 ±90°。");
        QTest::newRow("numbers") << QVariantList { 114.30, 30.59 } << separate(0, 1) << QString() << false << 114.30
                                 << 30.59;
        // Text is trimmed and may use an exponent: 3.059e1 is 30.59.
        QTest::newRow("texts") << QVariantList { QStringLiteral(" 114.30 "), QStringLiteral("3.059e1") }
                               << separate(0, 1) << QString() << false << 114.30 << 30.59;
        QTest::newRow("combined brackets") << QVariantList { QStringLiteral("(114.30, 30.59)") }
                                           << combined(QStringLiteral(",")) << QString() << false << 114.30 << 30.59;
        // A run of spaces counts as one separator here, and the order yx makes the first value the
        // latitude.
        QTest::newRow("combined whitespace yx")
            << QVariantList { QStringLiteral("30.59   114.30") }
            << combined(QStringLiteral("whitespace"), QStringLiteral("yx")) << QString() << false << 114.30 << 30.59;
        // Splitting at commas gives three parts, "114.30", "" and "30.59". The empty one counts,
        // so the text is refused instead of being read as two values.
        QTest::newRow("combined empty part") << QVariantList { QStringLiteral("114.30,,30.59") }
                                             << combined(QStringLiteral(",")) << twoValues << false << 0.0 << 0.0;
        // Read as given, the latitude would be 114.30, which is impossible; exchanged, both values
        // fit, so the point is kept and marked corrected.
        QTest::newRow("swapped") << QVariantList { 30.59, 114.30 } << separate(0, 1, QStringLiteral("EPSG:4326"), true)
                                 << QString() << true << 114.30 << 30.59;
        QTest::newRow("swap off") << QVariantList { 30.59, 114.30 } << separate(0, 1) << invalid << false << 0.0 << 0.0;
        // Latitude 180 is invalid, and exchanging gives 180, 90, which lies exactly on the
        // inclusive limits. The display limit is applied after the swap and refuses 90, yet
        // corrected and the swapped values remain.
        QTest::newRow("inclusive bounds swap, then too far north")
            << QVariantList { 90, 180 } << separate(0, 1, QStringLiteral("EPSG:4326"), true) << beyondMap << true
            << 180.0 << 90.0;
        // Exchanging would give latitude 90.5, still invalid, so the swap is not made.
        QTest::newRow("no swap above 90")
            << QVariantList { 90.5, 120 } << separate(0, 1, QStringLiteral("EPSG:4326"), true) << invalid << false
            << 0.0 << 0.0;
        QTest::newRow("beyond display") << QVariantList { 10, 85.06 } << separate(0, 1) << beyondMap << false << 10.0
                                        << 85.06;
        QTest::newRow("bool cell") << QVariantList { true, 30 } << separate(0, 1) << notNumber << false << 0.0 << 0.0;
        QTest::newRow("null cell") << QVariantList { QVariant(), 30 } << separate(0, 1) << notNumber << false << 0.0
                                   << 0.0;
        // A row may be shorter than the mapping expects; column 4 of a one-cell row reads as an
        // empty cell.
        QTest::newRow("missing column") << QVariantList { 1 } << separate(0, 4) << notNumber << false << 0.0 << 0.0;
        // Numeric cells as the workbook cache stores them read as their text would.
        QTest::newRow("64-bit integer cells")
            << QVariantList { qint64(114), qint64(-30) } << separate(0, 1) << QString() << false << 114.0 << -30.0;
        // NaN is stored as a double and compares false with any limit, so a type check or a plain
        // range comparison would let it through.
        QTest::newRow("not-a-number cell")
            << QVariantList { qQNaN(), 30.0 } << separate(0, 1) << notNumber << false << 0.0 << 0.0;
        // Infinity is reported as not a number, not as out of range.
        QTest::newRow("infinite cell") << QVariantList { 30.0, qInf() } << separate(0, 1) << notNumber << false << 0.0
                                       << 0.0;
        // Nanjing in WGS 84 / UTM 50N (cs2cs oracle).
        QTest::newRow("projected, never swapped")
            << QVariantList { 667820.1744, 3548653.7122 } << separate(0, 1, QStringLiteral("EPSG:32650"), true)
            << QString() << false << 118.77778 << 32.06167;
    }
    void coordinates()
    {
        QFETCH(QVariantList, cells);
        QFETCH(QVariantMap, mapping);
        QFETCH(double, longitude);
        QFETCH(double, latitude);
        const ExcelCoordinate coordinate = parseExcelCoordinate(cells, mapping);
        QTEST(coordinate.reason, "reason");
        QTEST(coordinate.corrected, "corrected");
        // The tolerance is absolute, in degrees, because projected input goes through a
        // transformation and will not match to the last digit as QCOMPARE nearly demands. A NaN
        // result fails too, since its comparison is false.
        QVERIFY2(
            qAbs(coordinate.longitude - longitude) < 1e-6, qPrintable(QString::number(coordinate.longitude, 'g', 12)));
        QVERIFY2(
            qAbs(coordinate.latitude - latitude) < 1e-6, qPrintable(QString::number(coordinate.latitude, 'g', 12)));
    }
};

// No GUI application is created, so the test runs without a display. The moc include below is
// needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestExcelMapping)
#include "tst_excelmapping.moc"
