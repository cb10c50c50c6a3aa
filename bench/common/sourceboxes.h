#pragma once

#include "maps/crs/displayprojection.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialnode.h"
#include "spatial/query/sourcespatialqueries.h"

#include <QPointF>
#include <QRectF>
#include <memory>

namespace tessary::bench {

// The cache rows of `source` whose stored box meets the longitude/latitude
// box `box`.
inline qint64 countInBox(const tessary::spatial::SpatialSource &source, const QRectF &box)
{
    using namespace tessary::spatial;
    const QRectF world = QRectF(lonLatToWorld(box.topLeft()), lonLatToWorld(box.bottomRight())).normalized();
    qint64 count = 0;
    QString error;
    visitSourceBounds(
        source, world, std::make_shared<SourceTaskControl>(),
        [&count](qint64, const QByteArray &, const QRectF &) {
            ++count;
            return true;
        },
        error);
    return count;
}

// The smallest square around `centre` (half-sizes to 0.01°) holding at least
// `target` rows of `source`.
inline QRectF boxAround(const tessary::spatial::SpatialSource &source, const QPointF &centre, qint64 target)
{
    double low = 0.01, high = 40;
    const auto square = [&centre](double half) {
        return QRectF(QPointF(centre.x() - half, centre.y() - half), QPointF(centre.x() + half, centre.y() + half));
    };
    while (high - low > 0.01) {
        const double middle = (low + high) / 2;
        (countInBox(source, square(middle)) >= target ? high : low) = middle;
    }
    return square(high);
}

} // namespace tessary::bench

#include "spatial/document/spatialdocument.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QVariantList>
#include <cstdio>

namespace tessary::bench {

// The closed-by-the-reader ring of a longitude/latitude box, as the region
// command takes it.
inline QVariantList boxRing(const QRectF &box)
{
    QVariantList ring;
    for (const QPointF &p : { box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft() })
        ring.append(QVariant(QVariantList { p.x(), p.y() }));
    return ring;
}

// Loads `path` through "spatial.source.load" and answers the new layer's id,
// or an empty string after printing the error.
inline QString loadSourceLayer(tessary::spatial::SpatialDocument &document, const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    const QVariantMap started
        = document.executeCommand(QStringLiteral("spatial.source.load"), { { QStringLiteral("path"), path } });
    const QString loadId = started.value(QStringLiteral("value")).toString();
    while (timer.elapsed() < 600000) {
        const QVariantMap job = document.sourceJob();
        if (job.value(QStringLiteral("id")).toString() == loadId && !job.value(QStringLiteral("busy")).toBool())
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    const QVariantMap loaded = document.sourceJob();
    if (!started.value(QStringLiteral("ok")).toBool() || loaded.value(QStringLiteral("busy")).toBool()
        || !loaded.value(QStringLiteral("error")).toString().isEmpty()) {
        std::fprintf(stderr, "load failed: %s%s\n", qPrintable(started.value(QStringLiteral("error")).toString()),
            qPrintable(loaded.value(QStringLiteral("error")).toString()));
        return {};
    }
    std::printf("loaded %s in %.1f s (%s)\n", qPrintable(path), timer.elapsed() / 1000.0,
        loaded.value(QStringLiteral("cacheHit")).toBool() ? "cache hit" : "built");
    return loaded.value(QStringLiteral("layerIds")).toStringList().value(0);
}

} // namespace tessary::bench
