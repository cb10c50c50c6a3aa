#pragma once

#include <QList>
#include <QMap>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <memory>

namespace tessary::spatial {

class SpatialSource;
class SourceEdits;
class SourceGeometry;

// One record of the spatial document's tree: a group, a layer or a feature,
// told apart by `kind`; each kind uses its own subset of the fields.
//
// A plain value type. Copies are cheap and independent: strings, lists and
// maps are implicitly shared with copy-on-write, and the four large members
// (`geometry`, `source`, `edits`, `sourceGeometry`) are shared, immutable
// objects. Changing one of them in a node means installing a newly built
// object; copies taken earlier keep the old one. This is what lets the
// document hand node copies to scenes, models, undo snapshots and worker
// threads without copying coordinates.
//
// Coordinates and bounds are longitude (x) and latitude (y) in degrees;
// `bounds.top()` is the south edge, `bounds.bottom()` the north edge.
struct SpatialNode
{
    static constexpr int Group = 0;
    static constexpr int Layer = 1;
    static constexpr int Feature = 2;

    static constexpr int Unchecked = 0;
    static constexpr int PartiallyChecked = 1;
    static constexpr int Checked = 2;

    QString id;
    // The group of a layer, the layer of a feature; empty for a group.
    QString parentId;
    QString name;
    int kind = Group;
    // GeometryType: for a layer the kind of features it takes, for a feature
    // its own kind.
    int geometryType = 0;
    // Layers of a group, features of a layer held in the document, in order.
    QStringList children;
    // Vertices of a feature (for a feature read from a source: of the part
    // `sourcePart`).
    std::shared_ptr<const QList<QPointF>> geometry;
    // "tool", "controls" and the shape or curve options of a constructed
    // feature; empty for plain features.
    QVariantMap construction;
    QRectF bounds;
    QString text;
    // The node's own symbol; empty when it has none.
    QVariantMap style;
    bool inheritStyle = true;
    bool symbolVisible = true;
    // Feature: attribute values by field name. Layer: defaults of new features.
    QVariantMap attributes;
    // Layer: field definitions by field name.
    QVariantMap fields;
    QVariantList businessTables;
    // Feature: business records per business table id, in record order.
    QMap<QString, QVariantList> businessRecords;
    QVariantMap labels;
    bool visible = true;
    bool expanded = true;
    int checkState = Checked;
    // The id counter value the node was created with.
    qint64 creationId = 0;
    // Source-backed layer: its data source and its pending edits.
    std::shared_ptr<const SpatialSource> source;
    std::shared_ptr<const SourceEdits> edits;
    // Source-backed layer: first creationId of the block reserved for its rows.
    qint64 sourceFirstId = 0;
    // Feature read from a source: its row (above 0). Feature made in a
    // source-backed layer: minus its creationId. Otherwise 0.
    qint64 sourceRow = 0;
    // Feature read from a source: the whole geometry, all parts, in degrees.
    std::shared_ptr<const SourceGeometry> sourceGeometry;
    int sourcePart = 0;

    // Estimated bytes the node holds, with its nested values and pending
    // edits; a point buffer shared inside the node is charged once.
    qint64 residentBytes() const;
};

// The recursive worker of SpatialNode::residentBytes. `countedBuffers` holds
// the addresses of the point buffers already charged in this estimate.
qint64 estimateNodeBytes(const SpatialNode &node, bool withEdits, QSet<const void *> &countedBuffers);
// Fixed-charge estimate of a variant value, nested maps and lists included.
qint64 variantBytes(const QVariant &value);
// 16 bytes per point, or 0 when the list's buffer was charged already.
qint64 sharedBufferBytes(const QList<QPointF> &points, QSet<const void *> &countedBuffers);

// The feature's geometry with all its parts: the source geometry with the
// edited part `geometry` put in place, or `geometry` as the only part. A
// polygon always has at least the polygon start 0. With `world` the points
// are normalised Web-Mercator world coordinates, otherwise degrees.
SourceGeometry nodeGeometry(const SpatialNode &node, bool world);

} // namespace tessary::spatial
