/*
 * Settles column types and order from stored attribute values, then filters and sorts features by
 * them. Merging runs feature by feature and accumulates in the caller's type and width maps; the
 * resolved types later reach the filter and the sort as `keyTypes`, where they choose integer or
 * other comparison. Sorting fetches its cells through attributeCellValue, and null and invalid
 * variants count alike as null throughout.
 */
#include "spatial/export/attributequeryrules.h"

#include "spatial/core/spatialnode.h"
#include "spatial/export/attributecells.h"

#include <algorithm>
#include <cmath>

namespace tessary::spatial {

namespace {

constexpr int kMinimumWidth = 255;
constexpr qsizetype kMaxFieldNames = 256;
constexpr int kUnorderedField = 1000000;

bool isNumericType(const QString &type)
{
    return type == QLatin1String("Integer64") || type == QLatin1String("Double");
}

bool isNullCell(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

// Uses only "<", so large values cannot overflow as a subtraction could; a NaN would come out
// equal to everything, so callers must handle it first.
template <typename T> int threeWay(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

int fieldOrder(const QVariantMap &definitions, const QString &name)
{
    const QVariantMap definition = definitions.value(name).toMap();
    const auto it = definition.constFind(QStringLiteral("templateOrder"));
    return it == definition.cend() ? kUnorderedField : it->toInt();
}

} // namespace

void mergeAttributeType(QString &current, const QString &type)
{
    if (current.isEmpty()) {
        current = type;
        return;
    }
    // Type names come from a few literals, so equal ones usually share their
    // data and compare without reading the characters.
    if (type.isEmpty() || (type.constData() == current.constData() && type.size() == current.size())
        || type == current)
        return;
    // Integer64 with Double gives Double, Integer64 with a text type gives Mixed; Mixed is not
    // numeric, so a column never leaves it.
    current = isNumericType(current) && isNumericType(type) ? QStringLiteral("Double") : QStringLiteral("Mixed");
}

bool mergeFieldTypes(QMap<QString, QString> &types, QHash<QString, int> &widths, const QVariantMap &attributes)
{
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it) {
        // The lookup creates the entry, so a column seen only with empty types is still listed and
        // counts towards the limit.
        mergeAttributeType(types[it.key()], attributeTypeName(it.value()));
        const int length = int(it.value().toString().size());
        widths.insert(it.key(), std::max({ widths.value(it.key(), kMinimumWidth), length }));
        // Checked after the insertion: on false the 257th name is already in both maps and the
        // remaining attributes are unmerged.
        if (types.size() > kMaxFieldNames)
            return false;
    }
    return true;
}

bool templateOrderLess::operator()(const QString &a, const QString &b) const
{
    return fieldOrder(definitions, a) < fieldOrder(definitions, b);
}

QStringList orderedFieldNames(const QStringList &namesInNameOrder, const QVariantMap &definitions)
{
    QStringList names = namesInNameOrder;
    std::stable_sort(names.begin(), names.end(), templateOrderLess { definitions });
    return names;
}

bool matchesOperator::operator()(const QVariant &cell) const
{
    if (op == QLatin1String("empty"))
        return isNullCell(cell) || cell.toString().isEmpty();
    // A null cell reads as empty text, so it passes "notEquals" against "x".
    const QString text = isNullCell(cell) ? QString() : cell.toString();
    if (op == QLatin1String("contains"))
        return text.contains(value, Qt::CaseInsensitive);
    if (op == QLatin1String("equals"))
        return text.compare(value, Qt::CaseInsensitive) == 0;
    if (op == QLatin1String("notEquals"))
        return text.compare(value, Qt::CaseInsensitive) != 0;
    if (op != QLatin1String("greater") && op != QLatin1String("less"))
        return false;
    const bool greater = op == QLatin1String("greater");
    // Integers past 2^53 stay distinct here: 9007199254740993 is greater than 9007199254740992,
    // though both round to one double. A filter value such as "2.5" is no integer and falls
    // through to the doubles.
    if (keyTypes.value(field) == QLatin1String("Integer64") && !isNullCell(cell)) {
        bool cellOk = false;
        bool valueOk = false;
        const qint64 a = cell.toLongLong(&cellOk);
        const qint64 b = value.toLongLong(&valueOk, 10);
        if (cellOk && valueOk)
            return greater ? a > b : a < b;
    }
    if (isNullCell(cell))
        return false;
    bool cellOk = false;
    bool valueOk = false;
    const double x = cell.toDouble(&cellOk);
    const double y = value.toDouble(&valueOk);
    if (!cellOk || !valueOk)
        return false;
    return greater ? x > y : x < y;
}

int compareAttributeCells(const QVariant &va, const QVariant &vb, bool integer, bool numeric)
{
    const bool nullA = isNullCell(va);
    const bool nullB = isNullCell(vb);
    if (nullA || nullB)
        return threeWay(nullA ? 0 : 1, nullB ? 0 : 1);
    if (integer)
        return threeWay(va.toLongLong(), vb.toLongLong());
    if (numeric) {
        const double x = va.toDouble();
        const double y = vb.toDouble();
        // Without this, NaN would tie with every number while 1 and 2 differ, which breaks the
        // ordering a sort requires.
        if (std::isnan(x) || std::isnan(y))
            return threeWay(std::isnan(x) ? 0 : 1, std::isnan(y) ? 0 : 1);
        return threeWay(x, y);
    }
    return va.toString().compare(vb.toString(), Qt::CaseInsensitive);
}

bool attributeRowLess::operator()(const SpatialNode *a, const SpatialNode *b) const
{
    int order = 0;
    if (sortField == QLatin1String("id"))
        order = threeWay(quint64(a->creationId), quint64(b->creationId));
    else
        order = compareAttributeCells(attributeCellValue(*a, sortField), attributeCellValue(*b, sortField),
            keyTypes.value(sortField) == QLatin1String("Integer64"), numeric);
    // Strict both ways, so ties answer false and a stable sort keeps their order even when
    // descending.
    return descending ? order > 0 : order < 0;
}

} // namespace tessary::spatial
