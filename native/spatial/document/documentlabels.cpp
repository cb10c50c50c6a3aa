// Label settings of layers and features, and the reads the layer menu and
// the label editor open with: which fields a label may show, the settings in
// force and a few sample names. The commands check every settings map
// against its target's fields before the first one is stored.

#include "common/processconstants.h"
#include "spatial/core/spatialsource.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/labels/labelsettings.h"

#include <QSet>

namespace tessary::spatial {

namespace {

// In featureLabelFieldKeys the id key takes one of these places, which leaves room for 255
// attributes.
constexpr qsizetype maxLabelFields = 256;
// The error text in applyFeatureLabels spells this limit out, so the two must change together.
constexpr qsizetype maxLabelBatch = 500;

// A field "height" gets the key "attr:height" and keeps "height" as its name. For the reserved
// name field only the display name differs; key and name still carry the stored one.
QVariantMap labelField(const QString &name)
{
    return { { QStringLiteral("key"), QStringLiteral("attr:") + name }, { QStringLiteral("name"), name },
        { QStringLiteral("displayName"), name == reservedNameField ? QStringLiteral("名称") : name } };
}

QSet<QString> fieldKeys(const QVariantList &fields)
{
    QSet<QString> keys;
    for (const QVariant &field : fields)
        keys.insert(field.toMap().value(QStringLiteral("key")).toString());
    return keys;
}

} // namespace

QVariantMap SpatialDocument::layerLabelDetails(const QString &layerId) const
{
    // Off the owner thread the answer is the same empty map as for an unknown layer, so a caller
    // can't tell the two apart.
    if (!onOwnerThread())
        return {};
    const SpatialNode *layer = lookupNode(layerId);
    if (!layer || layer->kind != SpatialNode::Layer)
        return {};
    QVariantList candidates;
    // The fields of a source carry no id entry of their own here, so one is put in front. A layer
    // without a source takes its candidates from the attribute query instead, of which only the
    // field list is used.
    if (layer->source) {
        candidates.append(QVariantMap { { QStringLiteral("key"), QStringLiteral("id") },
            { QStringLiteral("name"), QStringLiteral("ID") }, { QStringLiteral("type"), QStringLiteral("Integer64") } });
        candidates.append(layer->source->fields);
    } else {
        candidates = queryAttributes(layerId, {}, 0, 3).value(QStringLiteral("fields")).toList();
    }
    QVariantList fields;
    for (const QVariant &candidate : std::as_const(candidates)) {
        // The cap counts accepted fields: a candidate skipped below uses up no place.
        if (fields.size() >= maxLabelFields)
            break;
        QVariantMap field = candidate.toMap();
        const QString key = field.value(QStringLiteral("key")).toString();
        // Only the id and attributes can stand in a label. What passes here is also what
        // validateLayerLabelSettings accepts, so a looser test would widen the commands too.
        if (key != QLatin1String("id") && !key.startsWith(QLatin1String("attr:")))
            continue;
        if (key == QStringLiteral("attr:") + reservedNameField)
            field.insert(QStringLiteral("displayName"), QStringLiteral("名称"));
        fields.append(field);
    }
    QVariantList samples;
    // Samples come from the first three children at most, and a child that can't be found leaves
    // the list shorter.
    if (!layer->source) {
        for (const QString &childId : layer->children.mid(0, 3)) {
            if (const SpatialNode *child = lookupNode(childId))
                samples.append(QVariantMap { { QStringLiteral("id"), child->id }, { QStringLiteral("name"), child->name } });
        }
    }
    // An empty settings map means the layer has none of its own, and the defaults are shown in its
    // place.
    return { { QStringLiteral("layer"), nodeSummary(layerId) },
        { QStringLiteral("settings"), layer->labels.isEmpty() ? defaultLabelSettings() : layer->labels },
        { QStringLiteral("fields"), fields }, { QStringLiteral("samples"), samples },
        { QStringLiteral("revision"), revisionNumber } };
}

// Lists the id, then the source's fields, the layer's fields and the feature's own attributes; a
// key met again keeps its first place. Layer fields a and b with feature attributes b and c give
// id, attr:a, attr:b, attr:c. Success yields at least the id, so an empty list means failure.
QStringList SpatialDocument::featureLabelFieldKeys(const QString &featureId) const
{
    if (!onOwnerThread())
        return {};
    const SpatialNode *feature = lookupNode(featureId);
    if (!feature || feature->kind != SpatialNode::Feature)
        return {};
    const SpatialNode *layer = lookupNode(feature->parentId);
    if (!layer || layer->kind != SpatialNode::Layer)
        return {};
    QStringList keys { QStringLiteral("id") };
    QSet<QString> seen { keys.first() };
    const auto add = [&keys, &seen](const QString &name) {
        const QString key = QStringLiteral("attr:") + name;
        // The list keeps the order while the set answers the duplicate test. Keys beyond the cap
        // are dropped without an error.
        if (keys.size() < maxLabelFields && !seen.contains(key)) {
            seen.insert(key);
            keys.append(key);
        }
    };
    if (layer->source) {
        for (const QVariant &field : layer->source->fields)
            add(field.toMap().value(QStringLiteral("name")).toString());
    }
    for (auto it = layer->fields.cbegin(); it != layer->fields.cend(); ++it)
        add(it.key());
    for (auto it = feature->attributes.cbegin(); it != feature->attributes.cend(); ++it)
        add(it.key());
    return keys;
}

QVariantMap SpatialDocument::featureLabelDetails(const QString &featureId) const
{
    // A non-empty result proves that both the feature and its layer exist, which the unchecked
    // pointers below rely on.
    const QStringList keys = featureLabelFieldKeys(featureId);
    if (keys.isEmpty())
        return {};
    const SpatialNode *feature = lookupNode(featureId);
    const SpatialNode *layer = lookupNode(feature->parentId);
    QVariantList fields { QVariantMap { { QStringLiteral("key"), QStringLiteral("id") },
        { QStringLiteral("name"), QStringLiteral("ID") } } };
    // The id is already in the list, so the loop starts at the second key; mid(5) cuts off the
    // five characters of "attr:".
    for (const QString &key : keys.mid(1))
        fields.append(labelField(key.mid(5)));
    // The feature's own settings win over the layer's, and the defaults come last. An empty map
    // counts as unset at both levels.
    const QVariantMap settings = !feature->labels.isEmpty() ? feature->labels
        : !layer->labels.isEmpty()                         ? layer->labels
                                                           : defaultLabelSettings();
    return { { QStringLiteral("layer"), nodeSummary(layer->id) }, { QStringLiteral("feature"), nodeSummary(featureId) },
        { QStringLiteral("settings"), settings }, { QStringLiteral("fields"), fields },
        { QStringLiteral("samples"),
            QVariantList { QVariantMap { { QStringLiteral("id"), feature->id }, { QStringLiteral("name"), feature->name } } } },
        { QStringLiteral("revision"), revisionNumber } };
}

QString SpatialDocument::validateLayerLabelSettings(const QString &layerId, const QVariantMap &settings) const
{
    const SpatialNode *layer = lookupNode(layerId);
    if (!layer || layer->kind != SpatialNode::Layer)
        return QStringLiteral("layer_not_found");
    // The permitted keys are read from the same list the label editor gets, so a field cut off by
    // the cap is unknown here too.
    return validateLabelSettings(settings, fieldKeys(layerLabelDetails(layerId).value(QStringLiteral("fields")).toList()));
}

QVariant SpatialDocument::applyFeatureLabels(const QString &name, const QVariantMap &arguments, QString &error)
{
    const bool batch = name == QLatin1String("spatial.feature.batchLabels");
    // A single command is handled as a batch of one: its arguments serve as the item, with id and
    // settings under the same keys.
    const QVariantList items = batch ? arguments.value(QStringLiteral("items")).toList() : QVariantList { arguments };
    if (items.isEmpty() || items.size() > maxLabelBatch) {
        error = QStringLiteral("label_batch_limit:1-500");
        return {};
    }
    QSet<QString> seen;
    QList<std::pair<QString, QVariantMap>> changes;
    for (const QVariant &item : items) {
        const QVariantMap map = item.toMap();
        const QString id = map.value(QStringLiteral("id")).toString();
        // Two entries for one feature would make the result depend on their order, so the whole
        // command is refused.
        if (seen.contains(id)) {
            error = QStringLiteral("duplicate_label_target");
            return {};
        }
        seen.insert(id);
        const QVariantMap details = featureLabelDetails(id);
        if (details.isEmpty()) {
            error = QStringLiteral("feature_not_found");
            return {};
        }
        const QVariantMap settings = map.value(QStringLiteral("settings")).toMap();
        error = validateLabelSettings(settings, fieldKeys(details.value(QStringLiteral("fields")).toList()));
        if (!error.isEmpty())
            return {};
        // Changes are only collected in this loop. If the third item fails, the first two features
        // still have their old labels.
        changes.append({ id, settings });
    }
    for (const auto &[id, settings] : changes)
        editableNode(id)->labels = settings;
    if (batch)
        return QVariantMap { { QStringLiteral("updated"), int(changes.size()) } };
    return true;
}

// Takes the keys from the node it is given, not from a lookup by id, because applyLayerUpdate
// calls it on a copy that isn't stored yet.
void SpatialDocument::resetInvalidLabels(SpatialNode &layer)
{
    if (layer.labels.isEmpty())
        return;
    QSet<QString> keys { QStringLiteral("id") };
    for (auto it = layer.fields.cbegin(); it != layer.fields.cend(); ++it)
        keys.insert(QStringLiteral("attr:") + it.key());
    // One setting that no longer fits, such as a field that was removed, resets the whole map to
    // the defaults.
    if (!validateLabelSettings(layer.labels, keys).isEmpty())
        layer.labels = defaultLabelSettings();
}

} // namespace tessary::spatial
