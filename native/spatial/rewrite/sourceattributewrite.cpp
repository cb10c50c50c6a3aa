#include "spatial/rewrite/sourceattributewrite.h"

#include "spatial/cache/sourcecache.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/query/sourcefields.h"
#include "spatial/query/sourcerowvalues.h"
#include "spatial/query/spatialcondition.h"
#include "spatial/attributes/randomattributevalue.h"
#include "spatial/rewrite/sourcerewritefile.h"
#include "spatial/schema/fielddefinition.h"

#include <exception>
#include <random>
#include <stdexcept>

namespace tessary::spatial {

namespace {

// The per-call state of one write: the request, the compiled condition, the
// random engine and the result being filled.
class AttributeWriter
{
public:
    AttributeWriter(const SpatialSource &source, const SourceAttributeWrite &write, SourceAttributeResult &result)
        : m_source(source)
        , m_write(write)
        , m_result(result)
        , m_fieldName(write.key.mid(5))
    {
    }

    void compile()
    {
        m_condition = compileCondition(m_write.expression, sourceFieldDescriptors(m_source), m_write.ignoreFieldCase);
        if (!m_condition.error.isEmpty())
            throw std::runtime_error(m_condition.error.toStdString());
        bool ok = false;
        const quint64 seed = m_write.generator.value(QStringLiteral("seed")).toULongLong(&ok);
        m_engine.seed(ok ? seed : 0);
    }

    // Writes the value into the record when the write applies to it. `row` is
    // the record's row id: the cache row id, or the negative key of an added
    // row. Throws the record's error.
    void writeRecordValue(SpatialNode &record, qint64 row, qint64 position)
    {
        if (!appliesTo(row, position, record.attributes))
            return;
        QVariant value = m_write.value;
        if (m_write.kind == QLatin1String("randomize")) {
            const QVariantMap descriptor = fieldDescriptorForKey(m_source, m_write.key, record.attributes);
            QString error;
            if (!randomAttributeValue(
                    m_write.generator, descriptor, record.attributes.value(m_fieldName), m_engine, value, error))
                throw std::runtime_error(error.toStdString());
        }
        const QVariantMap descriptor = fieldDescriptorForKey(m_source, m_write.key, record.attributes);
        if (!m_write.key.startsWith(QLatin1String("attr:")) || descriptor.isEmpty())
            throw std::runtime_error("field_not_found");
        QVariant converted;
        if (!coerceFieldValue(value, descriptor, converted))
            throw std::runtime_error("invalid_field_value");
        record.attributes.insert(m_fieldName, converted);
        refreshFeatureName(record);
        ++m_result.count;
    }

private:
    bool appliesTo(qint64 row, qint64 position, const QVariantMap &attributes) const
    {
        if (m_write.kind == QLatin1String("fill"))
            return true;
        if (m_write.kind == QLatin1String("fillRange"))
            return m_write.start <= position && position <= m_write.end;
        if (m_write.kind == QLatin1String("fillWhere")) {
            return m_condition.matches([&](const QString &key) -> QVariant {
                if (key == QLatin1String("id"))
                    return displayedRowId(row, m_write.sourceFirstId);
                const auto it = attributes.constFind(key.mid(5));
                return it == attributes.cend() ? QVariant() : *it;
            });
        }
        return true;
    }

    const SpatialSource &m_source;
    const SourceAttributeWrite &m_write;
    SourceAttributeResult &m_result;
    const QString m_fieldName;
    SpatialCondition m_condition;
    std::mt19937_64 m_engine;
};

void rewrite(const SpatialSource &source, const SourceEdits &edits, const SourceAttributeWrite &write,
    const QString &cacheDirectory, SourceTaskControl &control, SourceAttributeResult &result)
{
    const qint64 total = source.count + edits.addedCount() - edits.removed.size();
    control.total = total;
    control.processed = 0;
    control.progress = -1;
    control.phase = 0;
    throwIfCanceled(&control);

    SourceRewriteFile file(
        source, cacheDirectory, QStringLiteral("attributes-XXXXXX"), QStringLiteral("attributes.sqlite"));
    file.open(source, &control, false);
    AttributeWriter writer(source, write, result);
    writer.compile();

    qint64 position = 0;
    while (true) {
        throwIfCanceled(&control);
        if (!file.nextRow())
            break;
        const qint64 id = columnInt64(file.row(), 0);
        // Removed and changed rows keep their stored name, attributes and
        // search text: a changed row's new values live in its change record.
        if (edits.removed.contains(id)) {
            file.copyRow();
            continue;
        }
        const auto change = edits.changes.constFind(id);
        const bool changed = change != edits.changes.cend();
        SpatialNode record;
        if (changed) {
            record = *change;
        } else {
            record.sourceRow = id;
            record.name = columnText(file.row(), 2);
            record.attributes = decodeAttributeBlob(columnBlob(file.row(), 3));
        }
        ++position;
        writer.writeRecordValue(record, id, position);
        if (changed)
            result.edits.changes.insert(id, record);
        const auto node = write.nodes.constFind(id);
        if (node != write.nodes.cend()) {
            SpatialNode updated = *node;
            updated.name = record.name;
            updated.attributes = record.attributes;
            updated.text = record.text;
            result.nodes.insert(id, updated);
        }
        if (changed)
            file.copyRow();
        else
            file.copyRow(record.name, record.attributes);
        reportRewriteProgress(&control, position, total);
    }

    for (auto it = result.edits.changes.begin(); it != result.edits.changes.end() && it.key() < 0; ++it) {
        if (edits.removed.contains(it.key()))
            continue;
        ++position;
        writer.writeRecordValue(it.value(), it.key(), position);
        if (write.nodes.contains(it.key()))
            result.nodes.insert(it.key(), it.value());
        reportRewriteProgress(&control, position, total);
    }

    ++result.edits.generation;
    control.phase = 1;
    control.progress = 95;
    file.copyBounds(&control);
    result.source = file.finish();
    control.phase = 2;
    control.progress = 100;
}

} // namespace

SourceAttributeResult writeSourceAttributes(const SpatialSource &source, const SourceEdits &edits,
    const SourceAttributeWrite &write, const QString &cacheDirectory, const std::shared_ptr<SourceTaskControl> &control)
{
    SourceAttributeResult result;
    result.edits = edits;
    result.nodes = write.nodes;
    try {
        // The job always passes its control; a missing one only loses progress.
        const std::shared_ptr<SourceTaskControl> owned = control ? control : std::make_shared<SourceTaskControl>();
        rewrite(source, edits, write, cacheDirectory, *owned, result);
    } catch (const std::exception &failure) {
        result.source.reset();
        result.error
            = control && control->isCanceled() ? QStringLiteral("canceled") : QString::fromUtf8(failure.what());
    }
    return result;
}

} // namespace tessary::spatial
