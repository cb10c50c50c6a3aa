// The GeoJSON writer against GDAL's GeoJSON driver: the same features
// written by both, with the options the export uses ("RFC7946=YES",
// longitude/latitude), must give the same file byte for byte: number texts
// of coordinates and real values, texts with every kind of character and
// those the driver reads as JSON, null and unset fields, every geometry kind
// with empty ones, ring orientation, date-line splits, a ring of hundreds of
// thousands of vertices; a shape the driver refuses is refused; a refused
// write fails.

#include "filesizelimit.h"
#include "spatial/export/conversionsource.h"
#include "spatial/export/geojsonfilewriter.h"
#include "testsupport.h"

#include <QFile>
#include <QTest>
#include <cmath>
#include <cpl_conv.h>
#include <cstring>
#include <gdal.h>
#include <memory>
#include <ogr_feature.h>
#include <ogr_srs_api.h>
#include <ogrsf_frmts.h>
#include <random>

using namespace tessary::spatial;
using namespace Qt::StringLiterals;
using tessary::test::TempFolder;
using tessary::test::underFileSizeLimit;

namespace {

// Each test builds features in memory, mostly on the definition from fieldsOfEveryType, and gives
// the same list to writtenByDriver and writtenByWriter. Both return a Written: the bytes of the
// file and, per feature, whether it was accepted. compareWithDriver checks the two acceptance
// lists first and the bytes after, with firstDifference showing where they part. The tests of
// refused values, of a file already there and of a write cut by a size limit use the writer's
// results directly, since there the error code or the unchanged content matters. GDAL's drivers
// have to be registered before anything else, which initTestCase does.
struct FeatureDelete
{
    void operator()(OGRFeature *feature) const { OGRFeature::DestroyFeature(feature); }
};
using FeaturePointer = std::unique_ptr<OGRFeature, FeatureDelete>;

// Gives back one reference instead of deleting, because features hold references to the same
// definition. The definition is freed when the last reference goes, so pointer and features may go
// in either order.
struct DefinitionRelease
{
    void operator()(OGRFeatureDefn *definition) const { definition->Release(); }
};

// The fields of the export's column types, and one of each other kind the
// driver prints as it is, with names that need escapes.
std::unique_ptr<OGRFeatureDefn, DefinitionRelease> fieldsOfEveryType()
{
    std::unique_ptr<OGRFeatureDefn, DefinitionRelease> definition(new OGRFeatureDefn("fields"));
    // A new definition starts with a count of zero, so this takes the reference that
    // DefinitionRelease later gives back. Without it the first feature destroyed would bring the
    // count from 1 to 0 and free the definition while this pointer still held it.
    definition->Reference();
    // The order of the calls below fixes the field indexes the tests use as bare numbers: 0 is ID,
    // 1 the Chinese-named text, 2 ratio, 3 flag, 4 day, 5 count, 6 the name with quote and
    // slashes. A new field belongs at the end. AddFieldDefn copies the local field.
    const auto add = [&](const char *name, OGRFieldType type, OGRFieldSubType subType = OFSTNone) {
        OGRFieldDefn field(name, type);
        field.SetSubType(subType);
        definition->AddFieldDefn(&field);
    };
    add("ID", OFTInteger64);
    add("名称", OFTString);
    add("ratio", OFTReal);
    add("flag", OFTInteger, OFSTBoolean);
    add("day", OFTDate);
    add("count", OFTInteger);
    add("a\"b/c\\d", OFTString);
    return definition;
}

struct Written
{
    // Stays empty when the file could not be opened for reading.
    QByteArray document;
    // Per feature, whether the writer took it.
    QList<bool> taken;
    // For the driver this is set when the file cannot be created. For the writer it is the code of
    // the last refused feature, or of a failure to open or finish, so it can stand beside a full
    // document.
    QString error;
    // The writer's sentence for its last refusal.
    QString message;
};

// The features as GDAL's driver writes them into `path`.
Written writtenByDriver(const QString &path, const QByteArray &layerName, OGRFeatureDefn *fields,
    const std::vector<FeaturePointer> &features)
{
    Written written;
    // Zero width, height and bands with GDT_Unknown ask GDAL for a vector dataset.
    GDALDatasetH dataset
        = GDALCreate(GDALGetDriverByName("GeoJSON"), path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
    if (!dataset) {
        written.error = u"cannot create"_s;
        return written;
    }
    OGRSpatialReference reference;
    reference.SetFromUserInput("EPSG:4326");
    // EPSG:4326 puts latitude first. This keeps x as longitude, as the test geometries have it;
    // without it the driver would take the coordinates as swapped.
    reference.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    const char *const options[] = { "RFC7946=YES", nullptr };
    OGRLayer *layer = GDALDataset::FromHandle(dataset)->CreateLayer(
        layerName.constData(), &reference, wkbUnknown, const_cast<char **>(options));
    for (int i = 0; layer && i < fields->GetFieldCount(); ++i)
        layer->CreateField(fields->GetFieldDefn(i));
    for (const FeaturePointer &feature : features) {
        // The layer has a definition of its own, apart from `fields`, so the values go into a new
        // feature made on it. SetFrom matches the fields by name.
        FeaturePointer copy(OGRFeature::CreateFeature(layer->GetLayerDefn()));
        copy->SetFrom(feature.get());
        // The last error stays until it is reset. Without this, one warning would make the
        // features after it look refused too.
        CPLErrorReset();
        // The driver can warn and still report success, so a feature counts as taken only with
        // neither an error nor a warning.
        written.taken.append(layer->CreateFeature(copy.get()) == OGRERR_NONE && CPLGetLastErrorType() < CE_Warning);
    }
    // Closing writes the end of the collection and flushes it, so the file must not be read before
    // this.
    GDALClose(dataset);
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        written.document = file.readAll();
    return written;
}

// The features as the writer writes them into `path`; a refused feature is
// left out, as the driver leaves it out.
Written writtenByWriter(const QString &path, const QByteArray &layerName, OGRFeatureDefn *fields,
    const std::vector<FeaturePointer> &features)
{
    Written written;
    try {
        GeoJsonFileWriter writer(path, layerName, OGRFeatureDefn::ToHandle(fields));
        for (const FeaturePointer &feature : features) {
            // Caught per feature, so that those after a refused one are still written and `taken`
            // gets one entry for each, in order.
            try {
                // The geometry is passed apart from the feature and is null when the feature has
                // none.
                writer.writeFeature(OGRFeature::ToHandle(feature.get()), feature->GetGeometryRef());
                written.taken.append(true);
            } catch (const ConversionError &error) {
                written.taken.append(false);
                written.error = error.code;
                written.message = error.message;
            }
        }
        // A failure here goes to the outer handler, which returns with `document` empty although
        // features may have been taken.
        writer.finish();
    } catch (const ConversionError &error) {
        written.error = error.code;
        return written;
    }
    // The writer was a local of the try block, so it is already destroyed when its file is opened
    // here.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        written.document = file.readAll();
    return written;
}

// Walks the common start of both texts. When one text is the beginning of the other, the position
// reported is the length of the shorter.
QString firstDifference(const QByteArray &ours, const QByteArray &theirs)
{
    qsizetype at = 0;
    while (at < ours.size() && at < theirs.size() && ours.at(at) == theirs.at(at))
        ++at;
    // Shows 200 bytes starting 80 before the difference: at byte 500 the extract starts at 420, at
    // byte 30 it starts at 0. The cut may fall inside a UTF-8 character, which then shows as a
    // replacement character.
    const qsizetype from = std::max<qsizetype>(0, at - 80);
    // The two extracts go into one arg() call, which fills both places in a single pass. In
    // separate calls, a "%5" inside the writer's text would be taken for the driver's place.
    return u"at byte %1 of %2 / %3:\n  writer: %4\n  driver: %5"_s.arg(at)
        .arg(ours.size())
        .arg(theirs.size())
        .arg(QString::fromUtf8(ours.mid(from, 200)), QString::fromUtf8(theirs.mid(from, 200)));
}

// Takes ownership of `geometry`; without one the feature has no geometry. All fields start unset,
// which is not the same as null.
FeaturePointer newFeature(OGRFeatureDefn *fields, OGRGeometry *geometry = nullptr)
{
    FeaturePointer feature(OGRFeature::CreateFeature(fields));
    if (geometry)
        feature->SetGeometryDirectly(geometry);
    return feature;
}

// The caller owns the result. It is null when the text cannot be read.
OGRGeometry *fromWkt(const char *wkt)
{
    OGRGeometry *geometry = nullptr;
    OGRGeometryFactory::createFromWkt(wkt, nullptr, &geometry);
    return geometry;
}

// Coordinates whose texts meet every rule of the driver's printing: random
// ones, seven-decimal values a few units in the last place off, runs of 0
// and 9 before the last decimal, exact halves, texts of ten and eleven
// characters, signed zeros, the world's edges.
std::vector<double> testCoordinates()
{
    // A fixed seed, so that a failing value turns up again at the next run.
    std::mt19937_64 random(20261215);
    std::uniform_real_distribution<double> anywhere(-180.0, 180.0);
    // Among the chosen values, 5e-8 is half a unit of the seventh decimal, and 0.00390625 is
    // 1/256, which a double holds exactly and which lies exactly midway between two seven-decimal
    // numbers. -1e-8 rounds to zero from below.
    std::vector<double> values { 0.0, -0.0, 1e-8, -1e-8, 5e-8, -5e-8, 180.0, -180.0, 90.0, -90.0, 1e-300, -4.9e-324,
        12.0000001, 123.0000001, -12.0000001, -99.9999999, 99.9999999, 179.99999999, -179.99999995, 0.00390625,
        -0.00390625, 123.0999995, 12.1999990, 999.9999999, 1234.1000001, 1e6 + 0.00000005, 2e9 + 0.123 };
    for (int i = 0; i < 40000; ++i) {
        // Rounded to seven decimals: 12.34567894 becomes 123456789 after scaling and rounding,
        // then 12.3456789.
        const double grid = std::round(anywhere(random) * 1e7) / 1e7;
        switch (i % 8) {
        case 0:
            values.push_back(anywhere(random));
            break;
        case 1:
            // The remainder is made signed before 10 is taken off; unsigned, 3 - 10 would wrap to
            // a huge number. The offset runs from -10 to 10 units of 1e-12.
            values.push_back(grid + double(std::int64_t(random() % 21) - 10) * 1e-12);
            break;
        case 2: {
            // Runs of 0 or 9 just before the last decimal.
            const double tenths = std::round(anywhere(random) * 10) / 10;
            // With tenths of 12.3, an offset of 3 gives 12.3000003 and one of -3 gives 12.2999997.
            values.push_back(tenths + double(std::int64_t(random() % 19) - 9) * 1e-7);
            break;
        }
        case 3:
            // A whole number up to a million either way, divided by a power of two up to 2^23, so
            // the double is exact. 5 / 256 is 0.01953125, a true tie at seven decimals.
            values.push_back(std::ldexp(double(std::int64_t(random() % 2000001) - 1000000), -int(random() % 24)));
            break;
        case 4:
            // One representable step above or below the midpoint, where a single bit decides which
            // way the rounding goes.
            values.push_back(std::nextafter(grid + 0.5e-7, (random() & 1) ? 1e9 : -1e9));
            break;
        case 5:
            // The midpoint as near as a double comes to it, so usually not an exact tie.
            values.push_back(grid + 0.5e-7);
            break;
        case 6:
            values.push_back(anywhere(random) / 100);
            break;
        default:
            // Four decimals and an offset in the eighth: 12.3456 with 7 units is 12.34560007,
            // which rounds to 12.3456001 after a run of zeros.
            values.push_back(
                std::round(anywhere(random) * 1e4) / 1e4 + double(std::int64_t(random() % 21) - 10) * 1e-8);
            break;
        }
    }
    return values;
}

// Real values: random finite bit patterns, decimals, whole numbers up to and
// beyond 10^17, runs of 0 and 9, the extremes.
std::vector<double> testReals()
{
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> wide(-1e6, 1e6);
    std::vector<double> values { 0.0, -0.0, 0.1, 0.3, 0.30000000000000004, 1.0, 100.0, 1e15, 1e16, 1e17, 1e20, 1e21,
        1e-7, 12.0000001, 3.14159265358979, 5e-324, 1.7976931348623157e308, -1.5e300, 123456789.123456789 };
    // The size picks the kind of the next value, so the kinds take turns until there are exactly
    // 20,000.
    while (values.size() < 20000) {
        switch (values.size() % 4) {
        case 0: {
            double value = 0;
            const std::uint64_t bits = random();
            std::memcpy(&value, &bits, sizeof value);
            // Bit patterns of NaN and infinity are dropped. The size then stays the same, so the
            // next turn tries this case again with new bits.
            if (std::isfinite(value))
                values.push_back(value);
            break;
        }
        case 1:
            values.push_back(wide(random));
            break;
        case 2:
            values.push_back(std::round(wide(random) * 1000) / 1000);
            break;
        default:
            // The divisor runs from 1 to 1000 and so is never zero. Quotients such as 1/3 have no
            // short decimal form and need all their digits.
            values.push_back(double(std::int64_t(random() % 100000)) / double(1 + random() % 1000));
            break;
        }
    }
    return values;
}

} // namespace

// Qt Test runs the private slots in their order of declaration, once per row where a slot of the
// same name with _data gives rows. compareWithDriver is declared outside the slots, so it is not
// run as a test.
class TestGeoJsonFileWriter : public QObject
{
    Q_OBJECT

    // Writes `features` with both and compares the files; `refused` lists
    // the features both must refuse.
    void compareWithDriver(const QByteArray &layerName, OGRFeatureDefn *fields,
        const std::vector<FeaturePointer> &features, const QList<int> &refused = {})
    {
        TempFolder folder;
        const Written driver
            = writtenByDriver(folder.filePath(QStringLiteral("driver.geojson")), layerName, fields, features);
        const Written writer
            = writtenByWriter(folder.filePath(QStringLiteral("writer.geojson")), layerName, fields, features);
        // A failed check returns from this function alone. The calling test is marked as failed
        // but goes on, so a test that compares several times may report several failures.
        QVERIFY2(driver.error.isEmpty(), qPrintable(driver.error));
        // Without this check, two empty documents would count as equal.
        QVERIFY2(!driver.document.isEmpty(), "the driver wrote nothing");
        QCOMPARE(writer.taken, driver.taken);
        // `refused` holds positions in `features`. When it is empty, the driver must have taken
        // all of them.
        for (int i = 0; i < driver.taken.size(); ++i)
            QCOMPARE(driver.taken.at(i), !refused.contains(i));
        if (!refused.isEmpty())
            QCOMPARE(writer.error, u"conversion_record_failed"_s);
        QVERIFY2(writer.document == driver.document, qPrintable(firstDifference(writer.document, driver.document)));
    }

private slots:
    // Without the registration GDALGetDriverByName finds no GeoJSON driver.
    void initTestCase() { GDALAllRegister(); }

    void coordinatesAsTheDriverPrintsThem()
    {
        const auto fields = fieldsOfEveryType();
        const std::vector<double> values = testCoordinates();
        std::vector<FeaturePointer> features;
        // Points, then lines of 1,000 positions with the values as longitudes
        // and latitudes (within the world: beyond it the driver refuses).
        for (std::size_t i = 0; i < 200; ++i) {
            const double x = values.at(i);
            // The limit is 90 rather than 180 because the value, negated, is the latitude as well.
            // The negation prints each number with both signs.
            if (std::fabs(x) <= 90)
                features.push_back(newFeature(fields.get(), new OGRPoint(x, -x)));
        }
        // Values after the last full thousand start no line. With 40,027 values there are 40
        // lines, and the last 27 appear as latitudes, since those are taken from the end.
        for (std::size_t start = 0; start + 1000 <= values.size(); start += 1000) {
            auto *line = new OGRLineString;
            for (std::size_t i = start; i < start + 1000; ++i) {
                // Latitudes run backwards through the list, so that a position pairs two unrelated
                // values.
                const double y = values.at(values.size() - 1 - i);
                // A single position out of range would make the driver refuse the whole line, so
                // such pairs are left out and a line may have fewer than 1,000 positions.
                if (std::fabs(values.at(i)) <= 180 && std::fabs(y) <= 90)
                    line->addPoint(values.at(i), y);
            }
            features.push_back(newFeature(fields.get(), line));
        }
        compareWithDriver("coordinates", fields.get(), features);
    }

    void valuesAsTheDriverPrintsThem()
    {
        const auto fields = fieldsOfEveryType();
        std::vector<FeaturePointer> features;
        const std::vector<double> reals = testReals();
        for (std::size_t i = 0; i < reals.size(); ++i) {
            FeaturePointer feature = newFeature(fields.get());
            // Every third id is the smallest 64-bit number. The others go from negative to
            // positive: -92081 for 1, 2947 for 13.
            feature->SetField(
                0, GIntBig(i % 3 == 0 ? std::numeric_limits<GIntBig>::min() : GIntBig(i) * 7919 - 100000));
            feature->SetField(2, reals.at(i));
            feature->SetField(3, int(i % 2));
            // Years run from 1 to 9999 and months from 1 to 12. Days stop at 28, so each date
            // exists in any month.
            feature->SetField(4, int(1 + i % 9999), int(1 + i % 12), int(1 + i % 28));
            feature->SetField(5, int(i % 5 == 0 ? std::numeric_limits<int>::min() : int(i) - 500));
            features.push_back(std::move(feature));
        }
        compareWithDriver("values", fields.get(), features);
    }

    void nullAndUnsetFields()
    {
        // The driver writes null for a null value and leaves out a field
        // never set.
        const auto fields = fieldsOfEveryType();
        std::vector<FeaturePointer> features;
        // Neither a field nor a geometry is set here.
        features.push_back(newFeature(fields.get()));
        FeaturePointer nulls = newFeature(fields.get(), new OGRPoint(1, 2));
        for (int i = 0; i < fields->GetFieldCount(); ++i)
            nulls->SetFieldNull(i);
        features.push_back(std::move(nulls));
        // Unset, null and set fields in one row, so that separators are tried around fields left
        // out.
        FeaturePointer some = newFeature(fields.get());
        some->SetField(2, 1.5);
        some->SetFieldNull(4);
        some->SetField(6, "x");
        features.push_back(std::move(some));
        compareWithDriver("nulls", fields.get(), features);
        // No fields at all, no features.
        auto none = std::unique_ptr<OGRFeatureDefn, DefinitionRelease>(new OGRFeatureDefn("none"));
        // Takes the reference the deleter gives back, as in fieldsOfEveryType.
        none->Reference();
        std::vector<FeaturePointer> bare;
        bare.push_back(newFeature(none.get(), new OGRPoint(3, 4)));
        compareWithDriver("bare", none.get(), bare);
        // With no features, what is compared is the start and end of the collection alone.
        compareWithDriver("empty", none.get(), {});
    }

    void textsAsTheDriverPrintsThem_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("layerName");
        QTest::newRow("plain") << QByteArray("东区 plain") << QByteArray("parcels");
        QTest::newRow("quotes and slashes") << QByteArray("it's \\ \"x\"; a/b --") << QByteArray("a/b \"名\" \\");
        // The space after \x7f is needed: a hexadecimal escape takes as many digits as follow, so
        // it would swallow the "e" of "end".
        QTest::newRow("control characters")
            << QByteArray("\x01\x02\b\t\n\x0b\f\r\x1f\x7f end") << QByteArray("tab\there\x01");
        // The line and paragraph separators U+2028 and U+2029, then a character of four bytes in
        // UTF-8. The layer's name is empty here.
        QTest::newRow("line separators") << QByteArray("\xe2\x80\xa8 \xe2\x80\xa9 \xf0\x9f\x8c\x8d") << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray("e");
        // Texts the driver may read as JSON, and what it then prints.
        QTest::newRow("JSON array") << QByteArray("[1,2.50, \"a/b\", {\"x\":null}, true]") << QByteArray("j");
        QTest::newRow("JSON object") << QByteArray("{\"a\": 1.50, \"b\": \"x\\/y\", \"c\": [], \"d\": {}, \"e\": 1e5}")
                                     << QByteArray("j");
        // Starts and ends with braces, yet is not one JSON value, so looking at the first and last
        // character is not enough to tell.
        QTest::newRow("object with more after it") << QByteArray("{\"a\":1} trailing}") << QByteArray("j");
        QTest::newRow("braces only") << QByteArray("{not json}") << QByteArray("j");
        QTest::newRow("open array") << QByteArray("[1,2") << QByteArray("j");
        QTest::newRow("closed array only") << QByteArray("1,2]") << QByteArray("j");
        QTest::newRow("space before the array") << QByteArray(" [1]") << QByteArray("j");
        // The characters that need attention come at the very end, after millions that need none.
        QTest::newRow("text of 3 MB") << QByteArray(3 * 1024 * 1024, 'x').append("\"/") << QByteArray("long");
    }

    void textsAsTheDriverPrintsThem()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, layerName);
        const auto fields = fieldsOfEveryType();
        std::vector<FeaturePointer> features;
        for (int i = 0; i < 3; ++i) {
            FeaturePointer feature = newFeature(fields.get(), new OGRPoint(i, i));
            feature->SetField(0, GIntBig(i));
            // Passed as a C string, so a zero byte in a row's text would end it early.
            feature->SetField(1, text.constData());
            // The middle feature holds a JSON array in this field whatever the row's text is, so
            // plain rows and rows read as JSON follow each other in one file.
            feature->SetField(6, i == 1 ? "[2]" : text.constData());
            feature->SetField(2, 0.1 * i);
            features.push_back(std::move(feature));
        }
        compareWithDriver(layerName, fields.get(), features);
    }

    void manyTextsReadAsJson()
    {
        // Enough rows the driver prints itself that its memory file is made
        // again several times.
        const auto fields = fieldsOfEveryType();
        std::vector<FeaturePointer> features;
        for (int i = 0; i < 6000; ++i) {
            FeaturePointer feature = newFeature(fields.get(), new OGRPoint(i * 0.01, 1));
            feature->SetField(0, GIntBig(i));
            // Every third row keeps the field unset, which mixes ordinary rows in among the JSON
            // ones. For 42 the text is a pair of brackets around 200 digits, a number far beyond
            // 64 bits.
            if (i % 3 != 2)
                feature->SetField(
                    1, QByteArray("[").append(QByteArray::number(i).repeated(100)).append("]").constData());
            feature->SetField(2, i / 7.0);
            features.push_back(std::move(feature));
        }
        compareWithDriver("json", fields.get(), features);
    }

    void geometriesAsTheDriverWritesThem_data()
    {
        QTest::addColumn<QStringList>("wkts");
        QTest::addColumn<QList<int>>("refused");
        QTest::newRow("points") << QStringList { u"POINT (1 2)"_s, u"POINT (-0.00000001 89.99999999)"_s,
            u"MULTIPOINT ((1 2),(3 4))"_s, u"POINT (1 2 3)"_s }
                                << QList<int>();
        QTest::newRow("lines") << QStringList { u"LINESTRING (1 2,3 4)"_s, u"MULTILINESTRING ((1 2,3 4),(5 6,7 8))"_s,
            u"LINESTRING (1 2 3,4 5 6.25)"_s }
                               << QList<int>();
        // The outer ring anticlockwise, holes clockwise.
        QTest::newRow("ring orientation") << QStringList { u"POLYGON ((0 0,0 4,4 4,4 0,0 0),(1 1,2 1,2 2,1 1))"_s,
            u"POLYGON ((0 0,4 0,4 4,0 4,0 0),(1 1,1 2,2 2,1 1))"_s,
            u"MULTIPOLYGON (((0 0,1 0,1 1,0 0)),((5 5,5 6,6 6,5 5),(5.2 5.5,5.4 5.5,5.4 5.7,5.2 5.5)))"_s,
            u"POLYGON ((0 0,1 1,0 0))"_s, u"POLYGON ((0 0,1 0))"_s }
                                          << QList<int>();
        // The last two shapes have an empty part inside a geometry that is not empty itself.
        QTest::newRow("empty") << QStringList { u"POINT EMPTY"_s, u"LINESTRING EMPTY"_s, u"POLYGON EMPTY"_s,
            u"MULTIPOINT EMPTY"_s, u"MULTILINESTRING EMPTY"_s, u"MULTIPOLYGON EMPTY"_s,
            u"MULTIPOLYGON (EMPTY,((0 0,1 0,1 1,0 0)))"_s, u"POLYGON ((0 0,1 0,1 1,0 0),EMPTY)"_s }
                               << QList<int>();
        // Split at the date line as the driver splits them.
        QTest::newRow("date line") << QStringList { u"POLYGON ((-179.5 0,179.5 0,179.5 1,-179.5 1,-179.5 0))"_s,
            u"POLYGON ((170 0,-170 0,-170 1,170 1,170 0))"_s, u"LINESTRING (170 0,190 1)"_s,
            u"POLYGON ((170 0,190 0,190 1,170 1,170 0))"_s, u"LINESTRING (170 0,-170 1)"_s }
                                   << QList<int>();
        // Latitudes 95 and -90.5 are out of range. A valid point stands before each refused shape,
        // so a separator or half a row left behind would show in the bytes.
        QTest::newRow("beyond the world")
            << QStringList { u"POINT (1 2)"_s, u"LINESTRING (0 95,1 1)"_s, u"POINT (3 4)"_s, u"POINT (1 -90.5)"_s }
            << QList<int> { 1, 3 };
    }

    void geometriesAsTheDriverWritesThem()
    {
        QFETCH(QStringList, wkts);
        QFETCH(QList<int>, refused);
        const auto fields = fieldsOfEveryType();
        std::vector<FeaturePointer> features;
        for (const QString &wkt : std::as_const(wkts)) {
            OGRGeometry *geometry = fromWkt(wkt.toUtf8().constData());
            // Needed because newFeature accepts null: a mistyped shape would otherwise be compared
            // as a feature without geometry and pass.
            QVERIFY2(geometry, qPrintable(wkt));
            features.push_back(newFeature(fields.get(), geometry));
        }
        compareWithDriver("shapes", fields.get(), features, refused);
    }

    void largeRingsAsTheDriverWritesThem()
    {
        // A coastline-sized ring of 300,000 vertices (clockwise, so written
        // the other way round) with a hole, many times the writer's buffer.
        const auto fields = fieldsOfEveryType();
        std::vector<FeaturePointer> features;
        auto *polygon = new OGRPolygon;
        OGRLinearRing outer;
        OGRLinearRing hole;
        const int count = 300000;
        for (int i = 0; i < count; ++i) {
            // The negative sign makes the outer ring run clockwise; the hole below negates the
            // angle again and runs anticlockwise. Both are therefore the reverse of what is
            // written.
            const double angle = -2 * M_PI * i / count;
            // The sine term varies the width by up to one percent. Longitudes stay within about
            // 79.8 to 120.2 and latitudes within 20, far from the date line and the poles.
            outer.addPoint(100 + 20 * std::cos(angle) * (1 + 0.01 * std::sin(37 * angle)), 20 * std::sin(angle));
            // One vertex in a hundred gives the hole 3,000 vertices.
            if (i % 100 == 0)
                hole.addPoint(100 + 5 * std::cos(-angle), 5 * std::sin(-angle));
        }
        // The loop stops one step short of the full circle; closing repeats the first vertex as
        // the last.
        outer.closeRings();
        hole.closeRings();
        // addRing stores a copy, so the rings may stay local variables.
        polygon->addRing(&outer);
        polygon->addRing(&hole);
        features.push_back(newFeature(fields.get(), polygon));
        // A small feature after the large one shows that the file goes on correctly once the ring
        // is written.
        features.push_back(newFeature(fields.get(), new OGRPoint(1, 1)));
        compareWithDriver("large", fields.get(), features);
    }

    void refusedValuesLeaveTheFileAsItWas_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<double>("real");
        QTest::addColumn<int>("year");
        QTest::addColumn<QString>("cause");
        // The driver warns of a real that is not finite and fails a year
        // beyond four digits; the export takes both as a refused record,
        // its sentence naming the field.
        const QString real = u"字段“ratio”的值为 NaN 或无穷大，GeoJSON 无法保存"_s;
        // The test uses either `real` or `year`, depending on the field; the other column is a
        // filler.
        QTest::newRow("not a number") << 2 << qQNaN() << 2024 << real;
        QTest::newRow("infinite") << 2 << -qInf() << 2024 << real;
        QTest::newRow("year 10000") << 4 << 1.0 << 10000 << u"字段“day”的日期年份 10000 超出 0–9999"_s;
        // Like 10000, this year fits the 16 bits in which a feature keeps it, so setting the field
        // succeeds and the refusal comes when the feature is written.
        QTest::newRow("year before 0") << 4 << 1.0 << -5 << u"字段“day”的日期年份 -5 超出 0–9999"_s;
    }

    void refusedValuesLeaveTheFileAsItWas()
    {
        QFETCH(int, field);
        QFETCH(double, real);
        QFETCH(int, year);
        const auto fields = fieldsOfEveryType();
        const auto plain = [&](int id) {
            FeaturePointer feature = newFeature(fields.get(), new OGRPoint(id, id));
            feature->SetField(0, GIntBig(id));
            // A text that reads as JSON, so the refused row also takes the way of such texts.
            feature->SetField(1, "[1]");
            return feature;
        };
        std::vector<FeaturePointer> features;
        features.push_back(plain(1));
        FeaturePointer refused = plain(2);
        if (field == 2)
            refused->SetField(2, real);
        else
            refused->SetField(4, year, 1, 1);
        features.push_back(std::move(refused));
        features.push_back(plain(3));
        TempFolder folder;
        const Written driver
            = writtenByDriver(folder.filePath(QStringLiteral("driver.geojson")), "r", fields.get(), features);
        const Written writer
            = writtenByWriter(folder.filePath(QStringLiteral("writer.geojson")), "r", fields.get(), features);
        // The driver warns of a value that is not finite once a process
        // and then leaves such values out silently; the writer refuses them
        // every time, as the export did on the driver's first warning.
        if (field == 4)
            QCOMPARE(driver.taken, (QList<bool> { true, false, true }));
        QCOMPARE(writer.taken, (QList<bool> { true, false, true }));
        QCOMPARE(writer.error, u"conversion_record_failed"_s);
        QFETCH(QString, cause);
        // The sentence is the cause followed by a fixed ending that names GeoPackage as the way
        // out.
        QCOMPARE(writer.message, cause + u"，未生成结果；请改用 GeoPackage。"_s);
        // The writer's file is compared with its own output for the two valid features alone.
        // Equal bytes mean that the refused one left nothing behind, neither part of a row nor a
        // separator.
        features.erase(features.begin() + 1);
        const Written without
            = writtenByWriter(folder.filePath(QStringLiteral("without.geojson")), "r", fields.get(), features);
        QVERIFY2(writer.document == without.document, qPrintable(firstDifference(writer.document, without.document)));
    }

    void existingFileIsKept()
    {
        TempFolder folder;
        const QString path = folder.writeFile(QStringLiteral("mine.geojson"), "mine");
        const auto fields = fieldsOfEveryType();
        QString code;
        try {
            // The constructor itself has to throw. If it did not, `code` would stay empty and the
            // comparison below would fail.
            GeoJsonFileWriter writer(path, "x", OGRFeatureDefn::ToHandle(fields.get()));
        } catch (const ConversionError &error) {
            code = error.code;
        }
        QCOMPARE(code, u"conversion_create_failed"_s);
        // The error code alone would not show whether the file had been emptied before the
        // refusal, so its content is read back.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("mine"));
    }

    void refusedWriteFails_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<int>("features");
        // A refusal while the rows are written, and one of the last bytes
        // when the end is written out.
        QTest::newRow("during the rows") << qint64(64 * 1024) << 20000;
        // The text of the one feature takes 57 bytes in UTF-8, and with the names around it the
        // document passes 100. It is still small enough to be held back until the end.
        QTest::newRow("at the end") << qint64(100) << 1;
    }

    void refusedWriteFails()
    {
        QFETCH(qint64, limit);
        QFETCH(int, features);
        TempFolder folder;
        const auto fields = fieldsOfEveryType();
        QString code;
        // Set after finish() returns, so it tells a write reported as complete from one that
        // failed.
        bool finished = false;
        QVERIFY(underFileSizeLimit(limit, [&] {
            try {
                GeoJsonFileWriter writer(
                    folder.filePath(QStringLiteral("cut.geojson")), "cut", OGRFeatureDefn::ToHandle(fields.get()));
                for (int i = 0; i < features; ++i) {
                    FeaturePointer feature = newFeature(fields.get());
                    feature->SetField(1, "一段较长的说明文字，一段较长的说明文字");
                    // The geometry is not set on the feature, so the writer has to take it from
                    // the argument.
                    const OGRPoint point(i * 0.001, 1);
                    writer.writeFeature(OGRFeature::ToHandle(feature.get()), &point);
                }
                writer.finish();
                finished = true;
            } catch (const ConversionError &error) {
                code = error.code;
            }
        }));
        QVERIFY(!finished);
        // Buffering decides whether the limit is met by a write or by the final flush, so either
        // code is accepted.
        QVERIFY2(code == u"conversion_write_failed"_s || code == u"conversion_flush_failed"_s, qPrintable(code));
    }
};

// Makes a main function with a core application and no GUI, so the test needs no display.
QTEST_GUILESS_MAIN(TestGeoJsonFileWriter)
#include "tst_geojsonfilewriter.moc"
