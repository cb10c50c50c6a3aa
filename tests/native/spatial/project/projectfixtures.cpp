/*
 * Builds project snapshots in memory for tests and reports where two of them differ. The make
 * functions return loose nodes; a node becomes part of a project once it is in snapshot.nodes and
 * its id is in its parent's children, or in groupIds for a group. sampleSnapshot() gives a small
 * project with many kinds of content, largeSnapshot() a plain one of any size.
 * snapshotDifferences() compares by value and names each difference, so an empty list means that
 * no compared part differs.
 */
#include "projectfixtures.h"

#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/core/spatialsource.h"
#include "spatial/geometry/coordinatelist.h"
#include "spatial/labels/labelsettings.h"

using namespace tessary::spatial;

namespace tessary::test {

// The group has no parent. The caller inserts it into nodes and adds its id to groupIds.
SpatialNode makeGroup(const QString &id, const QString &name, qint64 creationId)
{
    SpatialNode group;
    group.id = id;
    group.name = name;
    group.kind = SpatialNode::Group;
    group.creationId = creationId;
    return group;
}

// Sets the link up to the group only. The link down, in the group's children, is left to the
// caller.
SpatialNode makeLayer(const QString &id, const QString &groupId, int geometryType, qint64 creationId)
{
    SpatialNode layer;
    layer.id = id;
    layer.parentId = groupId;
    layer.name = QStringLiteral("图层 ") + id;
    layer.kind = SpatialNode::Layer;
    layer.geometryType = geometryType;
    layer.creationId = creationId;
    return layer;
}

// The bounds are computed from the points given here, so a caller who replaces the geometry later
// has to set them again, as sampleSnapshot() does for feature-12. Copies of the node share one
// constant point list.
SpatialNode makeFeature(
    const QString &id, const QString &layerId, int geometryType, const QList<QPointF> &points, qint64 creationId)
{
    SpatialNode feature;
    feature.id = id;
    feature.parentId = layerId;
    feature.name = QStringLiteral("要素 ") + id;
    feature.kind = SpatialNode::Feature;
    feature.geometryType = geometryType;
    feature.creationId = creationId;
    feature.geometry = std::make_shared<const QList<QPointF>>(points);
    feature.bounds = pointBounds(points);
    return feature;
}

// Writes both directions of the link. The parent must already be in nodes: the [] operator would
// otherwise create an empty node under its id without any warning.
void addFeature(ProjectSnapshot &snapshot, const SpatialNode &feature)
{
    snapshot.nodes[feature.parentId].children.append(feature.id);
    snapshot.nodes.insert(feature.id, feature);
}

ProjectSnapshot sampleSnapshot()
{
    // The ids carry their creation number, as in feature-10 with creationId 10, and nextId is 40,
    // above all of them, so a new node cannot collide with an existing one.
    ProjectSnapshot snapshot;
    snapshot.id = QStringLiteral("3f1c2a9e-0000-4000-8000-000000000001");
    snapshot.name = QStringLiteral("测试工程");
    snapshot.revision = 17;
    snapshot.nextId = 40;
    snapshot.groupIds = { QStringLiteral("group-1"), QStringLiteral("group-9") };
    snapshot.nodes.insert(
        QStringLiteral("group-1"), makeGroup(QStringLiteral("group-1"), QStringLiteral("业务图层"), 1));
    // An empty group, closed and unchecked, so that a group without children and its display state
    // are covered as well.
    SpatialNode closed = makeGroup(QStringLiteral("group-9"), QStringLiteral("空组"), 9);
    closed.expanded = false;
    closed.checkState = SpatialNode::Unchecked;
    snapshot.nodes.insert(closed.id, closed);

    SpatialNode lines = makeLayer(QStringLiteral("layer-2"), QStringLiteral("group-1"), 3, 2);
    lines.style = { { QStringLiteral("color"), QStringLiteral("#ff0000") }, { QStringLiteral("width"), 2.5 } };
    // Starts from the default label settings and changes two entries. The regions list keeps its
    // three empty strings, because a list shortened to its first entry would no longer compare
    // equal.
    lines.labels = spatial::defaultLabelSettings();
    lines.labels.insert(QStringLiteral("source"), QStringLiteral("expression"));
    lines.labels.insert(
        QStringLiteral("regions"), QStringList { QStringLiteral("[attr:name]"), QString(), QString(), QString() });
    // The name is present without a value. Attribute maps are compared whole, so dropping the key
    // on the way through a file counts as a difference.
    lines.attributes = { { QStringLiteral("name"), QVariant() }, { QStringLiteral("kind"), QStringLiteral("road") } };
    lines.fields = { { QStringLiteral("name"),
                         QVariantMap { { QStringLiteral("name"), QStringLiteral("name") },
                             { QStringLiteral("type"), QStringLiteral("String") } } },
        { QStringLiteral("lanes"),
            QVariantMap { { QStringLiteral("name"), QStringLiteral("lanes") },
                { QStringLiteral("type"), QStringLiteral("Integer64") } } } };
    lines.businessTables = { QVariantMap { { QStringLiteral("id"), QStringLiteral("inspections") },
        { QStringLiteral("name"), QStringLiteral("巡检") },
        { QStringLiteral("fieldDefinitions"),
            QVariantList { QVariantMap { { QStringLiteral("name"), QStringLiteral("result") },
                               { QStringLiteral("type"), QStringLiteral("String") } },
                QVariantMap { { QStringLiteral("name"), QStringLiteral("score") },
                    { QStringLiteral("type"), QStringLiteral("Double") } } } } } };
    lines.expanded = false;
    lines.symbolVisible = false;
    // The layer goes into nodes before its features do, since addFeature() looks its parent up
    // there.
    snapshot.nodes.insert(lines.id, lines);
    snapshot.nodes[QStringLiteral("group-1")].children.append(lines.id);

    SpatialNode areas = makeLayer(QStringLiteral("layer-3"), QStringLiteral("group-1"), 5, 3);
    areas.visible = false;
    areas.checkState = SpatialNode::PartiallyChecked;
    snapshot.nodes.insert(areas.id, areas);
    snapshot.nodes[QStringLiteral("group-1")].children.append(areas.id);

    SpatialNode road = makeFeature(QStringLiteral("feature-10"), lines.id, 3,
        { QPointF(116.1, 39.9), QPointF(116.2, 39.95), QPointF(116.3, 39.9) }, 10);
    // Mixes text, an integer, a date and a time in UTC. The 250 milliseconds reveal a store that
    // keeps whole seconds only.
    road.attributes = { { QStringLiteral("name"), QStringLiteral("长安街") }, { QStringLiteral("lanes"), 8 },
        { QStringLiteral("opened"), QDate(1959, 10, 1) },
        { QStringLiteral("checked"), QDateTime(QDate(2026, 3, 5), QTime(8, 15, 30, 250), Qt::UTC) } };
    // The key is the id of the business table declared on layer-2. Each record fills a different
    // one of its two fields, so records with missing values are covered.
    road.businessRecords.insert(QStringLiteral("inspections"),
        { QVariantMap { { QStringLiteral("id"), QStringLiteral("r1") },
              { QStringLiteral("values"), QVariantMap { { QStringLiteral("result"), QStringLiteral("良好") } } } },
            QVariantMap { { QStringLiteral("id"), QStringLiteral("r2") },
                { QStringLiteral("values"), QVariantMap { { QStringLiteral("score"), 3.5 } } } } });
    road.labels = spatial::defaultLabelSettings();
    road.labels.insert(QStringLiteral("enabled"), true);
    road.labels.insert(QStringLiteral("size"), 12.0);
    road.style = { { QStringLiteral("color"), QStringLiteral("#00ff00") } };
    addFeature(snapshot, road);

    // Differs from the road in its flags, has a text, and crosses into negative longitudes.
    SpatialNode hidden
        = makeFeature(QStringLiteral("feature-11"), lines.id, 3, { QPointF(-0.5, 51.5), QPointF(-0.4, 51.6) }, 11);
    hidden.visible = false;
    hidden.checkState = SpatialNode::Unchecked;
    hidden.inheritStyle = false;
    hidden.text = QStringLiteral("注记");
    addFeature(snapshot, hidden);

    SpatialNode area
        = makeFeature(QStringLiteral("feature-12"), areas.id, 5, { QPointF(0, 0), QPointF(1, 0), QPointF(1, 1) }, 12);
    // The geometry has two parts, and polygonStarts {0, 1} lets a polygon begin at each of them,
    // so these are two separate triangles and not one with a hole.
    SourceGeometry parts;
    parts.parts = { { QPointF(0, 0), QPointF(1, 0), QPointF(1, 1) }, { QPointF(5, 5), QPointF(6, 5), QPointF(6, 6) } };
    parts.polygonStarts = { 0, 1 };
    area.sourceGeometry = std::make_shared<const SourceGeometry>(parts);
    // makeFeature() took the bounds from the first triangle alone, which ends at (1, 1). The
    // second one reaches (6, 6), so the rectangle is widened to hold both.
    area.bounds = QRectF(0, 0, 6, 6);
    addFeature(snapshot, area);

    // The second symbol has nothing but an id, which covers resources with missing entries.
    snapshot.resources.insert(QStringLiteral("symbols"),
        { QVariantMap { { QStringLiteral("id"), QStringLiteral("s-1") },
              { QStringLiteral("name"), QStringLiteral("红线") },
              { QStringLiteral("layers"), QVariantList { QVariantMap { { QStringLiteral("width"), 1.0 } } } } },
            QVariantMap { { QStringLiteral("id"), QStringLiteral("s-2") } } });
    snapshot.resources.insert(QStringLiteral("templates"),
        { QVariantMap {
            { QStringLiteral("id"), QStringLiteral("t-1") }, { QStringLiteral("name"), QStringLiteral("道路") } } });
    // The selected id refers to a layer that exists above. The view is nested two maps deep, so a
    // store has to keep nested values and not just flat ones.
    snapshot.settings = { { QStringLiteral("selectedId"), QStringLiteral("layer-2") },
        { QStringLiteral("coordinateDisplay"), QStringLiteral("EPSG:3857") },
        { QStringLiteral("coordinateFormat"), QStringLiteral("dms") },
        { QStringLiteral("coordinateApproximate"), false },
        { QStringLiteral("coordinatePolicy"), QStringLiteral("strict") },
        { QStringLiteral("view"),
            QVariantMap { { QStringLiteral("camera"),
                              QVariantMap { { QStringLiteral("longitude"), 104.0 },
                                  { QStringLiteral("latitude"), 35.0 }, { QStringLiteral("zoom"), 5.0 } } },
                { QStringLiteral("imagery"), true } } } };
    return snapshot;
}

// Layers and features draw their ids from one counter. With 2 layers of 3 features each it gives
// layer-2, feature-3 to feature-5, layer-6 and feature-7 to feature-9, and nextId ends at 10.
ProjectSnapshot largeSnapshot(int layers, int featuresPerLayer)
{
    ProjectSnapshot snapshot;
    snapshot.id = QStringLiteral("large");
    snapshot.name = QStringLiteral("大工程");
    snapshot.revision = 1;
    snapshot.groupIds = { QStringLiteral("group-1") };
    snapshot.nodes.insert(QStringLiteral("group-1"), makeGroup(QStringLiteral("group-1"), QStringLiteral("组"), 1));
    qint64 next = 2;
    for (int l = 0; l < layers; ++l) {
        const SpatialNode layer = makeLayer(QStringLiteral("layer-%1").arg(next), QStringLiteral("group-1"), 3, next);
        ++next;
        snapshot.nodes.insert(layer.id, layer);
        snapshot.nodes[QStringLiteral("group-1")].children.append(layer.id);
        for (int f = 0; f < featuresPerLayer; ++f) {
            // Each feature starts where the one before it ends: feature 0 runs from 100 to 100.001
            // and feature 1 goes on from there. The positions start again at 100 in every layer.
            const double x = 100 + f * 0.001;
            SpatialNode feature = makeFeature(QStringLiteral("feature-%1").arg(next), layer.id, 3,
                { QPointF(x, 30), QPointF(x + 0.0005, 30.0005), QPointF(x + 0.001, 30) }, next);
            ++next;
            feature.attributes = { { QStringLiteral("name"), feature.name }, { QStringLiteral("index"), f } };
            addFeature(snapshot, feature);
        }
    }
    snapshot.nextId = next;
    return snapshot;
}

namespace {

// Turns the geometry into text, so that nodes are compared by their coordinates and not by shared
// pointers. The two triangles of feature-12 read "0 0,1 0,1 1;5 5,6 5,6 6|0,1", with the polygon
// starts after the bar.
QString describePoints(const SpatialNode &node)
{
    const SourceGeometry geometry = nodeGeometry(node, false);
    QStringList parts;
    for (const QList<QPointF> &part : geometry.parts) {
        QStringList points;
        // Seventeen significant digits are enough to tell any two different doubles apart, so
        // equal text means equal coordinates.
        for (const QPointF &p : part)
            points.append(QStringLiteral("%1 %2").arg(p.x(), 0, 'g', 17).arg(p.y(), 0, 'g', 17));
        parts.append(points.join(u','));
    }
    QStringList starts;
    for (int s : geometry.polygonStarts)
        starts.append(QString::number(s));
    return parts.join(u';') + u'|' + starts.join(u',');
}

// Goes on after a mismatch and adds one line for each part that differs, such as "feature-10:
// style". A new field of SpatialNode needs its own check here, or a loss of it goes unnoticed.
void compareNode(const SpatialNode &e, const SpatialNode &a, QStringList &out)
{
    const auto check = [&](const char *what, bool same) {
        if (!same)
            out.append(e.id + QStringLiteral(": ") + QLatin1String(what));
    };
    check("kind", e.kind == a.kind);
    check("parentId", e.parentId == a.parentId);
    check("name", e.name == a.name);
    check("geometryType", e.geometryType == a.geometryType);
    check("children", e.children == a.children);
    check("geometry", describePoints(e) == describePoints(a));
    check("construction", e.construction == a.construction);
    check("bounds", e.bounds == a.bounds);
    check("text", e.text == a.text);
    check("style", e.style == a.style);
    check("labels", e.labels == a.labels);
    check("inheritStyle", e.inheritStyle == a.inheritStyle);
    check("symbolVisible", e.symbolVisible == a.symbolVisible);
    check("attributes", e.attributes == a.attributes);
    check("fields", e.fields == a.fields);
    check("businessTables", e.businessTables == a.businessTables);
    check("businessRecords", e.businessRecords == a.businessRecords);
    check("visible", e.visible == a.visible);
    check("checkState", e.checkState == a.checkState);
    check("creationId", e.creationId == a.creationId);
    check("sourceFirstId", e.sourceFirstId == a.sourceFirstId);
    check("sourceRow", e.sourceRow == a.sourceRow);
    // Both nodes must have a source or both must lack one. The keys are read only when the sources
    // exist, so a null pointer is never followed; edits follow the same pattern.
    check("source", bool(e.source) == bool(a.source) && (!e.source || e.source->key == a.source->key));
    check("edits",
        bool(e.edits) == bool(a.edits)
            && (!e.edits
                || (e.edits->changes.keys() == a.edits->changes.keys() && e.edits->removed == a.edits->removed
                    && e.edits->generation == a.edits->generation)));
    // The expanded state is compared for groups and layers and ignored for features.
    if (e.kind != SpatialNode::Feature)
        check("expanded", e.expanded == a.expanded);
}

} // namespace

// The order of the arguments matters for the wording: a node is called missing when expected has
// it and actual does not.
QStringList snapshotDifferences(const ProjectSnapshot &expected, const ProjectSnapshot &actual)
{
    QStringList out;
    // These four values share one entry, so "project row" does not tell which of them differs.
    if (expected.id != actual.id || expected.name != actual.name || expected.revision != actual.revision
        || expected.nextId != actual.nextId)
        out.append(QStringLiteral("project row"));
    if (expected.groupIds != actual.groupIds)
        out.append(QStringLiteral("groupIds"));
    if (expected.resources != actual.resources)
        out.append(QStringLiteral("resources"));
    if (expected.settings != actual.settings)
        out.append(QStringLiteral("settings"));
    // The loop below walks the expected nodes only, so a surplus node in actual shows up here
    // alone. For the sample with one node too many this reads "node count 7 != 8".
    if (expected.nodes.size() != actual.nodes.size())
        out.append(QStringLiteral("node count %1 != %2").arg(expected.nodes.size()).arg(actual.nodes.size()));
    for (auto it = expected.nodes.constBegin(); it != expected.nodes.constEnd(); ++it) {
        const auto other = actual.nodes.constFind(it.key());
        if (other == actual.nodes.constEnd())
            out.append(it.key() + QStringLiteral(": missing"));
        else
            compareNode(*it, *other, out);
    }
    return out;
}

} // namespace tessary::test
