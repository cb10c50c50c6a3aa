#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// The fixed symbol content every document starts from and the rest of the
// program falls back on: the built-in symbol groups and symbols that seed a
// new library, the default symbol of each geometry kind, the built-in point
// markers (drawn from SVG resources under ":/markers/") and the one-time
// catalogue migration that adds those markers to every library.
//
// The default styles, the marker catalogue and the marker id list are built
// once per process on first use (from any thread; exactly one thread builds
// each table) and are read-only afterwards. The group and symbol lists are
// built fresh on every call.
namespace tessary::spatial {

// The six built-in groups, in order, each {"id", "name"}: general 基础符号,
// survey 测绘采集, city 城市设施, water 水利水系, land 土地利用, custom 我的符号.
QVariantList builtinSymbolGroups();

// The fifteen built-in symbols ("p-circle" … "a-building"), each a blank
// symbol of its geometry and group with its id, name, tags, basic shape and
// fill, stroke and width set. Every entry is already in normal form.
QVariantList builtinSymbols();

// The symbol a layer or feature of a geometry kind is drawn with when it has
// none of its own ("默认点样式", "默认线样式", "默认面样式"; "id" ""), or an
// empty map for any text other than "point", "line" and "polygon".
// Safe to call from worker threads.
QVariantMap defaultGeometryStyle(const QString &geometry);

// "pin-blue", "pin-red", "droplet-blue", "droplet-red", in this order.
QStringList builtinMarkerIds();

// Registers the resource bundle holding the marker SVGs (":/markers/<id>.svg").
// Thread-safe; does nothing after the first call.
void ensureMarkerResources();

// The built-in point marker `id` (a marker id, without the "p-" prefix the
// library gives it) as a symbol: group "custom", no tags, an "svg" source
// named "<id>.svg" holding the resource's text, its own colours, size 32 and
// an "offsetY" that puts the drawing's tip on the point. An empty map for any
// other id (and for a marker whose resource could not be read).
QVariantMap builtinMarker(const QString &id);

// Runs the one-time marker migration on the document's resource lists (keyed
// by kind: "symbols", "symbolGroups", "symbolCatalogMigrations"), in place.
// Unless "point-markers-v1" is already recorded, it makes sure the group
// "general" exists and appends every marker not yet present as the symbol
// "p-<marker id>" of that group, then records the migration. When that would
// make more than 256 groups or more than 2000 symbols nothing is written and
// the migration stays pending for the next open. Applied migrations are
// recorded as {"id": name} entries of "symbolCatalogMigrations". It does not
// run the library check and touches no revision.
void migrateSymbolCatalog(QHash<QString, QVariantList> &resources);

} // namespace tessary::spatial
