#pragma once

#include "spatial/aitools/aitoolrecord.h"
#include "spatial/document/spatialdocument.h"

namespace tessary::spatial {

// One checked tool call on its way through the executor's branches.
struct SpatialDocument::AiToolCall
{
    QString name; // as the caller wrote it
    QVariantMap arguments;
    bool allowWrite = false;
    qlonglong expectedRevision = -1;
    AiToolRecord record;
    QVariantMap definition;
    qint64 offset = 0;
    qint64 limit = 30;
};

} // namespace tessary::spatial
