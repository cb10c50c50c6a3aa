#pragma once

#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialnode.h"
#include "spatial/document/spatialdocument.h"

#include <QHash>
#include <QString>
#include <QVariantMap>
#include <memory>

namespace tessary::spatial {

// The document's source jobs and source requests. The source loading code
// owns and grows this record; the document holds it through a shared pointer
// (workers keep their own references) and, when it is destroyed, raises every
// cancel flag in it.
struct SpatialDocument::SourceState
{
    // The control of each running job by job kind; an entry may be null.
    QHash<QString, std::shared_ptr<SourceTaskControl>> jobControls;
    // Pending source requests by request id.
    QHash<QString, std::shared_ptr<SourceTaskControl>> requests;
    // Source features taken into the document, as taken in or last committed.
    QHash<QString, SpatialNode> adoptedFeatures;
    // What `sourceJob` and `regionSelectionJob` publish; "busy" is true while
    // the job runs.
    QVariantMap job { { QStringLiteral("busy"), false } };
    QVariantMap regionSelectionJob;

    // Asks every worker of this state to stop at its next check.
    void cancelAll() const
    {
        for (const auto &control : requests) {
            if (control)
                control->canceled.store(true);
        }
        for (const auto &control : jobControls) {
            if (control)
                control->canceled.store(true);
        }
    }
};

} // namespace tessary::spatial
