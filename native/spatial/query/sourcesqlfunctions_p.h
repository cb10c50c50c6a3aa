#pragma once

#include "spatial/query/attributeblobreader_p.h"
#include "spatial/query/spatialcondition.h"

#include <memory>

struct sqlite3;

// SQL functions that the attribute query registers on its own connection to a
// source cache. All are deterministic UTF-8 functions.
namespace tessary::spatial {

// attr(attrs, name): the value stored under `name` in an `attrs` blob (NULL
// when missing; integers, reals and texts keep their class; booleans become
// "true"/"false"); fails the statement with "invalid_source_attributes" on a
// blob that cannot be read.
// matches(value, search, operator): 1 when `value` passes the operator
// ("contains", "equals", "notEquals", "empty", "greater", "less") with
// `search`, else 0.
void registerAttributeFunctions(sqlite3 *db);

// What condition_match evaluates; must outlive the statements that call it.
class ConditionMatchContext
{
public:
    ConditionMatchContext(const SpatialCondition &condition, qint64 firstId);

    const SpatialCondition &condition;
    const qint64 firstId;
    // The attribute keys the condition reads and a reader of their values.
    QStringList keys;
    std::unique_ptr<AttributeBlobReader> reader;
    // The values of the row being evaluated, reused from row to row.
    mutable QList<QVariant> values;
};

// condition_match(id, attrs): 1 when the row passes the condition, else 0. The
// key "id" reads the displayed row ID, every other key the attribute under the
// key without its "attr:" prefix.
void registerConditionFunction(sqlite3 *db, const ConditionMatchContext *context);

} // namespace tessary::spatial
