/*
 * Writes the difference between two snapshots of one layer into that layer's SQLite tables.
 * Pointer maps or direct lookups find the nodes on each side, the comparison functions decide
 * which rows may stay, and the remaining nodes go through statements that are prepared once and
 * bound again for each node. The size of replaced rows has to be read before those rows change,
 * because the byte count is kept as a running difference. That difference reaches the caller's
 * total only at the very end, so a throw leaves the total as it was. No transaction is opened
 * here.
 */
#include "spatial/project/layerobjectwriter.h"

#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/geometry/geometrytype.h"
#include "spatial/project/projectblobs.h"
#include "spatial/project/projectschema.h"

#include <cmath>
#include <sqlite3.h>
#include <stdexcept>

namespace tessary::spatial {

namespace {

using ObjectMap = QMap<QString, const SpatialNode *>;

// The map points into the snapshot and into the layer's edits, so both must outlive it unchanged.
// A source-backed layer without edits gives an empty map, and a child id the snapshot does not
// hold is skipped.
ObjectMap objectPointers(const ProjectSnapshot &snapshot, const SpatialNode &layer)
{
    ObjectMap map;
    if (layer.source) {
        if (layer.edits)
            for (const SpatialNode &node : layer.edits->changes)
                map.insert(node.id, &node);
        return map;
    }
    for (const QString &id : layer.children) {
        const auto node = snapshot.nodes.constFind(id);
        if (node != snapshot.nodes.constEnd())
            map.insert(id, &*node);
    }
    return map;
}

// An id listed twice keeps its last index, because a later insert replaces the earlier one:
// children a, b, a give a = 2 and b = 1.
QHash<QString, int> positions(const SpatialNode &layer)
{
    QHash<QString, int> table;
    table.reserve(layer.children.size());
    for (int i = 0; i < layer.children.size(); ++i)
        table.insert(layer.children.at(i), i);
    return table;
}

// The tolerance is one part in 10^12 of the smaller magnitude. Against 100, a difference of 5e-11
// scales to 50 and passes, while 2e-10 scales to 200 and fails. A NaN on either side compares as
// different, so such a row is written again.
bool sameCoordinate(double a, double b)
{
    // With a zero on one side the smaller magnitude is 0 and the relative test would accept
    // nothing but exact equality, so an absolute limit takes its place.
    if (a == 0.0 || b == 0.0)
        return std::abs(a - b) <= 1e-12;
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

// Size is compared instead of the far edges, so the tolerance of width and height follows the
// extent of the shape and not its distance from the origin.
bool sameBounds(const QRectF &a, const QRectF &b)
{
    return sameCoordinate(a.x(), b.x()) && sameCoordinate(a.y(), b.y()) && sameCoordinate(a.width(), b.width())
        && sameCoordinate(a.height(), b.height());
}

// A layer without edits reads as an empty set, so gaining an edits record that removes nothing
// does not count as a change.
QSet<qint64> removedRows(const SpatialNode &layer)
{
    return layer.edits ? layer.edits->removed : QSet<qint64>();
}

// For statements whose rows, if any, are of no interest. The reset is needed because SQLite
// refuses new bindings on a statement that has been stepped and not reset.
void run(sqlite3_stmt *statement)
{
    stepStatement(statement);
    resetStatement(statement);
}

// Bytes the stored rows of one feature hold, from a query bound by its id.
qint64 storedBytes(sqlite3_stmt *query, const QString &id)
{
    bindText(query, 1, id);
    // No row means nothing is stored yet and counts as 0. The column is read as a double because
    // total() yields a floating-point value.
    const qint64 bytes = stepStatement(query) ? qint64(sqlite3_column_double(query, 0)) : 0;
    resetStatement(query);
    return bytes;
}

} // namespace

// Copies the nodes out of the pointer map, so the result does not depend on the lifetime of the
// snapshot or the layer.
QMap<QString, SpatialNode> layerObjectMap(const ProjectSnapshot &snapshot, const SpatialNode &layer)
{
    QMap<QString, SpatialNode> map;
    const ObjectMap pointers = objectPointers(snapshot, layer);
    for (auto it = pointers.constBegin(); it != pointers.constEnd(); ++it)
        map.insert(it.key(), *it.value());
    return map;
}

// The chain stops at the first difference, and the maps, whose comparison may walk nested values,
// come last. The position in the layer is not part of the node and is compared by
// writeLayerObjects. A new stored field has to join this list, or a change to it alone would leave
// the old row in place.
bool sameProjectObject(const SpatialNode &a, const SpatialNode &b)
{
    return a.id == b.id && a.name == b.name && a.text == b.text && a.creationId == b.creationId
        && a.sourceRow == b.sourceRow && a.sourcePart == b.sourcePart && a.visible == b.visible
        && a.inheritStyle == b.inheritStyle && a.symbolVisible == b.symbolVisible && sameBounds(a.bounds, b.bounds)
        && a.geometry == b.geometry && a.sourceGeometry == b.sourceGeometry && a.construction == b.construction
        && a.attributes == b.attributes && a.style == b.style && a.labels == b.labels
        && a.businessRecords == b.businessRecords;
}

// Prepares its statements first, then compares the layers in one of two ways, both ending in the
// same remove and write helpers, and last brings the list of removed source rows up to date.
void writeLayerObjects(sqlite3 *db, const QString &prefix, const ProjectSnapshot &snapshot, const SpatialNode &layer,
    const ProjectSnapshot &base, const SpatialNode &baseLayer, const std::shared_ptr<SourceTaskControl> &task,
    qint64 *residentBytes, QStringList *strays)
{
    // A table name cannot be bound as a parameter and goes into the SQL text itself, so the prefix
    // is checked before the first statement is built.
    if (!isLayerStoragePrefix(prefix))
        throw std::runtime_error("invalid_project_table");
    qint64 delta = 0;

    // The insert names no columns, so its seventeen parameters follow the column order of the
    // table, and a schema change must be matched here and in the bindings of write. On a known id
    // the row is updated in place, where INSERT OR REPLACE would delete it and insert another.
    SqliteStatement upsert = prepareStatement(db,
        QStringLiteral("INSERT INTO %1_objects VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT(id) DO UPDATE SET "
                       "creation_id=excluded.creation_id,source_row=excluded.source_row,position=excluded.position,"
                       "geometry_type=excluded.geometry_type,name=excluded.name,text=excluded.text,"
                       "visible=excluded.visible,inherit_style=excluded.inherit_style,"
                       "symbol_visible=excluded.symbol_visible,minx=excluded.minx,maxx=excluded.maxx,"
                       "miny=excluded.miny,maxy=excluded.maxy,geometry=excluded.geometry,"
                       "attributes=excluded.attributes,style=excluded.style")
            .arg(prefix));
    // Bounds rows are keyed by the numeric creation id, not by the text id that the other tables
    // use.
    SqliteStatement bounds
        = prepareStatement(db, QStringLiteral("INSERT OR REPLACE INTO %1_object_bounds VALUES(?,?,?,?,?)").arg(prefix));
    SqliteStatement deleteObject
        = prepareStatement(db, QStringLiteral("DELETE FROM %1_objects WHERE id=?").arg(prefix));
    SqliteStatement deleteBounds
        = prepareStatement(db, QStringLiteral("DELETE FROM %1_object_bounds WHERE id=?").arg(prefix));
    SqliteStatement deleteFiles
        = prepareStatement(db, QStringLiteral("DELETE FROM %1_files WHERE feature_id=?").arg(prefix));
    SqliteStatement objectBytes = prepareStatement(db,
        QStringLiteral("SELECT length(geometry)+length(attributes)+length(style) FROM %1_objects WHERE id=?")
            .arg(prefix));
    // total() gives 0.0 for a feature without records, where sum() would give NULL.
    SqliteStatement businessBytes = prepareStatement(
        db, QStringLiteral("SELECT total(length(values_blob)) FROM %1_business WHERE feature_id=?").arg(prefix));
    SqliteStatement deleteBusiness
        = prepareStatement(db, QStringLiteral("DELETE FROM %1_business WHERE feature_id=?").arg(prefix));
    SqliteStatement insertBusiness
        = prepareStatement(db, QStringLiteral("INSERT INTO %1_business VALUES(?,?,?,?,?)").arg(prefix));
    // Reads what the file holds now, so it must run before the rows of the feature are changed or
    // deleted. Without a total to keep, both queries are spared.
    const auto replacedBytes = [&](const QString &id) {
        return residentBytes ? storedBytes(objectBytes.get(), id) + storedBytes(businessBytes.get(), id) : 0;
    };

    // The node passed in is the base's, whose creation id is the one the bounds row was stored
    // under.
    const auto remove = [&](const QString &id, const SpatialNode &node) {
        throwIfCanceled(task);
        delta -= replacedBytes(id);
        bindText(deleteObject.get(), 1, id);
        run(deleteObject.get());
        bindInt64(deleteBounds.get(), 1, node.creationId);
        run(deleteBounds.get());
        bindText(deleteFiles.get(), 1, id);
        run(deleteFiles.get());
    };

    // What opening would refuse of a stored feature: a group or layer id
    // among the features, or too many business records. A feature listed
    // under another layer than its parent id is reported to the caller, who
    // makes sure no other layer stores it as well.
    const auto checkStored = [&](const SpatialNode &node) {
        if (node.kind != SpatialNode::Feature)
            throw std::runtime_error("duplicate_project_node");
        if (strays && !layer.source && node.parentId != layer.id)
            strays->append(node.id);
    };

    // `before` is the base's node of the same id, or null.
    const auto write = [&](const SpatialNode &node, int position, const SpatialNode *before) {
        // The limit holds for each table by itself, and it is checked before any row of this
        // feature is touched.
        for (const QVariantList &records : node.businessRecords)
            if (records.size() > kBusinessRecordLimit)
                throw std::runtime_error("business_record_limit");
        // The blobs are encoded ahead of the first statement, so an encoding that throws leaves
        // the rows of this feature alone.
        const QByteArray geometry = encodeObjectGeometry(node);
        if (!node.construction.isEmpty())
            readObjectGeometry(geometry, node.geometryType); // a line that would not reopen is not written
        const QByteArray attributes = encodeProjectRecord(node.attributes);
        const QByteArray style = encodeObjectStyle(node);
        // A row the base does not know is not in the file.
        delta += qint64(geometry.size()) + attributes.size() + style.size() - (before ? replacedBytes(node.id) : 0);

        sqlite3_stmt *row = upsert.get();
        bindText(row, 1, node.id);
        bindInt64(row, 2, node.creationId);
        bindInt64(row, 3, node.sourceRow);
        bindInt64(row, 4, position);
        bindText(row, 5, geometryTypeName(node.geometryType));
        bindText(row, 6, node.name);
        bindText(row, 7, node.text);
        bindInt64(row, 8, node.visible ? 1 : 0);
        bindInt64(row, 9, node.inheritStyle ? 1 : 0);
        bindInt64(row, 10, node.symbolVisible ? 1 : 0);
        // The order is min x, max x, min y, max y, and QRectF calls its smaller y the top. A
        // rectangle at (10, 50), 2 wide and 1 high, is stored as 10, 12, 50, 51.
        bindDouble(row, 11, node.bounds.left());
        bindDouble(row, 12, node.bounds.right());
        bindDouble(row, 13, node.bounds.top());
        bindDouble(row, 14, node.bounds.bottom());
        bindBlob(row, 15, geometry);
        bindBlob(row, 16, attributes);
        bindBlob(row, 17, style);
        run(row);

        bindInt64(bounds.get(), 1, node.creationId);
        bindDouble(bounds.get(), 2, node.bounds.left());
        bindDouble(bounds.get(), 3, node.bounds.right());
        bindDouble(bounds.get(), 4, node.bounds.top());
        bindDouble(bounds.get(), 5, node.bounds.bottom());
        run(bounds.get());

        // Records are replaced as a whole, not compared one by one. Their old size already went
        // into the delta above, which is why this delete must not move ahead of it.
        bindText(deleteBusiness.get(), 1, node.id);
        run(deleteBusiness.get());
        for (auto table = node.businessRecords.constBegin(); table != node.businessRecords.constEnd(); ++table) {
            const QVariantList &records = table.value();
            for (int i = 0; i < records.size(); ++i) {
                const QVariantMap record = records.at(i).toMap();
                // Only the values are packed into the blob; the record's id and its index in the
                // list have columns of their own, and the index preserves the order.
                const QByteArray values = encodeProjectRecord(record.value(QStringLiteral("values")));
                delta += values.size();
                bindText(insertBusiness.get(), 1, node.id);
                bindText(insertBusiness.get(), 2, table.key());
                bindText(insertBusiness.get(), 3, record.value(QStringLiteral("id")).toString());
                bindInt64(insertBusiness.get(), 4, i);
                bindBlob(insertBusiness.get(), 5, values);
                run(insertBusiness.get());
            }
        }
    };

    if (!layer.source && !baseLayer.source && layer.children == baseLayer.children) {
        // The common case of an edit: the same children in the same order,
        // so every position stays and the two snapshots are compared by
        // lookup, without building maps. A child listed twice is written at
        // its last index, as the maps would.
        for (int i = 0; i < layer.children.size(); ++i) {
            throwIfCanceled(task);
            const QString &id = layer.children.at(i);
            const auto node = snapshot.nodes.constFind(id);
            const auto before = base.nodes.constFind(id);
            const bool inBase = before != base.nodes.constEnd();
            // A child the snapshot lacks is a removal if the base had it. An id listed twice is
            // removed once, at its last index.
            if (node == snapshot.nodes.constEnd()) {
                if (inBase && layer.children.lastIndexOf(id) == i)
                    remove(id, *before);
                continue;
            }
            // Checked ahead of the comparison, so that an unchanged feature is refused or reported
            // as well.
            checkStored(*node);
            // Tables that still share the node's shard hand out the same
            // node: nothing to compare.
            if (inBase && (&*node == &*before || sameProjectObject(*node, *before)))
                continue;
            write(*node, i, inBase ? &*before : nullptr);
        }
    } else {
        const ObjectMap current = objectPointers(snapshot, layer);
        const ObjectMap previous = objectPointers(base, baseLayer);
        const QHash<QString, int> currentPositions = positions(layer);
        const QHash<QString, int> previousPositions = positions(baseLayer);
        // Removals come first. Bounds are deleted by creation id, so a later removal could take
        // away the row of a newly written node that carries the same one.
        for (auto it = previous.constBegin(); it != previous.constEnd(); ++it)
            if (!current.contains(it.key()))
                remove(it.key(), *it.value());
        for (auto it = current.constBegin(); it != current.constEnd(); ++it) {
            throwIfCanceled(task);
            checkStored(*it.value());
            // Changes of a source-backed layer need not be listed among its children; an unlisted
            // id gets position 0 on both sides and so does not look moved.
            const int position = currentPositions.value(it.key(), 0);
            const auto before = previous.constFind(it.key());
            const bool inBase = before != previous.constEnd();
            // An equal node is still written when it moved. If b is dropped from a, b, c, then a
            // stays at 0 and is skipped, but c goes from 2 to 1 and needs a new position.
            if (inBase && sameProjectObject(*it.value(), *before.value())
                && position == previousPositions.value(it.key(), 0))
                continue;
            write(*it.value(), position, inBase ? before.value() : nullptr);
        }
    }

    const QSet<qint64> removed = removedRows(layer);
    // Any difference empties the table and fills it again: going from rows 3 and 7 to 3, 7 and 9
    // deletes two rows and inserts three. Equal sets cost no write.
    if (removed != removedRows(baseLayer)) {
        execProjectSql(db, QStringLiteral("DELETE FROM %1_deleted").arg(prefix));
        SqliteStatement insertDeleted
            = prepareStatement(db, QStringLiteral("INSERT INTO %1_deleted VALUES(?)").arg(prefix));
        for (qint64 row : removed) {
            throwIfCanceled(task);
            bindInt64(insertDeleted.get(), 1, row);
            run(insertDeleted.get());
        }
    }
    if (residentBytes)
        *residentBytes += delta;
}

} // namespace tessary::spatial
