#pragma once

#include "spatial/models/variantrowsmodel.h"

#include <QPointer>

namespace tessary::spatial {

// The rows of another list model of maps, kept while that list has none. A
// view that hides itself while its list is empty reads this one instead, so
// that it keeps its delegates over an empty spell: the next rows are written
// over the kept ones in place instead of every delegate in sight being
// built anew after each deselection. GUI thread only.
class HeldRowsModel : public VariantRowsModel
{
    Q_OBJECT
    Q_PROPERTY(QObject *source READ source WRITE setSource NOTIFY sourceChanged)

public:
    using VariantRowsModel::VariantRowsModel;

    QObject *source() const { return sourceRef.data(); }
    void setSource(QObject *source);

signals:
    void sourceChanged();

private:
    void follow();

    QPointer<VariantRowsModel> sourceRef;
};

} // namespace tessary::spatial
