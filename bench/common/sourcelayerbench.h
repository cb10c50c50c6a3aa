#pragma once

#include "benchcommands.h"
#include "documentfixture.h"
#include "eventloop.h"
#include "sourceboxes.h"

#include "spatial/core/spatialsource.h"
#include "spatial/document/spatialdocument.h"

#include <QByteArray>
#include <QRectF>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace tessary::bench {

// The start every benchmark over one large source layer shares: the source
// cache in `cache`, settings in a folder of their own (a run must neither read
// nor change the user's), and a document with `path` loaded through
// "spatial.source.load". `loaded()` is false after the load failed (the error
// is printed).
class SourceLayerBench
{
public:
    SourceLayerBench(const QString &path, const QByteArray &cache)
    {
        qputenv("TESSARY_SOURCE_CACHE", cache);
        tessary::spatial::test::isolateSettings(settingsFolder);
        document = std::make_unique<tessary::spatial::SpatialDocument>();
        layerId = loadSourceLayer(*document, path);
        if (!layerId.isEmpty())
            source = *document->lookupNode(layerId)->source;
    }

    bool loaded() const { return !layerId.isEmpty(); }

    QTemporaryDir settingsFolder;
    std::unique_ptr<tessary::spatial::SpatialDocument> document;
    QString layerId;
    // The loaded layer's source as the load left it.
    tessary::spatial::SpatialSource source;
};

// Selects what lies in `box` through "spatial.selection.region", as a drag at
// zoom 7 would, and spins the event loop until that region job has ended or
// `timeoutMs` pass. False only when the command was refused.
inline bool selectBoxAndWait(tessary::spatial::SpatialDocument &document, const QRectF &box, int timeoutMs)
{
    const QVariantMap region = document.executeCommand(QStringLiteral("spatial.selection.region"),
        { { QStringLiteral("ring"), boxRing(box) }, { QStringLiteral("pixelsPerWorld"), 256.0 * (1 << 7) } });
    if (!succeeded(region))
        return false;
    const QString regionId = region.value(QStringLiteral("value")).toMap().value(QStringLiteral("jobId")).toString();
    spin(
        [&] {
            const QVariantMap job = document.regionSelectionJob();
            return job.value(QStringLiteral("id")).toString() == regionId && !job.value(QStringLiteral("busy")).toBool();
        },
        timeoutMs);
    return true;
}

} // namespace tessary::bench
