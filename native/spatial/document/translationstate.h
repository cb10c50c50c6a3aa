#pragma once

#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/document/spatialdocument.h"

#include <QVariantMap>
#include <memory>

namespace tessary::spatial {

// The running or last move job. The drawing code owns and grows this record;
// the document holds it and publishes `job` through `translationJob`.
struct SpatialDocument::TranslationState
{
    std::shared_ptr<SourceTaskControl> control;
    // "busy" and the job's figures ("bytes" among them).
    QVariantMap job { { QStringLiteral("busy"), false } };
};

} // namespace tessary::spatial
