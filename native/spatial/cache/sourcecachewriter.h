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
    // One stream writes the attribute blobs of all rows, rewound for each:
    // a stream and buffer per row cost more than the encoding itself.
    QByteArray m_attributeBytes;
    QByteArray m_geometryBytes;
    QBuffer m_attributeBuffer;
    QDataStream m_attributeStream;
    // The search text of each row, built in place: cleared with its storage
    // kept, it does not grow again value by value.
    QString m_search;
    // Cached from importInfo "nameField" and the reserved definition.
    QString m_nameField;
    QVariantMap m_nameDefinition;
    // The boxes of the rows with points, for the search tree, while the
    // rows are few (keepBox); empty and no longer kept otherwise.
    std::vector<PackedRtreeRow> m_boxes;
    bool m_keepBoxes = true;
};

std::unique_ptr<SourceCacheWriter> createSourceCache(
    const SpatialSource &templateSource, int kind, const QString &folder);

} // namespace tessary::spatial
