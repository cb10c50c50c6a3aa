#pragma once

#include "documentfixture.h"
#include "sourceboxes.h"

#include "spatial/core/spatialsource.h"
#include "spatial/document/spatialdocument.h"

#include <QByteArray>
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

} // namespace tessary::bench
