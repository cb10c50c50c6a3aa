#pragma once

#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/editing/featuretranslation.h"

#include <QVariantMap>
#include <memory>

namespace tessary::spatial {

// The running or last move job. The document holds at most one, publishes
// `job` through `translationJob`, and accepts a worker's result only for the
// state that started it.
struct SpatialDocument::TranslationState
{
    std::shared_ptr<SourceTaskControl> control;
    // "id", "busy", "error", "count", "bytes", "message", and when finished
    // "prepareMs" and "attachMs".
    QVariantMap job { { QStringLiteral("busy"), false } };
    // The worker's result while the commit command runs; empty otherwise.
    TranslationResult result;
    // The document's revision when the job started.
    quint64 revision = 0;
    bool attaching = false;
};

} // namespace tessary::spatial
