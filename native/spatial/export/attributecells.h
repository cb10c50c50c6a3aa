#pragma once

#include "spatial/core/variantkinds.h"

#include <QString>
#include <QVariant>

namespace tessary::spatial {

struct SpatialNode;

// The value of one attribute-table column of a feature: "id" is the creation
// number (qint64), "attr:<name>" the attribute (a null variant when the
// feature has none), any other key an invalid variant.
QVariant attributeCellValue(const SpatialNode &feature, const QString &key);

} // namespace tessary::spatial
