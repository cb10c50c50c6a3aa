/*
 * Works out a paste without changing the document. planPaste checks the request, maps source
 * fields to target fields, extends copies of the target layers with the missing fields and
 * business tables, and then rebuilds the features to fit those layers. The other functions serve
 * its steps: whether a layer takes a feature, what a copied field looks like as a new definition,
 * and whether a cut original is still the same. Failure is reported as false with a code in the
 * error text. The plan is filled only on success, while the summary is filled in stages and may be
 * partly present after a failure.
 */
#include "spatial/editing/featurepaste.h"

#include "spatial/commands/resourceentries.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/core/spatialsource.h"
#include "spatial/geometry/geometrytype.h"
#include "spatial/rewrite/sourcerewritefile.h"
#include "spatial/schema/fielddefinition.h"
#include "spatial/schema/fieldschema.h"

#include <QMap>
#include <cmath>

namespace tessary::spatial {

namespace {

// The name attribute. A mapping may neither rename it, skip it nor point another field at it.
const QString nameField = QStringLiteral("KVR_NAME");
// The error codes below spell out 256 and 32 as text, so a changed limit needs its code changed
// too.
constexpr qsizetype maxMappingRows = 256;
constexpr qsizetype maxBusinessTables = 32;

// Returns false so that a check can set its code and leave in one statement.
bool fail(QString &error, const QString &code)
{
    error = code;
    return false;
}

// qFuzzyCompare is relative and useless next to zero: it tells 0 and 1e-13 apart, and only the
// null test makes them equal. The plain comparison comes first and settles identical values,
// infinities included.
bool fuzzyEqual(double a, double b)
{
    return a == b || qFuzzyCompare(a, b) || (qFuzzyIsNull(a) && qFuzzyIsNull(b));
}

bool samePoints(const QList<QPointF> &a, const QList<QPointF> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!fuzzyEqual(a[i].x(), b[i].x()) || !fuzzyEqual(a[i].y(), b[i].y()))
            return false;
    }
    return true;
}

// Tests the stored type, because toString would also turn a number into text.
bool holdsText(const QVariant &value)
{
    return value.typeId() == QMetaType::QString;
}

// A clipboard revision: an integer type, or a finite, whole, non-negative
// double.
bool readRevision(const QVariant &value, quint64 &revision)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        if (value.toLongLong() < 0)
            return false;
        revision = quint64(value.toLongLong());
        return true;
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        revision = value.toULongLong();
        return true;
    case QMetaType::Double: {
        const double number = value.toDouble();
        // The bound is 2 to the power of 64; casting a double that large or larger to quint64 is
        // undefined. 3.0 is read as 3, while 3.5, -1 and NaN are rejected.
        if (!std::isfinite(number) || number < 0 || std::floor(number) != number || number >= 18446744073709551616.0)
            return false;
        revision = quint64(number);
        return true;
    }
    default:
        return false;
    }
}

using FieldMapping = QMap<QString, QMap<QString, QString>>;

} // namespace

// A null layer is allowed and refused, so a failed lookup can be passed straight in. An empty
// feature list is accepted by any layer that passes the first two checks.
bool layerAcceptsPaste(const SpatialNode *layer, const QList<SpatialNode> &features)
{
    if (!layer || layer->kind != SpatialNode::Layer)
        return false;
    if (layer->source && !layer->source->raster.isEmpty())
        return false;
    for (const SpatialNode &feature : features) {
        if (!geometryTypeAccepts(layer->geometryType, feature.geometryType))
            return false;
        // Text features are refused by layers backed by a source, even where the geometry type
        // would match.
        if (layer->source && feature.geometryType == GeometryText)
            return false;
    }
    return true;
}

// Builds the definition from selected entries of the descriptor; anything not copied here is
// dropped. The result still has to go through validateLayerFields.
QVariantMap pastedFieldDefinition(const QVariantMap &descriptor, const QString &name)
{
    QString type = descriptor.value(QStringLiteral("type")).toString();
    if (type.isEmpty())
        type = QStringLiteral("String");
    QVariantMap definition { { QStringLiteral("name"), name }, { QStringLiteral("type"), type } };
    for (const char *key : { "label", "unit", "defaultValue" }) {
        const QString text = QString::fromLatin1(key);
        if (descriptor.contains(text))
            definition.insert(text, descriptor.value(text));
    }
    if (type == QLatin1String("String")) {
        // A missing length becomes 255 and a length of 0 becomes 65535. A value that is no number
        // leaves ok false and is passed on unchanged for the validation to judge.
        QVariant length = descriptor.value(QStringLiteral("length"), 255);
        bool ok = false;
        if (length.toInt(&ok) == 0 && ok)
            length = 65535;
        definition.insert(QStringLiteral("length"), length);
    } else if (type == QLatin1String("Double") && descriptor.contains(QStringLiteral("precision"))) {
        definition.insert(QStringLiteral("precision"), descriptor.value(QStringLiteral("precision")));
    }
    return definition;
}

// Decides whether a cut original may still be moved. Coordinates are compared with a tolerance,
// everything else exactly.
bool unchangedSinceCopy(const SpatialNode &current, const SpatialNode &copy)
{
    if (current.parentId != copy.parentId || current.creationId != copy.creationId
        || current.geometryType != copy.geometryType)
        return false;
    if (!fuzzyEqual(current.bounds.x(), copy.bounds.x()) || !fuzzyEqual(current.bounds.y(), copy.bounds.y())
        || !fuzzyEqual(current.bounds.width(), copy.bounds.width())
        || !fuzzyEqual(current.bounds.height(), copy.bounds.height()))
        return false;
    if (current.geometry && (!copy.geometry || !samePoints(*current.geometry, *copy.geometry)))
        return false;
    if (current.sourceGeometry) {
        // The part counts must agree before the loop below, which uses the same index for both
        // lists.
        if (!copy.sourceGeometry || current.sourceGeometry->parts.size() != copy.sourceGeometry->parts.size()
            || current.sourceGeometry->polygonStarts != copy.sourceGeometry->polygonStarts)
            return false;
        for (qsizetype i = 0; i < current.sourceGeometry->parts.size(); ++i) {
            if (!samePoints(current.sourceGeometry->parts[i], copy.sourceGeometry->parts[i]))
                return false;
        }
    }
    return current.construction == copy.construction && current.attributes == copy.attributes
        && current.name == copy.name && current.text == copy.text && current.style == copy.style
        && current.inheritStyle == copy.inheritStyle && current.symbolVisible == copy.symbolVisible
        && current.visible == copy.visible && current.labels == copy.labels
        && current.businessRecords == copy.businessRecords;
}

// The steps run in the numbered order and the first failure decides the code. Mapping errors are
// the exception: they are held back until the summary has its rows.
bool planPaste(
    const PasteInput &input, const QVariantMap &arguments, PastePlan &plan, QVariantMap &summary, QString &error)
{
    // 1-4: the clipboard, its revision, the target and the two switches.
    if (input.features.isEmpty())
        return fail(error, QStringLiteral("empty_clipboard"));
    // The revision is optional; when given, it must match the clipboard, so that a plan is not
    // made for contents replaced in the meantime.
    if (arguments.contains(QStringLiteral("clipboardRevision"))) {
        quint64 revision = 0;
        if (!readRevision(arguments.value(QStringLiteral("clipboardRevision")), revision))
            return fail(error, QStringLiteral("invalid_clipboard_revision"));
        if (revision != input.clipboardRevision)
            return fail(error, QStringLiteral("clipboard_changed"));
    }
    // The presence of the key decides, not its value. Without it each feature returns to its own
    // layer; with an empty value the request is an error.
    const bool ownLayers = !arguments.contains(QStringLiteral("layerId"));
    const QString targetId = arguments.value(QStringLiteral("layerId")).toString();
    if (!ownLayers && targetId.isEmpty())
        return fail(error, QStringLiteral("layer_not_found"));
    const bool preserveStyle = arguments.value(QStringLiteral("preserveStyle"), true).toBool();
    const bool includeBusiness = arguments.value(QStringLiteral("includeBusiness"), true).toBool();

    // 5-9: the field mapping, identity first, then the rows.
    FieldMapping mapping;
    // Each field first maps to itself, so a request without mapping rows pastes all fields under
    // their own names.
    for (auto layer = input.layers.cbegin(); layer != input.layers.cend(); ++layer) {
        QMap<QString, QString> &fields = mapping[layer.key()];
        for (auto field = layer->fields.cbegin(); field != layer->fields.cend(); ++field)
            fields.insert(field.key(), field.key());
    }
    const QVariantList rows = arguments.value(QStringLiteral("mappings")).toList();
    if (rows.size() > maxMappingRows)
        return fail(error, QStringLiteral("clipboard_field_limit:256"));
    // A mapping error found while the rows are read or listed. It is returned only after the
    // summary is filled, and a later one replaces an earlier one.
    QString recorded;
    QSet<QPair<QString, QString>> seen;
    for (const QVariant &row : rows) {
        const QVariantMap map = row.toMap();
        const QVariant layerValue = map.value(QStringLiteral("sourceLayerId"));
        const QVariant sourceValue = map.value(QStringLiteral("source"));
        const QVariant targetValue = map.value(QStringLiteral("target"));
        const QString layerId = layerValue.toString();
        const QString source = sourceValue.toString();
        // A row must hold exactly three texts and name a known layer and field, and no field may
        // be mapped twice. Reading the values beforehand does no harm, since a wrong type just
        // yields an empty map.
        if (row.typeId() != QMetaType::QVariantMap || map.size() != 3 || !holdsText(layerValue)
            || !holdsText(sourceValue) || !holdsText(targetValue) || !input.layers.contains(layerId)
            || !input.layers.value(layerId).fields.contains(source) || seen.contains({ layerId, source }))
            return fail(error, QStringLiteral("invalid_paste_mapping"));
        seen.insert({ layerId, source });
        // A target of blanks becomes empty and so skips the field.
        const QString target = targetValue.toString().trimmed();
        // True when exactly one side is the name field, which also catches an attempt to skip it.
        if ((source == nameField) != (target == nameField))
            recorded = QStringLiteral("invalid_paste_name_mapping");
        mapping[layerId].insert(source, target);
    }
    QVariantList summaryRows;
    for (auto layer = mapping.cbegin(); layer != mapping.cend(); ++layer) {
        const SpatialNode &snapshot = input.layers.value(layer.key());
        // Kept per source layer, so two layers may feed the same target field. Within one layer,
        // Depth and depth count as duplicates.
        QSet<QString> folded;
        for (auto field = layer->cbegin(); field != layer->cend(); ++field) {
            // Added before the duplicate test, so the summary also lists skipped and clashing
            // fields.
            summaryRows.append(QVariantMap { { QStringLiteral("sourceLayerId"), layer.key() },
                { QStringLiteral("sourceLayerName"), snapshot.name }, { QStringLiteral("source"), field.key() },
                { QStringLiteral("type"), snapshot.fields.value(field.key()).toMap().value(QStringLiteral("type")) },
                { QStringLiteral("target"), field.value() },
                { QStringLiteral("required"), field.key() == nameField } });
            if (field.value().isEmpty())
                continue;
            const QString key = field.value().toCaseFolded();
            if (folded.contains(key))
                recorded = QStringLiteral("duplicate_paste_target:") + field.value();
            folded.insert(key);
        }
    }
    summary.insert(QStringLiteral("mappings"), summaryRows);
    summary.insert(QStringLiteral("count"), int(input.features.size()));
    summary.insert(QStringLiteral("cut"), input.cut);
    summary.insert(QStringLiteral("clipboardRevision"), input.clipboardRevision);
    summary.insert(QStringLiteral("revision"), input.documentRevision);
    summary.insert(QStringLiteral("layerId"), targetId);
    if (!recorded.isEmpty())
        return fail(error, recorded);

    // 10: every feature's target takes it; a cut feature is unchanged.
    QHash<QString, SpatialNode> layers;
    for (const SpatialNode &feature : input.features) {
        const QString id = ownLayers ? feature.parentId : targetId;
        const SpatialNode *layer = input.lookup(id);
        // Also refuses a null layer, which is what makes the dereference below valid.
        if (!layerAcceptsPaste(layer, { feature }))
            return fail(error, QStringLiteral("incompatible_paste_layer:") + id);
        if (!layers.contains(id))
            layers.insert(id, *layer);
        // A cut original that has vanished or been edited since the copy stops the whole paste.
        if (input.cut) {
            const SpatialNode *current = input.lookup(feature.id);
            if (!current || !unchangedSinceCopy(*current, feature))
                return fail(error, QStringLiteral("cut_source_changed:") + feature.id);
        }
    }

    // 11: the target layers. The descriptors serve the checks and the value
    // conversion; the layer keeps its own definitions (with their order and
    // name source) and gains definitions only for the fields added here.
    QStringList addedFields;
    int skippedFields = 0;
    int addedBusinessTables = 0;
    QHash<QString, QVariantMap> checkFields;
    QStringList targetIds = layers.keys();
    // The key order of a QHash is unspecified; sorting makes the list of added fields and the
    // first error reported repeatable.
    targetIds.sort();
    for (const QString &id : std::as_const(targetIds)) {
        SpatialNode &layer = layers[id];
        QString descriptorError;
        const QVariantList descriptors = input.descriptors(id, descriptorError);
        if (!descriptorError.isEmpty())
            return fail(error, descriptorError);
        QVariantMap &fields = checkFields[id];
        for (const QVariant &descriptor : descriptors) {
            const QVariantMap map = descriptor.toMap();
            fields.insert(map.value(QStringLiteral("name")).toString(), map);
        }
        std::shared_ptr<SpatialSource> newSource;
        for (auto source = mapping.cbegin(); source != mapping.cend(); ++source) {
            // With one target layer, the mappings of all source layers contribute fields to it.
            // When pasting into own layers, each layer sees only its own mapping.
            if (ownLayers && source.key() != id)
                continue;
            const SpatialNode &snapshot = input.layers.value(source.key());
            for (auto field = source->cbegin(); field != source->cend(); ++field) {
                const QString &target = field.value();
                if (target.isEmpty()) {
                    ++skippedFields;
                    continue;
                }
                // A field of exactly this name is reused with its existing type, and step 13
                // converts the values to it.
                if (fields.contains(target))
                    continue;
                for (auto existing = fields.cbegin(); existing != fields.cend(); ++existing) {
                    // Names differing only in case are refused. The fields added earlier in this
                    // loop are included, so Depth from one source layer and depth from another
                    // clash here although each passed the duplicate test of its own layer.
                    if (existing.key().compare(target, Qt::CaseInsensitive) == 0)
                        return fail(error, QStringLiteral("paste_field_case_conflict:") + target);
                }
                QVariantList normalized;
                if (!validateLayerFields({ pastedFieldDefinition(snapshot.fields.value(field.key()).toMap(), target) },
                        normalized, error))
                    return false;
                // Counts the layer's existing fields together with those added so far.
                if (fields.size() >= maxFieldsPerList)
                    return fail(error, QStringLiteral("invalid_layer_field_count"));
                QVariantMap definition = normalized.first().toMap();
                // The current field count serves as the order: with five fields present the new
                // one gets 5 and the next gets 6.
                definition.insert(QStringLiteral("templateOrder"), int(fields.size()));
                fields.insert(target, definition);
                layer.fields.insert(target, definition);
                // The null entry is the layer's default for the new field, which step 13 gives to
                // features that have no mapping onto it.
                layer.attributes.insert(target, nullFieldValue());
                addedFields.append(target);
                if (layer.source) {
                    // The source object is shared with the original layer, so it is copied once,
                    // at the first added field, and the copy replaces it after all mappings are
                    // done.
                    if (!newSource)
                        newSource = std::make_shared<SpatialSource>(*layer.source);
                    QVariantMap keyed = definition;
                    keyed.insert(QStringLiteral("key"), QStringLiteral("attr:") + target);
                    newSource->fields.append(keyed);
                }
            }
            if (!includeBusiness)
                continue;
            for (const QVariant &table : snapshot.businessTables) {
                const QVariantMap map = table.toMap();
                const QVariantMap found = entryById(layer.businessTables, map.value(QStringLiteral("id")).toString());
                if (!found.isEmpty()) {
                    // Tables are matched by id. An identical one is reused, while any difference
                    // under the same id is a conflict.
                    if (found != map)
                        return fail(error,
                            QStringLiteral("paste_business_conflict:") + map.value(QStringLiteral("name")).toString());
                    continue;
                }
                if (layer.businessTables.size() >= maxBusinessTables)
                    return fail(error, QStringLiteral("paste_business_limit:32"));
                layer.businessTables.append(map);
                ++addedBusinessTables;
            }
        }
        // Stays null when no field was added; the layer then keeps the shared source object.
        if (newSource)
            layer.source = newSource;
    }

    // 12: the rest of the summary.
    summary.insert(QStringLiteral("addedFields"), addedFields);
    summary.insert(QStringLiteral("skippedFields"), skippedFields);
    summary.insert(QStringLiteral("addedBusinessTables"), addedBusinessTables);
    QVariantList targetFields;
    // There is no single target in this case, so the list of target fields stays empty.
    if (ownLayers) {
        summary.insert(QStringLiteral("targetName"), QStringLiteral("各原图层"));
    } else {
        summary.insert(QStringLiteral("targetName"), layers.value(targetId).name);
        const QVariantMap &fields = checkFields.value(targetId);
        for (auto field = fields.cbegin(); field != fields.cend(); ++field)
            targetFields.append(QVariantMap { { QStringLiteral("name"), field.key() },
                { QStringLiteral("type"), field.value().toMap().value(QStringLiteral("type")) } });
    }
    summary.insert(QStringLiteral("targetFields"), targetFields);

    // 13: the pasted features.
    QList<SpatialNode> pasted;
    pasted.reserve(input.features.size());
    for (const SpatialNode &original : input.features) {
        SpatialNode feature = original;
        const QString layerId = ownLayers ? feature.parentId : targetId;
        const SpatialNode &target = layers.value(layerId);
        const QVariantMap &fields = checkFields.value(layerId);
        // Read from this copy, since the attributes are rebuilt from scratch below.
        const QVariantMap kept = feature.attributes;
        QVariantMap attributes;
        // Starts from the target layer's defaults. Step 11 put every mapped target into these
        // fields, so the feature ends up with exactly the fields of its layer.
        for (auto field = fields.cbegin(); field != fields.cend(); ++field)
            attributes.insert(field.key(), target.attributes.value(field.key(), nullFieldValue()));
        const QMap<QString, QString> &entries = mapping.value(feature.parentId);
        for (auto entry = entries.cbegin(); entry != entries.cend(); ++entry) {
            if (entry.value().isEmpty())
                continue;
            // An attribute the feature lacks is treated as null and replaces the layer default set
            // above.
            const QVariant value = kept.value(entry.key(), nullFieldValue());
            const QVariantMap definition = fields.value(entry.value()).toMap();
            QVariant converted = value;
            // Mixed fields take the value as it is. For other types, a single value that cannot be
            // converted fails the whole paste.
            if (definition.value(QStringLiteral("type")).toString() != QLatin1String("Mixed")
                && !coerceFieldValue(value, definition, converted))
                return fail(
                    error, QStringLiteral("paste_field_value:") + entry.key() + QStringLiteral(" → ") + entry.value());
            attributes.insert(entry.value(), converted);
        }
        feature.attributes = attributes;
        refreshFeatureName(feature);
        // Without style preservation the feature inherits from its new layer. With it, a feature
        // that inherited and changes layer gets the style of its source layer as its own, so the
        // look stays; in the remaining cases nothing changes.
        if (!preserveStyle) {
            feature.style.clear();
            feature.inheritStyle = true;
        } else if (layerId != feature.parentId && feature.inheritStyle) {
            const SpatialNode &snapshot = input.layers.value(feature.parentId);
            feature.style = snapshot.style;
            feature.symbolVisible = snapshot.symbolVisible;
            feature.inheritStyle = false;
        }
        if (!includeBusiness)
            feature.businessRecords.clear();
        // Set only now, because the mapping and style lookups above need the original layer id.
        feature.parentId = layerId;
        pasted.append(std::move(feature));
    }
    // Nothing can fail from here on, so the caller gets either the full plan or an untouched one.
    plan.features = std::move(pasted);
    plan.layers = std::move(layers);
    return true;
}

} // namespace tessary::spatial
