#pragma once

#include <QPointF>
#include <memory>
#include <ogr_geometry.h>

namespace tessary::spatial {

class CoordinateOperation;
class SourceGeometry;
class SourceTaskControl;

// Assembles the OGR geometry of one exported feature from its parts in
// degrees: a multi polygon for `type` 5 (a new polygon at every polygon start,
// further parts as its inner rings), a multi line string for 3, a multi point
// otherwise. With `operation` (the PostGIS script) every vertex goes through
// transformChecked() and the result is always the multi geometry, so every
// row of a table has the layer's type; without one a collection of one member
// is answered as that member. Rings come back closed. No parts: null.
//
// Throws "canceled" (checked before every part),
// "export_geometry_limit:单个要素超过一百万顶点" beyond one million vertices,
// "export_invalid_coordinate" and "export_geometry_failed".
std::unique_ptr<OGRGeometry> buildExportGeometry(
    const SourceGeometry &geometry, int type, const SourceTaskControl &control, const CoordinateOperation *operation);

// The point transformed forward, after checking that it comes back within
// 1e-6 through the inverse: a transformation that cannot be undone would put
// the feature somewhere else. Throws "export_invalid_coordinate".
QPointF transformChecked(const CoordinateOperation &operation, const QPointF &point);

} // namespace tessary::spatial
