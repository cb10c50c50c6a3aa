#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <memory>

namespace tessary::spatial {

class SpatialSource;
class SourceGeometry;

// The source cache on disk: below the root, one folder per source key holding
// a "layers" file (the number of kind files as decimal digits) and one SQLite
// file per geometry kind ("polygon.sqlite", "line.sqlite", "point.sqlite" and
// ".sqlite" for rows without geometry). A folder that exists under its key is
// complete and never changes; builders fill a temporary sibling folder and
// publish it with one rename (CacheWorkFolder).

// `TESSARY_SOURCE_CACHE` when set and not empty, else "source-cache" below the
// writable application-local data folder. Not created here.
QString sourceCacheDirectory();

// The SHA-256 fingerprint (64 lower-case hex digits) that names the entry of a
// file or folder source read with these options. It covers the source's
// canonical path, size and modification time, a shapefile's side files, the
// files of a geodatabase folder (".lock" files left out), an SQLite file's
// change counter and the committed state of a write-ahead log beside it
// (sqliteFileChangeCounter, sqliteWalCommitState), the reading options and a
// version tag, so any change gives a new entry.
QString sourceCacheKey(const QString &path, const QString &encoding, const QString &sourceCrs, bool approximateAllowed,
    const QString &layerName, const QString &nameField);

// The file name of a kind inside an entry: kind name + ".sqlite".
QString sourceKindFileName(int kind);

// Reads an entry back: one source per kind file, in the order polygon, line,
// point, no geometry. Throws "invalid_source_cache" when the "layers" file,
// the kind files or the metadata disagree or cannot be decoded.
QList<std::shared_ptr<SpatialSource>> openSourceCache(
    const QString &entryFolder, const QString &path, const QString &key);

// Writes the "layers" file of an entry under construction; throws
// "source_cache_publish_failed" when it cannot be written completely.
void writeLayersFile(const QString &folder, int kindFiles);

// One QVariant in a version-22 QDataStream blob, and back. decodeSourceValue
// throws "invalid_source_cache" when the stream fails.
QByteArray encodeSourceValue(const QVariant &value);
QVariant decodeSourceValue(const QByteArray &bytes);

// The geometry blob of the `geom` column: the parts, then the polygon starts,
// in a version-22 QDataStream.
QByteArray encodeSourceGeometry(const SourceGeometry &geometry);
// false when the blob cannot be read or is larger than 20 MiB. Both are the
// shared geometry blob of spatial/core/geometryblob.h.
bool decodeSourceGeometry(const QByteArray &blob, SourceGeometry &geometry);

// The metadata map stored in an entry's kind file, and the source fields it
// fills.
QVariantMap sourceMetadataMap(const SpatialSource &source);
void applySourceMetadata(SpatialSource &source, const QVariantMap &metadata);

} // namespace tessary::spatial
