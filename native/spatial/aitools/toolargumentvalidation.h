#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

// The checks of a tool call's arguments against the JSON-schema nodes the
// system builds itself: a small, recursive validator for a fixed subset of
// JSON Schema, and the executor's call check around it. Stateless and free of
// side effects; any thread.
namespace tessary::spatial {

// Whether `value` matches the JSON-schema type name `type` ("null",
// "string", "boolean", "object", "array", "number", "integer"; any other name
// matches every value).
bool matchesSchemaType(const QVariant &value, const QString &type);

// Validates `value` against `schema`. On failure answers false with `path`,
// ":" and a reason ("type", "enum", "minLength", "maxLength", "range",
// "required", "unknown", "minItems", "maxItems") in `error`; the path grows
// by ".name" into objects and "[index]" into lists. On success `error` is
// left as it was.
bool validateToolArguments(const QVariant &value, const QVariantMap &schema, const QString &path, QString &error);

// The whole check of a call against a tool's "parameters": required
// arguments in the order of "required" ("missing_argument:" + name), then a
// shallow pass in key order ("unknown_argument:" + key, "invalid_argument:" +
// key for a wrong type, integer, bound or enum), then the deep pass
// ("invalid_argument:" + the validator's detail). Empty when the call passes.
QString checkToolCall(const QVariantMap &parameters, const QVariantMap &arguments);

} // namespace tessary::spatial
