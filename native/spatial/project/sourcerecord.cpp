/*
 * Turns a layer's source into the map kept in the project file and back again. Both directions
 * spell out the same keys, so a field added to one must be added to the other or it is lost on
 * reopening. The place of the rows is set on reading from the caller's path, so a project file
 * that was moved is read where it is now.
 */
#include "spatial/project/sourcerecord.h"

#include "spatial/core/spatialsource.h"
#include "spatial/geometry/geometrytype.h"

namespace tessary::spatial {

namespace {

// Inverts geometryTypeName by trying types 1 to 5, so the names are defined in one place. An
// unknown name gives 0.
int geometryTypeFromName(const QString &name)
{
    for (int type = 1; type <= 5; ++type)
        if (geometryTypeName(type) == name)
            return type;
    return 0;
}

} // namespace

// The geometry type is written as its name, not its number, and geometryTypeFromName turns it
// back.
QVariantMap sourceToProjectRecord(const SpatialSource &source)
{
    return {
        { QStringLiteral("key"), source.key },
        { QStringLiteral("path"), source.path },
        { QStringLiteral("name"), source.name },
        { QStringLiteral("crs"), source.crs },
        { QStringLiteral("encoding"), source.encoding },
        { QStringLiteral("approximate"), source.approximate },
        { QStringLiteral("type"), geometryTypeName(source.type) },
        { QStringLiteral("multiPoint"), source.multiPoint },
        { QStringLiteral("count"), source.count },
        { QStringLiteral("vertices"), source.vertices },
        { QStringLiteral("empty"), source.empty },
        { QStringLiteral("bytes"), source.bytes },
        { QStringLiteral("extent"), source.extent },
        { QStringLiteral("worldExtent"), source.worldExtent },
        { QStringLiteral("fields"), source.fields },
        { QStringLiteral("overviewZoom"), source.overviewZoom },
        { QStringLiteral("raster"), source.raster },
        { QStringLiteral("importInfo"), source.importInfo },
    };
}

std::shared_ptr<SpatialSource> sourceFromProjectRecord(
    const QVariantMap &record, const QString &projectPath, const QString &prefix)
{
    if (record.isEmpty())
        return nullptr;
    auto source = std::make_shared<SpatialSource>();
    // Applies a field only when the record has its key. Without this test a missing key would
    // arrive as an invalid variant and overwrite the default of SpatialSource with an empty text,
    // zero or false.
    const auto take = [&record](const char *key, auto apply) {
        const auto it = record.constFind(QLatin1String(key));
        if (it != record.constEnd())
            apply(it.value());
    };
    take("key", [&](const QVariant &v) { source->key = v.toString(); });
    take("path", [&](const QVariant &v) { source->path = v.toString(); });
    take("name", [&](const QVariant &v) { source->name = v.toString(); });
    take("crs", [&](const QVariant &v) { source->crs = v.toString(); });
    take("encoding", [&](const QVariant &v) { source->encoding = v.toString(); });
    take("approximate", [&](const QVariant &v) { source->approximate = v.toBool(); });
    // A record without this key keeps the default type, while one with an unknown name gets 0.
    take("type", [&](const QVariant &v) { source->type = geometryTypeFromName(v.toString()); });
    take("multiPoint", [&](const QVariant &v) { source->multiPoint = v.toBool(); });
    take("count", [&](const QVariant &v) { source->count = v.toLongLong(); });
    take("vertices", [&](const QVariant &v) { source->vertices = v.toLongLong(); });
    take("empty", [&](const QVariant &v) { source->empty = v.toLongLong(); });
    take("bytes", [&](const QVariant &v) { source->bytes = v.toLongLong(); });
    take("extent", [&](const QVariant &v) { source->extent = v.toRectF(); });
    take("worldExtent", [&](const QVariant &v) { source->worldExtent = v.toRectF(); });
    take("fields", [&](const QVariant &v) { source->fields = v.toList(); });
    take("overviewZoom", [&](const QVariant &v) { source->overviewZoom = v.toInt(); });
    take("raster", [&](const QVariant &v) { source->raster = v.toMap(); });
    take("importInfo", [&](const QVariant &v) { source->importInfo = v.toMap(); });
    // Must come after the raster field has been read, since that map alone decides whether the
    // source is raster or vector.
    if (source->raster.isEmpty()) {
        source->databasePath = projectPath;
        source->projectTable = prefix;
    }
    return source;
}

} // namespace tessary::spatial
