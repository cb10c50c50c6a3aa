#include "spatial/export/snapshotrows.h"

#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/export/attributecells.h"
#include "spatial/export/attributeexportsnapshot.h"
#include "spatial/query/sourceattributequery.h"
#include "spatial/query/sourcepagereads.h"

#include <stdexcept>

namespace tessary::spatial {

namespace {

// Hands one finished row to the writer and counts it, so the job can show how
// far the export got.
void deliverRow(const std::shared_ptr<SourceTaskControl> &control, qint64 &count, const ExportRecordSink &rowCallback,
    const SourceGeometry &geometry, const QVariantMap &row)
{
    throwIfCanceled(control);
    rowCallback(geometry, row);
    ++count;
    if (control)
        control->processed.store(count);
}

// A node without vertices of its own stands for a cache row whose geometry
// still lives in the cache (a single feature whose page never loaded its
// shape); every other node carries what it shows.
SourceGeometry nodeRowGeometry(const AttributeExportSnapshot &snapshot, const SpatialNode &node)
{
    const bool ownVertices = node.geometry && !node.geometry->isEmpty();
    if (ownVertices || !snapshot.source || node.sourceRow < 1)
        return nodeGeometry(node, false);
    QString error;
    const SpatialNode stored = readSourceFeature(*snapshot.source, node.sourceRow, error);
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
    return nodeGeometry(stored, false);
}

void visitNodeRows(const AttributeExportSnapshot &snapshot, const std::shared_ptr<SourceTaskControl> &control,
    bool withGeometry, qint64 &count, const ExportRecordSink &rowCallback, const QStringList &cells)
{
    QStringList keys = cells;
    if (keys.isEmpty()) {
        for (const QVariant &field : snapshot.fields)
            keys.append(field.toMap().value(QStringLiteral("key")).toString());
    }
    for (const SpatialNode &node : snapshot.nodes) {
        QVariantMap row;
        for (const QString &key : std::as_const(keys))
            row.insert(key, attributeCellValue(node, key));
        const SourceGeometry geometry = withGeometry ? nodeRowGeometry(snapshot, node) : SourceGeometry();
        deliverRow(control, count, rowCallback, geometry, row);
    }
}

void visitCacheRows(const AttributeExportSnapshot &snapshot, const std::shared_ptr<SourceTaskControl> &control,
    bool withGeometry, qint64 &count, const ExportRecordSink &rowCallback, bool readAhead, const QStringList &cells)
{
    // The cells come keyed as the export columns name them ("attr:" and the
    // attribute name); only the displayed ID is added.
    const QString id = QStringLiteral("id");
    const bool withId = cells.isEmpty() || cells.contains(id);
    const auto visitor = [&](qint64 number, QVariantMap &row, const SourceGeometry &geometry) {
        if (withId)
            row.insert(id, QVariant::fromValue<qint64>(number >= 1 ? snapshot.firstFeatureId + number - 1 : -number));
        deliverRow(control, count, rowCallback, geometry, row);
    };
    QVariantMap options = snapshot.options;
    if (readAhead)
        options.insert(QStringLiteral("_readAhead"), true);
    if (!cells.isEmpty())
        options.insert(QStringLiteral("_cells"), cells);
    const QVariantMap answer = visitSourceAttributeCells(*snapshot.source, snapshot.edits, options,
        snapshot.selectedRows, control, quint64(snapshot.firstFeatureId), withGeometry, QStringLiteral("attr:"),
        visitor);
    if (!answer.value(QStringLiteral("ok")).toBool())
        throw std::runtime_error(answer.value(QStringLiteral("error")).toString().toStdString());
}

} // namespace

void visitSnapshotRows(const AttributeExportSnapshot &snapshot, const std::shared_ptr<SourceTaskControl> &control,
    bool withGeometry, qint64 &count, const ExportRecordSink &rowCallback, bool readAhead, const QStringList &cells)
{
    if (!snapshot.source || snapshot.singleFeature)
        visitNodeRows(snapshot, control, withGeometry, count, rowCallback, cells);
    else
        visitCacheRows(snapshot, control, withGeometry, count, rowCallback, readAhead, cells);
    throwIfCanceled(control);
}

} // namespace tessary::spatial
