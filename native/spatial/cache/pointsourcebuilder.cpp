/*
 * Builds a cache entry of one point layer from rows that a callback produces, or opens the entry
 * already stored under the source's key. Each row passes from the producer through the sink, which
 * projects and encodes it, to a worker that appends it to the writer. The entry is written in a
 * work folder and published under its key only when complete, and both ways end in
 * openSourceCache(). Exceptions become a failed result.
 */
#include "spatial/cache/pointsourcebuilder.h"

#include "maps/crs/displayprojection.h"
#include "spatial/cache/batchpipe.h"
#include "spatial/cache/cacheworkfolder.h"
#include "spatial/cache/sourcecache.h"
#include "spatial/cache/sourcecachewriter.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <stdexcept>

namespace tessary::spatial {

SourceLoadResult preparePointSource(const SpatialSource &source, const QString &cacheDirectory,
    const std::shared_ptr<SourceTaskControl> &control, const PointRowProducer &produceRows)
{
    QElapsedTimer timer;
    timer.start();
    SourceLoadResult result;
    try {
        throwIfCanceled(control);
        if (!QDir().mkpath(cacheDirectory))
            throw std::runtime_error("source_cache_not_writable");
        CacheWorkFolder::removeAbandoned(cacheDirectory);
        const QString entryFolder = QDir(cacheDirectory).filePath(source.key);
        if (QFileInfo::exists(entryFolder)) {
            result.sources = openSourceCache(entryFolder, source.path, source.key);
            result.cacheHit = true;
        } else {
            CacheWorkFolder folder(cacheDirectory, QStringLiteral("point-preparing-"));
            if (!folder.isValid())
                throw std::runtime_error("source_cache_not_writable");
            {
                // The writer lives in this block so that it is destroyed before the folder is
                // published.
                auto writer = createSourceCache(source, 1, folder.path());
                writer->setCancelControl(control.get());
                QVariantMap facts;
                {
                    // The rows are encoded on the producer's thread and
                    // stored on another: each half takes about as long.
                    SourceRowEncoder encoder(*writer);
                    qint64 encoded = 0;
                    // Declared after the writer and the encoder, so it is destroyed before them
                    // when the producer throws.
                    BatchWorker<EncodedSourceRow> store(
                        [&writer](const EncodedSourceRow &row) { writer->appendEncoded(row); });
                    const PointSink sink = [&](qint64 fid, const QVariantMap &attributes, const QPointF &position) {
                        throwIfCanceled(control);
                        SourceGeometry geometry;
                        geometry.parts.append(QList<QPointF> { lonLatToWorld(position) });
                        EncodedSourceRow row;
                        // The count gives numbers without gaps while `fid` keeps the producer's
                        // own: rows 4 and 7 are encoded as 1 and 2.
                        encoder.encode(row, encoded + 1, fid, attributes, geometry, 1);
                        ++encoded;
                        store.add(std::move(row));
                    };
                    facts = produceRows(sink);
                    // Has to come before the writer is used directly below, since rows are
                    // appended to it from the other thread until then.
                    store.finish();
                }
                QVariantMap &info = writer->source()->importInfo;
                // A fact replaces an entry of the same name already in importInfo.
                for (auto it = facts.cbegin(); it != facts.cend(); ++it)
                    info.insert(it.key(), it.value());
                // Thrown before publishing, so no empty entry is left to be taken for a cache hit
                // next time.
                if (writer->source()->count == 0)
                    throw std::runtime_error("excel_no_valid_rows:没有有效坐标，未创建图层");
                writer->writeSourceMetadata(false);
                writeLayersFile(folder.path(), 1);
            }
            throwIfCanceled(control);
            // Only Failed is an error; after any other answer the entry is opened from its final
            // folder.
            if (folder.publish(entryFolder) == CacheWorkFolder::Publish::Failed)
                throw std::runtime_error("source_cache_publish_failed");
            result.sources = openSourceCache(entryFolder, source.path, source.key);
        }
    } catch (const std::exception &error) {
        result.fail(error, control.get());
    }
    result.milliseconds = timer.elapsed();
    return result;
}

} // namespace tessary::spatial
