#pragma once

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// The rules the attribute query of layers held in the document applies to
// feature nodes: how column types are resolved from stored values, how the
// field names are ordered, how one cell passes a filter operator and how two
// features compare for sorting. Pure functions of their arguments; callable
// from any thread. The cache-side query of source-backed layers applies the
// same operators in SQL (spatial/query/sourcesqlfunctions.cpp).
namespace tessary::spatial {

struct SpatialNode;

// Merges the type name of one more value into the type a column has so far:
// an empty current type takes it; a differing non-empty type widens two
// numeric types to "Double" and anything else to "Mixed". An empty `type`
// (a null value) never changes the column.
void mergeAttributeType(QString &current, const QString &type);

// Merges the types of `attributes` into `types` and raises `widths` (each at
// least 255) to the length of each value's text. False as soon as `types`
// holds more than 256 names.
bool mergeFieldTypes(QMap<QString, QString> &types, QHash<QString, int> &widths, const QVariantMap &attributes);

// Orders field names by the "templateOrder" of their definition in
// `definitions` (1000000 when absent); meant for a stable sort of names that
// are already in name order, so equal orders keep name order.
struct templateOrderLess
{
    const QVariantMap &definitions;
    bool operator()(const QString &a, const QString &b) const;
};

// The layer's field names (defaults, feature attributes and definitions) in
// field order.
QStringList orderedFieldNames(const QStringList &namesInNameOrder, const QVariantMap &definitions);

// The filter of one query: whether a cell passes `op` ("contains", "equals",
// "notEquals", "greater", "less", "empty") with `value`. "greater" and "less"
// compare as 64-bit integers when `field`'s key type is "Integer64" and both
// sides read as integers, else as doubles; a side that reads as neither
// fails. Holds its arguments by reference.
struct matchesOperator
{
    const QString &op;
    const QString &value;
    const QHash<QString, QString> &keyTypes;
    const QString &field;
    bool operator()(const QVariant &cell) const;
};

// The three-way order of two cells of one sort column (attribute values, not
// the "id" column): nulls first, then 64-bit integers when `integer` (the
// column's type is "Integer64"), doubles with NaN first when `numeric`, or
// texts ignoring case. Negative, zero or positive.
int compareAttributeCells(const QVariant &a, const QVariant &b, bool integer, bool numeric);

// The "less" of the stable sort of a query's rows by `sortField`: creation
// numbers for "id", otherwise nulls first, then integers, doubles (NaN
// first) or texts ignoring case by the key's type. `descending` reverses the
// order, so nulls come last. Holds its arguments by reference.
struct attributeRowLess
{
    const QString &sortField;
    const QHash<QString, QString> &keyTypes;
    const bool &numeric;
    const bool &descending;
    bool operator()(const SpatialNode *a, const SpatialNode *b) const;
};

} // namespace tessary::spatial
