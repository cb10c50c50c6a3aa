/*
 * Finds attribute values by text or by condition and works out what a replace would change,
 * without writing to a node. A replace runs through prepareAttributeReplace(), which tests each
 * candidate with matchesFindText(), builds the new text with replacedText() and converts it back
 * to the field's type. Its result is all or nothing: the changes are handed over only after the
 * last feature has passed. findFeaturesWhere() is independent of that path and leaves the matching
 * to the page reader it is given.
 */
#include "spatial/attributes/attributereplace.h"

#include "spatial/schema/fielddefinition.h"

namespace tessary::spatial {

namespace {

// The pointer leads into the table itself, so it must not be kept beyond a change of the table.
const SpatialNode *findNode(const NodeTable &nodes, const QString &id)
{
    const auto it = nodes.constFind(id);
    return it == nodes.cend() ? nullptr : &it.value();
}

bool isMatchMode(const QString &mode)
{
    return mode == QLatin1String("contains") || mode == QLatin1String("equals")
        || mode == QLatin1String("startsWith");
}

// Expects text that has already matched under the same mode and case rule. "startsWith" cuts off
// as many characters as the search text has without comparing them again, and "equals" drops the
// old text whole. "contains" replaces every occurrence: "a1b1" with "1" to "2" gives "a2b2".
QString replacedText(const QString &text, const QString &find, const QString &replacement, const QString &mode,
    Qt::CaseSensitivity sensitivity)
{
    if (mode == QLatin1String("equals"))
        return replacement;
    if (mode == QLatin1String("startsWith"))
        return replacement + text.mid(find.size());
    return QString(text).replace(find, replacement, sensitivity);
}

// The type a value of a field the layer does not define converts back to,
// so that replacing digits in a number keeps a number.
QString typeOfCurrentValue(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return QStringLiteral("Boolean");
    if (value.typeId() == QMetaType::Double)
        return QStringLiteral("Double");
    // Whole numbers of any width end here. Strings do not arrive, because the caller tests for
    // them first.
    return QStringLiteral("Integer64");
}

} // namespace

bool matchesFindText(const QVariant &value, const QString &find, const QString &mode, bool caseSensitive)
{
    if (isNullFieldValue(value) || find.isEmpty())
        return false;
    // Numbers and booleans are compared in their text form, so the number 12 contains "1".
    const QString text = value.toString();
    const Qt::CaseSensitivity sensitivity = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    if (mode == QLatin1String("equals"))
        return text.compare(find, sensitivity) == 0;
    if (mode == QLatin1String("startsWith"))
        return text.startsWith(find, sensitivity);
    if (mode == QLatin1String("contains"))
        return text.contains(find, sensitivity);
    // An unknown mode matches nothing.
    return false;
}

// The error is written only on failure, so the caller should pass it in empty to tell a refused
// query from one without hits.
QStringList findFeaturesWhere(
    const AttributePageReader &readPage, const QString &expression, bool ignoreFieldCase, QString &error)
{
    if (expression.trimmed().isEmpty()) {
        error = QStringLiteral("empty_expression");
        return {};
    }
    const QVariantMap options { { QStringLiteral("expression"), expression },
        { QStringLiteral("ignoreFieldCase"), ignoreFieldCase } };
    QStringList ids;
    qint64 offset = 0;
    for (;;) {
        const QVariantMap page = readPage(options, int(offset), conditionPageSize);
        if (!page.value(QStringLiteral("ok")).toBool()) {
            error = QStringLiteral("invalid_expression:") + page.value(QStringLiteral("error")).toString();
            // A failure on a later page also drops the ids gathered so far, so no partial list
            // gets out.
            return {};
        }
        const QVariantList items = page.value(QStringLiteral("items")).toList();
        for (const QVariant &item : items)
            ids.append(item.toMap().value(QStringLiteral("id")).toString());
        // The empty-page test ends the loop even if the reported count is never reached; otherwise
        // the offset would stand still forever.
        if (items.isEmpty() || offset + items.size() >= page.value(QStringLiteral("filtered")).toLongLong())
            break;
        // Moves on by the rows received, not by the page size, so short pages skip nothing. With
        // 2500 matches in full pages the offsets are 0, 1000 and 2000.
        offset += items.size();
    }
    return ids;
}

bool prepareAttributeReplace(const NodeTable &nodes, const SpatialNode &layer, const QVariantMap &arguments,
    const QSet<QString> &selected, AttributeChanges &changes, quint32 &count, QString &error)
{
    // Cleared before the first check, so each failure below leaves an empty result.
    changes.clear();
    count = 0;
    const QString key = arguments.value(QStringLiteral("key")).toString();
    const QString find = arguments.value(QStringLiteral("find")).toString();
    const QString replacement = arguments.value(QStringLiteral("replacement")).toString();
    const QString mode = arguments.value(QStringLiteral("match"), QStringLiteral("contains")).toString();
    const bool caseSensitive = arguments.value(QStringLiteral("caseSensitive"), true).toBool();
    const bool selectedOnly = arguments.value(QStringLiteral("selectedOnly"), false).toBool();
    const QString featureId = arguments.value(QStringLiteral("featureId")).toString();
    // An empty key is valid and means all attributes of a feature. An empty replacement is valid
    // too and deletes the found text.
    if ((!key.isEmpty() && !key.startsWith(QLatin1String("attr:"))) || find.isEmpty() || !isMatchMode(mode)) {
        error = QStringLiteral("invalid_replace");
        return false;
    }
    if (!featureId.isEmpty()) {
        const SpatialNode *node = findNode(nodes, featureId);
        if (!node || node->parentId != layer.id) {
            error = QStringLiteral("feature_not_in_layer");
            return false;
        }
    }
    const Qt::CaseSensitivity sensitivity = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;

    AttributeChanges pending;
    quint32 replaced = 0;
    for (const QString &childId : layer.children) {
        if (!featureId.isEmpty() && featureId != childId)
            continue;
        // Both filters apply together: a named feature outside the selection gives success with a
        // count of 0.
        if (selectedOnly && !selected.contains(childId))
            continue;
        const SpatialNode *feature = findNode(nodes, childId);
        if (!feature)
            continue;
        // Removes the five characters of "attr:", so "attr:NAME" becomes "NAME". A feature without
        // that attribute has no text to match and is passed over.
        const QStringList names = key.isEmpty() ? feature->attributes.keys() : QStringList { key.mid(5) };
        QVariantMap featureChanges;
        for (const QString &name : names) {
            const QVariant current = feature->attributes.value(name);
            if (isNullFieldValue(current) || !matchesFindText(current, find, mode, caseSensitive))
                continue;
            const QVariantMap definition = layer.fields.value(name).toMap();
            const QString text = replacedText(current.toString(), find, replacement, mode, sensitivity);
            QVariant value;
            if (!coerceFieldValue(text, definition, value)) {
                error = QStringLiteral("field_conversion_failed");
                return false;
            }
            // Without a field definition the type comes from the current value, and this second
            // conversion overwrites the first. A double 1.5 with "5" replaced by "7" is thus
            // converted from "1.7" as a Double.
            if (definition.isEmpty() && current.typeId() != QMetaType::QString) {
                const QVariantMap inferred { { QStringLiteral("type"), typeOfCurrentValue(current) } };
                if (!coerceFieldValue(text, inferred, value)) {
                    error = QStringLiteral("field_conversion_failed");
                    return false;
                }
            }
            featureChanges.insert(name, value);
            // Counts values, not features: two fields changed in one feature add 2 here but one
            // element to the list.
            ++replaced;
        }
        if (!featureChanges.isEmpty())
            pending.append({ childId, std::move(featureChanges) });
    }
    changes = std::move(pending);
    count = replaced;
    return true;
}

} // namespace tessary::spatial
