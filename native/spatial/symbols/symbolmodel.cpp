/*
 * Defines what a well-formed symbol is and brings symbols into a normal form. `normalizeSymbol`
 * sends a symbol with `layers` to the multi-layer path, which runs the single-layer path once per
 * layer, and that path in turn checks the tags, source and style. The same limits and number
 * tables feed the JSON schemas built by `symbolSchema` and `symbolPackSchema`, so most bounds are
 * changed in one place. A multi-layer symbol repeats its first layer as top-level `source` and
 * `style`; `setSymbolLayers` establishes that rule and `normalizeMultiLayer` insists on it.
 */
#include "spatial/symbols/symbolmodel.h"

#include "spatial/symbols/symbolsources.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>

namespace tessary::spatial {

namespace {

const QString kInvalidSymbol = QStringLiteral("invalid_symbol");

constexpr int kMaxLayers = 16;
// Bounds the compact JSON of a whole multi-layer symbol. The single-layer path does not test it
// and relies on the limits of its fields.
constexpr qsizetype kMaxSymbolJsonBytes = 4 * 1024 * 1024;
constexpr int kMaxIdLength = 128;
constexpr int kMaxNameLength = 60;
constexpr int kMaxTags = 20;
constexpr int kMaxTagLength = 120;
constexpr int kMaxSourceNameLength = 255;

// One numeric style key: its bounds and the default the schema publishes.
struct NumberKey
{
    // A plain character pointer lets the tables be `constexpr`; `key()` makes the `QString` needed
    // for map access.
    const char16_t *key;
    double minimum;
    double maximum;
    // Goes into the schema only. Normalisation never fills in a missing number from it, and
    // `blankSymbol` has its own starting values.
    double defaultValue;
};

// The five numbers every style must carry, in the order they are checked.
constexpr NumberKey kRequiredNumbers[] = {
    { u"width", 0, 20, 1.5 },
    { u"size", 4, 96, 24 },
    { u"rotation", -180, 180, 0 },
    { u"opacity", 0, 100, 100 },
    { u"spacing", 8, 100, 24 },
};
// Both tables hold optional keys: an absent one is accepted and stays absent, but one that is
// given must be within its bounds.
constexpr NumberKey kOffsetNumbers[] = { { u"offsetX", -96, 96, 0 }, { u"offsetY", -96, 96, 0 } };
constexpr NumberKey kOpacityNumbers[] = { { u"fillOpacity", 0, 100, 100 }, { u"strokeOpacity", 0, 100, 100 } };

QString key(const char16_t *name)
{
    return QString::fromUtf16(name);
}

// Tests the stored type and not convertibility, so a number is refused where text is expected. An
// absent key gives an invalid variant, which fails here as well.
bool isText(const QVariant &value)
{
    return value.metaType().id() == QMetaType::QString;
}

// Hashes are accepted beside maps because `toMap()` converts them, and the checks work on the
// converted map.
bool isMap(const QVariant &value)
{
    const int type = value.metaType().id();
    return type == QMetaType::QVariantMap || type == QMetaType::QVariantHash;
}

bool isList(const QVariant &value)
{
    const int type = value.metaType().id();
    return type == QMetaType::QVariantList || type == QMetaType::QStringList;
}

// A number is a value of a numeric type (text and booleans are refused even
// when they would convert) that is finite and lies within the bounds.
bool readNumber(const QVariant &value, const NumberKey &bounds, double &out)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        break;
    default:
        return false;
    }
    bool ok = false;
    // `out` is written before the range is known, so callers may use it only when the answer is
    // true. Both bounds are inclusive: a size of 4 or 96 passes, 3.9 does not.
    out = value.toDouble(&ok);
    return ok && std::isfinite(out) && out >= bounds.minimum && out <= bounds.maximum;
}

bool isColour(const QVariant &value)
{
    // One per thread: symbols are normalised on worker threads too.
    thread_local const QRegularExpression colour(QStringLiteral("^#[0-9a-fA-F]{6}$"));
    // Needs a hash sign and six hex digits: "#3478ED" passes, while the short form "#fff" and
    // colour names such as "red" are refused.
    return isText(value) && colour.match(value.toString()).hasMatch();
}

// Trims the tags and drops blank ones. Everything is checked before `tags` is touched, so a
// refused list leaves the caller's value alone. An empty list is fine, but a missing one is
// refused because it is not a list.
bool normalizeTags(const QVariant &value, QStringList &tags)
{
    if (!isList(value))
        return false;
    const QVariantList entries = value.toList();
    // Blank tags count here because they are dropped later: 20 tags plus one blank entry is 21 and
    // is refused.
    if (entries.size() > kMaxTags)
        return false;
    for (const QVariant &entry : entries) {
        // A QStringList converts to strings entry by entry, so every entry of
        // either list form is checked the same way.
        if (!isText(entry) || entry.toString().size() > kMaxTagLength)
            return false;
    }
    tags.clear();
    for (const QVariant &entry : entries) {
        const QString tag = entry.toString().trimmed();
        if (!tag.isEmpty())
            tags.append(tag);
    }
    return true;
}

// The length is taken without trimming, so a name of one space passes, unlike a symbol name, which
// is trimmed first.
bool isSourceName(const QVariant &value)
{
    if (!isText(value))
        return false;
    const qsizetype length = value.toString().size();
    return length >= 1 && length <= kMaxSourceNameLength;
}

// Rebuilds the source from the keys its kind needs, so other keys do not reach the normal form.
// `out` is assigned only on success.
bool normalizeSource(const QVariant &value, const QString &geometry, QVariantMap &out, QString &error)
{
    // Set up front so that the plain `return false` exits below already carry a code; the picture
    // checks may replace it with a more exact one.
    error = kInvalidSymbol;
    if (!isMap(value))
        return false;
    const QVariantMap source = value.toMap();
    if (!isText(source.value(QStringLiteral("kind"))))
        return false;
    const QString kind = source.value(QStringLiteral("kind")).toString();
    if (kind == u"basic") {
        const QVariant shape = source.value(QStringLiteral("shape"));
        // The allowed shapes depend on the geometry: "hatch" is accepted for a polygon and refused
        // for a point.
        if (!isText(shape) || !symbolShapes(geometry).contains(shape.toString()))
            return false;
        out = { { QStringLiteral("kind"), kind }, { QStringLiteral("shape"), shape.toString() } };
        return true;
    }
    // Picture sources: a name and the picture text, which its own check
    // must accept.
    const bool svg = kind == u"svg";
    if (!svg && kind != u"image")
        return false;
    // SVG text is kept under `svg` and raster data under `data`; this key is used both for reading
    // the picture and for writing it back.
    const QString pictureKey = svg ? QStringLiteral("svg") : QStringLiteral("data");
    const QVariant name = source.value(QStringLiteral("name"));
    const QVariant picture = source.value(pictureKey);
    if (!isSourceName(name) || !isText(picture))
        return false;
    const bool accepted
        = svg ? validateSymbolSvg(picture.toString().toUtf8(), error) : validateImageSource(picture.toString(), error);
    if (!accepted)
        return false;
    // The name and picture go in exactly as given. The check decides about acceptance but does not
    // rewrite the text.
    out = { { QStringLiteral("kind"), kind }, { QStringLiteral("name"), name }, { pictureKey, picture } };
    return true;
}

// Checks the colours, then the optional keys, then the five required numbers. `out` is filled
// along the way, so after a failure it can hold part of a style and must not be used.
bool normalizeStyle(const QVariant &value, QVariantMap &out)
{
    if (!isMap(value))
        return false;
    const QVariantMap style = value.toMap();
    const QVariant fill = style.value(QStringLiteral("fill"));
    const QVariant stroke = style.value(QStringLiteral("stroke"));
    if (!isColour(fill) || !isColour(stroke))
        return false;
    // Colours keep the letter case they came with, so "#AABBCC" and "#aabbcc" stay different texts
    // in the normal form.
    out = { { QStringLiteral("fill"), fill.toString() }, { QStringLiteral("stroke"), stroke.toString() } };

    // Optional keys appear in the normal form only when they were given.
    const auto optionalNumbers = [&](const auto &keys) {
        for (const NumberKey &bounds : keys) {
            const QString name = key(bounds.key);
            if (!style.contains(name))
                continue;
            // Starts at zero, but reaches `out` only after `readNumber` has accepted and replaced
            // it.
            double number = 0;
            if (!readNumber(style.value(name), bounds, number))
                return false;
            out.insert(name, number);
        }
        return true;
    };
    if (!optionalNumbers(kOffsetNumbers))
        return false;
    const QString outlineKey = QStringLiteral("outlineStyle");
    if (style.contains(outlineKey)) {
        const QString outline = style.value(outlineKey).toString();
        if (outline != u"solid" && outline != u"dash" && outline != u"dot")
            return false;
        out.insert(outlineKey, outline);
    }
    if (!optionalNumbers(kOpacityNumbers))
        return false;
    for (const NumberKey &bounds : kRequiredNumbers) {
        double number = 0;
        // A missing key yields an invalid variant, whose type `readNumber` refuses, so no separate
        // `contains` test is needed here.
        if (!readNumber(style.value(key(bounds.key)), bounds, number))
            return false;
        // Stored as a double whatever numeric type came in, so a width given as the integer 2 and
        // one given as 2.0 normalise alike.
        out.insert(key(bounds.key), number);
    }
    return true;
}

// Checks the fields from cheap to costly, leaving the source, which may hold a picture, until the
// name, geometry, group and tags have passed. `normalized` is written only at the end, so a
// failure leaves it as it was.
bool normalizeSingleLayer(const QVariantMap &symbol, QVariantMap &normalized, QString &error)
{
    error = kInvalidSymbol;
    const QVariant name = symbol.value(QStringLiteral("name"));
    const QVariant geometry = symbol.value(QStringLiteral("geometry"));
    const QVariant groupId = symbol.value(QStringLiteral("groupId"));
    if (!isText(name) || !isText(geometry) || !isText(groupId))
        return false;
    QString id;
    // The id may be absent or empty, so a draft can be normalised before it gets one;
    // `validateSymbolLibrary` is stricter and refuses an empty id. An id that is present must be
    // text of at most 128 characters.
    if (symbol.contains(QStringLiteral("id"))) {
        const QVariant value = symbol.value(QStringLiteral("id"));
        if (!isText(value) || value.toString().size() > kMaxIdLength)
            return false;
        id = value.toString();
    }
    // The limit applies after trimming, so 60 characters with spaces around them still pass, and
    // the trimmed name is what gets stored.
    const QString trimmedName = name.toString().trimmed();
    // An unknown geometry is recognised by its empty shape list, so a new geometry kind needs its
    // shapes in `symbolShapes` before it can pass here.
    if (trimmedName.isEmpty() || trimmedName.size() > kMaxNameLength || symbolShapes(geometry.toString()).isEmpty()
        || groupId.toString().isEmpty())
        return false;
    QStringList tags;
    if (!normalizeTags(symbol.value(QStringLiteral("tags")), tags))
        return false;
    QVariantMap source;
    if (!normalizeSource(symbol.value(QStringLiteral("source")), geometry.toString(), source, error))
        return false;
    // `normalizeSource` handed `error` to the picture checks, so it is set again before a bad
    // style is reported.
    error = kInvalidSymbol;
    QVariantMap style;
    if (!normalizeStyle(symbol.value(QStringLiteral("style")), style))
        return false;
    // Built afresh from the seven known keys, which drops anything else the incoming map held.
    normalized = {
        { QStringLiteral("id"), id },
        { QStringLiteral("name"), trimmedName },
        { QStringLiteral("geometry"), geometry.toString() },
        { QStringLiteral("groupId"), groupId.toString() },
        { QStringLiteral("tags"), tags },
        { QStringLiteral("source"), source },
        { QStringLiteral("style"), style },
    };
    error.clear();
    return true;
}

// Runs each layer through the single-layer check as if it were a symbol of its own, then joins the
// results. One bad layer refuses the whole symbol, disabled layers included.
bool normalizeMultiLayer(const QVariantMap &symbol, QVariantMap &normalized, QString &error)
{
    error = kInvalidSymbol;
    const QVariant layersValue = symbol.value(QStringLiteral("layers"));
    if (!isList(layersValue))
        return false;
    const QVariantList layers = layersValue.toList();
    // An empty list is refused and not read as a symbol without layers, as the first layer has to
    // supply the top-level source and style.
    if (layers.isEmpty() || layers.size() > kMaxLayers)
        return false;
    // Bound the work before the per-layer checks decode any picture.
    const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(symbol)).toJson(QJsonDocument::Compact);
    if (json.size() > kMaxSymbolJsonBytes)
        return false;
    const QVariantMap first = layers.first().toMap();
    // The top level must equal the first layer before normalisation, so code that reads just
    // `source` and `style` sees the same picture as code that reads the layers. A caller that
    // edits one side alone is refused here.
    if (!isMap(layers.first()) || first.value(QStringLiteral("source")) != symbol.value(QStringLiteral("source"))
        || first.value(QStringLiteral("style")) != symbol.value(QStringLiteral("style")))
        return false;

    // Holds the fields shared by the layers. With `layers` removed, adding one layer's source and
    // style gives a complete single-layer symbol.
    QVariantMap base = symbol;
    base.remove(QStringLiteral("layers"));
    QVariantMap result;
    QVariantList output;
    output.reserve(layers.size());
    for (const QVariant &entryValue : layers) {
        error = kInvalidSymbol; // a previous layer's success cleared it
        if (!isMap(entryValue))
            return false;
        const QVariantMap entry = entryValue.toMap();
        const QVariant enabled = entry.value(QStringLiteral("enabled"));
        // Exactly three entries, with these keys found among them, rules out extra keys. A missing
        // `enabled` shows up as an invalid type, and 0 or 1 in place of a boolean is refused.
        if (entry.size() != 3 || !entry.contains(QStringLiteral("source")) || !entry.contains(QStringLiteral("style"))
            || enabled.metaType().id() != QMetaType::Bool)
            return false;
        QVariantMap single = base;
        single.insert(QStringLiteral("source"), entry.value(QStringLiteral("source")));
        single.insert(QStringLiteral("style"), entry.value(QStringLiteral("style")));
        QVariantMap singleNormal;
        if (!normalizeSingleLayer(single, singleNormal, error))
            return false;
        // The id, name, geometry, group and tags come from the first pass; later passes would give
        // the same values, as they start from the same `base`.
        if (output.isEmpty())
            result = singleNormal;
        output.append(QVariantMap {
            { QStringLiteral("source"), singleNormal.value(QStringLiteral("source")) },
            { QStringLiteral("style"), singleNormal.value(QStringLiteral("style")) },
            { QStringLiteral("enabled"), enabled.toBool() },
        });
    }
    // Copies the normalised first layer to the top level again, so the equality tested above also
    // holds in the result and it can be normalised a second time.
    setSymbolLayers(result, output);
    normalized = result;
    error.clear();
    return true;
}

// Takes its limits from the tables `readNumber` is given, so the published and enforced ranges
// cannot drift apart.
QVariantMap numberSchema(const NumberKey &bounds)
{
    return { { QStringLiteral("type"), QStringLiteral("number") }, { QStringLiteral("minimum"), bounds.minimum },
        { QStringLiteral("maximum"), bounds.maximum }, { QStringLiteral("default"), bounds.defaultValue } };
}

QVariantMap stringSchema(int maxLength)
{
    return { { QStringLiteral("type"), QStringLiteral("string") }, { QStringLiteral("maxLength"), maxLength } };
}

// Describes the three source kinds as one flat object that requires only `kind`. Whether `shape`,
// `name` or the picture text is needed, and whether a shape suits the geometry, is settled in
// `normalizeSource`, so a source can match this schema and still be refused.
QVariantMap sourceSchema()
{
    // The shape list is the union of the lists in `symbolShapes`, written out by hand, so a new
    // shape must be added in both places. The `data` limit follows from Base64 turning 3 bytes
    // into 4 characters: 1048576 / 3 rounds up to 349526 groups, times 4 is 1398104.
    const QVariantMap properties {
        { QStringLiteral("kind"),
            stringEnumSchema({ QStringLiteral("basic"), QStringLiteral("svg"), QStringLiteral("image") }) },
        { QStringLiteral("shape"),
            stringEnumSchema({ QStringLiteral("circle"), QStringLiteral("square"), QStringLiteral("triangle"),
                QStringLiteral("diamond"), QStringLiteral("pin"), QStringLiteral("solid"), QStringLiteral("dash"),
                QStringLiteral("casing"), QStringLiteral("hatch"), QStringLiteral("dots"), QStringLiteral("dot"),
                QStringLiteral("none") }) },
        { QStringLiteral("name"), stringSchema(kMaxSourceNameLength) },
        // The Base64 length of 1 MiB of PNG, and the SVG byte limit.
        { QStringLiteral("data"), stringSchema(1398104) },
        { QStringLiteral("svg"), stringSchema(500000) },
    };
    return { { QStringLiteral("type"), QStringLiteral("object") },
        { QStringLiteral("required"), QVariantList { QStringLiteral("kind") } },
        { QStringLiteral("properties"), properties } };
}

// Numbers come from the three tables, while the colour pattern and the outline names repeat what
// `isColour` and `normalizeStyle` test and have to be kept in step with them.
QVariantMap styleSchema()
{
    const QVariantMap colour { { QStringLiteral("type"), QStringLiteral("string") },
        { QStringLiteral("pattern"), QStringLiteral("^#[0-9a-fA-F]{6}$") } };
    QVariantMap properties { { QStringLiteral("fill"), colour }, { QStringLiteral("stroke"), colour },
        { QStringLiteral("outlineStyle"),
            stringEnumSchema({ QStringLiteral("solid"), QStringLiteral("dash"), QStringLiteral("dot") }) } };
    for (const NumberKey &bounds : kRequiredNumbers)
        properties.insert(key(bounds.key), numberSchema(bounds));
    for (const NumberKey &bounds : kOffsetNumbers)
        properties.insert(key(bounds.key), numberSchema(bounds));
    for (const NumberKey &bounds : kOpacityNumbers)
        properties.insert(key(bounds.key), numberSchema(bounds));
    // The two colours plus the five keys of `kRequiredNumbers`, listed by hand: a number added to
    // that table must be added here too. Offsets, the two separate opacities and `outlineStyle`
    // stay optional.
    return { { QStringLiteral("type"), QStringLiteral("object") },
        { QStringLiteral("required"),
            QVariantList { QStringLiteral("fill"), QStringLiteral("opacity"), QStringLiteral("rotation"),
                QStringLiteral("size"), QStringLiteral("spacing"), QStringLiteral("stroke"),
                QStringLiteral("width") } },
        { QStringLiteral("properties"), properties } };
}

} // namespace

bool normalizeSymbol(const QVariantMap &symbol, QVariantMap &normalized, QString &error)
{
    // The presence of the key decides, not its content, so a symbol with an empty or malformed
    // `layers` fails instead of passing as a single-layer one.
    if (symbol.contains(QStringLiteral("layers")))
        return normalizeMultiLayer(symbol, normalized, error);
    return normalizeSingleLayer(symbol, normalized, error);
}

// The order matters: `blankSymbol` takes the first entry as the starting shape, "circle" for
// points and "solid" for lines and polygons. The empty answer for other texts is what marks a
// geometry as unknown.
QStringList symbolShapes(const QString &geometry)
{
    if (geometry == u"point")
        return { QStringLiteral("circle"), QStringLiteral("square"), QStringLiteral("triangle"),
            QStringLiteral("diamond"), QStringLiteral("pin") };
    if (geometry == u"line")
        return { QStringLiteral("solid"), QStringLiteral("dash"), QStringLiteral("casing"), QStringLiteral("dot") };
    if (geometry == u"polygon")
        return { QStringLiteral("solid"), QStringLiteral("hatch"), QStringLiteral("dots"), QStringLiteral("none") };
    return {};
}

QVariantList symbolLayers(const QVariantMap &symbol)
{
    const auto layers = symbol.constFind(QStringLiteral("layers"));
    // A `layers` value that is not a list gives no layers at all; it does not fall back to the
    // top-level source and style.
    if (layers != symbol.constEnd())
        return isList(*layers) ? layers->toList() : QVariantList {};
    // A symbol without `layers` is presented as one enabled layer, so callers can loop over layers
    // without treating the two forms differently.
    return { QVariantMap { { QStringLiteral("source"), symbol.value(QStringLiteral("source")) },
        { QStringLiteral("style"), symbol.value(QStringLiteral("style")) }, { QStringLiteral("enabled"), true } } };
}

void setSymbolLayers(QVariantMap &symbol, const QVariantList &layers)
{
    // With nothing to copy from, the symbol is left untouched, and layers it already had stay in
    // place.
    if (layers.isEmpty())
        return;
    const QVariantMap first = layers.first().toMap();
    // The top-level pair and the list are written together to keep the first layer and the top
    // level equal, as `normalizeMultiLayer` requires.
    symbol.insert(QStringLiteral("source"), first.value(QStringLiteral("source")));
    symbol.insert(QStringLiteral("style"), first.value(QStringLiteral("style")));
    symbol.insert(QStringLiteral("layers"), layers);
}

// A starting point to be filled in, not a finished symbol: its empty name is refused by
// `normalizeSymbol` until the caller sets one. An unknown geometry gives an empty shape, which is
// refused as well.
QVariantMap blankSymbol(const QString &geometry, const QString &groupId)
{
    const QStringList shapes = symbolShapes(geometry);
    const QVariantMap style {
        { QStringLiteral("fill"), QStringLiteral("#9298e5") },
        { QStringLiteral("stroke"), QStringLiteral("#666eb4") },
        { QStringLiteral("width"), geometry == u"point" ? 1.5 : 1.0 },
        { QStringLiteral("size"), 24.0 },
        { QStringLiteral("rotation"), 0.0 },
        { QStringLiteral("opacity"), 100.0 },
        { QStringLiteral("spacing"), 24.0 },
    };
    return {
        { QStringLiteral("id"), QString() },
        { QStringLiteral("name"), QString() },
        { QStringLiteral("geometry"), geometry },
        { QStringLiteral("groupId"), groupId },
        { QStringLiteral("tags"), QStringList() },
        { QStringLiteral("source"),
            QVariantMap { { QStringLiteral("kind"), QStringLiteral("basic") },
                { QStringLiteral("shape"), shapes.isEmpty() ? QString() : shapes.first() } } },
        { QStringLiteral("style"), style },
    };
}

QVariantMap symbolSchema()
{
    const QVariantMap source = sourceSchema();
    const QVariantMap style = styleSchema();
    // Forbidding additional properties mirrors the exact three-key test in `normalizeMultiLayer`.
    // The symbol itself has no such ban, in line with unknown keys there being dropped and not
    // refused.
    const QVariantMap layer {
        { QStringLiteral("type"), QStringLiteral("object") },
        { QStringLiteral("required"),
            QVariantList { QStringLiteral("source"), QStringLiteral("style"), QStringLiteral("enabled") } },
        { QStringLiteral("additionalProperties"), false },
        { QStringLiteral("properties"),
            QVariantMap { { QStringLiteral("source"), source }, { QStringLiteral("style"), style },
                { QStringLiteral("enabled"),
                    QVariantMap { { QStringLiteral("type"), QStringLiteral("boolean") } } } } },
    };
    const QVariantMap properties {
        { QStringLiteral("id"), stringSchema(kMaxIdLength) },
        { QStringLiteral("name"), stringSchema(kMaxNameLength) },
        { QStringLiteral("groupId"), stringSchema(kMaxIdLength) },
        { QStringLiteral("geometry"),
            stringEnumSchema({ QStringLiteral("point"), QStringLiteral("line"), QStringLiteral("polygon") }) },
        { QStringLiteral("tags"),
            QVariantMap { { QStringLiteral("type"), QStringLiteral("array") }, { QStringLiteral("maxItems"), kMaxTags },
                { QStringLiteral("items"), stringSchema(kMaxTagLength) } } },
        { QStringLiteral("source"), source },
        { QStringLiteral("style"), style },
        { QStringLiteral("layers"),
            QVariantMap { { QStringLiteral("type"), QStringLiteral("array") }, { QStringLiteral("minItems"), 1 },
                { QStringLiteral("maxItems"), kMaxLayers }, { QStringLiteral("items"), layer } } },
    };
    // `id` and `layers` are left out of the required keys because normalisation accepts a symbol
    // without either.
    return { { QStringLiteral("type"), QStringLiteral("object") },
        { QStringLiteral("required"),
            QVariantList { QStringLiteral("name"), QStringLiteral("groupId"), QStringLiteral("geometry"),
                QStringLiteral("tags"), QStringLiteral("source"), QStringLiteral("style") } },
        { QStringLiteral("properties"), properties } };
}

QVariantMap symbolPackSchema()
{
    // The name limit of 30, like the 256 groups and 2000 symbols below, repeats constants of
    // `validateSymbolLibrary` as plain numbers, so a changed limit has to be changed in both
    // places.
    const QVariantMap group {
        { QStringLiteral("type"), QStringLiteral("object") },
        { QStringLiteral("required"), QVariantList { QStringLiteral("id"), QStringLiteral("name") } },
        { QStringLiteral("properties"),
            QVariantMap {
                { QStringLiteral("id"), stringSchema(kMaxIdLength) }, { QStringLiteral("name"), stringSchema(30) } } },
    };
    // The version is fixed to 1, the value `validateSymbolLibrary` puts into the pack it measures.
    // Unique ids and the existence of a symbol's group are not expressed here; that function
    // checks them.
    const QVariantMap properties {
        { QStringLiteral("version"),
            QVariantMap { { QStringLiteral("type"), QStringLiteral("integer") }, { QStringLiteral("const"), 1 } } },
        { QStringLiteral("groups"),
            QVariantMap { { QStringLiteral("type"), QStringLiteral("array") }, { QStringLiteral("maxItems"), 256 },
                { QStringLiteral("items"), group } } },
        { QStringLiteral("symbols"),
            QVariantMap { { QStringLiteral("type"), QStringLiteral("array") }, { QStringLiteral("maxItems"), 2000 },
                { QStringLiteral("items"), symbolSchema() } } },
    };
    return { { QStringLiteral("type"), QStringLiteral("object") },
        { QStringLiteral("required"),
            QVariantList { QStringLiteral("version"), QStringLiteral("groups"), QStringLiteral("symbols") } },
        { QStringLiteral("properties"), properties } };
}

QVariantMap stringEnumSchema(const QStringList &values)
{
    return { { QStringLiteral("type"), QStringLiteral("string") }, { QStringLiteral("enum"), values } };
}

} // namespace tessary::spatial
