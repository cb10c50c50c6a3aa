/*
 * Keeps the object names, cell texts and current flag of one row delegate in step with its row of
 * the page model. Changes of model, row or activity and the model's own signals lead to refresh(),
 * which reads the row once and passes on what differs. Parts and cells are registered once through
 * name(), showValue() or showCell() and held by guarded pointers, so destroyed ones are skipped
 * and later dropped from the lists.
 */
#include "spatial/models/spatialattributerowidentity.h"

#include "spatial/models/spatialattributepagemodel.h"

namespace tessary::spatial {

SpatialAttributeRowIdentity::SpatialAttributeRowIdentity(QObject *parent)
    : QObject(parent)
{
}

void SpatialAttributeRowIdentity::setModel(SpatialAttributePageModel *model)
{
    if (pageModel.data() == model)
        return;
    // The old model's connections go first, or its changes would keep refreshing a row that now
    // reads from another model.
    for (const QMetaObject::Connection &connection : std::as_const(connections))
        disconnect(connection);
    connections.clear();
    pageModel = model;
    if (model) {
        const auto follow = [this] { refresh(); };
        connections = {
            connect(model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &first, const QModelIndex &last) {
                    // A page written over in place can report many rows; only a range that
                    // includes this one matters here.
                    if (rowIndex >= first.row() && rowIndex <= last.row())
                        refresh();
                }),
            connect(model, &QAbstractItemModel::rowsInserted, this, follow),
            connect(model, &QAbstractItemModel::rowsRemoved, this, follow),
            connect(model, &QAbstractItemModel::rowsMoved, this, follow),
            connect(model, &QAbstractItemModel::modelReset, this, follow),
            connect(model, &QAbstractItemModel::layoutChanged, this, follow),
        };
    }
    // Sent before the refresh, so a handler of modelChanged still reads the previous feature id.
    // setRow() keeps the same order.
    emit modelChanged();
    refresh();
}

void SpatialAttributeRowIdentity::setRow(int row)
{
    if (row == rowIndex)
        return;
    rowIndex = row;
    emit rowChanged();
    refresh();
}

void SpatialAttributeRowIdentity::setActive(bool active)
{
    if (active == isActive)
        return;
    isActive = active;
    emit activeChanged();
    // Turning inactive makes this return at once; turning active catches up with what changed in
    // the meantime.
    refresh();
}

void SpatialAttributeRowIdentity::setCurrentId(const QString &id)
{
    if (id == currentFeature)
        return;
    currentFeature = id;
    emit currentIdChanged();
    updateCurrent();
}

void SpatialAttributeRowIdentity::name(QObject *part, const QString &prefix, const QString &suffix)
{
    if (!part)
        return;
    // Naming a part again replaces its prefix and suffix, so a later id change does not apply two
    // names to it.
    for (NamedPart &named : parts) {
        if (named.part == part) {
            named.prefix = prefix;
            named.suffix = suffix;
            applyName(named);
            return;
        }
    }
    parts.append({ part, prefix, suffix });
    applyName(parts.constLast());
}

void SpatialAttributeRowIdentity::showValue(QObject *cell, const QString &key)
{
    if (!cell)
        return;
    // A cell shows one key: registering it again drops the old entry, and the new one is written
    // at once.
    cells.removeIf([cell](const ShownCell &shown) { return shown.cell.isNull() || shown.cell == cell; });
    cells.append({ cell, key });
    applyValue(cells.last(), rowMap().value(QStringLiteral("displayCells")).toMap());
}

void SpatialAttributeRowIdentity::showCell(QObject *cell, const QString &prefix, const QString &key)
{
    name(cell, prefix, QLatin1Char('-') + key);
    showValue(cell, key);
}

QVariant SpatialAttributeRowIdentity::value(const QString &key) const
{
    return rowMap().value(QStringLiteral("cells")).toMap().value(key);
}

// Empty without a model or with a row outside the page, such as the initial -1. A refresh then
// clears the cell texts and the feature id.
QVariantMap SpatialAttributeRowIdentity::rowMap() const
{
    const SpatialAttributePageModel *model = pageModel.data();
    if (!model || rowIndex < 0 || rowIndex >= model->rowList().size())
        return {};
    return model->rowList().at(rowIndex).toMap();
}

void SpatialAttributeRowIdentity::refresh()
{
    if (!isActive)
        return;
    const QVariantMap row = rowMap();
    // The cells first: a handler of the id's change reads them as they are.
    const QVariantMap displayCells = row.value(QStringLiteral("displayCells")).toMap();
    cells.removeIf([](const ShownCell &shown) { return shown.cell.isNull(); });
    for (ShownCell &shown : cells)
        applyValue(shown, displayCells);
    const QString next = row.value(QStringLiteral("id")).toString();
    // The same feature with edited values ends here: its texts are updated, but its names and id
    // signal are not.
    if (next == id)
        return;
    // Stored before the names are applied, as applyName() reads it; names and current state are
    // then settled before featureIdChanged goes out.
    id = next;
    parts.removeIf([](const NamedPart &named) { return named.part.isNull(); });
    for (const NamedPart &named : std::as_const(parts))
        applyName(named);
    updateCurrent();
    emit featureIdChanged();
}

void SpatialAttributeRowIdentity::applyValue(ShownCell &shown, const QVariantMap &displayCells) const
{
    // Only a changed text is written: each write is a new script string.
    const QString text = displayCells.value(shown.key).toString();
    // The flag tells a cell not yet written from one whose text is empty. Without it, a new cell
    // with an empty text would keep whatever value it had.
    if (shown.written && text == shown.text)
        return;
    shown.text = text;
    shown.written = true;
    if (shown.cell)
        shown.cell->setProperty("value", text);
}

void SpatialAttributeRowIdentity::applyName(const NamedPart &named) const
{
    if (named.part)
        named.part->setObjectName(named.prefix + id + named.suffix);
}

void SpatialAttributeRowIdentity::updateCurrent()
{
    // The empty check keeps a row without a feature from counting as current while no current id
    // is set, when both are empty.
    const bool next = !id.isEmpty() && id == currentFeature;
    if (next == isCurrent)
        return;
    isCurrent = next;
    emit currentChanged();
}

} // namespace tessary::spatial
