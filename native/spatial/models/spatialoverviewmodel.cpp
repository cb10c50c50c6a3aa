/*
 * Turns the document's selected node into a flat list of labelled rows, with section rows between
 * the groups. setDocument(), setCompact() and the document's groupsChanged and destroyed signals
 * all end in buildSections(), which builds the whole list anew from the node, its layer and the
 * layer's source. The compact form has rows for features only and leaves out the general and
 * spatial sections. Rows are made as plain texts first and compared with the previous build, so
 * that unchanged ones pass their old maps on to replaceRows().
 */
#include "spatial/models/spatialoverviewmodel.h"

#include "spatial/core/sourcegeometry.h"
#include "spatial/core/spatialsource.h"
#include "spatial/geometry/geometrytype.h"

#include <QThread>

namespace tessary::spatial {

namespace {

using RowText = SpatialOverviewModel::RowText;

RowText sectionRow(const QString &label)
{
    return { true, label, QString(), QString() };
}

// The table id stays empty except on the rows that stand for a business table.
RowText itemRow(const QString &label, const QString &value, const QString &tableId = QString())
{
    return { false, label, value, tableId };
}

QVariant rowMap(const RowText &row)
{
    return QVariantMap { { QStringLiteral("section"), row.section }, { QStringLiteral("label"), row.label },
        { QStringLiteral("value"), row.value }, { QStringLiteral("tableId"), row.tableId } };
}

QString formatted(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QStringLiteral("—");
    // Tested before the general conversion, which would show a bool as "true" or "false".
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("是") : QStringLiteral("否");
    return value.toString();
}

QString geometryLabel(int type)
{
    switch (type) {
    case GeometryPoint:
        return QStringLiteral("点");
    case GeometryText:
        return QStringLiteral("文本");
    case GeometryLine:
        return QStringLiteral("线");
    case GeometryCurve:
        return QStringLiteral("自由线");
    case GeometryPolygon:
        return QStringLiteral("面");
    default:
        return QStringLiteral("分组");
    }
}

// A polygon with polygon starts counts one part per polygon: two starts give 2, however many
// entries `parts` has. Without source geometry, a feature counts as one part if it has a geometry
// and as none otherwise.
qsizetype partCount(const SpatialNode &feature)
{
    if (feature.sourceGeometry) {
        const qsizetype polygons = feature.sourceGeometry->polygonStarts.size();
        if (feature.geometryType == GeometryPolygon && polygons != 0)
            return polygons;
        return feature.sourceGeometry->parts.size();
    }
    return feature.geometry ? 1 : 0;
}

} // namespace

SpatialOverviewModel::SpatialOverviewModel(QObject *parent)
    : VariantRowsModel(parent)
{
}

void SpatialOverviewModel::setDocument(SpatialDocument *document)
{
    if (document == documentRef.data())
        return;
    // Both this object and the document must belong to the calling thread, or the old document
    // stays.
    if (QThread::currentThread() != thread() || (document && document->thread() != thread()))
        return;
    if (documentRef)
        disconnect(documentRef.data(), nullptr, this, nullptr);
    documentRef = document;
    if (document) {
        connect(document, &SpatialDocument::groupsChanged, this, &SpatialOverviewModel::buildSections);
        // Qt clears QPointers before it emits destroyed, so this rebuild finds no document and
        // empties the list.
        connect(document, &QObject::destroyed, this, &SpatialOverviewModel::buildSections);
    }
    buildSections();
}

void SpatialOverviewModel::setCompact(bool compact)
{
    if (compact == compactForm)
        return;
    compactForm = compact;
    buildSections();
}

void SpatialOverviewModel::buildSections()
{
    if (QThread::currentThread() != thread())
        return;
    QList<RowText> list;
    // Cleared first, so that without a selected node no id of the former one is left behind.
    featureIdValue.clear();
    layerIdValue.clear();
    SpatialDocument *doc = documentRef.data();
    const SpatialNode *node = doc ? doc->lookupNode(doc->selectedId()) : nullptr;
    const bool isFeature = node && node->kind == SpatialNode::Feature;
    // In the compact form a selected layer or group yields no rows, and its ids stay empty too.
    if (node && (!compactForm || isFeature)) {
        // A feature's layer is its parent and a layer is its own; for other nodes this stays null,
        // which the rows below have to allow for.
        const SpatialNode *layer = nullptr;
        if (isFeature)
            layer = doc->lookupNode(node->parentId);
        else if (node->kind == SpatialNode::Layer)
            layer = node;
        if (layer)
            layerIdValue = layer->id;
        if (isFeature)
            featureIdValue = node->id;

        // The compact form shows the name, ID and layer only for a feature without attributes,
        // which would otherwise have little to show.
        if (!compactForm || node->attributes.isEmpty()) {
            if (!compactForm)
                list.append(sectionRow(QStringLiteral("核心概览")));
            list.append(itemRow(QStringLiteral("名称"), node->name));
            if (isFeature)
                list.append(itemRow(QStringLiteral("ID"), QString::number(node->creationId)));
            if (layer)
                list.append(itemRow(QStringLiteral("所属图层"), layer->name));
            if (!compactForm)
                list.append(itemRow(QStringLiteral("几何类型"), geometryLabel(node->geometryType)));
        }

        if (isFeature) {
            if (!compactForm)
                list.append(sectionRow(QStringLiteral("业务属性")));
            // Attributes and field definitions are both ordered by name:
            // one walk over the two finds each attribute's label.
            const QVariantMap noFields;
            // Binding to a named empty map avoids copying the layer's fields and keeps the
            // iterators below valid when there is no layer.
            const QVariantMap &fields = layer ? layer->fields : noFields;
            auto field = fields.cbegin();
            int shown = 0;
            for (auto it = node->attributes.cbegin(); it != node->attributes.cend() && shown < MaxAttributes;
                 ++it, ++shown) {
                // Skips definitions that have no attribute here. With fields a and c and
                // attributes b and c, b keeps its key as label and c takes the label defined for
                // it, unless that is empty.
                while (field != fields.cend() && field.key() < it.key())
                    ++field;
                QString label = it.key();
                if (field != fields.cend() && field.key() == it.key()) {
                    const QString fieldLabel = field.value().toMap().value(QStringLiteral("label")).toString();
                    if (!fieldLabel.isEmpty())
                        label = fieldLabel;
                }
                list.append(itemRow(label, formatted(it.value())));
            }
            if (node->attributes.isEmpty())
                list.append(itemRow(QStringLiteral("属性"), QStringLiteral("暂无")));
            // The walk above stops after MaxAttributes rows; this row tells the user that there
            // are more.
            if (node->attributes.size() > MaxAttributes)
                list.append(itemRow(QStringLiteral("更多属性"), QStringLiteral("请在属性表中查看")));
        }

        if (!compactForm) {
            list.append(sectionRow(QStringLiteral("空间信息")));
            list.append(itemRow(QStringLiteral("显示坐标系"), doc->coordinateDisplay()));
            // Without a layer, or with a layer that has no source, EPSG:4326 is given.
            list.append(itemRow(QStringLiteral("源坐标系"),
                layer && layer->source ? layer->source->crs : QStringLiteral("EPSG:4326")));
            if (isFeature) {
                list.append(itemRow(QStringLiteral("几何部件"), QString::number(partCount(*node))));
                list.append(itemRow(
                    QStringLiteral("顶点数"), QString::number(node->geometry ? node->geometry->size() : 0)));
                const QVariantMap symbol = doc->effectiveSymbol(node->id);
                const bool line = node->geometryType == GeometryLine || node->geometryType == GeometryCurve;
                const QVariantMap style = symbol.value(QStringLiteral("style")).toMap();
                const QString styleKey = line ? QStringLiteral("stroke") : QStringLiteral("fill");
                QString colour = QStringLiteral("—");
                // The style's own entry comes first: the stroke for lines and curves, the fill for
                // points, texts and polygons. Next comes the symbol's general colour, and a dash
                // if neither is set.
                if (style.contains(styleKey))
                    colour = style.value(styleKey).toString();
                else if (symbol.contains(QStringLiteral("color")))
                    colour = symbol.value(QStringLiteral("color")).toString();
                list.append(itemRow(QStringLiteral("符号颜色"), colour));
            }
            list.append(sectionRow(QStringLiteral("数据概况")));
            // A feature counts the attributes it holds, a layer the fields it defines; any other
            // node shows 0.
            const qsizetype fieldCount = isFeature ? node->attributes.size() : (layer ? layer->fields.size() : 0);
            list.append(itemRow(QStringLiteral("属性字段"), QString::number(fieldCount)));
            if (layer && layer->source && !layer->source->projectTable.isEmpty()) {
                list.append(itemRow(QStringLiteral("存储表"), layer->source->projectTable));
            } else {
                // Without a project table, the row tells whether the document is bound to a
                // project or lives in a temporary session.
                const bool bound = doc->projectState().value(QStringLiteral("bound")).toBool();
                list.append(itemRow(QStringLiteral("存储位置"), bound ? QStringLiteral("当前工程") : QStringLiteral("临时会话")));
            }
        }

        // Business tables are listed in both forms, but only for a feature whose layer has some.
        if (!featureIdValue.isEmpty() && layer && !layer->businessTables.isEmpty()) {
            list.append(sectionRow(compactForm ? QStringLiteral("业务数据") : QStringLiteral("关联业务")));
            int shown = 0;
            for (const QVariant &entry : layer->businessTables) {
                // The count is compared before it is raised, so exactly MaxTables tables are let
                // through.
                if (shown++ >= MaxTables)
                    break;
                const QVariantMap table = entry.toMap();
                const QString tableId = table.value(QStringLiteral("id")).toString();
                list.append(itemRow(table.value(QStringLiteral("name")).toString(),
                    QStringLiteral("%1 条记录").arg(node->businessRecords.value(tableId).size()), tableId));
            }
        }
    }

    // A row that reads as the last built one at its place is that row
    // again: its map is shared, so the comparisons that follow (here and in
    // the views' own copies) end at once, and an unchanged rebuild after any
    // command costs no new maps.
    QVariantList maps;
    maps.reserve(list.size());
    // Rows are matched by position: if one is added at the top, those below it shift and get new
    // maps wherever their text differs from the old row at that index.
    for (qsizetype i = 0; i < list.size(); ++i)
        maps.append(i < lastTexts.size() && lastTexts.at(i) == list.at(i) ? lastMaps.at(i) : rowMap(list.at(i)));
    // An empty build leaves the last texts and maps in place, so selecting the same node again
    // after a gap can still reuse them. Both lists are replaced together, because entry i of one
    // describes entry i of the other.
    if (!list.isEmpty()) {
        lastTexts = list;
        lastMaps = maps;
    }
    replaceRows(maps);
    emit changed();
}

} // namespace tessary::spatial
