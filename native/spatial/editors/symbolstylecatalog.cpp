/*
 * Decides which style controls a symbol layer offers, what they are called and which values they
 * accept. The layer functions take one flat view holding geometry, source and style, the form
 * SpatialSymbolEditor::activeLayer produces, and the file keeps no changing state. The field
 * catalogue is the base for the list of editable keys, and the shape options are the base for the
 * presets. Number limits stand both in the range table and in the catalogue, so a change to one
 * must be made in the other.
 */
#include "spatial/editors/symbolstylecatalog.h"

#include "spatial/symbols/builtinsymbols.h"
#include "spatial/symbols/symbolmodel.h"

#include <QRegularExpression>

namespace tessary::spatial {

namespace {

// Both limits are inclusive, as setValue refuses only numbers below the minimum or above the
// maximum.
struct NumberRange
{
    const char16_t *key;
    double minimum;
    double maximum;
};

// These limits decide what setValue accepts, while styleFieldCatalogue repeats them for the
// controls. If a control allowed more than this table, its outer values would be refused.
constexpr NumberRange kRanges[] = {
    { u"width", 0, 20 },
    { u"size", 4, 96 },
    { u"rotation", -180, 180 },
    { u"spacing", 8, 100 },
    { u"opacity", 0, 100 },
    { u"fillOpacity", 0, 100 },
    { u"strokeOpacity", 0, 100 },
    { u"offsetX", -96, 96 },
    { u"offsetY", -96, 96 },
};

// The step is only a hint for the control. setValue checks the range alone, so a width of 0.3 is
// accepted despite a step of 0.5.
QVariantMap field(const QString &key, const QString &label, double minimum, double maximum, double step)
{
    return { { QStringLiteral("key"), key }, { QStringLiteral("label"), label }, { QStringLiteral("minimum"), minimum },
        { QStringLiteral("maximum"), maximum }, { QStringLiteral("step"), step } };
}

} // namespace

// A marker is stored as a plain SVG source without its id, so it is found again by comparing the
// whole source with each built-in one. Any difference in the source makes it an ordinary SVG; the
// style plays no part. Pictures, and SVG sources on lines and polygons, give an empty string.
QString symbolLayerShape(const QVariantMap &view)
{
    const QVariantMap source = view.value(QStringLiteral("source")).toMap();
    const QString kind = source.value(QStringLiteral("kind")).toString();
    if (kind == u"basic")
        return source.value(QStringLiteral("shape")).toString();
    if (kind == u"svg" && view.value(QStringLiteral("geometry")).toString() == u"point") {
        for (const QString &id : builtinMarkerIds()) {
            if (builtinMarker(id).value(QStringLiteral("source")).toMap() == source)
                return id;
        }
    }
    return {};
}

// Lines and polygons share one table, which is why solid has a label covering both. An unknown id
// gives an empty string; markers are not listed, since symbolShapeOptions takes their names from
// the marker itself.
QString symbolShapeLabel(const QString &id)
{
    static const QVariantMap labels {
        { QStringLiteral("circle"), QStringLiteral("圆形") },
        { QStringLiteral("square"), QStringLiteral("方形") },
        { QStringLiteral("triangle"), QStringLiteral("三角形") },
        { QStringLiteral("diamond"), QStringLiteral("菱形") },
        { QStringLiteral("pin"), QStringLiteral("定位标记") },
        { QStringLiteral("solid"), QStringLiteral("纯色 / 实线") },
        { QStringLiteral("dash"), QStringLiteral("虚线") },
        { QStringLiteral("casing"), QStringLiteral("双层道路") },
        { QStringLiteral("hatch"), QStringLiteral("斜线填充") },
        { QStringLiteral("dots"), QStringLiteral("点状填充") },
        { QStringLiteral("dot"), QStringLiteral("点线") },
        { QStringLiteral("none"), QStringLiteral("无填充") },
    };
    return labels.value(id).toString();
}

// The fields depend on geometry, source kind and shape together. A basic point gets width, size,
// rotation, fill, outline and overall opacity and the offsets. An SVG line gets width, size,
// rotation, spacing, opacity and the offsets, but no fill or outline opacity.
QVariantList styleFieldCatalogue(const QVariantMap &view)
{
    const QString geometry = view.value(QStringLiteral("geometry")).toString();
    const QVariantMap source = view.value(QStringLiteral("source")).toMap();
    const bool basic = source.value(QStringLiteral("kind")).toString() == u"basic";
    const QString shape = source.value(QStringLiteral("shape")).toString();
    const bool point = geometry == u"point";
    const bool line = geometry == u"line";
    QVariantList fields;
    if (!point || basic)
        fields.append(field(
            QStringLiteral("width"), line ? QStringLiteral("线宽 / px") : QStringLiteral("描边宽度 / px"), 0, 20, 0.5));
    if (point || !basic) {
        fields.append(field(QStringLiteral("size"), QStringLiteral("符号尺寸 / px"), 4, 96, 1));
        fields.append(field(QStringLiteral("rotation"), QStringLiteral("旋转角度 / °"), -180, 180, 1));
    }
    // Spacing applies where something repeats: a source that is not basic on a line or polygon, or
    // the hatch and dots fills. A basic dash line has none.
    if (!point && (!basic || shape == u"hatch" || shape == u"dots"))
        fields.append(field(QStringLiteral("spacing"), QStringLiteral("重复间距 / px"), 8, 100, 1));
    if (basic && !line)
        fields.append(field(QStringLiteral("fillOpacity"), QStringLiteral("填充不透明度 / %"), 0, 100, 1));
    if (!line && (!point || basic))
        fields.append(field(QStringLiteral("strokeOpacity"), QStringLiteral("轮廓不透明度 / %"), 0, 100, 1));
    fields.append(field(QStringLiteral("opacity"),
        line ? QStringLiteral("不透明度 / %") : QStringLiteral("整体不透明度 / %"), 0, 100, 1));
    fields.append(field(QStringLiteral("offsetX"), QStringLiteral("X 偏移 / px"), -96, 96, 0.5));
    fields.append(field(QStringLiteral("offsetY"), QStringLiteral("Y 偏移 / px"), -96, 96, 0.5));
    return fields;
}

// Extends the number fields with the keys that have no range. Colours are offered only where the
// geometry or a basic source uses them: an SVG point gets neither stroke nor fill, and a line gets
// fill only as casing. The polygon's outlineStyle is not included.
QStringList layerStyleKeys(const QVariantMap &view)
{
    const QString geometry = view.value(QStringLiteral("geometry")).toString();
    const QVariantMap source = view.value(QStringLiteral("source")).toMap();
    QStringList keys { QStringLiteral("shown") };
    for (const QVariant &entry : styleFieldCatalogue(view))
        keys.append(entry.toMap().value(QStringLiteral("key")).toString());
    if (geometry != u"point" || source.value(QStringLiteral("kind")).toString() == u"basic") {
        keys.append(QStringLiteral("stroke"));
        if (geometry != u"line" || source.value(QStringLiteral("shape")).toString() == u"casing")
            keys.append(QStringLiteral("fill"));
    }
    return keys;
}

QVariantList symbolShapeOptions(const QString &geometry)
{
    QVariantList options;
    for (const QString &id : symbolShapes(geometry))
        options.append(QVariantMap { { QStringLiteral("id"), id }, { QStringLiteral("name"), symbolShapeLabel(id) } });
    // Markers follow the basic shapes and exist for points only, so other geometries list basic
    // shapes alone.
    if (geometry == u"point") {
        for (const QString &id : builtinMarkerIds())
            options.append(QVariantMap { { QStringLiteral("id"), id },
                { QStringLiteral("name"), builtinMarker(id).value(QStringLiteral("name")).toString() } });
    }
    return options;
}

QVariantList symbolPresets(const QString &geometry)
{
    const QStringList markers = builtinMarkerIds();
    QVariantList presets;
    for (const QVariant &option : symbolShapeOptions(geometry)) {
        const QVariantMap map = option.toMap();
        const QString id = map.value(QStringLiteral("id")).toString();
        QVariantMap symbol;
        if (markers.contains(id)) {
            symbol = builtinMarker(id);
        } else {
            // A basic preset is the geometry's default style with only the source exchanged, while
            // a marker keeps its own symbol.
            symbol = defaultGeometryStyle(geometry);
            symbol.insert(QStringLiteral("source"),
                QVariantMap { { QStringLiteral("kind"), QStringLiteral("basic") }, { QStringLiteral("shape"), id } });
        }
        QVariantMap style = symbol.value(QStringLiteral("style")).toMap();
        // Every preset gets the same size and no vertical offset, whatever the marker or default
        // style held. The other style values, offsetX included, stay as they were.
        style.insert(QStringLiteral("size"), 26.0);
        style.insert(QStringLiteral("offsetY"), 0.0);
        symbol.insert(QStringLiteral("style"), style);
        presets.append(QVariantMap { { QStringLiteral("id"), id },
            { QStringLiteral("name"), map.value(QStringLiteral("name")) }, { QStringLiteral("symbol"), symbol } });
    }
    return presets;
}

// Returns false for a key without a range and leaves both outputs untouched. setValue relies on
// that to tell number keys from unknown ones.
bool styleNumberRange(const QString &key, double &minimum, double &maximum)
{
    for (const NumberRange &range : kRanges) {
        if (key == QStringView(range.key)) {
            minimum = range.minimum;
            maximum = range.maximum;
            return true;
        }
    }
    return false;
}

// Needs the hash sign and six digits in either case, so #9298E5 passes while #fff and red do not.
// The expression is static and is built only once.
bool isStyleColour(const QString &text)
{
    static const QRegularExpression colour(QStringLiteral("^#[0-9a-fA-F]{6}$"));
    return colour.match(text).hasMatch();
}

} // namespace tessary::spatial
