#pragma once

#include "spatial/cache/packedrtree.h"

#include "spatial/cache/sourcesqlite.h"

#include <QBuffer>
#include <QDataStream>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <memory>

namespace tessary::spatial {

class SourceGeometry;
class SourceTaskControl;
class SpatialSource;

class SourceCacheWriter;

// The column values of one row of `features`, made by a SourceRowEncoder and
// stored by SourceCacheWriter::appendEncoded.
struct EncodedSourceRow
{
    qint64 fid = 0;
    QString name;
    QByteArray attributes;
    QByteArray geometry;
    double left = 0;
    double right = 0;
    double top = 0;
    double bottom = 0;
    qint64 vertices = 0;
    // Built in place: in a reused row it keeps its storage and does not
    // grow again value by value.
    QString search;
};

// Makes the column values of rows for one writer: the name, the attribute
// and geometry blobs, the box and the search text. It reads nothing of the
// writer after it was made, so rows can be encoded on one thread while the
// writer stores the rows before them on another. Throws
// "invalid_name_field_value" like the writer.
class SourceRowEncoder
{
public:
    explicit SourceRowEncoder(const SourceCacheWriter &writer);
    SourceRowEncoder(const SourceRowEncoder &) = delete;
    SourceRowEncoder &operator=(const SourceRowEncoder &) = delete;

    // `id` is the id the row gets when it is stored: the writer's row count
    // then. `row`'s buffers are reused.
    void encode(EncodedSourceRow &row, qint64 id, qint64 fid, QVariantMap attributes, const SourceGeometry &geometry,
        qint64 vertexCount);
    // The same for a row whose geometry blob, box and vertex count the
    // caller has written into `row` already.
    void encodeAttributes(EncodedSourceRow &row, qint64 id, qint64 fid, QVariantMap attributes);

private:
    int m_type = 0;
    // Cached from importInfo "nameField" and the reserved definition.
    QString m_nameField;
    QVariantMap m_nameDefinition;
    // One stream writes the attribute blobs of all rows, rewound for each:
    // a stream and buffer per row cost more than the encoding itself.
    QByteArray m_attributeBytes;
    QBuffer m_attributeBuffer;
    QDataStream m_attributeStream;
};

// Writes one kind file of a cache entry under construction: rows into
// `features`, then, on completion, the R*Tree `bounds` and the metadata row. The file is created with
// the journal off and one transaction from creation to writeSourceMetadata(),
// so a crash leaves only an unfinished file in the builder's temporary folder.
//
// Owned by the builder (one per kind) and used on one thread; destroyed before
// the entry is published. Every failure throws SQLite's message, or
// "invalid_name_field_value" for a name-field value that cannot be a name.
class SourceCacheWriter
{
    friend class SourceRowEncoder;

public:
    // Creates "<kind name>.sqlite" in `folder` for rows of `kind`, from the
    // builder's template source.
    SourceCacheWriter(const SpatialSource &templateSource, int kind, const QString &folder);
    ~SourceCacheWriter();
    SourceCacheWriter(const SourceCacheWriter &) = delete;
    SourceCacheWriter &operator=(const SourceCacheWriter &) = delete;

    // Appends one row; `geometry` is in world coordinates. The row's id is the
    // new row count.
    void appendFeature(qint64 fid, QVariantMap attributes, const SourceGeometry &geometry, qint64 vertexCount);
    // Appends a row encoded for the id this row gets (the new row count).
    void appendEncoded(const EncodedSourceRow &row);
    // Announces how many rows the file will get, when the reader knows it
    // before the first row (a negative count says nothing). Rows beyond the
    // announced count are still taken; the announcement only sizes what the
    // writer keeps for the search tree.
    void expectRows(qint64 rows);
    // Writes the metadata row and commits. With `appendKindToName` the name
    // gets the bracketed kind word ("（面）" ...), for entries with several kinds.
    void writeSourceMetadata(bool appendKindToName);

    // Lets a cancel of the job interrupt the statements of writeSourceMetadata.
    // The control must outlive the writer.
    void setCancelControl(SourceTaskControl *control) { m_control = control; }

    // The source this file describes (its counters grow with every row).
    const std::shared_ptr<SpatialSource> &source() const { return m_source; }
    // The layer's field list before the reserved name field was added; the
    // builder reads attribute values along it.
    const QVariantList &fields() const { return m_fields; }

private:
    void keepBox(qint64 id, double left, double right, double top, double bottom);

    std::shared_ptr<SpatialSource> m_source;
    QVariantList m_fields;
    SqliteDatabase m_db;
    SqliteStatement m_insertFeature;
    SourceTaskControl *m_control = nullptr;
    bool m_extentSet = false;
    // Cached from importInfo "nameField", for the encoder.
    QString m_nameField;
    // The encoder and the row of appendFeature, whose buffers every row
    // reuses: a large geometry is not allocated afresh for each row.
    std::unique_ptr<SourceRowEncoder> m_encoder;
    EncodedSourceRow m_row;
    // The boxes of the rows with points, for the search tree, while the
    // rows are few (keepBox); empty and no longer kept otherwise.
    std::vector<PackedRtreeRow> m_boxes;
    bool m_keepBoxes = true;
};

std::unique_ptr<SourceCacheWriter> createSourceCache(
    const SpatialSource &templateSource, int kind, const QString &folder);

} // namespace tessary::spatial
