/*
 * Derives a hash key from a source file's settings and on-disk state, and turns a cached entry
 * folder back into source objects. The key side feeds the settings, the path, file sizes and
 * times, and extra facts for some formats into one SHA-256, so a change in what is hashed leads to
 * a different key. The entry side expects one SQLite file per kind plus a "layers" file holding
 * their number, and refuses the whole entry when the two disagree. Metadata travels as a variant
 * map through the value encoder and decoder, which must stay mirror images of each other.
 */
#include "spatial/cache/sourcecache.h"

#include "common/datastreamversion.h"
#include "common/streamedvariant.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/geometryblob.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/core/spatialsource.h"
#include "sqlite/sqlitesidefiles.h"
#include "sqlite/sqlitewal.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QStandardPaths>
#include <algorithm>
#include <stdexcept>

namespace tessary::spatial {

namespace {

QByteArray number(qint64 value)
{
    return QByteArray::number(value);
}

qint64 modifiedMsecs(const QFileInfo &info)
{
    // A missing file always contributes the same time.
    if (!info.exists())
        return -1;
    return info.lastModified().toMSecsSinceEpoch();
}

// A missing file adds "0" and "-1", while an empty one adds "0" and its real time, so a file that
// appears later changes the hash even when it has no content.
void addFileFacts(QCryptographicHash &hash, const QFileInfo &info)
{
    hash.addData(number(info.exists() ? info.size() : 0));
    hash.addData(number(modifiedMsecs(info)));
}

void addNameField(QCryptographicHash &hash, const QString &nameField)
{
    // The length is given because the text starts with a zero byte: read as a plain C string it
    // would be empty. The 12 bytes are the ten of "name-field" and a zero on each side.
    static const QByteArray tag("\0name-field\0", 12);
    hash.addData(tag);
    hash.addData(nameField.toUtf8());
}

// Marked as never returning, so callers can use it as the last step of a failed check without a
// return value after it.
[[noreturn]] void invalidCache()
{
    throw std::runtime_error("invalid_source_cache");
}

} // namespace

QString sourceCacheDirectory()
{
    // Unset and set to nothing read the same here, and both fall through to the application's
    // local data folder. The folder is only named, not created.
    const QString configured = qEnvironmentVariable("TESSARY_SOURCE_CACHE");
    if (!configured.isEmpty())
        return QDir::cleanPath(configured);
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("source-cache"));
}

// The order of the additions is part of the key: moving, adding or rewording one gives other keys
// for unchanged sources, so entries stored under the old keys are no longer matched.
QString sourceCacheKey(const QString &path, const QString &encoding, const QString &sourceCrs, bool approximateAllowed,
    const QString &layerName, const QString &nameField)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView("Tessary editable source v8 default names"));
    hash.addData(encoding.toUtf8());
    hash.addData(sourceCrs.toUtf8());
    hash.addData(QByteArrayView(approximateAllowed ? "approximate-allowed" : "strict"));

    const QFileInfo info(path);
    // The canonical path resolves links and relative parts, so two routes to one file agree. It is
    // empty for a file that does not exist.
    hash.addData(info.canonicalFilePath().toUtf8());
    hash.addData(number(info.exists() ? info.size() : 0));
    hash.addData(number(modifiedMsecs(info)));

    const QString suffix = info.suffix().toLower();
    if (suffix == QLatin1String("sql")) {
        hash.addData(QByteArrayView("sql-v1"));
        hash.addData(layerName.toUtf8());
    }
    if (suffix == QLatin1String("dwg")) {
        hash.addData(QByteArrayView("dwg-libredwg-0.14-dxf-gpkg-v3-linear-1deg"));
        hash.addData(layerName.toUtf8());
    }
    if (info.isDir()) {
        hash.addData(QByteArrayView("gdb-v1"));
        hash.addData(layerName.toUtf8());
        if (!nameField.isEmpty())
            addNameField(hash, nameField);
        // Listed unsorted and then ordered by the UTF-8 bytes of the names, so the hash depends
        // neither on the order the file system lists files in nor on the locale. Subfolders are
        // not entered.
        QFileInfoList files = QDir(info.filePath()).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
        std::sort(files.begin(), files.end(),
            [](const QFileInfo &a, const QFileInfo &b) { return a.fileName().toUtf8() < b.fileName().toUtf8(); });
        for (const QFileInfo &file : std::as_const(files)) {
            if (file.suffix().compare(QLatin1String("lock"), Qt::CaseInsensitive) == 0)
                continue;
            hash.addData(file.fileName().toUtf8());
            addFileFacts(hash, file);
        }
    } else if (!nameField.isEmpty()) {
        addNameField(hash, nameField);
    }
    // Single-file formats that hold several layers (GeoPackage, KML, ...)
    // need the layer in the key; the formats above already have theirs.
    static const QStringList ownLayerRules = { QStringLiteral("shp"), QStringLiteral("geojson"), QStringLiteral("json"),
        QStringLiteral("sql"), QStringLiteral("dwg") };
    if (!info.isDir() && !layerName.isEmpty() && !ownLayerRules.contains(suffix)) {
        hash.addData(QByteArrayView("layer-v1"));
        hash.addData(layerName.toUtf8());
    }
    if (suffix == QLatin1String("shp")) {
        const QDir folder = info.absoluteDir();
        const QString base = info.completeBaseName();
        // The complete base name drops only the last suffix: "roads.v2.shp" looks for
        // "roads.v2.dbf" and "roads.v2.shp.xml". Absent companions count too, so adding a "cpg"
        // later changes the key.
        for (const char *side : { "shx", "dbf", "prj", "cpg", "shp.xml" })
            addFileFacts(hash, QFileInfo(folder.filePath(base + u'.' + QLatin1String(side))));
    }
    // A database file (a GeoPackage) that another program holds open in
    // write-ahead-log mode takes its commits into the log beside it and keeps
    // its own size and time until a checkpoint; in rollback-journal mode two
    // commits within one millisecond leave it one time. Any format: a file
    // that is no database and has no log keeps the key it had.
    if (!info.isDir()) {
        const QByteArray counter = sqliteFileChangeCounter(path);
        if (!counter.isEmpty()) {
            hash.addData(QByteArrayView("sqlite-change-counter-v1"));
            hash.addData(counter);
        }
        const QByteArray wal = sqliteWalCommitState(path);
        if (!wal.isEmpty()) {
            hash.addData(QByteArrayView("wal-v2"));
            hash.addData(wal);
        }
    }
    return QString::fromLatin1(hash.result().toHex());
}

QString sourceKindFileName(int kind)
{
    return sourceKindName(kind) + QStringLiteral(".sqlite");
}

// Values the direct writer declines go through QDataStream, set up by the same prepareDataStream
// call the decoder uses; a setting changed on one side only would make stored values unreadable.
QByteArray encodeSourceValue(const QVariant &value)
{
    QByteArray bytes;
    if (appendStreamedVariant(bytes, value))
        return bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    prepareDataStream(stream);
    stream << value;
    return bytes;
}

QVariant decodeSourceValue(const QByteArray &bytes)
{
    QVariant value;
    if (readStreamedVariant(bytes, value))
        return value;
    QDataStream stream(bytes);
    prepareDataStream(stream);
    stream >> value;
    // Bytes that end too early leave the stream in a failed state, and without this test a
    // half-read value would pass as a real one.
    if (stream.status() != QDataStream::Ok)
        invalidCache();
    return value;
}

QByteArray encodeSourceGeometry(const SourceGeometry &geometry)
{
    return encodeGeometryBlob(geometry);
}

bool decodeSourceGeometry(const QByteArray &blob, SourceGeometry &geometry)
{
    return decodeGeometryBlob(blob, geometry);
}

// The path, key, database path and file size are left out, since openSourceCache sets them on each
// open. The kind is stored by name, not by number.
QVariantMap sourceMetadataMap(const SpatialSource &source)
{
    return { { QStringLiteral("name"), source.name }, { QStringLiteral("crs"), source.crs },
        { QStringLiteral("encoding"), source.encoding }, { QStringLiteral("approximate"), source.approximate },
        { QStringLiteral("type"), sourceKindName(source.type) }, { QStringLiteral("multiPoint"), source.multiPoint },
        { QStringLiteral("count"), source.count }, { QStringLiteral("vertices"), source.vertices },
        { QStringLiteral("empty"), source.empty }, { QStringLiteral("extent"), source.extent },
        { QStringLiteral("worldExtent"), source.worldExtent }, { QStringLiteral("fields"), source.fields },
        { QStringLiteral("importInfo"), source.importInfo } };
}

// The names must match those in sourceMetadataMap. An absent entry raises no error: it reads as an
// empty text, zero or false.
void applySourceMetadata(SpatialSource &source, const QVariantMap &metadata)
{
    source.name = metadata.value(QStringLiteral("name")).toString();
    source.crs = metadata.value(QStringLiteral("crs")).toString();
    source.encoding = metadata.value(QStringLiteral("encoding")).toString();
    source.approximate = metadata.value(QStringLiteral("approximate")).toBool();
    source.type = sourceKindFromName(metadata.value(QStringLiteral("type")).toString());
    source.multiPoint = metadata.value(QStringLiteral("multiPoint")).toBool();
    source.count = metadata.value(QStringLiteral("count")).toLongLong();
    source.vertices = metadata.value(QStringLiteral("vertices")).toLongLong();
    source.empty = metadata.value(QStringLiteral("empty")).toLongLong();
    source.extent = metadata.value(QStringLiteral("extent")).toRectF();
    source.worldExtent = metadata.value(QStringLiteral("worldExtent")).toRectF();
    source.fields = metadata.value(QStringLiteral("fields")).toList();
    source.importInfo = metadata.value(QStringLiteral("importInfo")).toMap();
}

// The number must equal the count of kind files in the folder, or openSourceCache refuses the
// entry. A short write or a failed flush throws just as a failed open does.
void writeLayersFile(const QString &folder, int kindFiles)
{
    QFile file(QDir(folder).filePath(QStringLiteral("layers")));
    const QByteArray text = QByteArray::number(kindFiles);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size() || !file.flush())
        throw std::runtime_error("source_cache_publish_failed");
    file.close();
}

QList<std::shared_ptr<SpatialSource>> openSourceCache(
    const QString &entryFolder, const QString &path, const QString &key)
{
    const QDir folder(entryFolder);
    QFile layers(folder.filePath(QStringLiteral("layers")));
    if (!layers.open(QIODevice::ReadOnly))
        invalidCache();
    bool parsed = false;
    int expected = layers.read(16).toInt(&parsed);
    // Text that is no number becomes 0, which can never be accepted because an entry without
    // sources is refused as well.
    if (!parsed)
        expected = 0;
    layers.close();

    QList<std::shared_ptr<SpatialSource>> sources;
    // This order is also the order of the returned list.
    for (int kind : { 5, 3, 1, 0 }) {
        const QString file = folder.filePath(sourceKindFileName(kind));
        // A missing kind is not an error yet; the final count decides. With "2" in the layers file
        // and one database present, the entry is refused.
        if (!QFileInfo::exists(file))
            continue;
        SqliteDatabase db = openSqlite(file, false);
        SqliteStatement select = prepareStatement(db.get(), QStringLiteral("SELECT value FROM metadata WHERE id=1"));
        if (!stepStatement(select.get()))
            invalidCache();
        const QVariant value = decodeSourceValue(columnBlob(select.get(), 0));
        // Checked because toMap on another type gives an empty map, which would pass as a source
        // with blank metadata.
        if (value.metaType().id() != QMetaType::QVariantMap)
            invalidCache();
        auto source = std::make_shared<SpatialSource>();
        applySourceMetadata(*source, value.toMap());
        source->path = path;
        // The kind's name keeps the sources of one entry apart, as they all share the same base
        // key.
        source->key = key + u'-' + sourceKindName(kind);
        source->databasePath = file;
        source->bytes = QFileInfo(file).size();
        sources.append(std::move(source));
    }
    if (sources.isEmpty() || sources.size() != expected)
        invalidCache();
    return sources;
}

} // namespace tessary::spatial
