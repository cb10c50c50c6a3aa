#include "spatial/cache/sourcecachewriter.h"

#include "common/datastreamversion.h"
#include "common/processconstants.h"
#include "common/streamedvariant.h"
#include "maps/crs/displayprojection.h"
#include "spatial/cache/packedrtree.h"
#include "spatial/cache/sourcecache.h"
#include "spatial/core/geometryblob.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/core/spatialsource.h"
#include "spatial/schema/fielddefinition.h"
#include "spatial/schema/namefield.h"

#include <QDir>
#include <algorithm>
#include <sqlite3.h>
#include <stdexcept>

namespace tessary::spatial {

namespace {

// SQLite's own 2 MiB of page cache: the pages of a load are written once
// and spill to the file as rows are added. A cache that held the whole file
// until the commit (32 MiB) cost as much memory as the rest of the load,
// and the dirty pages it held were faulted in afresh.
const QString kCreateKindFile = QStringLiteral(
    "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA page_size=4096; PRAGMA cache_size=-2048;"
    "CREATE TABLE features(id INTEGER PRIMARY KEY,fid INTEGER,name TEXT,attrs BLOB,geom BLOB,minx REAL,maxx REAL,"
    "miny REAL,maxy REAL,vertices INTEGER,search TEXT);"
    "CREATE VIRTUAL TABLE bounds USING rtree(id,minx,maxx,miny,maxy);"
    "CREATE TABLE metadata(id INTEGER PRIMARY KEY,value BLOB); BEGIN;");

QString kindWord(int type)
{
    switch (type) {
    case 5:
        return QStringLiteral("面");
    case 3:
        return QStringLiteral("线");
    case 1:
        return QStringLiteral("点");
    default:
        return QStringLiteral("无几何");
    }
}

} // namespace

SourceRowEncoder::SourceRowEncoder(const SourceCacheWriter &writer)
    : m_type(writer.m_source->type)
    , m_nameField(writer.m_nameField)
    , m_nameDefinition(nameFieldDefinition())
    , m_attributeBuffer(&m_attributeBytes)
{
    m_attributeBuffer.open(QIODevice::WriteOnly);
    m_attributeStream.setDevice(&m_attributeBuffer);
    prepareDataStream(m_attributeStream);
}

void SourceRowEncoder::encode(EncodedSourceRow &row, qint64 id, qint64 fid, QVariantMap attributes,
    const SourceGeometry &geometry, qint64 vertexCount)
{
    double left = 0, right = 0, top = 0, bottom = 0;
    bool any = false;
    for (const QList<QPointF> &part : geometry.parts) {
        for (const QPointF &p : part) {
            if (!any) {
                left = right = p.x();
                top = bottom = p.y();
                any = true;
            } else {
                left = std::min(left, p.x());
                right = std::max(right, p.x());
                top = std::min(top, p.y());
                bottom = std::max(bottom, p.y());
            }
        }
    }
    row.left = left;
    row.right = right;
    row.top = top;
    row.bottom = bottom;
    row.vertices = vertexCount;
    encodeGeometryBlob(geometry, row.geometry);
    encodeAttributes(row, id, fid, std::move(attributes));
}

void SourceRowEncoder::encodeAttributes(EncodedSourceRow &row, qint64 id, qint64 fid, QVariantMap attributes)
{
    row.fid = fid;
    if (m_nameField.isEmpty()) {
        attributes.insert(reservedNameField, defaultFeatureName(m_type, id));
    } else {
        QVariant name;
        const QVariant value = attributes.value(m_nameField);
        if (isNullFieldValue(value) || !coerceScalarFieldValue(value, m_nameDefinition, name))
            throw std::runtime_error("invalid_name_field_value");
        attributes.insert(reservedNameField, name);
    }

    QString &search = row.search;
    search.resize(0);
    bool first = true;
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it) {
        if (!first)
            search += QChar(0x1F);
        first = false;
        search += it.value().toString();
    }
    row.name = nullableText(attributes.value(reservedNameField));
    // The same bytes as encodeSourceValue(attributes).
    row.attributes.resize(0);
    if (!appendStreamedVariant(row.attributes, QVariant(attributes))) {
        m_attributeBuffer.seek(0);
        m_attributeStream << QVariant(attributes);
        row.attributes.append(m_attributeBytes.constData(), m_attributeBuffer.pos());
    }
}

SourceCacheWriter::SourceCacheWriter(const SpatialSource &templateSource, int kind, const QString &folder)
    : m_source(std::make_shared<SpatialSource>(templateSource))
    , m_fields(templateSource.fields)
{
    const QString file = QDir(folder).filePath(sourceKindFileName(kind));
    m_db = openSqlite(file, true);

    m_nameField = templateSource.importInfo.value(QStringLiteral("nameField")).toString();
    const QVariantMap nameDefinition = nameFieldDefinition();
    const QVariant nameSource = m_nameField.isEmpty() ? QVariant() : QVariant(m_nameField);

    QVariantList fields;
    for (const QVariant &entry : withNameField(m_fields)) {
        QVariantMap field = entry.toMap();
        const QString name = field.value(QStringLiteral("name")).toString();
        if (name == reservedNameField) {
            field = nameDefinition;
            field.insert(nameSourceFieldKey, nameSource);
        }
        field.insert(QStringLiteral("key"), QStringLiteral("attr:") + name);
        fields.append(field);
    }
    m_source->type = kind;
    m_source->fields = fields;
    m_source->key += u'-' + sourceKindName(kind);
    m_source->databasePath = file;

    execSql(m_db.get(), kCreateKindFile);
    m_insertFeature
        = prepareStatement(m_db.get(), QStringLiteral("INSERT INTO features VALUES(?,?,?,?,?,?,?,?,?,?,?)"));
    m_encoder = std::make_unique<SourceRowEncoder>(*this);
}

SourceCacheWriter::~SourceCacheWriter()
{
    m_insertFeature.reset();
    m_db.reset();
}

void SourceCacheWriter::appendFeature(
    qint64 fid, QVariantMap attributes, const SourceGeometry &geometry, qint64 vertexCount)
{
    m_encoder->encode(m_row, m_source->count + 1, fid, std::move(attributes), geometry, vertexCount);
    appendEncoded(m_row);
}

void SourceCacheWriter::appendEncoded(const EncodedSourceRow &row)
{
    const qint64 id = ++m_source->count;
    m_source->vertices += row.vertices;

    sqlite3_stmt *insert = m_insertFeature.get();
    bindInt64(insert, 1, id);
    bindInt64(insert, 2, row.fid);
    bindText(insert, 3, row.name);
    // Both blobs from buffers that live past the step: a copy of each for
    // SQLite cost a fresh allocation (and its page faults) for every large
    // geometry.
    bindBlobUntilReset(insert, 4, row.attributes);
    bindBlobUntilReset(insert, 5, row.geometry);
    bindDouble(insert, 6, row.left);
    bindDouble(insert, 7, row.right);
    bindDouble(insert, 8, row.top);
    bindDouble(insert, 9, row.bottom);
    bindInt64(insert, 10, row.vertices);
    bindText(insert, 11, row.search);
    stepStatement(insert);
    resetStatement(insert);

    if (row.vertices == 0) {
        ++m_source->empty;
        return;
    }
    keepBox(id, row.left, row.right, row.top, row.bottom);
    const QRectF rowRect(QPointF(row.left, row.top), QPointF(row.right, row.bottom));
    if (!m_extentSet) {
        m_source->worldExtent = rowRect;
        m_extentSet = true;
    } else {
        const QRectF &e = m_source->worldExtent;
        m_source->worldExtent = QRectF(QPointF(std::min(e.left(), row.left), std::min(e.top(), row.top)),
            QPointF(std::max(e.right(), row.right), std::max(e.bottom(), row.bottom)));
    }
}

namespace {

// A row lies after its geometry, so reading the boxes back for the search
// tree walks the overflow pages of every large geometry again (most of the
// tree's time for the 63,061 coastline polygons). The boxes of up to 131,072
// rows (5 MiB; a whole sheet of the largest Excel import) are kept instead; a
// source of more rows reads them back and sorts them in SQLite, which costs
// its rows' few pages each and, for 100,000 rows, an eighth of the import.
constexpr size_t kKeptRows = 131072;

} // namespace

void SourceCacheWriter::expectRows(qint64 rows)
{
    if (rows < 0 || !m_keepBoxes || !m_boxes.empty())
        return;
    // Boxes that would be thrown away at the limit were the largest item of
    // such a load's peak memory (with the vector's last doubling, 8 MiB), and
    // the tree is then read back from the table all the same.
    if (quint64(rows) > kKeptRows) {
        m_keepBoxes = false;
        return;
    }
    // One allocation of the right size, without the doublings' copies.
    m_boxes.reserve(size_t(rows));
}

void SourceCacheWriter::keepBox(qint64 id, double left, double right, double top, double bottom)
{
    if (!m_keepBoxes)
        return;
    if (m_boxes.size() >= kKeptRows) {
        m_keepBoxes = false;
        std::vector<PackedRtreeRow>().swap(m_boxes);
        return;
    }
    m_boxes.push_back({ id, left, right, top, bottom });
}

void SourceCacheWriter::writeSourceMetadata(bool appendKindToName)
{
    if (appendKindToName)
        m_source->name += QStringLiteral("（") + kindWord(m_source->type) + QStringLiteral("）");
    if (m_extentSet) {
        const QPointF a = worldToLonLat(m_source->worldExtent.topLeft());
        const QPointF b = worldToLonLat(m_source->worldExtent.bottomRight());
        m_source->extent = QRectF(a, b).normalized();
    }
    installCancelHandler(m_db.get(), m_control, 1000);
    buildPackedRtree(m_db.get(), m_control, m_keepBoxes ? &m_boxes : nullptr);
    SqliteStatement insert = prepareStatement(m_db.get(), QStringLiteral("INSERT INTO metadata VALUES(1,?)"));
    bindBlob(insert.get(), 1, encodeSourceValue(sourceMetadataMap(*m_source)));
    stepStatement(insert.get());
    insert.reset();
    execSql(m_db.get(), QStringLiteral("COMMIT;"));
}

std::unique_ptr<SourceCacheWriter> createSourceCache(
    const SpatialSource &templateSource, int kind, const QString &folder)
{
    return std::make_unique<SourceCacheWriter>(templateSource, kind, folder);
}

} // namespace tessary::spatial
