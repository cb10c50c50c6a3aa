#include "spatial/rewrite/sourcefieldmigration.h"

#include "common/processconstants.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/query/sourcerowvalues.h"
#include "spatial/rewrite/sourcerewritefile.h"
#include "spatial/schema/editedrowindex.h"
#include "spatial/schema/fielddefinition.h"
#include "spatial/schema/fieldmigration.h"

#include <exception>

namespace tessary::spatial {

namespace {

// The new field list of the source: the plan's fields, each addressed by its
// attr: key and editable.
QVariantList migratedFields(const AttributeFieldMigration &migration)
{
    QVariantList fields;
    for (const QVariant &entry : migration.fields) {
        QVariantMap field = entry.toMap();
        field.insert(QStringLiteral("key"), QStringLiteral("attr:") + field.value(QStringLiteral("name")).toString());
        field.insert(QStringLiteral("editable"), true);
        fields.append(field);
    }
    return fields;
}

// The per-call state: the plan, the record numbering and the result.
class FieldMigrator
{
public:
    FieldMigrator(const SpatialSource &source, const SourceEdits &edits, const AttributeFieldMigration &migration,
        SourceTaskControl *control, SourceFieldResult &result)
        : m_edits(edits)
        , m_migration(migration)
        , m_control(control)
        , m_result(result)
        , m_rows(source.count, edits.removed, edits.changes.keys())
        , m_total(source.count + edits.addedCount() - edits.removed.size())
    {
    }

    qint64 total() const { return m_total; }

    // Migrates one attribute map at the record number of `row`; on failure
    // fills the error details and returns false.
    bool migrate(const QVariantMap &attributes, qint64 row, qint64 recordId, QVariantMap &out)
    {
        if (migrateFeatureAttributes(attributes, m_migration, out, m_result.error, m_rows.position(row)))
            return true;
        fillErrorDetails(attributes, row, recordId);
        return false;
    }

    // The change records, in ascending key order; false when one fails.
    bool migrateChanges()
    {
        for (auto it = m_result.edits.changes.begin(); it != m_result.edits.changes.end(); ++it) {
            throwIfCanceled(m_control);
            SpatialNode &node = it.value();
            if (m_edits.removed.contains(node.sourceRow))
                continue;
            QVariantMap migrated;
            if (!migrate(node.attributes, node.sourceRow, node.creationId, migrated))
                return false;
            node.attributes = migrated;
            refreshFeatureName(node);
            countRecord();
        }
        return true;
    }

    // The new attribute map of a cache row that is removed or has a change
    // record: its stored attributes are not read, since the layer does not
    // show them while its edits last. A name change gives {KVR_NAME: null};
    // a field list change what the plan makes of an empty map.
    bool hiddenRow(qint64 id, QVariantMap &out)
    {
        if (m_migration.changesNames()) {
            out = QVariantMap { { reservedNameField, nullFieldValue() } };
            return true;
        }
        return migrate({}, id, 0, out);
    }

    void countRecord() { reportRewriteProgress(m_control, ++m_records, m_total); }

private:
    void fillErrorDetails(const QVariantMap &attributes, qint64 sourceRow, qint64 recordId)
    {
        m_result.errorDetails = migrationErrorDetails(attributes, m_migration, m_result.error, recordId);
        m_result.errorDetails.insert(QStringLiteral("sourceRow"), sourceRow);
    }

    const SourceEdits &m_edits;
    const AttributeFieldMigration &m_migration;
    SourceTaskControl *m_control;
    SourceFieldResult &m_result;
    const EditedRowIndex m_rows;
    const qint64 m_total;
    qint64 m_records = 0;
};

void migrate(const SpatialSource &source, const SourceEdits &edits, const AttributeFieldMigration &migration,
    const QString &cacheDirectory, SourceTaskControl *control, SourceFieldResult &result)
{
    FieldMigrator migrator(source, edits, migration, control, result);
    if (control) {
        throwIfCanceled(control);
        control->total = migrator.total();
        control->processed = 0;
        control->progress = -1;
    }

    SourceRewriteFile file(source, cacheDirectory, QStringLiteral("fields-XXXXXX"), QStringLiteral("fields.sqlite"));
    file.source().fields = migratedFields(migration);

    result.edits = edits;
    if (!migrator.migrateChanges())
        return;
    ++result.edits.generation;

    file.open(source, control, true);
    // One read transaction: the rows and the index are read as one state of
    // the old file.
    execSql(file.oldDb(), QStringLiteral("BEGIN;"));
    if (control)
        control->phase = 1;

    while (true) {
        throwIfCanceled(control);
        if (!file.nextRow())
            break;
        const qint64 id = columnInt64(file.row(), 0);
        const bool hidden = edits.removed.contains(id) || edits.changes.contains(id);
        QVariantMap migrated;
        if (hidden) {
            if (!migrator.hiddenRow(id, migrated))
                return;
        } else if (!migrator.migrate(decodeAttributeBlob(columnBlob(file.row(), 3)), id, 0, migrated)) {
            return;
        }
        file.copyRow(nullableText(migrated.value(reservedNameField)), migrated);
        if (!hidden)
            migrator.countRecord();
    }
    if (control) {
        control->phase = 2;
        control->progress = -1;
    }
    file.copyBounds(control);
    result.source = file.finish();
}

} // namespace

SourceFieldResult migrateSourceFields(const SpatialSource &source, const SourceEdits &edits,
    const AttributeFieldMigration &migration, const QString &cacheDirectory,
    const std::shared_ptr<SourceTaskControl> &control)
{
    SourceFieldResult result;
    try {
        migrate(source, edits, migration, cacheDirectory, control.get(), result);
    } catch (const std::exception &failure) {
        result.source.reset();
        result.errorDetails.clear();
        result.error
            = control && control->isCanceled() ? QStringLiteral("canceled") : QString::fromUtf8(failure.what());
    }
    return result;
}

} // namespace tessary::spatial
