/*
 * Checks the rules of the symbol model: which symbols normalizeSymbol accepts, the error code it
 * gives for the others, and the exact normal form it produces. Most cases start from one valid
 * symbol, apply a small change to it and pass the result to the normaliser. Further tests cover
 * the shape lists, the layer helpers, blank symbols and the JSON schemas, whose limits are held
 * against the normaliser's behaviour. The last test runs the normaliser from several threads at
 * once.
 */
#include "spatial/symbols/symbolmodel.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QTest>
#include <atomic>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

using namespace tessary::spatial;

namespace {

using Mutation = std::function<void(QVariantMap &)>;

// Holds just the seven style keys the schema marks as required, so removing one makes the style
// invalid. The numbers are plain ints on purpose: the normal form stores doubles, and the tests
// check that conversion.
QVariantMap validStyle()
{
    return { { QStringLiteral("fill"), QStringLiteral("#112233") },
        { QStringLiteral("stroke"), QStringLiteral("#445566") }, { QStringLiteral("width"), 2 },
        { QStringLiteral("size"), 24 }, { QStringLiteral("rotation"), 0 }, { QStringLiteral("opacity"), 100 },
        { QStringLiteral("spacing"), 24 } };
}

// Used both to build input and as the expected normalised source, so a key added here would change
// both sides of those comparisons.
QVariantMap basicSource(const QString &shape)
{
    return { { QStringLiteral("kind"), QStringLiteral("basic") }, { QStringLiteral("shape"), shape } };
}

// The baseline for the rule rows. It has to stay valid by itself, or a row that expects an error
// would no longer show that its own change caused it. It has no layers key, so rows about layers
// add one.
QVariantMap validSymbol()
{
    return { { QStringLiteral("id"), QStringLiteral("s1") }, { QStringLiteral("name"), QStringLiteral("路灯") },
        { QStringLiteral("geometry"), QStringLiteral("point") },
        { QStringLiteral("groupId"), QStringLiteral("general") }, { QStringLiteral("tags"), QVariantList {} },
        { QStringLiteral("source"), basicSource(QStringLiteral("circle")) },
        { QStringLiteral("style"), validStyle() } };
}

// Must pass the SVG check, because the accepted svg rows and the concurrency test rely on it.
const QByteArray kSmallSvg
    = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><path d="M0 0 L10 10"/></svg>)";

// The format decides which encoder writes the bytes, so passing "JPEG" gives valid base64 of an
// image that is not a PNG. One row uses that to test a refusal.
QString pngBase64(const char *format)
{
    QImage image(8, 8, QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels, so they are filled before encoding.
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return QString::fromLatin1(bytes.toBase64());
}

// The closure captures by value because it is stored in the test table and runs later in rules(),
// long after the arguments are gone.
Mutation setKey(const QString &key, const QVariant &value)
{
    return [key, value](QVariantMap &symbol) { symbol.insert(key, value); };
}

Mutation removeKey(const QString &key)
{
    return [key](QVariantMap &symbol) { symbol.remove(key); };
}

// An invalid QVariant() as the value means "remove this key", so one helper serves both the
// wrong-value rows and the missing-key rows.
Mutation setStyle(const QString &key, const QVariant &value)
{
    return [key, value](QVariantMap &symbol) {
        // toMap() returns a copy, so the edited style has to be inserted back into the symbol to
        // take effect.
        QVariantMap style = symbol.value(QStringLiteral("style")).toMap();
        if (value.isValid())
            style.insert(key, value);
        else
            style.remove(key);
        symbol.insert(QStringLiteral("style"), style);
    };
}

// Changes geometry and source together, because a shape is only valid or invalid in relation to
// the geometry it is used with.
Mutation setGeometryShape(const QString &geometry, const QString &shape)
{
    return [geometry, shape](QVariantMap &symbol) {
        symbol.insert(QStringLiteral("geometry"), geometry);
        symbol.insert(QStringLiteral("source"), basicSource(shape));
    };
}

// The order matters: a runs first and b sees its result. changeLayer, for example, needs
// withLayers to have run before it.
Mutation combine(const Mutation &a, const Mutation &b)
{
    return [a, b](QVariantMap &symbol) {
        a(symbol);
        b(symbol);
    };
}

// A multi-layer symbol whose top level mirrors its first layer.
Mutation withLayers(int count)
{
    // Source and style are read when the closure runs, so changes made to the symbol earlier end
    // up in the layers too. Layers alternate between enabled and disabled: with a count of 2,
    // layer 0 is enabled and layer 1 is disabled. A count of 0 still inserts the key, with an
    // empty list.
    return [count](QVariantMap &symbol) {
        QVariantList layers;
        for (int i = 0; i < count; ++i)
            layers.append(QVariantMap { { QStringLiteral("source"), symbol.value(QStringLiteral("source")) },
                { QStringLiteral("style"), symbol.value(QStringLiteral("style")) },
                { QStringLiteral("enabled"), i % 2 == 0 } });
        symbol.insert(QStringLiteral("layers"), layers);
    };
}

// The index must exist in the list by the time the closure runs. Only the layer is changed, not
// the top level, so changing layer 0 breaks the match between the two.
Mutation changeLayer(int index, const std::function<void(QVariantMap &)> &change)
{
    return [index, change](QVariantMap &symbol) {
        // List and layer are both copies, so each is written back in turn, the layer into the list
        // and then the list into the symbol.
        QVariantList layers = symbol.value(QStringLiteral("layers")).toList();
        QVariantMap layer = layers.at(index).toMap();
        change(layer);
        layers[index] = layer;
        symbol.insert(QStringLiteral("layers"), layers);
    };
}

} // namespace

// Makes the function type known to Qt's meta-type system, which carries it through the data table.
// The macro has to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(Mutation)

class TestSymbolModel : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs each of these private slots as a test. A slot ending in _data is not a test
    // itself: it fills the table for the slot of the same name, which then runs once per row.
    void rules_data();
    void rules();
    void normalForm();
    void multiLayerNormalForm();
    void shapes_data();
    void shapes();
    void layerHelpers();
    void blank();
    void schemaMatchesNormaliser();
    void schemas();
    void concurrentNormalisation();
};

// Each row pairs a change to the valid symbol with the error code expected from it. An empty error
// means the symbol must be accepted. Many rows come in pairs on either side of a limit, so a moved
// limit fails at least one of them.
void TestSymbolModel::rules_data()
{
    QTest::addColumn<Mutation>("mutation");
    QTest::addColumn<QString>("error");

    const QString invalid = QStringLiteral("invalid_symbol");
    // The unchanged symbol gets a row of its own, which shows that the baseline is accepted. The
    // lambda is wrapped in Mutation there because the column takes that exact type.
    const auto none = [](QVariantMap &) {};
    // 64 characters as written but 60 after trimming. The row that uses it expects success, so the
    // name limit of 60 counts the trimmed text.
    const QString pad60 = QStringLiteral("  ") + QString(60, u'名') + QStringLiteral("  ");

    // Top-level keys.
    QTest::newRow("valid") << Mutation(none) << QString();
    // The id may be missing, and normalForm() shows that it then becomes an empty string. The
    // other id rows show that an id which is present must still be text of at most 128 characters.
    QTest::newRow("no id") << removeKey(QStringLiteral("id")) << QString();
    QTest::newRow("id 128 chars") << setKey(QStringLiteral("id"), QString(128, u'x')) << QString();
    QTest::newRow("id 129 chars") << setKey(QStringLiteral("id"), QString(129, u'x')) << invalid;
    QTest::newRow("id number") << setKey(QStringLiteral("id"), 7) << invalid;
    QTest::newRow("name 60 chars padded") << setKey(QStringLiteral("name"), pad60) << QString();
    QTest::newRow("name 61 chars") << setKey(QStringLiteral("name"), QString(61, u'名')) << invalid;
    // Trimming leaves nothing, so a name made of white space counts as empty.
    QTest::newRow("name blanks") << setKey(QStringLiteral("name"), QStringLiteral(" \t ")) << invalid;
    QTest::newRow("name number") << setKey(QStringLiteral("name"), 5) << invalid;
    QTest::newRow("name missing") << removeKey(QStringLiteral("name")) << invalid;
    // Unlike the id, the group id has to be present and not empty.
    QTest::newRow("group empty") << setKey(QStringLiteral("groupId"), QString()) << invalid;
    QTest::newRow("group missing") << removeKey(QStringLiteral("groupId")) << invalid;
    // Geometry names are matched by exact case.
    QTest::newRow("geometry capital") << setKey(QStringLiteral("geometry"), QStringLiteral("Point")) << invalid;
    QTest::newRow("geometry text") << setGeometryShape(QStringLiteral("text"), QStringLiteral("circle")) << invalid;

    // Tags.
    QTest::newRow("tags missing") << removeKey(QStringLiteral("tags")) << invalid;
    // Tags may arrive as a QStringList as well as a QVariantList.
    QTest::newRow("tags string list") << setKey(QStringLiteral("tags"), QStringList { QStringLiteral("a") })
                                      << QString();
    // A single string is refused and not split at its commas.
    QTest::newRow("tags not list") << setKey(QStringLiteral("tags"), QStringLiteral("a,b")) << invalid;
    // One real tag and 20 empty strings. Empty tags are dropped from the normal form, so only one
    // would remain, yet the list is refused: the limit of 20 counts entries before the empty ones
    // go.
    QVariantList twentyOne;
    for (int i = 0; i < 21; ++i)
        twentyOne.append(i == 0 ? QStringLiteral("a") : QString());
    QTest::newRow("21 tags mostly empty") << setKey(QStringLiteral("tags"), twentyOne) << invalid;
    // The row above keeps its own copy of the list, so shortening it here affects only the next
    // row, which sits exactly on the limit.
    twentyOne.removeLast();
    QTest::newRow("20 tags") << setKey(QStringLiteral("tags"), twentyOne) << QString();
    // 1 + 119 + 1 = 121 characters, or 119 once trimmed. The refusal shows that the tag limit of
    // 120 applies before trimming, the opposite of the rule for names.
    QTest::newRow("tag 121 before trim") << setKey(
        QStringLiteral("tags"), QVariantList { QStringLiteral(" ") + QString(119, u't') + QStringLiteral(" ") })
                                         << invalid;
    QTest::newRow("tag 120") << setKey(QStringLiteral("tags"), QVariantList { QString(120, u't') }) << QString();
    // One entry that is not text makes the whole list invalid; it is neither skipped nor
    // converted.
    QTest::newRow("tag number") << setKey(QStringLiteral("tags"), QVariantList { QStringLiteral("a"), 3 }) << invalid;

    // Shapes per geometry.
    QTest::newRow("pin point") << setGeometryShape(QStringLiteral("point"), QStringLiteral("pin")) << QString();
    // The same shape is accepted for a point and refused for a line, so validity depends on the
    // pair and not on the shape alone.
    QTest::newRow("pin line") << setGeometryShape(QStringLiteral("line"), QStringLiteral("pin")) << invalid;
    QTest::newRow("dot line") << setGeometryShape(QStringLiteral("line"), QStringLiteral("dot")) << QString();
    QTest::newRow("dot point") << setGeometryShape(QStringLiteral("point"), QStringLiteral("dot")) << invalid;
    QTest::newRow("dot polygon") << setGeometryShape(QStringLiteral("polygon"), QStringLiteral("dot")) << invalid;
    // Solid is the one shape that lines and polygons share.
    QTest::newRow("solid line") << setGeometryShape(QStringLiteral("line"), QStringLiteral("solid")) << QString();
    QTest::newRow("solid polygon") << setGeometryShape(QStringLiteral("polygon"), QStringLiteral("solid")) << QString();
    QTest::newRow("solid point") << setGeometryShape(QStringLiteral("point"), QStringLiteral("solid")) << invalid;
    QTest::newRow("none polygon") << setGeometryShape(QStringLiteral("polygon"), QStringLiteral("none")) << QString();
    QTest::newRow("none line") << setGeometryShape(QStringLiteral("line"), QStringLiteral("none")) << invalid;

    // Sources.
    QTest::newRow("source missing") << removeKey(QStringLiteral("source")) << invalid;
    QTest::newRow("source not map") << setKey(QStringLiteral("source"), QStringLiteral("basic")) << invalid;
    // A valid shape does not make up for a missing kind, so no kind is assumed.
    QTest::newRow("kind missing") << setKey(
        QStringLiteral("source"), QVariantMap { { QStringLiteral("shape"), QStringLiteral("circle") } })
                                  << invalid;
    QTest::newRow("kind unknown") << setKey(
        QStringLiteral("source"), QVariantMap { { QStringLiteral("kind"), QStringLiteral("font") } })
                                  << invalid;
    // Both parameters are QVariants so that a row can pass a value of the wrong type, such as the
    // number 3 for the SVG text.
    const auto svgSource = [](const QVariant &name, const QVariant &svg) {
        return setKey(QStringLiteral("source"),
            QVariantMap { { QStringLiteral("kind"), QStringLiteral("svg") }, { QStringLiteral("name"), name },
                { QStringLiteral("svg"), svg } });
    };
    const QString svgText = QString::fromUtf8(kSmallSvg);
    QTest::newRow("svg valid") << svgSource(QStringLiteral("a.svg"), svgText) << QString();
    QTest::newRow("svg name 255") << svgSource(QString(255, u'n'), svgText) << QString();
    QTest::newRow("svg name 256") << svgSource(QString(256, u'n'), svgText) << invalid;
    QTest::newRow("svg name empty") << svgSource(QString(), svgText) << invalid;
    // A value of the wrong type gives the general error. The specific SVG error is expected where
    // there is text but its content is refused, as in the next row.
    QTest::newRow("svg not text") << svgSource(QStringLiteral("a.svg"), 3) << invalid;
    QTest::newRow("svg script") << svgSource(QStringLiteral("a.svg"),
        QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 "
                       "1 1\"><script>alert(1)</script></svg>"))
                                << QStringLiteral("invalid_symbol_svg");
    // Source and style are both wrong here, and the SVG error is the one expected. This fixes the
    // order of checks: the source is judged before the style.
    QTest::newRow("svg broken and fill broken") << combine(svgSource(QStringLiteral("a.svg"), QStringLiteral("<g/>")),
        setStyle(QStringLiteral("fill"), QStringLiteral("red")))
                                                << QStringLiteral("invalid_symbol_svg");
    // The name is always a.png, so the outcome depends on the data alone.
    const auto imageSource = [](const QString &data) {
        return setKey(QStringLiteral("source"),
            QVariantMap { { QStringLiteral("kind"), QStringLiteral("image") },
                { QStringLiteral("name"), QStringLiteral("a.png") }, { QStringLiteral("data"), data } });
    };
    QTest::newRow("image png") << imageSource(pngBase64("PNG")) << QString();
    // The base64 decodes to an image and the name ends in .png, but the bytes are JPEG, so the
    // content decides.
    QTest::newRow("image jpeg") << imageSource(pngBase64("JPEG")) << QStringLiteral("invalid_symbol_image");
    QTest::newRow("image not base64") << imageSource(QStringLiteral("@@@@")) << QStringLiteral("invalid_symbol_image");

    // Style.
    QTest::newRow("fill upper case") << setStyle(QStringLiteral("fill"), QStringLiteral("#ABCDEF")) << QString();
    // Only the long form with six hex digits passes; short forms and colour names do not.
    QTest::newRow("fill three digits") << setStyle(QStringLiteral("fill"), QStringLiteral("#abc")) << invalid;
    QTest::newRow("fill name") << setStyle(QStringLiteral("fill"), QStringLiteral("red")) << invalid;
    QTest::newRow("stroke missing") << setStyle(QStringLiteral("stroke"), QVariant()) << invalid;
    QTest::newRow("style not map") << setKey(QStringLiteral("style"), QStringLiteral("#112233")) << invalid;
    // Both ends of the width range, 0 and 20, are allowed. The row at 20.01 shows that larger
    // values are refused and not clamped.
    QTest::newRow("width 0") << setStyle(QStringLiteral("width"), 0) << QString();
    QTest::newRow("width 20") << setStyle(QStringLiteral("width"), 20.0) << QString();
    QTest::newRow("width 20.01") << setStyle(QStringLiteral("width"), 20.01) << invalid;
    // Text that reads as a number is not converted.
    QTest::newRow("width text") << setStyle(QStringLiteral("width"), QStringLiteral("2")) << invalid;
    QTest::newRow("width missing") << setStyle(QStringLiteral("width"), QVariant()) << invalid;
    QTest::newRow("size 3.9") << setStyle(QStringLiteral("size"), 3.9) << invalid;
    QTest::newRow("size 96") << setStyle(QStringLiteral("size"), 96) << QString();
    QTest::newRow("spacing 7") << setStyle(QStringLiteral("spacing"), 7) << invalid;
    QTest::newRow("rotation -180") << setStyle(QStringLiteral("rotation"), -180) << QString();
    // An angle outside the range is refused, not wrapped round to -179.5.
    QTest::newRow("rotation 180.5") << setStyle(QStringLiteral("rotation"), 180.5) << invalid;
    // QVariant would convert true to the number 1, so the boolean has to be refused by its type.
    QTest::newRow("opacity boolean") << setStyle(QStringLiteral("opacity"), true) << invalid;
    // Every ordered comparison with NaN is false, so a check that only asks whether a value is
    // below the minimum or above the maximum would let it through.
    QTest::newRow("opacity NaN") << setStyle(QStringLiteral("opacity"), std::numeric_limits<double>::quiet_NaN())
                                 << invalid;
    QTest::newRow("size infinity") << setStyle(QStringLiteral("size"), std::numeric_limits<double>::infinity())
                                   << invalid;
    // The offsets, the outline style and the two separate opacities are optional. They may be left
    // out, as in the baseline, but are checked like the other keys when present.
    QTest::newRow("offsetX -96") << setStyle(QStringLiteral("offsetX"), -96) << QString();
    QTest::newRow("offsetY 96.1") << setStyle(QStringLiteral("offsetY"), 96.1) << invalid;
    QTest::newRow("offsetY text") << setStyle(QStringLiteral("offsetY"), QStringLiteral("0")) << invalid;
    QTest::newRow("outline dash") << setStyle(QStringLiteral("outlineStyle"), QStringLiteral("dash")) << QString();
    QTest::newRow("outline wavy") << setStyle(QStringLiteral("outlineStyle"), QStringLiteral("wavy")) << invalid;
    QTest::newRow("fillOpacity 101") << setStyle(QStringLiteral("fillOpacity"), 101) << invalid;
    QTest::newRow("strokeOpacity 0") << setStyle(QStringLiteral("strokeOpacity"), 0) << QString();

    // Layers.
    QTest::newRow("layers 1") << withLayers(1) << QString();
    QTest::newRow("layers 16") << withLayers(16) << QString();
    // An empty list is an error, although leaving the key out is fine. Between 1 and 16 layers are
    // allowed.
    QTest::newRow("layers 0") << withLayers(0) << invalid;
    QTest::newRow("layers 17") << withLayers(17) << invalid;
    QTest::newRow("layers not list") << setKey(QStringLiteral("layers"), QVariantMap()) << invalid;
    // Layer 0 gets size 25 while the top level keeps 24. The top-level source and style have to
    // match the first layer, so the symbol is refused.
    QTest::newRow("first layer style differs") << combine(withLayers(2), changeLayer(0, [](QVariantMap &layer) {
        QVariantMap style = layer.value(QStringLiteral("style")).toMap();
        style.insert(QStringLiteral("size"), 25);
        layer.insert(QStringLiteral("style"), style);
    })) << invalid;
    // A layer may hold only source, style and enabled. This is stricter than the symbol, its
    // source and its style, where normalForm() expects unknown keys to be dropped without an
    // error.
    QTest::newRow("layer fourth key") << combine(withLayers(2),
        changeLayer(1, [](QVariantMap &layer) { layer.insert(QStringLiteral("name"), QStringLiteral("x")); }))
                                      << invalid;
    QTest::newRow("layer enabled number") << combine(
        withLayers(2), changeLayer(1, [](QVariantMap &layer) { layer.insert(QStringLiteral("enabled"), 1); }))
                                          << invalid;
    // Hatch is a polygon shape and the symbol is a point, so the symbol's geometry applies to
    // later layers too. withLayers leaves layer 1 disabled, which shows that disabled layers are
    // checked as well.
    QTest::newRow("second layer bad shape") << combine(withLayers(2), changeLayer(1, [](QVariantMap &layer) {
        layer.insert(QStringLiteral("source"), basicSource(QStringLiteral("hatch")));
    })) << invalid;
    // A content error inside a layer keeps its specific code and is not reduced to the general
    // one.
    QTest::newRow("second layer bad svg") << combine(withLayers(2), changeLayer(1, [](QVariantMap &layer) {
        layer.insert(QStringLiteral("source"),
            QVariantMap { { QStringLiteral("kind"), QStringLiteral("svg") },
                { QStringLiteral("name"), QStringLiteral("x") }, { QStringLiteral("svg"), QStringLiteral("x") } });
    })) << QStringLiteral("invalid_symbol_svg");
    // The padding key is unknown and 4194304 characters long. Unknown keys are normally dropped,
    // so the refusal shows that the size check covers the input as it arrived.
    QTest::newRow("layers too large") << combine(withLayers(1), [](QVariantMap &symbol) {
        symbol.insert(QStringLiteral("padding"), QString(4 * 1024 * 1024, u'x'));
    }) << invalid;
}

// Runs one row: applies the change, normalises, then checks the error code, the return value and
// that the input is untouched. Accepted symbols are normalised a second time.
void TestSymbolModel::rules()
{
    QFETCH(Mutation, mutation);
    QFETCH(QString, error);
    QVariantMap symbol = validSymbol();
    mutation(symbol);
    // Kept so that the test can show the input is left alone, on failure as well as on success.
    const QVariantMap before = symbol;
    QVariantMap normalized;
    QString actual;
    const bool ok = normalizeSymbol(symbol, normalized, actual);
    // The code is compared before the return value, so a failing row reports which error came
    // back.
    QCOMPARE(actual, error);
    QCOMPARE(ok, error.isEmpty());
    QCOMPARE(symbol, before);
    if (ok) {
        // The normal form is a fixed point.
        QVariantMap again;
        QVERIFY(normalizeSymbol(normalized, again, actual));
        QCOMPARE(again, normalized);
    }
}

// Feeds in one symbol with everything the normaliser is expected to tidy, then compares the whole
// result, so a surplus key fails the test just as a missing one does.
void TestSymbolModel::normalForm()
{
    QVariantMap symbol = validSymbol();
    symbol.remove(QStringLiteral("id"));
    symbol.insert(QStringLiteral("name"), QStringLiteral("  路灯 \n"));
    // Four entries go in and two come out: the first is trimmed, and the empty and blank ones are
    // dropped.
    symbol.insert(QStringLiteral("tags"),
        QVariantList { QStringLiteral("  照明 "), QString(), QStringLiteral("   "), QStringLiteral("道路") });
    symbol.insert(QStringLiteral("extra"), 1);
    QVariantMap source = basicSource(QStringLiteral("pin"));
    // The svg key means nothing to a basic source, so it should vanish without its content being
    // judged.
    source.insert(QStringLiteral("svg"), QStringLiteral("<svg/>"));
    symbol.insert(QStringLiteral("source"), source);
    QVariantMap style = validStyle();
    // The colour is expected back with its mixed case unchanged.
    style.insert(QStringLiteral("fill"), QStringLiteral("#AbCdEf"));
    // Optional keys that are given are kept. Those left out, such as offsetX, are not filled in
    // with defaults, as the expected style shows.
    style.insert(QStringLiteral("offsetY"), -3);
    style.insert(QStringLiteral("outlineStyle"), QStringLiteral("dot"));
    style.insert(QStringLiteral("shadow"), true);
    symbol.insert(QStringLiteral("style"), style);

    QVariantMap normalized;
    QString error;
    QVERIFY(normalizeSymbol(symbol, normalized, error));
    const QVariantMap expectedStyle {
        { QStringLiteral("fill"), QStringLiteral("#AbCdEf") },
        { QStringLiteral("stroke"), QStringLiteral("#445566") },
        { QStringLiteral("width"), 2.0 },
        { QStringLiteral("size"), 24.0 },
        { QStringLiteral("rotation"), 0.0 },
        { QStringLiteral("opacity"), 100.0 },
        { QStringLiteral("spacing"), 24.0 },
        { QStringLiteral("offsetY"), -3.0 },
        { QStringLiteral("outlineStyle"), QStringLiteral("dot") },
    };
    const QVariantMap expected {
        { QStringLiteral("id"), QString() },
        { QStringLiteral("name"), QStringLiteral("路灯") },
        { QStringLiteral("geometry"), QStringLiteral("point") },
        { QStringLiteral("groupId"), QStringLiteral("general") },
        { QStringLiteral("tags"), QStringList { QStringLiteral("照明"), QStringLiteral("道路") } },
        { QStringLiteral("source"), basicSource(QStringLiteral("pin")) },
        { QStringLiteral("style"), expectedStyle },
    };
    QCOMPARE(normalized, expected);
    // Numbers are stored as doubles whatever type they came in.
    const QVariantMap normalStyle = normalized.value(QStringLiteral("style")).toMap();
    // QVariant treats an int 2 and a double 2.0 as equal, so the comparison above cannot tell them
    // apart. The stored type has to be checked key by key.
    for (const QString &key : normalStyle.keys()) {
        if (key != u"fill" && key != u"stroke" && key != u"outlineStyle")
            QCOMPARE(normalStyle.value(key).metaType(), QMetaType::fromType<double>());
    }
    // The tags went in as a QVariantList and must come out as a QStringList.
    QCOMPARE(normalized.value(QStringLiteral("tags")).metaType(), QMetaType::fromType<QStringList>());
}

// Checks that each layer is normalised by the same rules as the top level, and that the two still
// agree afterwards.
void TestSymbolModel::multiLayerNormalForm()
{
    // A symbol as it arrives from JSON: numbers as integers, extra keys in
    // sources and styles, the first layer disabled.
    QVariantMap symbol = validSymbol();
    QVariantMap firstSource = basicSource(QStringLiteral("square"));
    firstSource.insert(QStringLiteral("name"), QStringLiteral("ignored"));
    QVariantMap firstStyle = validStyle();
    firstStyle.insert(QStringLiteral("glow"), 3);
    QVariantMap secondStyle = validStyle();
    secondStyle.insert(QStringLiteral("size"), 12);
    secondStyle.insert(QStringLiteral("fillOpacity"), 50);
    // The same source and style go to the top level and to layer 0, because the normaliser refuses
    // a symbol where they differ.
    symbol.insert(QStringLiteral("source"), firstSource);
    symbol.insert(QStringLiteral("style"), firstStyle);
    symbol.insert(QStringLiteral("layers"),
        QVariantList { QVariantMap { { QStringLiteral("source"), firstSource }, { QStringLiteral("style"), firstStyle },
                           { QStringLiteral("enabled"), false } },
            QVariantMap { { QStringLiteral("source"), basicSource(QStringLiteral("diamond")) },
                { QStringLiteral("style"), secondStyle }, { QStringLiteral("enabled"), true } } });

    QVariantMap normalized;
    QString error;
    QVERIFY2(normalizeSymbol(symbol, normalized, error), qPrintable(error));

    QVariantMap normalStyle;
    const QVariantMap inputStyle = validStyle();
    // Builds the expected style from the input: each int becomes a double, 24 turning into 24.0,
    // and the colour strings pass through.
    for (auto it = inputStyle.constBegin(); it != inputStyle.constEnd(); ++it)
        normalStyle.insert(
            it.key(), it.value().metaType().id() == QMetaType::Int ? QVariant(it.value().toDouble()) : it.value());
    QVariantMap secondNormal = normalStyle;
    secondNormal.insert(QStringLiteral("size"), 12.0);
    secondNormal.insert(QStringLiteral("fillOpacity"), 50.0);
    const QVariantList layers = normalized.value(QStringLiteral("layers")).toList();
    // QCOMPARE leaves the test on failure, so the at() calls below never run on a list that is too
    // short.
    QCOMPARE(layers.size(), 2);
    const QVariantMap first = layers.at(0).toMap();
    const QVariantMap second = layers.at(1).toMap();
    QCOMPARE(first.value(QStringLiteral("source")).toMap(), basicSource(QStringLiteral("square")));
    QCOMPARE(first.value(QStringLiteral("style")).toMap(), normalStyle);
    QCOMPARE(first.value(QStringLiteral("enabled")), QVariant(false));
    QCOMPARE(second.value(QStringLiteral("source")).toMap(), basicSource(QStringLiteral("diamond")));
    QCOMPARE(second.value(QStringLiteral("style")).toMap(), secondNormal);
    QCOMPARE(second.value(QStringLiteral("enabled")), QVariant(true));
    // The top level mirrors the first layer even though that layer is disabled; the second,
    // enabled one does not take its place.
    QCOMPARE(normalized.value(QStringLiteral("source")), first.value(QStringLiteral("source")));
    QCOMPARE(normalized.value(QStringLiteral("style")), first.value(QStringLiteral("style")));
    QCOMPARE(normalized.value(QStringLiteral("id")).toString(), QStringLiteral("s1"));

    // The normal form survives a JSON round trip unchanged, as stored
    // symbols do.
    const QVariantMap roundTrip
        = QJsonDocument::fromJson(QJsonDocument::fromVariant(normalized).toJson()).toVariant().toMap();
    QVariantMap again;
    // After the round trip the tags are a QVariantList again, so the normaliser has to accept both
    // forms to read back its own output.
    QVERIFY(normalizeSymbol(roundTrip, again, error));
    // Compared as JSON text, the form that gets stored. Object keys are written in sorted order,
    // so the order of insertion plays no part.
    QCOMPARE(QJsonDocument::fromVariant(again).toJson(), QJsonDocument::fromVariant(normalized).toJson());
}

// The lists are compared in order, so reordering the shapes in the model fails this test too.
void TestSymbolModel::shapes_data()
{
    QTest::addColumn<QString>("geometry");
    QTest::addColumn<QStringList>("shapes");
    QTest::newRow("point") << QStringLiteral("point")
                           << QStringList { QStringLiteral("circle"), QStringLiteral("square"),
                                  QStringLiteral("triangle"), QStringLiteral("diamond"), QStringLiteral("pin") };
    QTest::newRow("line") << QStringLiteral("line")
                          << QStringList { QStringLiteral("solid"), QStringLiteral("dash"), QStringLiteral("casing"),
                                 QStringLiteral("dot") };
    QTest::newRow("polygon") << QStringLiteral("polygon")
                             << QStringList { QStringLiteral("solid"), QStringLiteral("hatch"), QStringLiteral("dots"),
                                    QStringLiteral("none") };
    // A geometry that is unknown, written in another case or empty gives an empty list, not an
    // error.
    QTest::newRow("curve") << QStringLiteral("curve") << QStringList();
    QTest::newRow("Polygon") << QStringLiteral("Polygon") << QStringList();
    QTest::newRow("empty") << QString() << QStringList();
}

void TestSymbolModel::shapes()
{
    QFETCH(QString, geometry);
    QFETCH(QStringList, shapes);
    QCOMPARE(symbolShapes(geometry), shapes);
}

// Covers the two helpers that let callers treat symbols with and without a layers key alike.
// Neither is expected to validate what it is given.
void TestSymbolModel::layerHelpers()
{
    const QVariantMap single = validSymbol();
    // Without a layers key the symbol counts as having one enabled layer, built from its top-level
    // source and style.
    const QVariantList implicit = symbolLayers(single);
    QCOMPARE(implicit.size(), 1);
    QCOMPARE(implicit.first().toMap(),
        (QVariantMap { { QStringLiteral("source"), single.value(QStringLiteral("source")) },
            { QStringLiteral("style"), single.value(QStringLiteral("style")) }, { QStringLiteral("enabled"), true } }));
    // Even with no source or style there is still one layer, whose values are null, so calling
    // first() on the result works here.
    const QVariantMap bare { { QStringLiteral("name"), QStringLiteral("x") } };
    const QVariantMap bareLayer = symbolLayers(bare).first().toMap();
    QVERIFY(bareLayer.value(QStringLiteral("source")).isNull());
    QVERIFY(bareLayer.value(QStringLiteral("style")).isNull());

    // The single implied layer appears only when the key is missing. If the key is there but holds
    // an empty list or something other than a list, the result is empty.
    QVariantMap withEmpty = single;
    withEmpty.insert(QStringLiteral("layers"), QVariantList());
    QVERIFY(symbolLayers(withEmpty).isEmpty());
    withEmpty.insert(QStringLiteral("layers"), QStringLiteral("not a list"));
    QVERIFY(symbolLayers(withEmpty).isEmpty());

    QVariantMap unchanged = single;
    // Setting an empty list must do nothing. Writing it would give the symbol an empty layers key,
    // which the normaliser refuses.
    setSymbolLayers(unchanged, {});
    QCOMPARE(unchanged, single);

    QVariantMap changed = single;
    // Differs from the symbol in source and style, so the copy to the top level can be seen. Its
    // style holds only a fill, which the normaliser would not accept.
    const QVariantMap top { { QStringLiteral("source"), basicSource(QStringLiteral("pin")) },
        { QStringLiteral("style"), QVariantMap { { QStringLiteral("fill"), QStringLiteral("#000000") } } },
        { QStringLiteral("enabled"), false } };
    const QVariantList layers { top, implicit.first() };
    // Writing the layers also copies the first one's source and style to the top level, disabled
    // or not. That keeps the match the normaliser insists on.
    setSymbolLayers(changed, layers);
    QCOMPARE(changed.value(QStringLiteral("source")), top.value(QStringLiteral("source")));
    QCOMPARE(changed.value(QStringLiteral("style")), top.value(QStringLiteral("style")));
    QCOMPARE(symbolLayers(changed), layers);
}

// Checks the starting values of a new symbol for each geometry, and that only the name is left to
// supply.
void TestSymbolModel::blank()
{
    const QVariantMap point = blankSymbol(QStringLiteral("point"), QStringLiteral("g"));
    QCOMPARE(point.value(QStringLiteral("source")).toMap(), basicSource(QStringLiteral("circle")));
    const QVariantMap style = point.value(QStringLiteral("style")).toMap();
    // The numbers are doubles already, as the normal form requires. A point gets width 1.5, while
    // a line, checked below, gets 1.0.
    QCOMPARE(style,
        (QVariantMap { { QStringLiteral("fill"), QStringLiteral("#9298e5") },
            { QStringLiteral("stroke"), QStringLiteral("#666eb4") }, { QStringLiteral("width"), 1.5 },
            { QStringLiteral("size"), 24.0 }, { QStringLiteral("rotation"), 0.0 }, { QStringLiteral("opacity"), 100.0 },
            { QStringLiteral("spacing"), 24.0 } }));
    QCOMPARE(point.value(QStringLiteral("id")).toString(), QString());
    QCOMPARE(point.value(QStringLiteral("groupId")).toString(), QStringLiteral("g"));
    QVERIFY(point.value(QStringLiteral("tags")).toStringList().isEmpty());

    const QVariantMap line = blankSymbol(QStringLiteral("line"), QStringLiteral("g"));
    QCOMPARE(line.value(QStringLiteral("style")).toMap().value(QStringLiteral("width")), QVariant(1.0));
    QCOMPARE(line.value(QStringLiteral("source")).toMap().value(QStringLiteral("shape")).toString(),
        QStringLiteral("solid"));
    // An unknown geometry has no shapes to choose from, so the shape comes out empty.
    const QVariantMap curve = blankSymbol(QStringLiteral("curve"), QStringLiteral("g"));
    QCOMPARE(curve.value(QStringLiteral("source")).toMap().value(QStringLiteral("shape")).toString(), QString());

    // With a name, a blank symbol is a valid symbol already in normal form.
    QVariantMap named = blankSymbol(QStringLiteral("polygon"), QStringLiteral("g"));
    named.insert(QStringLiteral("name"), QStringLiteral("面"));
    QVariantMap normalized;
    QString error;
    QVERIFY(normalizeSymbol(named, normalized, error));
    QCOMPARE(normalized, named);
}

// Ties the published schema to the code that enforces it, so that a style key added to or removed
// from one side alone is noticed.
void TestSymbolModel::schemaMatchesNormaliser()
{
    // Every style key the schema publishes is one the normaliser keeps, and
    // its published default is a value the normaliser accepts.
    const QVariantMap styleNode
        = symbolSchema().value(QStringLiteral("properties")).toMap().value(QStringLiteral("style")).toMap();
    const QVariantMap properties = styleNode.value(QStringLiteral("properties")).toMap();
    // QMap returns its keys sorted, which is why the expected list is alphabetical.
    QCOMPARE(properties.keys(),
        (QStringList { QStringLiteral("fill"), QStringLiteral("fillOpacity"), QStringLiteral("offsetX"),
            QStringLiteral("offsetY"), QStringLiteral("opacity"), QStringLiteral("outlineStyle"),
            QStringLiteral("rotation"), QStringLiteral("size"), QStringLiteral("spacing"), QStringLiteral("stroke"),
            QStringLiteral("strokeOpacity"), QStringLiteral("width") }));
    // Only the keys that are not numbers are set by hand. The loop below adds each number with its
    // published default.
    QVariantMap style { { QStringLiteral("fill"), QStringLiteral("#000000") },
        { QStringLiteral("stroke"), QStringLiteral("#ffffff") },
        { QStringLiteral("outlineStyle"), QStringLiteral("solid") } };
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it) {
        const QVariantMap node = it.value().toMap();
        if (node.value(QStringLiteral("type")) == QStringLiteral("number")) {
            style.insert(it.key(), node.value(QStringLiteral("default")));
            // The comparison is strict, so a node with neither limit fails too: both would read as
            // 0.
            QVERIFY(
                node.value(QStringLiteral("minimum")).toDouble() < node.value(QStringLiteral("maximum")).toDouble());
        }
    }
    QVariantMap symbol = validSymbol();
    symbol.insert(QStringLiteral("style"), style);
    QVariantMap normalized;
    QString error;
    QVERIFY(normalizeSymbol(symbol, normalized, error));
    // The normaliser drops style keys it does not know, so equal key lists mean that it knows each
    // published one.
    QCOMPARE(normalized.value(QStringLiteral("style")).toMap().keys(), properties.keys());

    // Every required style key is one the normaliser refuses to do without.
    for (const QVariant &required : styleNode.value(QStringLiteral("required")).toList()) {
        // Starts from the complete style each time, so only one key is ever missing and the
        // refusal must be due to that key.
        QVariantMap missing = style;
        missing.remove(required.toString());
        symbol.insert(QStringLiteral("style"), missing);
        // The failure message names the key, since the line alone would not tell which pass of the
        // loop failed.
        QVERIFY2(!normalizeSymbol(symbol, normalized, error), qPrintable(required.toString()));
    }
}

// Pins the published limits, many of which repeat a limit tested in rules_data(). Change such a
// limit in both places.
void TestSymbolModel::schemas()
{
    const QVariantMap schema = symbolSchema();
    // The id is not in the list, in line with the row that accepts a symbol without one. The order
    // of the names counts in this comparison.
    QCOMPARE(schema.value(QStringLiteral("required")).toStringList(),
        (QStringList { QStringLiteral("name"), QStringLiteral("groupId"), QStringLiteral("geometry"),
            QStringLiteral("tags"), QStringLiteral("source"), QStringLiteral("style") }));
    const QVariantMap properties = schema.value(QStringLiteral("properties")).toMap();
    const QVariantMap style = properties.value(QStringLiteral("style")).toMap();
    QCOMPARE(style.value(QStringLiteral("required")).toStringList(),
        (QStringList { QStringLiteral("fill"), QStringLiteral("opacity"), QStringLiteral("rotation"),
            QStringLiteral("size"), QStringLiteral("spacing"), QStringLiteral("stroke"), QStringLiteral("width") }));
    const QVariantMap width = style.value(QStringLiteral("properties")).toMap().value(QStringLiteral("width")).toMap();
    QCOMPARE(width.value(QStringLiteral("minimum")).toDouble(), 0.0);
    QCOMPARE(width.value(QStringLiteral("maximum")).toDouble(), 20.0);
    QCOMPARE(width.value(QStringLiteral("default")).toDouble(), 1.5);
    QCOMPARE(style.value(QStringLiteral("properties")).toMap().value(QStringLiteral("outlineStyle")).toMap(),
        stringEnumSchema({ QStringLiteral("solid"), QStringLiteral("dash"), QStringLiteral("dot") }));
    const QVariantMap source = properties.value(QStringLiteral("source")).toMap();
    const QVariantMap sourceProperties = source.value(QStringLiteral("properties")).toMap();
    // The three geometries list 5 + 4 + 4 = 13 shapes. Solid appears twice, which leaves 12
    // different names.
    QCOMPARE(
        sourceProperties.value(QStringLiteral("shape")).toMap().value(QStringLiteral("enum")).toStringList().size(),
        12);
    // The limit counts characters of base64 text, which is about a third longer than the image
    // bytes it encodes.
    QCOMPARE(
        sourceProperties.value(QStringLiteral("data")).toMap().value(QStringLiteral("maxLength")).toInt(), 1398104);
    QCOMPARE(sourceProperties.value(QStringLiteral("svg")).toMap().value(QStringLiteral("maxLength")).toInt(), 500000);
    const QVariantMap layers = properties.value(QStringLiteral("layers")).toMap();
    QCOMPARE(layers.value(QStringLiteral("minItems")).toInt(), 1);
    QCOMPARE(layers.value(QStringLiteral("maxItems")).toInt(), 16);
    const QVariantMap layerItem = layers.value(QStringLiteral("items")).toMap();
    // Matches the rule that a fourth key in a layer is an error.
    QCOMPARE(layerItem.value(QStringLiteral("additionalProperties")), QVariant(false));
    // Layers publish the same style and source schemas as the top level, so a change to one has to
    // show up in the other.
    QCOMPARE(layerItem.value(QStringLiteral("properties")).toMap().value(QStringLiteral("style")).toMap(), style);
    QCOMPARE(layerItem.value(QStringLiteral("properties")).toMap().value(QStringLiteral("source")).toMap(), source);
    // The schema is plain JSON.
    QVERIFY(!QJsonDocument::fromVariant(schema).isNull());

    const QVariantMap pack = symbolPackSchema();
    QCOMPARE(pack.value(QStringLiteral("required")).toStringList(),
        (QStringList { QStringLiteral("version"), QStringLiteral("groups"), QStringLiteral("symbols") }));
    const QVariantMap packProperties = pack.value(QStringLiteral("properties")).toMap();
    // A pack must carry exactly version 1; const allows no other value.
    QCOMPARE(packProperties.value(QStringLiteral("version")).toMap(),
        (QVariantMap { { QStringLiteral("type"), QStringLiteral("integer") }, { QStringLiteral("const"), 1 } }));
    const QVariantMap groups = packProperties.value(QStringLiteral("groups")).toMap();
    QCOMPARE(groups.value(QStringLiteral("maxItems")).toInt(), 256);
    QCOMPARE(groups.value(QStringLiteral("items"))
                 .toMap()
                 .value(QStringLiteral("properties"))
                 .toMap()
                 .value(QStringLiteral("name"))
                 .toMap()
                 .value(QStringLiteral("maxLength"))
                 .toInt(),
        30);
    const QVariantMap symbols = packProperties.value(QStringLiteral("symbols")).toMap();
    QCOMPARE(symbols.value(QStringLiteral("maxItems")).toInt(), 2000);
    // Symbols in a pack follow the full symbol schema, with no looser variant for imports.
    QCOMPARE(symbols.value(QStringLiteral("items")).toMap(), schema);
}

void TestSymbolModel::concurrentNormalisation()
{
    // Source jobs normalise import styles on worker threads while the GUI
    // thread normalises command arguments.
    QVariantMap symbol = validSymbol();
    // An SVG source is used so that the threads also run the SVG check and not just the simple key
    // rules.
    symbol.insert(QStringLiteral("source"),
        QVariantMap { { QStringLiteral("kind"), QStringLiteral("svg") },
            { QStringLiteral("name"), QStringLiteral("a.svg") },
            { QStringLiteral("svg"), QString::fromUtf8(kSmallSvg) } });
    // Worked out before the threads start and only read afterwards, so it needs no lock.
    QVariantMap expected;
    QString error;
    QVERIFY(normalizeSymbol(symbol, expected, error));
    // Workers count failures here because a failing QCOMPARE would only return from the lambda,
    // not from the test.
    std::atomic<int> failures = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // Everything is captured by reference, which holds because the threads are joined before
        // the function ends. Each pass has its own result and error variables, so the threads
        // share only the input, the expected map and the counter.
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                QVariantMap normalized;
                QString threadError;
                if (!normalizeSymbol(symbol, normalized, threadError) || normalized != expected)
                    ++failures;
            }
        });
    }
    // Joining comes before the count is read, so all 8 × 50 = 400 calls are included. Destroying a
    // thread that is still joinable would end the program.
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(failures.load(), 0);
}

// Supplies main(). The class is defined in this source file, so its moc output has to be included
// below for Q_OBJECT to link.
QTEST_MAIN(TestSymbolModel)
#include "tst_symbolmodel.moc"
