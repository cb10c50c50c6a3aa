// The attribute table's synchronous CSV export of a layer held in the
// document, and where a feature stands: its row in the unfiltered table and
// the point the map centres on.

#include "common/localpathcheck.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/spatialsource.h"
#include "spatial/document/attributequery_p.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/export/attributecells.h"
#include "spatial/export/csvdialect.h"
#include "spatial/export/exportformats.h"

#include <QSaveFile>
#include <QTextStream>

namespace tessary::spatial {

namespace {

// Refusals share the "ok" key with the successful answers, so a caller tests that one key before
// it reads anything else.
QVariantMap failure(const QString &error)
{
    return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), error } };
}

} // namespace

// Writes every row the query yields, with no page limit, so the options decide which rows are
// exported and in what order. The header and the cells use all of the query's fields; a "columns"
// list in the options is not applied here.
QVariantMap SpatialDocument::exportAttributes(
    const QString &layerId, const QVariantMap &options, const QUrl &destination)
{
    if (!onOwnerThread())
        return failure(QStringLiteral("wrong_thread"));
    if (!destination.isLocalFile())
        return failure(QStringLiteral("local_file_required"));
    const Query query = prepare(*this, layerId, options);
    if (!query.error.isEmpty())
        return failure(query.error);

    // The save file replaces the destination only once every record is
    // written, so a failed export leaves an earlier file as it was.
    if (!isRegularFileTarget(destination.toLocalFile()))
        return failure(invalidExportDestination());
    QSaveFile file(destination.toLocalFile());
    if (!file.open(QIODevice::WriteOnly))
        return failure(file.errorString());
    QTextStream stream(&file);
    CsvRecordWriter writer(stream);
    bool written = writer.writeHeader(query.fields);
    // The keys are taken out once, in the order of the header's fields, so each cell lands under
    // its own heading.
    QStringList keys;
    for (const QVariant &field : query.fields)
        keys.append(field.toMap().value(QStringLiteral("key")).toString());
    QVariantList values;
    values.reserve(keys.size());
    for (const SpatialNode *row : query.rows) {
        // The flag starts with the header's result, so a failed header or row ends the loop before
        // another row is written.
        if (!written)
            break;
        values.clear();
        for (const QString &key : std::as_const(keys))
            values.append(attributeCellValue(*row, key));
        written = writer.writeValues(values);
    }
    // Text may still sit in the stream's buffer, so it is flushed before the status is judged. The
    // commit comes last in the condition: after an earlier failure it is not reached, and the
    // uncommitted save file is discarded.
    stream.flush();
    if (!written || stream.status() != QTextStream::Ok || !file.commit())
        return failure(QStringLiteral("export_write_failed"));
    return { { QStringLiteral("ok"), true }, { QStringLiteral("count"), qint64(query.rows.size()) },
        { QStringLiteral("revision"), revision() } };
}

// Finds the zero-based row by counting the rows that come before the feature, without running a
// query.
QVariantMap SpatialDocument::attributeRowLocation(const QString &id) const
{
    if (!onOwnerThread())
        return failure(QStringLiteral("wrong_thread"));
    const SpatialNode *feature = lookupNode(id);
    const SpatialNode *layer = feature ? lookupNode(feature->parentId) : nullptr;
    if (!feature || feature->kind != SpatialNode::Feature || !layer || layer->kind != SpatialNode::Layer)
        return failure(QStringLiteral("feature_not_found"));

    qint64 index = 0;
    if (!layer->source) {
        // The table's default order is the creation number, whatever the
        // order of the children.
        for (const QString &childId : layer->children) {
            const SpatialNode *child = lookupNode(childId);
            // With creation numbers 4, 9 and 7 among the children, the feature numbered 7 gets
            // index 1.
            if (child && quint64(child->creationId) < quint64(feature->creationId))
                ++index;
        }
    } else {
        // Remaining source rows in source order, then the added features
        // from key -1 downwards.
        const qint64 row = feature->sourceRow;
        const qint64 count = layer->source->count;
        const SourceEdits *edits = layer->edits.get();
        // Source rows run from 1 to the count and added features have negative keys, so 0 is
        // neither. A removed row has no place in the table, and an added one must still be among
        // the changes.
        if (row == 0 || row > count || (edits && edits->removed.contains(row))
            || (row < 0 && (!edits || !edits->changes.contains(row))))
            return failure(QStringLiteral("feature_not_found"));
        // Source row 1 starts at index 0; an added feature starts behind all source rows.
        index = row > 0 ? row - 1 : count;
        if (edits) {
            for (const qint64 removed : edits->removed) {
                // With 10 source rows of which 2 and 5 are removed, row 7 goes from 6 to 4, and an
                // added feature goes from 10 to 8.
                if (removed > 0 && (row < 0 || removed < row))
                    --index;
            }
            if (row < 0) {
                // Stopping at the first key that is not negative relies on the changes being
                // ordered by key. For key -2 in that example, key -1 stands before it and moves
                // the index from 8 to 9.
                for (auto it = edits->changes.cbegin(); it != edits->changes.cend() && it.key() < 0; ++it) {
                    if (it.key() > row)
                        ++index;
                }
            }
        }
    }
    return { { QStringLiteral("ok"), true }, { QStringLiteral("id"), id }, { QStringLiteral("layerId"), layer->id },
        { QStringLiteral("index"), index }, { QStringLiteral("revision"), revision() } };
}

QVariantMap SpatialDocument::featureLocation(const QString &id) const
{
    if (!onOwnerThread())
        return failure(QStringLiteral("wrong_thread"));
    const SpatialNode *feature = lookupNode(id);
    if (!feature || feature->kind != SpatialNode::Feature)
        return failure(QStringLiteral("feature_not_found"));
    // Bounds from (10, 20) to (14, 26) give longitude 12 and latitude 23.
    const QPointF centre = feature->bounds.center();
    return { { QStringLiteral("ok"), true }, { QStringLiteral("longitude"), centre.x() },
        { QStringLiteral("latitude"), centre.y() } };
}

} // namespace tessary::spatial
