#pragma once

#include <QVariantMap>

// Argument schemas of values whose meaning other parts of the spatial area
// define (template mappings, exports, PostgreSQL
// connections). The command table carries its own copy of
// each until the library that owns the value is linked here; then the copy
// goes and the owner's function takes its place. Kept in a namespace of their
// own so that they never collide with the owners' functions of the same name.
// Each call returns a new map; safe on any thread.
namespace tessary::spatial::catalogschema {

// Up to 256 target-field mappings of a template replacement.
QVariantMap templateMappingSchema();
// The id of an export format.
QVariantMap exportFormatSchema();
// The query options of an attribute export.
QVariantMap attributeQuerySchema();
// A read-only PostgreSQL/PostGIS connection.
QVariantMap postgresArgumentSchema();

} // namespace tessary::spatial::catalogschema
