#pragma once

#include <QStringList>
#include <QVariantMap>

// Argument schemas of values whose meaning other libraries of the spatial
// area define (symbols, label settings, field lists, template mappings,
// exports, PostgreSQL connections). The command table carries its own copy of
// each until the library that owns the value is linked here; then the copy
// goes and the owner's function takes its place. Kept in a namespace of their
// own so that they never collide with the owners' functions of the same name.
// Each call returns a new map; safe on any thread.
namespace tessary::spatial::catalogschema {

// The five value types of an attribute field, in the order the editors offer
// them.
QStringList fieldTypeNames();

// A symbol: identity, group, geometry, tags, source, style and optional layers.
QVariantMap symbolSchema();
// A portable symbol pack: version 1, groups and symbols.
QVariantMap symbolPackSchema();
// A complete label settings record: all 26 keys required, nothing else.
QVariantMap labelSettingsSchema();
// Up to 256 field definitions of a layer.
QVariantMap fieldDefinitionsSchema();
// The field definitions of a schema change: as above, each may name its
// "oldName".
QVariantMap fieldChangeListSchema();
// Up to 256 target-field mappings of a template replacement.
QVariantMap templateMappingSchema();
// The id of an export format.
QVariantMap exportFormatSchema();
// The query options of an attribute export.
QVariantMap attributeQuerySchema();
// A read-only PostgreSQL/PostGIS connection.
QVariantMap postgresArgumentSchema();

} // namespace tessary::spatial::catalogschema
