#include "spatial/models/spatialbusinessviewmodel.h"

#include <QFontMetricsF>
#include <QThread>

namespace tessary::spatial {

namespace {

int alignedOffset(int offset)
{
    return offset <= 0 ? 0 : offset / SpatialBusinessViewModel::PageSize * SpatialBusinessViewModel::PageSize;
}

} // namespace

SpatialBusinessViewModel::SpatialBusinessViewModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

bool SpatialBusinessViewModel::onOwnerThread() const
{
    return QThread::currentThread() == thread();
}

int SpatialBusinessViewModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(records.size());
}

int SpatialBusinessViewModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(headerList.size());
}

QVariant SpatialBusinessViewModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.column() < 0 || role != Qt::DisplayRole
        || index.row() >= records.size() || index.column() >= headerList.size())
        return {};
    const QVariantMap record = records.at(index.row()).toMap();
    if (index.column() == 0)
        return QString::number(offsetValue + index.row() + 1);
    if (index.column() == 1)
        return record.value(QStringLiteral("id")).toString();
    const QString name = fieldList.value(index.column() - 2).toMap().value(QStringLiteral("name")).toString();
    return record.value(QStringLiteral("values")).toMap().value(name).toString();
}

QList<qreal> SpatialBusinessViewModel::textWidths(const QFont &headerFont, const QFont &cellFont, int length) const
{
    const QFontMetricsF headerMetrics(headerFont);
    const QFontMetricsF cellMetrics(cellFont);
    QList<qreal> widths;
    widths.reserve(headerList.size());
    for (int column = 0; column < headerList.size(); ++column) {
        qreal width = headerMetrics.horizontalAdvance(headerList.at(column).left(length));
        for (int row = 0; row < records.size(); ++row)
            width = std::max(width, cellMetrics.horizontalAdvance(data(index(row, column), Qt::DisplayRole).toString().left(length)));
        widths.append(width);
    }
    return widths;
}

QHash<int, QByteArray> SpatialBusinessViewModel::roleNames() const
{
    return { { Qt::DisplayRole, QByteArrayLiteral("display") } };
}

void SpatialBusinessViewModel::setDocument(SpatialDocument *document)
{
    if (document == documentRef.data())
        return;
    if (!onOwnerThread() || (document && document->thread() != thread()))
        return;
    if (documentRef)
        disconnect(documentRef.data(), nullptr, this, nullptr);
    documentRef = document;
    clearRecords();
    if (document) {
        connect(document, &SpatialDocument::groupsChanged, this, &SpatialBusinessViewModel::reloadRecords);
        connect(document, &SpatialDocument::projectOpened, this, &SpatialBusinessViewModel::clearRecords);
        connect(document, &QObject::destroyed, this, &SpatialBusinessViewModel::clearRecords);
    }
}

void SpatialBusinessViewModel::setActive(bool active)
{
    if (active == isActive)
        return;
    isActive = active;
    if (active)
        reloadRecords();
    else
        clearRecords();
}

void SpatialBusinessViewModel::clearRecords()
{
    beginResetModel();
    isActive = false;
    pageMap.clear();
    tableList.clear();
    records.clear();
    fieldList.clear();
    headerList.clear();
    layerIdValue.clear();
    featureIdValue.clear();
    tableIdValue.clear();
    layerNameValue.clear();
    offsetValue = 0;
    endResetModel();
    emit changed();
}

void SpatialBusinessViewModel::reloadRecords()
{
    SpatialDocument *doc = documentRef.data();
    if (!isActive || !doc || !onOwnerThread())
        return;
    QVariantMap answer = doc->queryBusinessRecords(featureIdValue, tableIdValue, offsetValue, PageSize);
    if (!answer.value(QStringLiteral("ok")).toBool()) {
        clearRecords();
        return;
    }
    const int aligned = alignedOffset(answer.value(QStringLiteral("offset")).toInt());
    if (aligned != offsetValue)
        answer = doc->queryBusinessRecords(featureIdValue, tableIdValue, aligned, PageSize);

    beginResetModel();
    offsetValue = aligned;
    records = answer.take(QStringLiteral("items")).toList();
    fieldList = answer.take(QStringLiteral("fields")).toList();
    pageMap = answer;
    headerList = { QStringLiteral("序号"), QStringLiteral("记录 ID") };
    for (const QVariant &field : std::as_const(fieldList)) {
        const QVariantMap map = field.toMap();
        headerList.append(map.contains(QStringLiteral("label")) ? map.value(QStringLiteral("label")).toString()
                                                                : map.value(QStringLiteral("name")).toString());
    }
    tableList = doc->businessTables(layerIdValue);
    const SpatialNode *layer = doc->lookupNode(layerIdValue);
    layerNameValue = layer ? layer->name : QString();
    endResetModel();
    emit changed();
}

bool SpatialBusinessViewModel::showRecords(const QString &layer, const QString &feature)
{
    return showRecords(layer, feature, QString(), 0);
}

bool SpatialBusinessViewModel::showRecords(const QString &layer, const QString &feature, const QString &table)
{
    return showRecords(layer, feature, table, 0);
}

bool SpatialBusinessViewModel::showRecords(
    const QString &layer, const QString &feature, const QString &table, int offset)
{
    SpatialDocument *doc = documentRef.data();
    if (!doc || !onOwnerThread())
        return false;
    const SpatialNode *node = doc->lookupNode(feature);
    const QVariantList layerTables = doc->businessTables(layer);
    if (!node || node->kind != SpatialNode::Feature || node->parentId != layer || layerTables.isEmpty())
        return false;
    const QString shown = table.isEmpty() ? layerTables.first().toMap().value(QStringLiteral("id")).toString() : table;
    bool known = false;
    for (const QVariant &entry : layerTables)
        known = known || entry.toMap().value(QStringLiteral("id")).toString() == shown;
    if (!known)
        return false;
    layerIdValue = layer;
    featureIdValue = feature;
    tableIdValue = shown;
    offsetValue = alignedOffset(offset);
    isActive = true;
    reloadRecords();
    return pageMap.value(QStringLiteral("ok")).toBool();
}

bool SpatialBusinessViewModel::selectTable(const QString &table)
{
    return showRecords(layerIdValue, featureIdValue, table, 0);
}

void SpatialBusinessViewModel::setOffset(int offset)
{
    if (!isActive)
        return;
    offsetValue = alignedOffset(offset);
    reloadRecords();
}

} // namespace tessary::spatial
