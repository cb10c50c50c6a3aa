/*
 * Loads a project file into a ProjectSnapshot, and cuts a node table down to what a list of groups
 * reaches. openProjectStore drives the load under the project lock and inside one transaction:
 * groups first, then each layer with its features, then the fields, business tables and resources.
 * That order matters, because a layer row looks up its group among the nodes already loaded, and
 * fields and tables attach to loaded layers. One running byte total is passed by reference through
 * the row readers. The helpers stop a load by throwing an error code, which openProjectStore turns
 * into the error text of its result.
 */
#include "spatial/project/projectopen.h"

#include "common/localpathcheck.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/geometry/coordinatelist.h"
#include "spatial/geometry/geometrytype.h"
#include "spatial/labels/labelsettings.h"
#include "spatial/project/projectblobs.h"
#include "spatial/project/projectlock.h"
#include "spatial/project/projectschema.h"
#include "spatial/project/projectservices.h"
#include "spatial/project/sourcerecord.h"
#include "spatial/schema/fielddefinition.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <cmath>
#include <sqlite3.h>
#include <stdexcept>

namespace tessary::spatial {

namespace {

[[noreturn]] void fail(const char *code)
{
    // std::runtime_error copies the text, and openProjectStore later hands it on unchanged as
    // result.error.
    throw std::runtime_error(code);
}

// A table whose columns were changed behind the store's back must not be
// read by position.
void requireColumns(sqlite3_stmt *statement, int columns)
{
    // More columns than expected pass: SELECT * returns them in table order, so ones appended at
    // the end do not shift the positions read here. Reading a position past the last column has no
    // defined result in SQLite.
    if (sqlite3_column_count(statement) < columns)
        fail("invalid_project_database");
}

// Adds to the one total that all layers of a load share, and fails once it passes the limit; a
// total equal to the limit still passes. Callers add a blob's size before decoding it, so an
// oversized project stops before the blob that breaks the limit is expanded.
void addResident(qint64 &residentBytes, qint64 bytes)
{
    residentBytes += bytes;
    if (residentBytes > kProjectResidentByteLimit)
        fail("project_resident_byte_limit");
}

// Label settings read back must have the form of a settings record: a map
// of another kind (a style, a business record) would load as labels that
// draw nothing.
void checkLabelRecord(const QVariantMap &labels)
{
    // An empty map passes unchecked: it stands for a node without label settings of its own.
    if (!labels.isEmpty() && !validateLabelSettingsForm(labels).isEmpty())
        fail("invalid_project_record");
}

// A record blob that must hold a map (an empty one too).
QVariantMap decodeMapRecord(const QByteArray &bytes)
{
    // A blob holding an invalid variant passes and becomes an empty map through toMap(). A valid
    // value of another type, such as a list, would also convert to an empty map, so it is refused
    // first instead of being lost silently.
    const QVariant value = decodeProjectRecord(bytes);
    if (value.isValid() && value.typeId() != QMetaType::QVariantMap)
        fail("invalid_project_record");
    return value.toMap();
}

// Attribute values and a layer's default values are plain values, as the
// attribute commands store them: a record of another kind (label settings,
// a style) would load as fields the layer does not have.
QVariantMap decodeAttributeRecord(const QByteArray &bytes)
{
    const QVariantMap values = decodeMapRecord(bytes);
    for (auto value = values.cbegin(); value != values.cend(); ++value) {
        // One nested value, such as a map or list inside the record, refuses the whole record;
        // null values are allowed.
        if (!isNullFieldValue(value.value()) && !isScalarFieldValue(value.value()))
            fail("invalid_project_record");
    }
    return values;
}

// A definition stored beside its id (a resource, a business table of a
// layer) is a map that names the same id: a blob of another kind holds no
// such id and would load as an empty entry.
QVariantMap decodeEntryRecord(const QByteArray &bytes, const QString &id)
{
    const QVariantMap entry = decodeMapRecord(bytes);
    // A record without an id reads as empty text here, so it fails against a non-empty id column.
    if (entry.value(QStringLiteral("id")).toString() != id)
        fail("invalid_project_record");
    return entry;
}

// Every business record belongs to a table its layer holds, and its values
// are plain values of that table's fields, as the record commands store
// them; anything else would show fields the table does not define.
void checkBusinessRecords(const ProjectSnapshot &snapshot)
{
    // Walks the features that carry records and finds each record list's table through the parent
    // layer. It therefore needs the layers' businessTables filled in beforehand.
    for (const SpatialNode &feature : snapshot.nodes) {
        if (feature.businessRecords.isEmpty())
            continue;
        const auto layer = snapshot.nodes.constFind(feature.parentId);
        if (layer == snapshot.nodes.constEnd())
            fail("orphan_business_record");
        for (auto records = feature.businessRecords.cbegin(); records != feature.businessRecords.cend(); ++records) {
            QSet<QString> names;
            bool found = false;
            // The search does not stop at the first match, so definitions that share an id pool
            // their field names.
            for (const QVariant &table : layer->businessTables) {
                const QVariantMap definition = table.toMap();
                if (definition.value(QStringLiteral("id")).toString() != records.key())
                    continue;
                found = true;
                for (const QVariant &field : definition.value(QStringLiteral("fieldDefinitions")).toList())
                    names.insert(field.toMap().value(QStringLiteral("name")).toString());
            }
            if (!found)
                fail("invalid_project_record");
            for (const QVariant &record : records.value()) {
                const QVariant values = record.toMap().value(QStringLiteral("values"));
                // loadLayerObjects stores whatever the values blob decoded to, so the type is
                // settled here. An invalid variant fails as well, while an empty map passes.
                if (values.typeId() != QMetaType::QVariantMap)
                    fail("invalid_project_record");
                const QVariantMap map = values.toMap();
                for (auto value = map.cbegin(); value != map.cend(); ++value) {
                    // Only surplus names fail; a field the record leaves out is fine. With fields
                    // a and b, {a: 1} passes and {a: 1, c: 2} is refused.
                    if (!names.contains(value.key())
                        || (!isNullFieldValue(value.value()) && !isScalarFieldValue(value.value())))
                        fail("invalid_project_record");
                }
            }
        }
    }
}

bool flag(sqlite3_stmt *statement, int column)
{
    // Any non-zero number counts as true, so 2 or -1 reads the same as 1.
    return columnInt64(statement, column) != 0;
}

// Works out a feature's bounds from its points and falls back on the stored bounds only when no
// part has a point.
QRectF geometryBounds(const SourceGeometry &geometry, const QRectF &stored)
{
    // Each part adds two opposite corners, and the bounds of all corners enclose all parts: parts
    // spanning (0,0)-(2,2) and (5,1)-(6,4) give (0,0)-(6,4). Uniting the rectangles with QRectF
    // would skip one without width and height, such as that of a single point.
    QList<QPointF> corners;
    for (const QList<QPointF> &part : geometry.parts) {
        if (part.isEmpty())
            continue;
        const QRectF bounds = pointBounds(part);
        corners.append(bounds.topLeft());
        corners.append(bounds.bottomRight());
    }
    if (!corners.isEmpty())
        return pointBounds(corners);
    // Inverted edges are swapped, so left 5 and right 2 become 2 and 5. One infinite or NaN edge
    // discards the whole rectangle for an empty one.
    const QRectF normalized = stored.normalized();
    return std::isfinite(normalized.left()) && std::isfinite(normalized.top()) && std::isfinite(normalized.right())
            && std::isfinite(normalized.bottom())
        ? normalized
        : QRectF();
}

// Builds a feature from the current row of a layer's objects table, reading by position; the
// caller has checked the column count. The layer must already have its id and source, as both
// shape the result. The feature is returned, not yet entered in the snapshot.
SpatialNode readFeatureRow(sqlite3_stmt *row, const SpatialNode &layer, qint64 &residentBytes)
{
    SpatialNode feature;
    feature.id = columnText(row, 0);
    feature.parentId = layer.id;
    feature.kind = SpatialNode::Feature;
    feature.creationId = columnInt64(row, 1);
    feature.sourceRow = columnInt64(row, 2);
    feature.geometryType = geometryTypeForTool(columnText(row, 4));
    feature.name = columnText(row, 5);
    feature.text = columnText(row, 6);
    feature.visible = flag(row, 7);
    feature.checkState = feature.visible ? SpatialNode::Checked : SpatialNode::Unchecked;
    feature.inheritStyle = flag(row, 8);
    feature.symbolVisible = flag(row, 9);
    // The columns run left, right, top, bottom, so each corner takes its x and y from columns two
    // apart.
    feature.bounds = QRectF(
        QPointF(columnDouble(row, 10), columnDouble(row, 12)), QPointF(columnDouble(row, 11), columnDouble(row, 13)));
    // Sizes count before anything is decoded.
    addResident(residentBytes,
        qint64(sqlite3_column_bytes(row, 14)) + sqlite3_column_bytes(row, 15) + sqlite3_column_bytes(row, 16));

    // The geometry type must be set by now, since the blob is checked against it.
    ObjectGeometry geometry = readObjectGeometry(columnBlob(row, 14), feature.geometryType);
    feature.construction = geometry.construction;
    // The stored bounds only repeat the geometry's; damaged ones (inverted,
    // say) would make every later save fail on the bounds index.
    feature.bounds = geometry.rebuilt ? geometry.bounds : geometryBounds(geometry.geometry, feature.bounds);
    // The first part becomes the plain geometry; the full part list is kept too when the layer has
    // a source or there are several parts. In a plain layer, one part sets only geometry, while
    // three parts set geometry to the first and sourceGeometry to all three. The move comes last
    // because it empties the local value that the bounds and first part are taken from.
    if (!geometry.geometry.parts.isEmpty()) {
        feature.geometry = std::make_shared<const QList<QPointF>>(geometry.geometry.parts.first());
        if (layer.source || geometry.geometry.parts.size() > 1)
            feature.sourceGeometry = std::make_shared<const SourceGeometry>(std::move(geometry.geometry));
    }
    feature.attributes = decodeAttributeRecord(columnBlob(row, 15));
    readObjectStyle(columnBlob(row, 16), feature.style, feature.labels);
    checkLabelRecord(feature.labels);
    return feature;
}

// Builds a layer from its row but leaves entering it in the snapshot to the caller, after its
// features are loaded. The groups must be in the snapshot already, because the parent is looked up
// there.
SpatialNode readLayerRow(sqlite3_stmt *row, const ProjectSnapshot &snapshot, const QString &path, qint64 &residentBytes)
{
    SpatialNode layer;
    layer.id = columnText(row, 0);
    layer.kind = SpatialNode::Layer;
    layer.parentId = columnText(row, 1);
    layer.name = columnText(row, 2);
    layer.geometryType = geometryTypeForTool(columnText(row, 4));
    const QString prefix = columnText(row, 5);
    const auto group = snapshot.nodes.constFind(layer.parentId);
    // The prefix names the layer's own tables, so a stored one must equal the one derived from the
    // id. Otherwise a layer could be pointed at the tables of another.
    if (prefix != layerStoragePrefix(layer.id) || group == snapshot.nodes.constEnd()
        || group->kind != SpatialNode::Group)
        fail("invalid_project_layer");
    // Nodes of all kinds share one table, and inserting under an id already present would replace
    // that node.
    if (snapshot.nodes.contains(layer.id))
        fail("duplicate_project_node");
    layer.visible = flag(row, 6);
    layer.expanded = flag(row, 7);
    layer.checkState = int(columnInt64(row, 8));
    layer.creationId = columnInt64(row, 9);
    addResident(residentBytes,
        qint64(sqlite3_column_bytes(row, 10)) + sqlite3_column_bytes(row, 12) + sqlite3_column_bytes(row, 13)
            + sqlite3_column_bytes(row, 14));
    layer.style = decodeMapRecord(columnBlob(row, 10));
    layer.symbolVisible = flag(row, 11);
    layer.labels = decodeMapRecord(columnBlob(row, 12));
    checkLabelRecord(layer.labels);
    layer.attributes = decodeAttributeRecord(columnBlob(row, 13));
    layer.source = sourceFromProjectRecord(decodeMapRecord(columnBlob(row, 14)), path, prefix);
    layer.sourceFirstId = columnInt64(row, 15);
    // Only a layer with a source has edits. The generation is stored here first, and
    // loadLayerObjects carries it into the full edits.
    if (layer.source) {
        auto edits = std::make_shared<SourceEdits>();
        edits->generation = columnInt64(row, 16);
        layer.edits = std::move(edits);
    }
    return layer;
}

// The number that ends an id ("feature-12" gives 12), or 0.
qint64 idNumber(const QString &id)
{
    // Walks back over the trailing digits. isDigit() also accepts digits of other scripts, so the
    // check below 128 keeps to ASCII. An id without such an ending, or with a number too large for
    // 64 bits, fails to convert and gives 0.
    qsizetype start = id.size();
    while (start > 0 && id.at(start - 1).isDigit() && id.at(start - 1).unicode() < 128)
        --start;
    bool ok = false;
    const qint64 number = QStringView(id).mid(start).toLongLong(&ok);
    return ok ? number : 0;
}

// The smallest id counter that hands out no id or creation number the file
// already uses: a counter stored behind them would give new features the ids
// of stored ones, which would then replace them.
qint64 idCounterFloor(const ProjectSnapshot &snapshot)
{
    qint64 floor = 0;
    for (auto it = snapshot.nodes.cbegin(); it != snapshot.nodes.cend(); ++it) {
        floor = std::max({ floor, idNumber(it.key()), it->creationId });
        // A source's rows take up a run of numbers from sourceFirstId: a first id of 100 with 50
        // rows reaches 149. A negative count is treated as 0, so it cannot pull the end of the run
        // further down.
        if (it->source && it->sourceFirstId > 0)
            floor = std::max(floor, it->sourceFirstId + std::max<qint64>(it->source->count, 0) - 1);
    }
    // Resources are not nodes, so the loop above has not seen their ids.
    for (const QVariantList &entries : snapshot.resources)
        for (const QVariant &entry : entries)
            floor = std::max(floor, idNumber(entry.toMap().value(QStringLiteral("id")).toString()));
    // Far beyond anything a document creates; the counter must still be able
    // to count on.
    if (floor > (qint64(1) << 53))
        fail("invalid_project_metadata");
    return floor;
}

} // namespace

// Loads one layer's features into the snapshot, attaches their business records and, for a layer
// with a source, gathers its changed and removed rows as edits. It expects the layer as
// readLayerRow returns it and fills in its children. Features enter the snapshot as they are read,
// so after a failure the snapshot is only partly filled and must be dropped.
void loadLayerObjects(sqlite3 *db, const QString &prefix, SpatialNode &layer, ProjectSnapshot &snapshot,
    const std::shared_ptr<SourceTaskControl> &control, qint64 &residentBytes)
{
    // The prefix is pasted into the SQL text, because SQLite cannot bind a table name as a
    // parameter. Its form is therefore checked before any statement is built.
    if (!isLayerStoragePrefix(prefix))
        fail("invalid_project_layer");
    // Filled separately and put on the layer only at the end, so the layer keeps its earlier edits
    // if a row is refused.
    auto edits = std::make_shared<SourceEdits>();
    if (layer.edits)
        edits->generation = layer.edits->generation;
    const int featureLimit = layer.source ? kSourceLayerFeatureLimit : kPlainLayerFeatureLimit;
    QStringList loaded;

    SqliteStatement objects
        = prepareStatement(db, QStringLiteral("SELECT * FROM %1_objects ORDER BY position").arg(prefix));
    requireColumns(objects.get(), 17);
    while (stepStatement(objects.get())) {
        throwIfCanceled(control);
        // Checked before the row is decoded: exactly featureLimit rows pass and the next one
        // fails.
        if (layer.children.size() >= featureLimit)
            fail("project_resident_feature_limit");
        SpatialNode feature = readFeatureRow(objects.get(), layer, residentBytes);
        if (snapshot.nodes.contains(feature.id))
            fail("duplicate_project_node");
        layer.children.append(feature.id);
        loaded.append(feature.id);
        snapshot.nodes.insert(feature.id, std::move(feature));
    }

    SqliteStatement business = prepareStatement(db,
        QStringLiteral("SELECT feature_id,table_id,record_id,values_blob FROM %1_business "
                       "ORDER BY feature_id,table_id,position")
            .arg(prefix));
    while (stepStatement(business.get())) {
        throwIfCanceled(control);
        sqlite3_stmt *row = business.get();
        const auto node = snapshot.nodes.find(columnText(row, 0));
        // Only the features of this layer own its business rows.
        if (node == snapshot.nodes.end() || node->kind != SpatialNode::Feature || node->parentId != layer.id)
            fail("orphan_business_record");
        // The first row for a table creates its list, and the ORDER BY keeps the records in their
        // stored positions. The limit below counts per feature and table, not per layer.
        QVariantList &records = node->businessRecords[columnText(row, 1)];
        if (records.size() >= kBusinessRecordLimit)
            fail("business_record_limit");
        addResident(residentBytes, sqlite3_column_bytes(row, 3));
        const QVariant values = decodeProjectRecord(columnBlob(row, 3));
        records.append(
            QVariantMap { { QStringLiteral("id"), columnText(row, 2) }, { QStringLiteral("values"), values } });
    }

    if (!layer.source)
        return;
    // Rows outside the source would make its counts negative or absurd.
    const qint64 sourceRows = layer.source->count;
    // The edits take copies of the features, so this must follow the business loop; copies made
    // earlier would lack the business records.
    for (const QString &id : std::as_const(loaded)) {
        const SpatialNode &feature = snapshot.nodes[id];
        if (feature.sourceRow > sourceRows)
            fail("invalid_project_record");
        edits->changes.insert(feature.sourceRow, feature);
    }
    SqliteStatement deleted = prepareStatement(db, QStringLiteral("SELECT source_row FROM %1_deleted").arg(prefix));
    while (stepStatement(deleted.get())) {
        throwIfCanceled(control);
        // Negative rows are added features that were deleted again.
        const qint64 row = columnInt64(deleted.get(), 0);
        // For a source of 10 rows, 1 to 10 and negative numbers pass, while 0 and 11 are refused.
        if (row == 0 || row > sourceRows)
            fail("invalid_project_record");
        edits->removed.insert(row);
    }
    layer.edits = std::move(edits);
}

// Opens a project and returns its snapshot together with the held lock. A std::exception thrown
// while loading does not leave this function: the caller finds its text in result.error, with the
// lock released and the snapshot cleared.
ProjectResult openProjectStore(const QString &path, const std::shared_ptr<SourceTaskControl> &control)
{
    ProjectResult result;
    result.path = QFileInfo(path).absoluteFilePath();
    QElapsedTimer timer;
    timer.start();
    try {
        throwIfCanceled(control);
        // The lock file and SQLite would see a path cut at a NUL.
        if (!isPlainLocalPath(path) || !isPlainLocalPath(result.path))
            fail("local_project_path_required");
        // Comes before the lock, which would otherwise try to create a lock file beside a project
        // that does not exist.
        if (!QFileInfo(result.path).isFile())
            fail("project_not_found");
        result.lock = lockProjectFile(result.path);

        SqliteDatabase connection = openSqlite(result.path, false);
        sqlite3 *db = connection.get();
        configureProjectConnection(db, control);
        // These three checks run before any project row is read, since the code below relies on
        // the tables being there in the expected shape.
        checkProjectIdentity(db);
        checkProjectSchema(db);
        checkProjectIntegrity(db);
        // One transaction makes all the SELECTs below see the same state of the file, even if
        // another connection commits in between. If the load throws, closing the connection ends
        // it.
        execProjectSql(db, QStringLiteral("BEGIN;"));

        ProjectSnapshot snapshot;
        qint64 residentBytes = 0;
        {
            // Each block ends its statement before the COMMIT, because a SELECT still running
            // would keep the read transaction open.
            SqliteStatement project
                = prepareStatement(db, QStringLiteral("SELECT id,name,revision,next_id,settings FROM project"));
            if (!stepStatement(project.get()))
                fail("invalid_project_metadata");
            snapshot.id = columnText(project.get(), 0);
            snapshot.name = columnText(project.get(), 1);
            snapshot.revision = columnInt64(project.get(), 2);
            snapshot.nextId = columnInt64(project.get(), 3);
            snapshot.settings = decodeMapRecord(columnBlob(project.get(), 4));
        }
        {
            SqliteStatement groups = prepareStatement(db, QStringLiteral("SELECT * FROM groups ORDER BY position"));
            requireColumns(groups.get(), 7);
            while (stepStatement(groups.get())) {
                throwIfCanceled(control);
                if (snapshot.groupIds.size() >= kProjectGroupLimit)
                    fail("project_group_limit");
                sqlite3_stmt *row = groups.get();
                SpatialNode group;
                group.id = columnText(row, 0);
                group.kind = SpatialNode::Group;
                group.name = columnText(row, 1);
                group.visible = flag(row, 3);
                group.expanded = flag(row, 4);
                group.checkState = int(columnInt64(row, 5));
                group.creationId = columnInt64(row, 6);
                if (snapshot.nodes.contains(group.id))
                    fail("duplicate_project_node");
                snapshot.groupIds.append(group.id);
                snapshot.nodes.insert(group.id, std::move(group));
            }
        }
        {
            SqliteStatement layers
                = prepareStatement(db, QStringLiteral("SELECT * FROM layers ORDER BY group_id,position"));
            requireColumns(layers.get(), 17);
            int layerCount = 0;
            while (stepStatement(layers.get())) {
                throwIfCanceled(control);
                if (layerCount >= kProjectLayerLimit)
                    fail("project_layer_limit");
                ++layerCount;
                SpatialNode layer = readLayerRow(layers.get(), snapshot, result.path, residentBytes);
                const QString prefix = layerStoragePrefix(layer.id);
                // Layers whose source has a raster skip this probe, so their features table is not
                // queried.
                if (layer.source && layer.source->raster.isEmpty()) {
                    // The source's rows must be there to be read later, and
                    // its recorded count must not pass them: rows are
                    // numbered from 1.
                    SqliteStatement probe
                        = prepareStatement(db, QStringLiteral("SELECT max(id) FROM %1_features").arg(prefix));
                    // max(id) over an empty table is a single NULL row, which SQLite reads as the
                    // integer 0, so only a count of 0 passes then. With a last id of 120, counts
                    // from 0 to 120 pass and 121 fails.
                    const qint64 lastRow = stepStatement(probe.get()) ? columnInt64(probe.get(), 0) : 0;
                    if (layer.source->count < 0 || layer.source->count > lastRow)
                        fail("invalid_project_record");
                }
                // Comes after the count check, because the count is the upper limit for the row
                // numbers of changes and deletions.
                loadLayerObjects(db, prefix, layer, snapshot, control, residentBytes);
                // The group is known to exist from readLayerRow. Its child list takes the id
                // before the layer is moved away, and the ORDER BY makes the children follow their
                // stored positions.
                snapshot.nodes[layer.parentId].children.append(layer.id);
                snapshot.nodes.insert(layer.id, std::move(layer));
            }
        }
        // Returns a reference into the node table, which an insertion could invalidate; the loops
        // below use it at once and add no nodes.
        const auto layerOf = [&snapshot](const QString &id) -> SpatialNode & {
            const auto layer = snapshot.nodes.find(id);
            // The foreign key keeps these rows with their layer; a damaged
            // file without it must not create nodes.
            if (layer == snapshot.nodes.end() || layer->kind != SpatialNode::Layer)
                fail("invalid_project_layer");
            return *layer;
        };
        {
            SqliteStatement fields
                = prepareStatement(db, QStringLiteral("SELECT layer_id,name,definition FROM layer_fields"));
            while (stepStatement(fields.get())) {
                throwIfCanceled(control);
                SpatialNode &layer = layerOf(columnText(fields.get(), 0));
                layer.fields.insert(columnText(fields.get(), 1), decodeMapRecord(columnBlob(fields.get(), 2)));
            }
        }
        {
            SqliteStatement tables = prepareStatement(db,
                QStringLiteral(
                    "SELECT layer_id,definition,table_id FROM layer_business_tables ORDER BY layer_id,position"));
            while (stepStatement(tables.get())) {
                throwIfCanceled(control);
                const QVariant definition
                    = decodeEntryRecord(columnBlob(tables.get(), 1), columnText(tables.get(), 2));
                layerOf(columnText(tables.get(), 0)).businessTables.append(definition);
            }
        }
        {
            SqliteStatement resources = prepareStatement(
                db, QStringLiteral("SELECT kind,definition,id FROM resources ORDER BY kind,position"));
            qint64 resourceBytes = 0;
            while (stepStatement(resources.get())) {
                throwIfCanceled(control);
                // Resources have their own total and limit and do not count towards residentBytes.
                // The size is added before decoding here too.
                resourceBytes += sqlite3_column_bytes(resources.get(), 1);
                if (resourceBytes > kProjectResourceLimit)
                    fail("project_resource_limit");
                snapshot.resources[columnText(resources.get(), 0)].append(
                    decodeEntryRecord(columnBlob(resources.get(), 1), columnText(resources.get(), 2)));
            }
        }
        // Must wait until the layers' business tables are loaded; run inside the layer loop, it
        // would find no tables and refuse the first record it met.
        checkBusinessRecords(snapshot);
        execProjectSql(db, QStringLiteral("COMMIT;"));
        const QString restoreError = ProjectServices::archiveProjectFiles(
            result.path, snapshot.id, true, QString(), [control] { return control && control->isCanceled(); },
            &result.renamedAttachments);
        // Thrown so that a failure here gets the same cleanup as one while reading.
        if (!restoreError.isEmpty())
            throw std::runtime_error(restoreError.toStdString());
        // Raises a counter that lags behind but does not lower one: if the highest number in use
        // is 57, a stored 40 becomes 57 and a stored 90 stays.
        snapshot.nextId = std::max(snapshot.nextId, idCounterFloor(snapshot));
        snapshot.residentBytes = residentBytes;
        result.setSnapshot(snapshot);
    } catch (const std::exception &error) {
        // The texts are UTF-8, and those from lockProjectFile contain Chinese, so they must be
        // decoded as such.
        result.error = QString::fromUtf8(error.what());
        // By now leaving the try block has closed the connection. That matters because the lock's
        // deleter folds the write-ahead log back into the file, which SQLite does when the last
        // connection closes.
        result.lock.reset();
        result.clearSnapshot();
        result.renamedAttachments.clear();
    }
    // Only a project that loaded completely is entered in the catalogue.
    if (result.error.isEmpty())
        ProjectServices::recordCatalogProject(result.path, result.id, result.name);
    result.milliseconds = timer.elapsed();
    return result;
}

// Returns the nodes reached from the given groups: the groups, their layers and the features of
// layers without a source. Ids missing from the table are skipped, and the table passed in is left
// unchanged.
NodeTable collectProjectNodes(const QStringList &groupIds, const NodeTable &nodes)
{
    QSet<QString> kept;
    kept.reserve(nodes.size());
    for (const QString &groupId : groupIds) {
        const auto group = nodes.constFind(groupId);
        if (group == nodes.constEnd())
            continue;
        kept.insert(groupId);
        for (const QString &layerId : group->children) {
            const auto layer = nodes.constFind(layerId);
            if (layer == nodes.constEnd())
                continue;
            kept.insert(layerId);
            // Features of a layer with a source are left out as nodes; loadLayerObjects also keeps
            // copies of them in the layer's edits.
            if (layer->source)
                continue;
            for (const QString &featureId : layer->children) {
                // This test keeps the set free of ids the table lacks, which the comparison of
                // sizes further down depends on.
                if (nodes.contains(featureId))
                    kept.insert(featureId);
            }
        }
    }
    // Only ids of the table were kept: the same count means the same ids.
    NodeTable collected = nodes;
    if (kept.size() == nodes.size())
        return collected;
    // The ids to drop are gathered first and removed afterwards, so no table is changed while it
    // is being walked.
    QStringList dropped;
    for (auto it = nodes.cbegin(); it != nodes.cend(); ++it) {
        if (!kept.contains(it.key()))
            dropped.append(it.key());
    }
    for (const QString &id : std::as_const(dropped))
        collected.remove(id);
    return collected;
}

} // namespace tessary::spatial
