/*
 * Takes over a source model's rows each time they are replaced, but passes over an empty
 * replacement, so the last rows stay until others arrive or the source is changed to none.
 */
#include "spatial/models/heldrowsmodel.h"

namespace tessary::spatial {

void HeldRowsModel::setSource(QObject *source)
{
    // An object of another type casts to null and is treated as no source, which clears the rows.
    auto *model = qobject_cast<VariantRowsModel *>(source);
    if (model == sourceRef.data())
        return;
    if (sourceRef)
        disconnect(sourceRef.data(), nullptr, this, nullptr);
    sourceRef = model;
    if (model)
        connect(model, &VariantRowsModel::rowsReplaced, this, &HeldRowsModel::follow);
    follow();
    emit sourceChanged();
}

void HeldRowsModel::follow()
{
    // Without a source there is nothing to hold.
    if (!sourceRef)
        replaceRows({});
    else if (!sourceRef->rowList().isEmpty())
        replaceRows(sourceRef->rowList());
}

} // namespace tessary::spatial
