/*
 * Gives QML the display text of attribute values through the shared attributeDisplayText.
 */
#include "spatial/qml/spatialvaluetext.h"

#include "spatial/core/variantkinds.h"

namespace tessary::spatial {

QString SpatialValueText::display(const QVariant &value) const
{
    return attributeDisplayText(value);
}

} // namespace tessary::spatial
