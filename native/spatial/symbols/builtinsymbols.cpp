/*
 * Supplies the symbols that come with the program: drawn shapes from a table, markers from SVG
 * resources and one default style per geometry. Each starts as a map from blankSymbol, and
 * patchStyle then replaces single style keys. Default styles and markers are built once, on first
 * use, and handed out as copies that callers may change. migrateSymbolCatalog adds the markers to
 * a stored catalogue and records that it did, so later calls leave the catalogue alone.
 */
#include "spatial/symbols/builtinsymbols.h"

#include "spatial/symbols/symbolmodel.h"

#include <QFile>
#include <QSet>
#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initMarkerResources()
{
    // Registers the resources by hand: when they come from a static library, the linker may drop
    // their own initialiser, and paths below `:/markers/` would not open.
    Q_INIT_RESOURCE(tessary_markers);
}

namespace tessary::spatial {

namespace {

// Bounds on what migrateSymbolCatalog may write. A catalogue may reach either number but not
// exceed it.
constexpr int kMaxGroups = 256;
constexpr int kMaxSymbols = 2000;

// Plain pointers to UTF-16 literals keep the table constexpr, so nothing is constructed at
// start-up. `tags` is one string separated by commas without spaces, since builtinSymbols splits
// it without trimming.
struct BuiltinRow
{
    const char16_t *id;
    const char16_t *name;
    const char16_t *geometry;
    const char16_t *group;
    const char16_t *shape;
    const char16_t *fill;
    const char16_t *stroke;
    double width;
    const char16_t *tags;
};

// The prefix of an id follows the geometry: p- for point, l- for line, a- for polygon. The
// migrated markers share the p- prefix, so a new row must not use an id like "p-pin-blue". Each
// `group` has to be an id listed in builtinSymbolGroups.
constexpr BuiltinRow kBuiltinRows[] = {
    { u"p-circle", u"圆形标记", u"point", u"general", u"circle", u"#777dff", u"#ffffff", 2.0, u"基础,标记" },
    { u"p-square", u"方形标记", u"point", u"general", u"square", u"#e3a15c", u"#ffffff", 2.0, u"基础,标记" },
    { u"p-triangle", u"测量控制点", u"point", u"survey", u"triangle", u"#ffffff", u"#6971cc", 2.0, u"测绘,控制点" },
    { u"p-diamond", u"高程控制点", u"point", u"survey", u"diamond", u"#a798d2", u"#ffffff", 2.0, u"测绘,高程" },
    { u"p-pin", u"公共设施", u"point", u"city", u"pin", u"#788de0", u"#ffffff", 1.5, u"城市,设施" },
    { u"p-water", u"水质监测站", u"point", u"water", u"circle", u"#69b9cc", u"#ffffff", 3.0, u"水利,监测" },
    { u"l-solid", u"实线", u"line", u"general", u"solid", u"#8e95b9", u"#858cc1", 3.0, u"基础,线" },
    { u"l-dash", u"虚线", u"line", u"general", u"dash", u"#8e95b9", u"#979ec2", 2.0, u"基础,线" },
    { u"l-road", u"城市道路", u"line", u"city", u"casing", u"#efd49c", u"#c8b58e", 3.0, u"交通,道路" },
    { u"l-river", u"河流", u"line", u"water", u"solid", u"#73b9d5", u"#73b9d5", 4.0, u"水系,河流" },
    { u"a-solid", u"纯色填充", u"polygon", u"general", u"solid", u"#c5c8ee", u"#9298c8", 1.5, u"基础,面" },
    { u"a-hatch", u"斜线填充", u"polygon", u"general", u"hatch", u"#f2e8d0", u"#c5ab79", 1.0, u"基础,纹理" },
    { u"a-green", u"绿地", u"polygon", u"land", u"dots", u"#dce9d5", u"#98b28c", 1.5, u"土地,绿地" },
    { u"a-water", u"水域", u"polygon", u"water", u"solid", u"#cce6ed", u"#87b8c8", 1.5, u"水系,湖泊" },
    { u"a-building", u"建筑用地", u"polygon", u"city", u"solid", u"#e5d8d2", u"#b8a59c", 1.5, u"城市,建筑" },
};

QString text(const char16_t *value)
{
    // Without a length, fromUtf16 reads up to the terminating zero, so the argument has to be a
    // terminated string.
    return QString::fromUtf16(value);
}

// Replaces some keys of a symbol's style.
void patchStyle(QVariantMap &symbol, const QVariantMap &values)
{
    // toMap gives a copy, so the merged style has to be inserted again at the end or the change is
    // lost. Keys not named in `values` keep what blankSymbol gave them.
    QVariantMap style = symbol.value(QStringLiteral("style")).toMap();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        style.insert(it.key(), it.value());
    symbol.insert(QStringLiteral("style"), style);
}

// The opacities passed in are 20, 95 and 100, not fractions of 1. Width and size are the same for
// the three geometries, so a caller varies only name, colours and opacities.
QVariantMap makeDefaultStyle(const QString &geometry, const QString &name, const QString &fill, const QString &stroke,
    double fillOpacity, double strokeOpacity)
{
    QVariantMap symbol = blankSymbol(geometry, QStringLiteral("general"));
    symbol.insert(QStringLiteral("name"), name);
    patchStyle(symbol,
        { { QStringLiteral("fill"), fill }, { QStringLiteral("stroke"), stroke },
            { QStringLiteral("fillOpacity"), fillOpacity }, { QStringLiteral("strokeOpacity"), strokeOpacity },
            { QStringLiteral("width"), 1.0 }, { QStringLiteral("size"), 10.0 } });
    return symbol;
}

const QHash<QString, QVariantMap> &defaultStyles()
{
    // Initialised by the first caller; C++ makes other threads wait until that is done. The map is
    // not changed afterwards, so the returned reference can be read without a lock.
    static const QHash<QString, QVariantMap> styles {
        { QStringLiteral("point"),
            makeDefaultStyle(QStringLiteral("point"), QStringLiteral("默认点样式"), QStringLiteral("#00d9ff"),
                QStringLiteral("#000000"), 100, 100) },
        { QStringLiteral("line"),
            makeDefaultStyle(QStringLiteral("line"), QStringLiteral("默认线样式"), QStringLiteral("#00d9ff"),
                QStringLiteral("#00d9ff"), 100, 100) },
        { QStringLiteral("polygon"),
            makeDefaultStyle(QStringLiteral("polygon"), QStringLiteral("默认面样式"), QStringLiteral("#2f80ed"),
                QStringLiteral("#66e0ff"), 20, 95) },
    };
    return styles;
}

// A marker whose resource cannot be read is left out of the catalogue rather
// than carried with an empty picture that no check would accept.
QVariantMap makeMarker(const QString &id)
{
    // The id is also the file name: "pin-blue" is read from `:/markers/pin-blue.svg`.
    QFile file(QStringLiteral(":/markers/") + id + QStringLiteral(".svg"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString svg = QString::fromUtf8(file.readAll());
    // Only two endings and two beginnings are told apart: an id not ending in "blue" is treated as
    // red, and one not starting with "pin-" as a droplet. A new colour or shape needs changes here
    // and not just a new id.
    const bool blue = id.endsWith(u"blue");
    QVariantMap symbol = blankSymbol(QStringLiteral("point"), QStringLiteral("custom"));
    symbol.insert(QStringLiteral("name"),
        QString((blue ? QStringLiteral("蓝色") : QStringLiteral("红色"))
            + (id.startsWith(u"pin-") ? QStringLiteral("图钉") : QStringLiteral("水滴"))));
    // The picture travels inside the symbol as SVG text, so a stored symbol does not depend on the
    // resource path.
    symbol.insert(QStringLiteral("source"),
        QVariantMap { { QStringLiteral("kind"), QStringLiteral("svg") },
            { QStringLiteral("name"), id + QStringLiteral(".svg") }, { QStringLiteral("svg"), svg } });
    // The drawing's tip sits 46 units down its 48-unit canvas, that is
    // (46/48 - 1/2) × 32 below the centre of a 32 px marker.
    patchStyle(symbol,
        { { QStringLiteral("fill"), blue ? QStringLiteral("#6579ef") : QStringLiteral("#ed5362") },
            { QStringLiteral("stroke"), blue ? QStringLiteral("#3848a5") : QStringLiteral("#a92c43") },
            { QStringLiteral("size"), 32.0 }, { QStringLiteral("offsetY"), -44.0 / 3.0 } });
    return symbol;
}

const QHash<QString, QVariantMap> &markerCatalog()
{
    static const QHash<QString, QVariantMap> catalog = [] {
        // Has to come before the first makeMarker. The catalogue is built only once, so a marker
        // that could not be read now would be missing until the program ends.
        ensureMarkerResources();
        QHash<QString, QVariantMap> markers;
        for (const QString &id : builtinMarkerIds()) {
            const QVariantMap marker = makeMarker(id);
            if (!marker.isEmpty())
                markers.insert(id, marker);
        }
        return markers;
    }();
    return catalog;
}

bool hasEntryWithId(const QVariantList &entries, const QString &id)
{
    for (const QVariant &entry : entries) {
        if (entry.toMap().value(QStringLiteral("id")).toString() == id)
            return true;
    }
    return false;
}

} // namespace

QVariantList builtinSymbolGroups()
{
    const std::pair<const char16_t *, const char16_t *> groups[] = {
        { u"general", u"基础符号" },
        { u"survey", u"测绘采集" },
        { u"city", u"城市设施" },
        { u"water", u"水利水系" },
        { u"land", u"土地利用" },
        { u"custom", u"我的符号" },
    };
    QVariantList list;
    // The list keeps the order written above.
    for (const auto &[id, name] : groups)
        list.append(QVariantMap { { QStringLiteral("id"), text(id) }, { QStringLiteral("name"), text(name) } });
    return list;
}

QVariantList builtinSymbols()
{
    QVariantList list;
    for (const BuiltinRow &row : kBuiltinRows) {
        QVariantMap symbol = blankSymbol(text(row.geometry), text(row.group));
        symbol.insert(QStringLiteral("id"), text(row.id));
        symbol.insert(QStringLiteral("name"), text(row.name));
        // "测绘,高程" becomes a list of two tags, the same shape that migrateSymbolCatalog gives its
        // markers.
        symbol.insert(QStringLiteral("tags"), text(row.tags).split(u','));
        symbol.insert(QStringLiteral("source"),
            QVariantMap {
                { QStringLiteral("kind"), QStringLiteral("basic") }, { QStringLiteral("shape"), text(row.shape) } });
        patchStyle(symbol,
            { { QStringLiteral("fill"), text(row.fill) }, { QStringLiteral("stroke"), text(row.stroke) },
                { QStringLiteral("width"), row.width } });
        list.append(symbol);
    }
    return list;
}

QVariantMap defaultGeometryStyle(const QString &geometry)
{
    // A geometry other than "point", "line" or "polygon" gets an empty map.
    return defaultStyles().value(geometry);
}

QStringList builtinMarkerIds()
{
    // The order here is also the order in which migrateSymbolCatalog appends the markers.
    static const QStringList ids { QStringLiteral("pin-blue"), QStringLiteral("pin-red"),
        QStringLiteral("droplet-blue"), QStringLiteral("droplet-red") };
    return ids;
}

void ensureMarkerResources()
{
    // Several threads may ask at the same time; call_once runs the registration once and lets the
    // others return only when it has finished.
    static std::once_flag once;
    std::call_once(once, initMarkerResources);
}

QVariantMap builtinMarker(const QString &id)
{
    // Returns an empty map for an unknown id and for a marker whose resource could not be read, so
    // callers have to test for that.
    return markerCatalog().value(id);
}

void migrateSymbolCatalog(QHash<QString, QVariantList> &resources)
{
    const QString migrationsKey = QStringLiteral("symbolCatalogMigrations");
    const QString migration = QStringLiteral("point-markers-v1");
    if (hasEntryWithId(resources.value(migrationsKey), migration))
        return;

    // Work goes on in copies, and `resources` is written only in the last three statements. An
    // early return therefore leaves the catalogue untouched and the migration unrecorded, and the
    // next call tries again.
    QVariantList symbols = resources.value(QStringLiteral("symbols"));
    QVariantList groups = resources.value(QStringLiteral("symbolGroups"));
    const QString general = QStringLiteral("general");
    // The markers are filed under this group, so it has to exist before they are added. With 256
    // groups already present there is no room for it and the whole migration is put off.
    if (!hasEntryWithId(groups, general)) {
        if (groups.size() >= kMaxGroups)
            return;
        groups.append(
            QVariantMap { { QStringLiteral("id"), general }, { QStringLiteral("name"), QStringLiteral("基础符号") } });
    }
    QSet<QString> symbolIds;
    for (const QVariant &entry : std::as_const(symbols))
        symbolIds.insert(entry.toMap().value(QStringLiteral("id")).toString());
    for (const QString &markerId : builtinMarkerIds()) {
        const QString id = QStringLiteral("p-") + markerId;
        // A symbol already stored under this id is kept as it is and not replaced by the built-in
        // one.
        if (symbolIds.contains(id))
            continue;
        QVariantMap marker = builtinMarker(markerId);
        if (marker.isEmpty())
            continue;
        // makeMarker builds its symbols for the group "custom" and without setting an id, so both
        // are filled in here for the catalogue.
        marker.insert(QStringLiteral("id"), id);
        marker.insert(QStringLiteral("groupId"), general);
        marker.insert(QStringLiteral("tags"),
            QStringList { QStringLiteral("基础"), QStringLiteral("标记"),
                markerId.startsWith(u"pin-") ? QStringLiteral("图钉") : QStringLiteral("水滴") });
        symbols.append(marker);
    }
    // All or nothing: 1996 symbols and four new markers make 2000 and are saved, while 1997 would
    // make 2001 and nothing is written.
    if (symbols.size() > kMaxSymbols)
        return;
    resources.insert(QStringLiteral("symbols"), symbols);
    resources.insert(QStringLiteral("symbolGroups"), groups);
    // operator[] creates the list when no migration was recorded before, and append keeps the
    // records of others.
    resources[migrationsKey].append(QVariantMap { { QStringLiteral("id"), migration } });
}

} // namespace tessary::spatial
