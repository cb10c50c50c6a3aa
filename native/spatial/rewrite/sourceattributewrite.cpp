#include "spatial/rewrite/sourceattributewrite.h"

#include "spatial/attributes/randomattributevalue.h"
#include "spatial/cache/sourcecache.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/query/sourcefields.h"
#include "spatial/query/sourcerowvalues.h"
#include "spatial/query/spatialcondition.h"
#include "spatial/rewrite/sourcerewritefile.h"
#include "spatial/schema/fielddefinition.h"

#include <exception>
#include <optional>
#include <random>
#include <stdexcept>

namespace tessary::spatial {

namespace {

// The per-call state of one write: the request, the compiled condition, the
// random engine and the result being filled. What is the same for every
// record (the kind, the field's descriptor, the converted value of a fill) is
// worked out once, not once per row of a million-row layer.
class AttributeWriter
{
public:
    AttributeWriter(const SpatialSource &source, const SourceAttributeWrite &write, SourceAttributeResult &result)
        : m_source(source)
        , m_write(write)
        , m_result(result)
        , m_fieldName(write.key.mid(5))
        , m_kind(kindOf(write.kind))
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
        // A field of the source's list has one descriptor for every record;
        // only a field the list lacks is typed by each record's own value
        // (empty attributes give no type, so a non-empty answer is the list's).
        m_sourceDescriptor = fieldDescriptorForKey(m_source, m_write.key, QVariantMap());
    }

    // Converts the value of a fill once, when the source's list types the
    // field: a value that fits no record fails here, before any row is read.
    void convertFillValue()
    {
        if (m_kind != Kind::Randomize && !m_sourceDescriptor.isEmpty() && !m_fillValue)
            m_fillValue = convert(m_write.value, m_sourceDescriptor);
    }

    // Draws one value of a random write from a copy of the engine when the
    // source's list types the field: settings that fit no record (a type
    // that is not the field's, a reversed range) fail here, before any row
    // is read, and the values the write draws stay those of its seed.
    void checkGenerator() const
    {
        if (m_kind != Kind::Randomize || m_sourceDescriptor.isEmpty())
            return;
        std::mt19937_64 scratch = m_engine;
        QVariant value;
        QString error;
        if (!randomAttributeValue(m_write.generator, m_sourceDescriptor, QVariant(), scratch, value, error))
            throw std::runtime_error(error.toStdString());
    }

    // Whether the write leaves the record at `position` alone whatever its
    // values: outside a range. The row can then be copied as stored.
    bool skipsPosition(qint64 position) const
    {
        return m_kind == Kind::FillRange && !(m_write.start <= position && position <= m_write.end);
    }

    // Writes the value into the record when the write applies to it and
    // answers whether it did. `row` is the record's row id: the cache row id,
    // or the negative key of an added row. Throws the record's error.
    bool writeRecordValue(SpatialNode &record, qint64 row, qint64 position)
    {
        if (!appliesTo(row, position, record.attributes))
            return false;
        const QVariantMap descriptor = m_sourceDescriptor.isEmpty()
            ? fieldDescriptorForKey(m_source, m_write.key, record.attributes)
            : m_sourceDescriptor;
        QVariant converted;
        if (m_kind == Kind::Randomize) {
            QVariant value;
            QString error;
            if (!randomAttributeValue(
                    m_write.generator, descriptor, record.attributes.value(m_fieldName), m_engine, value, error))
                throw std::runtime_error(error.toStdString());
            converted = convert(value, descriptor);
        } else if (!m_sourceDescriptor.isEmpty()) {
            // The same value against the same descriptor: converted once.
            convertFillValue();
            converted = *m_fillValue;
        } else {
            converted = convert(m_write.value, descriptor);
        }
        record.attributes.insert(m_fieldName, converted);
        refreshFeatureName(record);
        ++m_result.count;
        return true;
    }

private:
    enum class Kind { Fill, FillRange, FillWhere, Randomize };

    static Kind kindOf(const QString &kind)
    {
        if (kind == QLatin1String("fill"))
            return Kind::Fill;
        if (kind == QLatin1String("fillRange"))
            return Kind::FillRange;
        if (kind == QLatin1String("fillWhere"))
            return Kind::FillWhere;
        return Kind::Randomize;
    }

    QVariant convert(const QVariant &value, const QVariantMap &descriptor) const
    {
        if (!m_write.key.startsWith(QLatin1String("attr:")) || descriptor.isEmpty())
            throw std::runtime_error("field_not_found");
        QVariant converted;
        if (!coerceFieldValue(value, descriptor, converted))
            throw std::runtime_error("invalid_field_value");
        return converted;
    }

    bool appliesTo(qint64 row, qint64 position, const QVariantMap &attributes) const
    {
        switch (m_kind) {
        case Kind::FillRange:
            return m_write.start <= position && position <= m_write.end;
        case Kind::FillWhere:
            return m_condition.matches([&](const QString &key) -> QVariant {
                if (key == QLatin1String("id"))
                    return displayedRowId(row, m_write.sourceFirstId);
                const auto it = attributes.constFind(key.mid(5));
                return it == attributes.cend() ? QVariant() : *it;
            });
        case Kind::Fill:
        case Kind::Randomize:
            break;
        }
        return true;
    }

    const SpatialSource &m_source;
    const SourceAttributeWrite &m_write;
    SourceAttributeResult &m_result;
    const QString m_fieldName;
    const Kind m_kind;
    SpatialCondition m_condition;
    QVariantMap m_sourceDescriptor;
    std::optional<QVariant> m_fillValue;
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
    writer.convertFillValue();
    writer.checkGenerator();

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
        const auto node = write.nodes.constFind(id);
        ++position;
        // A row the write cannot touch keeps its stored columns: nothing to
        // decode, nothing to encode.
        if (!changed && node == write.nodes.cend() && writer.skipsPosition(position)) {
            file.copyRow();
            reportRewriteProgress(&control, position, total);
            continue;
        }
        SpatialNode record;
        if (changed) {
            record = *change;
        } else {
            record.sourceRow = id;
            record.name = columnText(file.row(), 2);
            record.attributes = decodeAttributeBlob(columnBlob(file.row(), 3));
        }
        const bool written = writer.writeRecordValue(record, id, position);
        if (changed && written)
            result.edits.changes.insert(id, record);
        if (node != write.nodes.cend()) {
            SpatialNode updated = *node;
            updated.name = record.name;
            updated.attributes = record.attributes;
            updated.text = record.text;
            result.nodes.insert(id, updated);
        }
        // A changed row keeps its stored values (its new ones live in its
        // change record), and so does a row the write passed over.
        if (changed || !written)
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

QString checkSourceAttributeWrite(const SpatialSource &source, const SourceAttributeWrite &write)
{
    SourceAttributeResult unused;
    try {
        AttributeWriter writer(source, write, unused);
        writer.compile();
        writer.convertFillValue();
        writer.checkGenerator();
    } catch (const std::exception &failure) {
        return QString::fromUtf8(failure.what());
    }
    return {};
}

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
