#pragma once

#include <QVariantMap>

// Argument schemas of values whose meaning other parts of the spatial area
// define (template mappings, PostgreSQL connections). The command table
// carries its own copy of each until the library that owns the value is
// linked here; then the copy goes and the owner's function takes its place.
// Kept in a namespace of their own so that they never collide with the
// owners' functions of the same name. Each call returns a new map; safe on
// any thread.
namespace tessary::spatial::catalogschema {

// Up to 256 target-field mappings of a template replacement.
QVariantMap templateMappingSchema();
// A read-only PostgreSQL/PostGIS connection.
QVariantMap postgresArgumentSchema();

} // namespace tessary::spatial::catalogschema
