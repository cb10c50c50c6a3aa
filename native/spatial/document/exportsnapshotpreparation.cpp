/*
 * Gathers on the document's thread what an export needs later, so that the rest of the work can
 * run without the document. Each entry point tests the thread first, then its input and the nodes
 * it names, and reports the first failure as a code in the error text. A layer export then splits
 * in two: a layer with a source hands over the source, its edits and the selected rows, while an
 * in-memory layer has its query run here and the matching nodes copied. A feature export copies
 * one node and merges its columns from up to three places.
 */
#include "spatial/document/exportsnapshotpreparation.h"

#include "spatial/document/commandresult.h"

#include "spatial/core/sourceedits.h"
#include "spatial/core/spatialsource.h"
#include "spatial/document/attributequery_p.h"
#include "spatial/document/commandresult.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/export/attributecells.h"
#include "spatial/export/attributeexportsnapshot.h"
#include "spatial/commands/commandschemas.h"
#include "spatial/export/exportformats.h"
#include "spatial/query/sourcefields.h"

#include <QMap>
#include <QThread>

namespace tessary::spatial {

namespace {

bool onDocumentThread(const SpatialDocument &document)
{
    return document.thread() == QThread::currentThread();
}

// Whether an option value has the JSON type its schema entry asks for, by
// the value's own type: a text never passes for a boolean, nor a number for a
// text.
bool optionTypeFits(const QString &key, const QVariantMap &property, const QVariant &value)
{
    // An invalid QVariant is treated like an explicit null, so both take the same path below.
    const int type = value.isValid() ? value.typeId() : QMetaType::Nullptr;
    // This key accepts a null or a plain scalar whatever its schema entry says. Lists and maps are
    // refused.
    if (key == QLatin1String("value")) {
        switch (type) {
        case QMetaType::Nullptr:
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Double:
        case QMetaType::QString:
            return true;
        default:
            return false;
        }
    }
    const QString expected = property.value(QStringLiteral("type")).toString();
    if (expected == QLatin1String("string"))
        return type == QMetaType::QString;
    if (expected == QLatin1String("boolean"))
        return type == QMetaType::Bool;
    // Only text and boolean options are known here. A schema property of another type, or with no
    // type, is refused until a branch for it is added above.
    return false;
}

// Returns an empty text when all options pass. Keys are visited in sorted order and the first bad
// one is reported; an option that is left out is no error.
QString checkExportOptions(const QVariantMap &options)
{
    const QVariantMap properties = attributeQuerySchema().value(QStringLiteral("properties")).toMap();
    for (auto it = options.cbegin(); it != options.cend(); ++it) {
        const auto property = properties.constFind(it.key());
        // The end test must come first, since an unknown key leaves no schema entry to
        // dereference.
        if (property == properties.cend() || !optionTypeFits(it.key(), property->toMap(), it.value()))
            return QStringLiteral("invalid_export_query_option:") + echoedInput(it.key());
    }
    return {};
}

// The key is a bare "id", whereas attribute columns get the prefix "attr:". An attribute that is
// itself called "id" becomes "attr:id" and stays distinct.
QVariantMap identifierColumn()
{
    return { { QStringLiteral("key"), QStringLiteral("id") }, { QStringLiteral("name"), QStringLiteral("ID") },
        { QStringLiteral("type"), QStringLiteral("Integer64") } };
}

} // namespace

bool prepareAttributeExport(const SpatialDocument &document, const QString &layerId, const QVariantMap &options,
    AttributeExportSnapshot &snapshot, QString &error)
{
    if (!onDocumentThread(document)) {
        error = QStringLiteral("wrong_thread");
        return false;
    }
    error = checkExportOptions(options);
    if (!error.isEmpty())
        return false;
    const SpatialNode *layer = document.lookupNode(layerId);
    if (!layer || layer->kind != SpatialNode::Layer) {
        error = QStringLiteral("layer_not_found");
        return false;
    }
    if (layer->source && !layer->source->raster.isEmpty()) {
        error = QStringLiteral("raster_has_no_attributes");
        return false;
    }

    // These members serve both kinds of layer. They are filled before the query below can fail, so
    // a false return may leave them set.
    snapshot.options = options;
    snapshot.name = layer->name;
    snapshot.geometryType = layer->geometryType;
    snapshot.revision = document.revision();
    if (layer->source) {
        // The worker runs the query over the cache with these edits applied.
        snapshot.source = layer->source;
        // The edits are copied by value, and a layer without any gets an empty set, so the reader
        // needs no null test.
        snapshot.edits = layer->edits ? *layer->edits : SourceEdits();
        snapshot.firstFeatureId = layer->sourceFirstId;
        snapshot.fields = sourceFieldDescriptors(*layer->source);
        // The selection belongs to the document, so it has to be captured now.
        snapshot.selectedRows = document.selectedSourceRows(layerId);
        return true;
    }

    const Query query = prepare(document, layerId, options);
    if (!query.error.isEmpty()) {
        error = query.error;
        return false;
    }
    snapshot.fields = query.fields;
    // The query yields pointers to nodes, so each node is copied by value before the document can
    // change.
    snapshot.nodes.reserve(query.rows.size());
    for (const SpatialNode *row : query.rows)
        snapshot.nodes.append(*row);
    return true;
}

bool prepareFeatureExport(
    const SpatialDocument &document, const QString &featureId, AttributeExportSnapshot &snapshot, QString &error)
{
    if (!onDocumentThread(document)) {
        error = QStringLiteral("wrong_thread");
        return false;
    }
    const SpatialNode *feature = document.lookupNode(featureId);
    const SpatialNode *layer = feature ? document.lookupNode(feature->parentId) : nullptr;
    // Every feature's parent is a layer; a feature without one has nothing
    // to be exported with.
    if (!feature || feature->kind != SpatialNode::Feature || !layer) {
        error = QStringLiteral("feature_not_found");
        return false;
    }
    // Missing geometry is accepted when the layer has a source.
    if ((!feature->geometry || feature->geometry->isEmpty()) && !layer->source) {
        error = QStringLiteral("shp_geometry_required");
        return false;
    }

    snapshot.singleFeature = true;
    snapshot.name = layer->name;
    snapshot.nodes = { *feature };
    // The type is the feature's own, while the name above is the layer's.
    snapshot.geometryType = feature->geometryType;
    snapshot.revision = document.revision();
    snapshot.source = layer->source;

    // Later sources of a column replace earlier ones: the source's fields,
    // the layer's definitions, then the feature's own values.
    QMap<QString, QVariantMap> columns;
    if (layer->source) {
        for (const QVariant &entry : layer->source->fields) {
            const QVariantMap field = entry.toMap();
            columns.insert(field.value(QStringLiteral("name")).toString(), field);
        }
    }
    // An insert replaces the whole column map and merges nothing. If source and layer both define
    // "height", only the layer's definition remains.
    for (auto it = layer->fields.cbegin(); it != layer->fields.cend(); ++it)
        columns.insert(it.key(), it.value().toMap());
    // An attribute adds a column only if neither the source nor the layer has defined that name,
    // so a declared type wins over the type of the value.
    for (auto it = feature->attributes.cbegin(); it != feature->attributes.cend(); ++it) {
        if (!columns.contains(it.key()))
            columns.insert(it.key(), { { QStringLiteral("type"), attributeTypeName(it.value()) } });
    }

    // The identifier comes first, then the others in name order, because QMap iterates by key.
    snapshot.fields = { identifierColumn() };
    for (auto it = columns.cbegin(); it != columns.cend(); ++it) {
        QVariantMap column = it.value();
        // The map key overrides any "name" in the definition and supplies it for columns built
        // from attributes, which hold only a type. A column "height" gets the key "attr:height".
        column.insert(QStringLiteral("name"), it.key());
        column.insert(QStringLiteral("key"), QStringLiteral("attr:") + it.key());
        snapshot.fields.append(column);
    }
    return true;
}

} // namespace tessary::spatial
