/*
 * Checks the coordinate calculations by calling coordinateTool with an operation name and a map of
 * arguments, then comparing the map that comes back, including its Chinese texts. Refusals are
 * table-driven, and conversions are measured against the cs2cs program and against fixed numbers.
 * Further slots call the functions beneath the dispatcher directly, as well as the variants that
 * take a document and depend on its thread. The last group covers simultaneous use from several
 * threads and the small validation helpers. Slots share no fixture, so they can run in any order.
 */
#include "maps/crs/coordinatedocument.h"
#include "maps/crs/coordinatetools.h"
#include "maps/crs/crscatalogue.h"
#include "programrunner.h"
#include "testsupport.h"

#include <QTest>
#include <QThread>
#include <cmath>
#include <limits>

using namespace tessary::spatial;

namespace {

// Decodes as UTF-8 because expected texts hold Chinese, the degree and prime signs and U+2212
// minus signs. A Latin-1 conversion would garble them and the comparisons would fail.
QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// Builds an argument map from braced pairs, so that one call can mix numbers, text, booleans and
// lists. Keys go through Latin-1, which is enough for ASCII argument names. If a key occurs twice,
// the later pair wins, because insert replaces.
QVariantMap args(std::initializer_list<std::pair<const char *, QVariant>> items)
{
    QVariantMap map;
    for (const auto &[key, value] : items)
        map.insert(QString::fromLatin1(key), value);
    return map;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

} // namespace

// QTest runs the private slots; a slot with a _data partner runs once for each row that partner
// adds. Q_OBJECT in a .cpp file is the reason for the .moc include at the end.
class TestCoordinateTools : public QObject
{
    Q_OBJECT
private slots:
    // Every refusal: exactly three keys, the code and the message of its row.
    void refusals_data()
    {
        // The column types must match the QFETCH types in refusals(). Plain string literals in a
        // row are stored as QString by QTest, so operation and error need no s().
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("message");

        // These texts are compared in full, so changing the wording of a message means changing it
        // here too. Naming them once also shows which refusals share a message: missing, textual
        // and infinite coordinates, for example, are reported alike.
        const QString policy = s("近似转换许可必须是布尔值。");
        const QString number = s("请输入完整、有限的数字坐标。");
        const QString catalogue = s("请选择目录中的坐标系。");
        const QString range = s("请输入有效坐标；经度范围 ±180°，纬度范围 ±90°。");
        const QString mercator = s("坐标超出 Web Mercator 范围（纬度约 ±85.051129°）。");
        const QString inverse = s("源坐标不能反算为有效经纬度，请检查分带、带号前缀和坐标轴顺序。");
        const QString area
            = s("坐标超出源或目标坐标系的适用区域，无法可靠进行基准转换。请检查分带、带号前缀和坐标轴顺序。");
        const QString centre = s("请输入有效地图中心经纬度。");
        const QString degrees = s("十进制度必须在 −180 到 180 之间。");
        const QString dms = s("度、分须为整数，分和秒须在 [0, 60)，总角度不能超过 180°。负号填写在度数中。");
        const QString twoPoints = s("请输入两点的 WGS 84 经纬度；经度范围 ±180°，纬度范围 ±90°。");
        const QVariantMap wgs84ToMercator = args({ { "source", s("EPSG:4326") }, { "target", s("EPSG:3857") } });
        // Copies the WGS 84 to Web Mercator pair and merges the row's own arguments over it.
        // Because it works on a copy, a row cannot leak arguments into the next one.
        const auto transform = [&](std::initializer_list<std::pair<const char *, QVariant>> extra) {
            QVariantMap map = wgs84ToMercator;
            map.insert(args(extra));
            return map;
        };

        // QVariant would happily turn the text "true" into a boolean, so this row requires the
        // type itself to be checked. The coordinates are valid, which leaves the policy as the
        // sole reason for refusal.
        QTest::newRow("policy as text") << "transform"
                                        << transform({ { "x", 1 }, { "y", 1 }, { "allowApproximate", s("true") } })
                                        << "invalid_policy" << policy;
        // The same rule through the other operation that reads the permission: the number 1 is no
        // boolean either.
        QTest::newRow("policy as number")
            << "mapPreview"
            << args({ { "target", s("EPSG:4326") }, { "longitude", 1 }, { "latitude", 1 }, { "allowApproximate", 1 } })
            << "invalid_policy" << policy;
        QTest::newRow("missing y") << "transform" << transform({ { "x", 1 } }) << "invalid_number" << number;
        // A boolean converts to 1.0 in QVariant, so without a type check this would pass as
        // longitude 1.
        QTest::newRow("bool x") << "transform" << transform({ { "x", true }, { "y", 1 } }) << "invalid_number"
                                << number;
        QTest::newRow("text x") << "transform" << transform({ { "x", s("east") }, { "y", 1 } }) << "invalid_number"
                                << number;
        QTest::newRow("NaN x") << "transform" << transform({ { "x", kNaN }, { "y", 1 } }) << "invalid_number" << number;
        QTest::newRow("infinite y") << "transform" << transform({ { "x", 1 }, { "y", kInf } }) << "invalid_number"
                                    << number;
        // Qt's text-to-double conversion accepts "inf", so finiteness has to be tested after
        // parsing as well as on real doubles.
        QTest::newRow("text inf") << "transform" << transform({ { "x", s("inf") }, { "y", 1 } }) << "invalid_number"
                                  << number;
        QTest::newRow("list x") << "transform" << transform({ { "x", QVariantList { 1, 2 } }, { "y", 1 } })
                                << "invalid_number" << number;
        // The id is well formed but absent from the catalogue. Membership decides, not whether
        // PROJ could resolve the code.
        QTest::newRow("unknown source") << "transform"
                                        << args({ { "source", s("EPSG:4327") }, { "target", s("EPSG:3857") },
                                               { "x", 1 }, { "y", 1 } })
                                        << "unsupported_crs" << catalogue;
        QTest::newRow("missing target") << "transform" << args({ { "source", s("EPSG:4326") }, { "x", 1 }, { "y", 1 } })
                                        << "unsupported_crs" << catalogue;
        // The number 3857 must not be completed to "EPSG:3857"; a system is named by its full id.
        QTest::newRow("numeric target") << "transform"
                                        << args({ { "source", s("EPSG:4326") }, { "target", 3857 }, { "x", 1 },
                                               { "y", 1 } })
                                        << "unsupported_crs" << catalogue;
        // 200 is a finite number, so it passes the number check and fails the range check, which
        // has its own code and message.
        QTest::newRow("longitude 200") << "transform" << transform({ { "x", 200 }, { "y", 0 } }) << "invalid_coordinate"
                                       << range;
        QTest::newRow("latitude -91") << "transform" << transform({ { "x", 0 }, { "y", -91 } }) << "invalid_coordinate"
                                      << range;
        // Latitude 86 is a valid WGS 84 latitude but lies above the projection's limit of about
        // 85.051129. The refusal therefore names the projection rather than the coordinate range.
        QTest::newRow("latitude 86 to mercator")
            << "transform" << transform({ { "x", 0 }, { "y", 86 } }) << "outside_projection" << mercator;
        // About 7 mm beyond the limit of 20037508.342789244 m. The limit itself is accepted in
        // transformSpecialCases, so the two tests enclose the edge.
        QTest::newRow("mercator source too far")
            << "transform"
            << args({ { "source", s("EPSG:3857") }, { "target", s("EPSG:4326") }, { "x", 20037508.35 }, { "y", 0 } })
            << "outside_projection" << mercator;
        // The easting is that of the central meridian and quite ordinary; the northing of a
        // million kilometres is what makes the inverse meaningless.
        QTest::newRow("zone source beyond the earth")
            << "transform"
            << args({ { "source", s("EPSG:32650") }, { "target", s("EPSG:4326") }, { "x", 500000 }, { "y", 1e9 } })
            << "outside_projection" << inverse;
        // Even with approximation allowed, a datum shift is refused outside the target's area. The
        // same point and target succeed with a flag in transformSpecialCases, where the source is
        // EPSG:4490 and no datum changes.
        QTest::newRow("datum shift outside the zone")
            << "transform"
            << args({ { "source", s("EPSG:4326") }, { "target", s("EPSG:4547") }, { "x", 118.7969 }, { "y", 32.0603 },
                   { "allowApproximate", true } })
            << "outside_crs_area" << area;
        // Longitude 181 gets the map centre message here, not the range message that a transform
        // gives for the same kind of mistake.
        QTest::newRow("preview centre out of range")
            << "mapPreview" << args({ { "target", s("EPSG:4326") }, { "longitude", 181 }, { "latitude", 0 } })
            << "invalid_coordinate" << centre;
        // A missing value is reported as invalid_coordinate in a preview, whereas a transform
        // calls it invalid_number.
        QTest::newRow("preview without latitude")
            << "mapPreview" << args({ { "target", s("EPSG:4326") }, { "longitude", 1 } }) << "invalid_coordinate"
            << centre;
        QTest::newRow("preview unknown crs")
            << "mapPreview" << args({ { "target", s("EPSG:9999") }, { "longitude", 1 }, { "latitude", 1 } })
            << "unsupported_crs" << s("此坐标系不能用于地图显示。");
        // Just above the limit; angles() shows that 180 itself is accepted.
        QTest::newRow("dms 180.0001") << "degreesToDms" << args({ { "degrees", 180.0001 } }) << "invalid_angle"
                                      << degrees;
        QTest::newRow("dms bool") << "degreesToDms" << args({ { "degrees", true } }) << "invalid_angle" << degrees;
        QTest::newRow("dms missing") << "degreesToDms" << QVariantMap() << "invalid_angle" << degrees;
        // Minutes lie in the half-open range [0, 60), so 60 is refused and not carried into the
        // degrees.
        QTest::newRow("minutes 60") << "dmsToDegrees"
                                    << args({ { "degrees", 10 }, { "minutes", 60 }, { "seconds", 0 } })
                                    << "invalid_angle" << dms;
        // Minutes must be whole; a fraction belongs in the seconds.
        QTest::newRow("minutes 1.5") << "dmsToDegrees"
                                     << args({ { "degrees", 10 }, { "minutes", 1.5 }, { "seconds", 0 } })
                                     << "invalid_angle" << dms;
        QTest::newRow("degrees 10.5") << "dmsToDegrees"
                                      << args({ { "degrees", 10.5 }, { "minutes", 0 }, { "seconds", 0 } })
                                      << "invalid_angle" << dms;
        // Each part is in its own range, but the total of 180° 0′ 1″ exceeds 180°, so the sum
        // needs a check of its own.
        QTest::newRow("180 and a second")
            << "dmsToDegrees" << args({ { "degrees", 180 }, { "minutes", 0 }, { "seconds", 1 } }) << "invalid_angle"
            << dms;
        // The sign is carried by the degrees alone, so a negative second is an error and not a
        // subtraction.
        QTest::newRow("negative seconds")
            << "dmsToDegrees" << args({ { "degrees", 1 }, { "minutes", 0 }, { "seconds", -1 } }) << "invalid_angle"
            << dms;
        QTest::newRow("seconds missing") << "dmsToDegrees" << args({ { "degrees", 1 }, { "minutes", 0 } })
                                         << "invalid_angle" << dms;
        QTest::newRow("distance latitude 91")
            << "distance" << args({ { "longitude1", 0 }, { "latitude1", 91 }, { "longitude2", 0 }, { "latitude2", 0 } })
            << "invalid_coordinate" << twoPoints;
        QTest::newRow("distance missing")
            << "distance" << args({ { "longitude1", 0 }, { "latitude1", 0 } }) << "invalid_coordinate" << twoPoints;
        // An operation name outside the known set is answered with an error map like the other
        // refusals.
        QTest::newRow("unknown operation")
            << "area" << QVariantMap() << "unknown_calculation" << s("不支持的辅助计算。");
    }

    void refusals()
    {
        QFETCH(QString, operation);
        QFETCH(QVariantMap, arguments);
        QFETCH(QString, error);
        QFETCH(QString, message);
        // Comparing whole maps also fails on an extra key, such as a leftover coordinate next to
        // the error.
        const QVariantMap answer = coordinateTool(operation, arguments);
        QCOMPARE(answer, coordinateError(error, message));
    }

    void transformMatchesCs2cs_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QPointF>("input");
        QTest::addColumn<QStringList>("cs2cs"); // arguments of cs2cs, which reads lat/lon, northing first
        QTest::addColumn<bool>("approximate");
        // OGC:CRS84 stands in for EPSG:4326 on the cs2cs side because it has longitude first. That
        // is the order written to the input file, so neither the input nor the output needs
        // swapping.
        QTest::newRow("Nanjing to Web Mercator")
            << "EPSG:4326"
            << "EPSG:3857" << QPointF(118.7969, 32.0603) << QStringList { s("OGC:CRS84"), s("EPSG:3857") } << false;
        QTest::newRow("UTM 50N to WGS 84") << "EPSG:32650"
                                           << "EPSG:4326" << QPointF(384582.111, 3549344.39)
                                           << QStringList { s("EPSG:32650"), s("OGC:CRS84") } << false;
    }

    void transformMatchesCs2cs()
    {
        // Takes the expected point from a cs2cs run on a one-line file, then asks coordinateTool
        // for the same conversion. A row thus compares two independent callers instead of a number
        // copied into the test.
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(QPointF, input);
        QFETCH(QStringList, cs2cs);
        QFETCH(bool, approximate);
        tessary::test::TempFolder folder;
        const QString file = folder.writeFile(
            s("p.txt"), QByteArray::number(input.x(), 'f', 10) + ' ' + QByteArray::number(input.y(), 'f', 10) + '\n');
        // The -d 12 option asks for twelve decimals. With the default rounding, the output would
        // be too coarse for the 1e-9 degree tolerance below.
        const auto run
            = tessary::test::runProgram(s("cs2cs"), QStringList { s("-d"), s("12") } + cs2cs + QStringList { file });
        // cs2cs separates its fields with tabs and spaces and ends with a newline; simplified()
        // reduces these to single spaces. If the program printed nothing, the split yields one
        // empty field, and the size check stops the test before fields[1] is read.
        const QList<QByteArray> fields = run.standardOutput.simplified().split(' ');
        QVERIFY(fields.size() >= 2);
        const QPointF expected(fields[0].toDouble(), fields[1].toDouble());

        // x goes in as text and y as a number on purpose: both forms must be accepted and give the
        // same quality of result.
        const QVariantMap answer = coordinateTool(s("transform"),
            args({ { "source", source }, { "target", target }, { "x", QString::number(input.x(), 'f', 10) },
                { "y", input.y() } }));
        QCOMPARE(answer.value(s("ok")), QVariant(true));
        const bool geographic = crsDefinition(target).value(s("geographic")).toBool();
        // The tolerance follows the unit: 1e-9 degrees is about 0.1 mm on the ground, and 1e-3 m
        // is 1 mm.
        TESSARY_COMPARE_POINT(QPointF(answer.value(s("x")).toDouble(), answer.value(s("y")).toDouble()), expected,
            geographic ? 1e-9 : 1e-3);
        QCOMPARE(answer.value(s("approximate")).toBool(), approximate);
        QCOMPARE(answer.value(s("outsideArea")), QVariant(false));
        // Eight decimals of a degree and three of a metre both resolve about a millimetre. The
        // expected text is built from the answer's own x and y, so this checks formatting
        // separately from accuracy.
        const int decimals = geographic ? 8 : 3;
        QCOMPARE(answer.value(s("text")).toString(),
            QStringLiteral("%1, %2 %3")
                .arg(QString::number(answer.value(s("x")).toDouble(), 'f', decimals),
                    QString::number(answer.value(s("y")).toDouble(), 'f', decimals), geographic ? s("°") : s("m")));
        // QVariantMap returns its keys sorted, so this list has to stay in alphabetical order. It
        // fixes the complete shape of a successful transform; adding a key to the answer means
        // adding it here.
        const QStringList keys { s("accuracy"), s("approximate"), s("ballpark"), s("message"), s("missingGrids"),
            s("ok"), s("operation"), s("outsideArea"), s("text"), s("unit"), s("x"), s("y") };
        QCOMPARE(answer.keys(), keys);
    }

    void transformSpecialCases()
    {
        // Same system: the input itself.
        QVariantMap answer = transformCoordinate(s("EPSG:4326"), s("EPSG:4326"), 116.4, 39.9, false);
        // The text is still formatted with eight decimals although nothing was converted.
        QCOMPARE(answer.value(s("text")).toString(), s("116.40000000, 39.90000000 °"));
        QCOMPARE(answer.value(s("message")).toString(), s("源与目标坐标系相同。"));
        QCOMPARE(answer.value(s("approximate")), QVariant(false));
        QCOMPARE(answer.value(s("x")).toDouble(), 116.4);
        answer = transformCoordinate(s("EPSG:4547"), s("EPSG:4547"), 9000000, 3000000, false);
        // An identical source and target skips the conversion but not the area check: easting
        // 9000000 comes back flagged, with a warning instead of the "same system" message.
        QCOMPARE(answer.value(s("outsideArea")), QVariant(true));
        QCOMPARE(answer.value(s("message")).toString(), s("坐标位于适用区域外，请检查分带和带号前缀。"));

        // Without "allowApproximate" a transform is strict: WGS 84 to CGCS2000 has no exact operation.
        answer = coordinateTool(s("transform"),
            args({ { "source", s("EPSG:4326") }, { "target", s("EPSG:4490") }, { "x", 116 }, { "y", 40 } }));
        // The strict refusal carries missingGrids in addition to the error, so a caller can tell
        // whether grid files were wanted.
        QCOMPARE(answer.value(s("error")).toString(), s("transformation_unavailable"));
        QVERIFY(answer.contains(s("missingGrids")));
        answer = coordinateTool(s("transform"),
            args({ { "source", s("EPSG:4326") }, { "target", s("EPSG:4490") }, { "x", 116 }, { "y", 40 },
                { "allowApproximate", true } }));
        QCOMPARE(answer.value(s("ok")), QVariant(true));
        QCOMPARE(answer.value(s("approximate")), QVariant(true));
        // The approximate shift leaves the coordinate unchanged to eight decimals; the approximate
        // flag is what tells the user that the datums differ.
        QCOMPARE(answer.value(s("text")).toString(), s("116.00000000, 40.00000000 °"));

        // Outside the zone on the same datum: the projection formula, flagged.
        answer = transformCoordinate(s("EPSG:4490"), s("EPSG:4547"), 118.7969, 32.0603, false);
        QCOMPARE(answer.value(s("ok")), QVariant(true));
        QCOMPARE(answer.value(s("outsideArea")), QVariant(true));
        QCOMPARE(answer.value(s("message")).toString(),
            s("坐标位于适用区域外；仅为投影公式计算结果。请检查分带、带号前缀和坐标轴顺序。"));
        // EPSG:4547 has its central meridian at 114° and a false easting of 500000 m. The point
        // lies 4.7969° east of that meridian, which puts it 453209.877 m beyond 500000.
        TESSARY_COMPARE_NEAR(answer.value(s("x")).toDouble(), 953209.877, 1e-3);

        // A zone-prefixed easting given to the zone without prefix does not invert.
        answer = transformCoordinate(s("EPSG:4547"), s("EPSG:4490"), 38500000, 3320113, false);
        // The zone's false easting is 500000, so 38500000 means 38000 km east of the central
        // meridian. The answer must be a refusal, not a folded-back coordinate.
        QCOMPARE(answer.value(s("ok")), QVariant(false));
        QCOMPARE(answer.value(s("error")).toString(), s("outside_projection"));

        // Web Mercator's own limit passes; the result is inside 1 mm more.
        answer = transformCoordinate(s("EPSG:3857"), s("EPSG:4326"), 20037508.342789244, 0, false);
        QCOMPARE(answer.value(s("ok")), QVariant(true));
        // The eastern edge must come back as +180, not wrap around to -180.
        TESSARY_COMPARE_NEAR(answer.value(s("x")).toDouble(), 180.0, 1e-9);
    }

    void mapPreview()
    {
        // Without "allowApproximate" a preview allows approximate datum shifts.
        QVariantMap answer = coordinateTool(s("mapPreview"),
            args({ { "target", s("EPSG:4547") }, { "longitude", 118.7969 }, { "latitude", 32.0603 } }));
        // Longitude 118.7969 lies outside the zone's area, yet the preview succeeds by moving the
        // centre inside, where a transform of that point is refused.
        QCOMPARE(answer.value(s("ok")), QVariant(true));
        QCOMPARE(answer.value(s("approximate")), QVariant(true));
        QCOMPARE(answer.value(s("centerMoved")), QVariant(true));
        const QVariantMap entry = crsDefinition(s("EPSG:4547"));
        // Only the longitude was outside, so it is replaced by the middle of west and east, while
        // the latitude is kept. Reading the bounds from the catalogue avoids repeating them here.
        TESSARY_COMPARE_NEAR(answer.value(s("longitude")).toDouble(),
            (entry.value(s("west")).toDouble() + entry.value(s("east")).toDouble()) / 2, 1e-12);
        TESSARY_COMPARE_NEAR(answer.value(s("latitude")).toDouble(), 32.0603, 1e-12);
        // The nested map describes the moved centre. For the point that was asked for, outsideArea
        // could not be false.
        const QVariantMap preview = answer.value(s("preview")).toMap();
        QCOMPARE(preview.value(s("ok")), QVariant(true));
        QCOMPARE(preview.value(s("outsideArea")), QVariant(false));

        // Textual longitude is accepted here as in a transform. The centre lies within the area,
        // so it stays where it is.
        answer = coordinateTool(
            s("mapPreview"), args({ { "target", s("EPSG:3857") }, { "longitude", s("116.4") }, { "latitude", 39.9 } }));
        QCOMPARE(answer.value(s("ok")), QVariant(true));
        QCOMPARE(answer.value(s("centerMoved")), QVariant(false));
        QCOMPARE(answer.value(s("message")).toString(), s("同基准投影转换。"));
        // Web Mercator and WGS 84 share a datum, so only the projection formula is applied and the
        // stated accuracy is zero.
        QCOMPARE(answer.value(s("accuracy")).toDouble(), 0.0);

        // Strictly, a Gauss-Kruger zone cannot be shown: the operation's message says why.
        answer = coordinateTool(s("mapPreview"),
            args({ { "target", s("EPSG:2390") }, { "longitude", 134 }, { "latitude", 47 },
                { "allowApproximate", false } }));
        // An explicit false overrides the preview's lenient default. The point itself is not the
        // reason for the refusal; the datum shift is.
        QCOMPARE(answer.value(s("error")).toString(), s("transformation_unavailable"));
        QCOMPARE(answer.value(s("message")).toString(),
            s("没有覆盖此坐标系适用区域的可靠基准转换。可启用近似显示；测量用途需提供当地转换参数。"));
        // Three entries, the size of an ordinary error, so the preview does not pass on the
        // missingGrids key that a strict transform adds.
        QCOMPARE(answer.size(), 3);
    }

    void angles()
    {
        // Goes through the dispatcher rather than formatDms, so that reading the argument is
        // covered too; numeric text is therefore a valid input below.
        const auto text = [](const QVariant &degrees) {
            return coordinateTool(s("degreesToDms"), args({ { "degrees", degrees } })).value(s("text")).toString();
        };
        // The whole degrees are 0 here, so the minus cannot come from printing them; the sign has
        // to be handled apart. It is U+2212, not the ASCII hyphen.
        QCOMPARE(text(-0.5), s("−0° 30′ 0.000″"));
        QCOMPARE(text(180), s("180° 0′ 0.000″"));
        QCOMPARE(text(s("45.5")), s("45° 30′ 0.000″"));
        // Negative zero keeps its sign. The dmsToDegrees case below relies on the same distinction
        // between 0 and -0.
        QCOMPARE(text(-0.0), s("−0° 0′ 0.000″"));
        // The value is 0.000036″ short of 11°. Rounding the seconds alone would print 10° 59′
        // 60.000″, so the carry must reach minutes and degrees.
        QCOMPARE(formatDms(10.99999999), s("11° 0′ 0.000″"));
        // 0.7969° is 47.814′, and 0.814′ is 48.84″.
        QCOMPARE(formatDms(118.7969), s("118° 47′ 48.840″"));
        // 0.0000001389° is 0.00050004″, just enough to round up to 0.001″.
        QCOMPARE(formatDms(-33.0000001389), s("−33° 0′ 0.001″"));
        // A non-finite angle has no text; an empty string is the answer, not a partly formatted
        // one.
        QVERIFY(formatDms(kNaN).isEmpty());
        QVERIFY(formatDms(kInf).isEmpty());

        // The sign is taken from negative zero: -(0 + 30/60) = -0.5. A test such as degrees < 0
        // would lose it and return +0.5.
        QVariantMap answer
            = coordinateTool(s("dmsToDegrees"), args({ { "degrees", -0.0 }, { "minutes", 30 }, { "seconds", 0 } }));
        QCOMPARE(answer.value(s("degrees")).toDouble(), -0.5);
        // Decimal degrees use the ASCII hyphen and nine decimals, unlike the U+2212 minus of the
        // DMS text.
        QCOMPARE(answer.value(s("text")).toString(), s("-0.500000000°"));
        answer = coordinateTool(
            s("dmsToDegrees"), args({ { "degrees", s("118") }, { "minutes", 47 }, { "seconds", 48.84 } }));
        // 118 + 47/60 + 48.84/3600 = 118.7969, the reverse of the formatDms case above.
        TESSARY_COMPARE_NEAR(answer.value(s("degrees")).toDouble(), 118.7969, 1e-12);
        QCOMPARE(answer.value(s("text")).toString(), s("118.796900000°"));
        answer = coordinateTool(s("dmsToDegrees"), args({ { "degrees", 180 }, { "minutes", 0 }, { "seconds", 0 } }));
        QCOMPARE(answer.value(s("ok")), QVariant(true));
    }

    // Distance and azimuth against GeographicLib's own figures where the tool
    // is installed, and the known Beijing-Shanghai distance otherwise.
    void distance()
    {
        QVariantMap answer = coordinateTool(s("distance"),
            args({ { "longitude1", 116.4074 }, { "latitude1", 39.9042 }, { "longitude2", 121.4737 },
                { "latitude2", 31.2304 } }));
        QCOMPARE(answer.value(s("ok")), QVariant(true));
        // Fixed expected length in metres, held to 1 mm.
        TESSARY_COMPARE_NEAR(answer.value(s("distance")).toDouble(), 1065846.489, 1e-3);
        // The text gives metres with three decimals and kilometres with six, then the azimuth on a
        // new line. Only the label of the azimuth is compared here, not its value.
        QVERIFY(answer.value(s("text")).toString().startsWith(
            s("椭球距离  1065846.489 m  /  1065.846489 km\n起点方位角  ")));

        answer = coordinateTool(
            s("distance"), args({ { "longitude1", 0 }, { "latitude1", 0 }, { "longitude2", 1 }, { "latitude2", 0 } }));
        // Due east along the equator, where the starting azimuth is exactly 90.
        QCOMPARE(answer.value(s("azimuth")).toDouble(), 90.0);
        QVERIFY(answer.value(s("text")).toString().endsWith(s("起点方位角  90.000000°")));
        answer = coordinateTool(s("distance"),
            args({ { "longitude1", 10 }, { "latitude1", 0 }, { "longitude2", 9 }, { "latitude2", -1 } }));
        // The second point lies to the south-west. A signed azimuth would be near -135; the answer
        // has to use the 0 to 360 range, near 225.
        QVERIFY(answer.value(s("azimuth")).toDouble() > 180 && answer.value(s("azimuth")).toDouble() < 360);

        answer = coordinateTool(
            s("distance"), args({ { "longitude1", 5 }, { "latitude1", 5 }, { "longitude2", 5 }, { "latitude2", 5 } }));
        QCOMPARE(answer.value(s("distance")).toDouble(), 0.0);
        // Two equal points have no direction. The azimuth is null, so that 0 keeps its meaning of
        // due north, and the text says so in words.
        QVERIFY(answer.value(s("azimuth")).isNull());
        QCOMPARE(answer.size(), 4);
        QVERIFY(answer.value(s("text")).toString().endsWith(s("重合点无方位角")));
    }

    void documentEntryPoints()
    {
        // A bare QObject is enough as the document, because these calls need no more of it here
        // than the thread it belongs to.
        QObject document;
        QCOMPARE(
            calculateCoordinate(&document, s("degreesToDms"), args({ { "degrees", 1 } })).value(s("text")).toString(),
            s("1° 0′ 0.000″"));
        QCOMPARE(coordinateCatalog(&document).size(), 317);

        // Projected text has two decimals and a single unit at the end; degrees have six decimals
        // and a sign after each number. Longitude or easting comes first in both.
        QCOMPARE(coordinateText(&document, { 118.7969, 32.0603 }, s("EPSG:3857"), false, QString()),
            s("13224410.42, 3771228.54 m"));
        QCOMPARE(coordinateText(&document, { 118.7969, -32.0603 }, s("EPSG:4326"), false, QString()),
            s("118.796900°, -32.060300°"));
        // The dms style applies formatDms to each axis: 0.0603° is 3.618′, and 0.618′ is 37.08″.
        // The minus changes to U+2212 with it.
        QCOMPARE(coordinateText(&document, { 118.7969, -32.0603 }, s("EPSG:4326"), false, s("dms")),
            s("118° 47′ 48.840″, −32° 3′ 37.080″"));
        // The leading ≈ marks a result that rests on an approximate datum shift. With the
        // permission off, the same point yields the "cannot convert" text below.
        QCOMPARE(coordinateText(&document, { 116.4, 39.9 }, s("EPSG:4490"), true, QString()),
            s("≈ 116.400000°, 39.900000°"));
        QCOMPARE(coordinateText(&document, { 116.4, 39.9 }, s("EPSG:4490"), false, QString()), s("不可转换"));
        // Points beyond the projection and points that are not numbers share this text, since a
        // label has no room for the separate reasons.
        QCOMPARE(coordinateText(&document, { 0, 89 }, s("EPSG:3857"), false, QString()), s("不可转换"));
        QCOMPARE(coordinateText(&document, { s("x"), 1 }, s("EPSG:3857"), false, QString()), s("不可转换"));
        // A list that does not hold exactly two values gives empty text rather than "cannot
        // convert": there is no point to describe.
        QVERIFY(coordinateText(&document, { 1.0 }, s("EPSG:3857"), false, QString()).isEmpty());
        QVERIFY(coordinateText(&document, { 1, 2, 3 }, s("EPSG:3857"), false, QString()).isEmpty());

        // Off the document's thread: refused, empty, empty.
        QVariantMap offThread;
        // The starting values -1 and "unset" differ from the refused answers 0 and empty, so the
        // checks below cannot pass if the lambda did not run.
        int catalogueSize = -1;
        QString text = s("unset");
        // The document stays on the main thread while the lambda calls from a new one. Results
        // come back through locals captured by reference.
        std::unique_ptr<QThread> thread(QThread::create([&] {
            offThread = calculateCoordinate(&document, s("degreesToDms"), args({ { "degrees", 1 } }));
            catalogueSize = coordinateCatalog(&document).size();
            text = coordinateText(&document, { 1, 2 }, s("EPSG:3857"), false, QString());
        }));
        thread->start();
        // Waiting first means the locals are read after the other thread has finished with them.
        QVERIFY(thread->wait(60000));
        QCOMPARE(offThread, coordinateError(s("wrong_thread"), s("请在文档所属线程调用。")));
        QCOMPARE(catalogueSize, 0);
        QVERIFY(text.isEmpty());
        // A null document belongs to no thread and gets the same code instead of a crash.
        QCOMPARE(calculateCoordinate(nullptr, s("distance"), {}).value(s("error")).toString(), s("wrong_thread"));
    }

    // Threads convert at the same time, each with its own catalogue and cache,
    // and get the answers of the main thread.
    void concurrentThreads()
    {
        // Different targets make the threads mix projections in both hemispheres and the pure
        // identity case. Strict mode works throughout, as the systems share the WGS 84 datum.
        const QList<QPair<QString, QPointF>> cases {
            { s("EPSG:32650"), QPointF(117.5, 31.2) },
            { s("EPSG:3857"), QPointF(118.7969, 32.0603) },
            { s("EPSG:32750"), QPointF(117.5, -31.2) },
            { s("EPSG:4326"), QPointF(-20, 10) },
        };
        // Filled by the main thread before the others start, and merely compared afterwards.
        QList<QVariantMap> expected;
        for (const auto &[target, point] : cases)
            expected.append(transformCoordinate(s("EPSG:4326"), target, point.x(), point.y(), false));

        std::vector<std::unique_ptr<QThread>> threads;
        // The full size is set up front, so no element moves while threads write to theirs. A
        // remaining -1 would show that a thread did not finish its rounds.
        std::vector<int> mismatches(4, -1);
        for (int t = 0; t < 4; ++t) {
            // t is captured by value because the loop changes it while earlier threads are already
            // running.
            threads.emplace_back(QThread::create([&, t] {
                int wrong = 0;
                for (int round = 0; round < 50; ++round) {
                    for (int i = 0; i < cases.size(); ++i) {
                        // Shifts the order by thread: thread 1 visits 1, 2, 3, 0. At the outset,
                        // the four threads therefore work on four different targets.
                        const int index = (i + t) % cases.size();
                        const auto &[target, point] = cases[index];
                        // Compares the entire answer, so a wrong flag, message or text counts as a
                        // mismatch as much as a wrong coordinate.
                        if (transformCoordinate(s("EPSG:4326"), target, point.x(), point.y(), false) != expected[index])
                            ++wrong;
                    }
                }
                mismatches[t] = wrong;
            }));
            threads.back()->start();
        }
        // The counts are read after the loop, once the threads have ended.
        for (auto &thread : threads)
            QVERIFY(thread->wait(120000));
        QCOMPARE(mismatches, std::vector<int>(4, 0));
    }

    void helpers()
    {
        // The 7 is a marker: a failed read must leave the output variable as it was, which the
        // last comparison of this group checks.
        double value = 7;
        // Surrounding spaces in textual numbers are tolerated.
        QVERIFY(readCoordinateNumber(args({ { "v", s(" 12.5 ") } }), s("v"), value));
        QCOMPARE(value, 12.5);
        value = 7;
        QVERIFY(!readCoordinateNumber(args({ { "v", false } }), s("v"), value));
        QVERIFY(!readCoordinateNumber(args({ { "v", QVariant() } }), s("v"), value));
        QVERIFY(!readCoordinateNumber(args({ { "v", s("nan") } }), s("v"), value));
        QVERIFY(!readCoordinateNumber(QVariantMap(), s("v"), value));
        QCOMPARE(value, 7.0);

        // The limits are inclusive, and NaN fails like a value out of range.
        QVERIFY(isValidLonLat(-180, 90));
        QVERIFY(!isValidLonLat(180.0000001, 0));
        QVERIFY(!isValidLonLat(kNaN, 0));
        const QVariantMap zone = crsDefinition(s("EPSG:4547"));
        // The zone's western edge is 112.5. A point 0.5e-7 degrees outside still counts as inside
        // and one 2e-7 outside does not, so the tolerance lies between them; it absorbs rounding
        // at the edge.
        QVERIFY(isInsideCrsArea(zone, { 112.5 - 0.5e-7, 30 }));
        QVERIFY(!isInsideCrsArea(zone, { 112.5 - 2e-7, 30 }));
        QVERIFY(!isInsideCrsArea(zone, { kNaN, 30 }));
    }
};

// Runs without a GUI application, so the test needs no display.
QTEST_GUILESS_MAIN(TestCoordinateTools)
#include "tst_coordinatetools.moc"
