#pragma once

#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialnode.h"
#include "spatial/core/spatialsource.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/rewrite/sourceattributewrite.h"
#include "spatial/rewrite/sourcefieldmigration.h"
#include "spatial/source/regionselection.h"

#include <QElapsedTimer>
#include <QHash>
#include <QLatin1String>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <memory>

namespace tessary::spatial {

struct RegionSelectionCommit;

// The document's source jobs and source requests: the one job slot and its
// map, the controls through which the document cancels running work, the
// results that wait for their commit, the request counter and the source
// features taken into the document.
//
// Owned by the document through a shared pointer and replaced whole when the
// document's content is replaced (a project opened, an undo or redo); every
// job or request closure holds the state it started with and compares it with
// the document's current one before it touches the document, so work of
// replaced content changes nothing. Used on the document's thread only;
// workers see their own copies and their SourceTaskControl, never this record.
struct SpatialDocument::SourceState
{
    // Keys of `jobControls`.
    static constexpr QLatin1String SourceJobSlot { "sourceJob" };
    static constexpr QLatin1String PageRequestSlot { "pageRequest" };
    static constexpr QLatin1String PickRequestSlot { "pickRequest" };
    static constexpr QLatin1String RegionSelectionSlot { "regionSelection" };

    // The map of the current or last source job, published as `sourceJob`;
    // "busy" is true while the job runs. A job start replaces it whole.
    QVariantMap job;
    // The control of each piece of cancellable work that has a slot of its
    // own: the job slot, the latest page request, the latest pick and the
    // region selection. An entry may be null.
    QHash<QString, std::shared_ptr<SourceTaskControl>> jobControls;
    // Controls of the running attribute requests, by request id; attribute
    // requests do not supersede one another.
    QHash<QString, std::shared_ptr<SourceTaskControl>> requests;
    // Source features taken into the document, by node id, as taken in or
    // last committed.
    QHash<QString, SpatialNode> adoptedFeatures;
    QVariantMap regionSelectionJob;

    // A finished load waiting for "spatial.source.attach"; filled only while
    // the load's finished handler commits.
    QList<std::shared_ptr<SpatialSource>> loadSources;
    // Normalised symbols of the load's new layers, by geometry name.
    QVariantMap loadStyles;
    // Target group of the load; empty: the commit creates a group.
    QString loadGroupId;
    // The revision the commit of the current job must find; -1: no check.
    qint64 attachRevision = -1;

    // The running bulk attribute write of a source-backed layer: its layer,
    // the key of the layer's source at the start, the request, the worker's
    // result between the worker's end and the commit, and its running time.
    QString attributeLayerId;
    QString attributeSourceKey;
    SourceAttributeWrite attributeWrite;
    SourceAttributeResult attributeResult;
    QElapsedTimer attributeTimer;

    // The field migration (documentsourcefields.cpp): its layer, the key of
    // the layer's source at the start, the plan, the worker's result between
    // the worker's end and the commit, and its running time.
    QString fieldLayerId;
    QString fieldSourceKey;
    AttributeFieldMigration fieldMigration;
    SourceFieldResult fieldResult;
    QElapsedTimer fieldTimer;

    // The batch style job (documentsourcestyles.cpp): the arguments of the
    // command that started it, the matched features between the worker's end
    // and the commit, and the key of the layer's source at the start.
    QVariantMap styleArguments;
    QList<SpatialNode> styleNodes;
    QString styleSourceKey;

    // The region selection (documentregionselection.cpp): its result and the
    // prepared state, both held only while its commit runs, the revision it
    // started from and its modes.
    RegionSelectionResult regionSelectionResult;
    std::shared_ptr<RegionSelectionCommit> regionSelectionCommit;
    qint64 regionSelectionRevision = -1;
    bool regionSelectionAppend = false;
    bool regionSelectionToggle = false;

    // The trim of adopted features (documentsourceadoption.cpp): whether one
    // is armed or running, the table size it aims at, the id at which its
    // next slice resumes and the ids it must not drop.
    bool trimScheduled = false;
    int trimTarget = 2048;
    QString trimCursor;
    QSet<QString> trimKeep;
    // A rebuild of the tables running on the pool for the trim, and whether
    // this trim has had one: a rebuild refused or outdated leaves the rest of
    // the trim to the slices.
    bool compactionRunning = false;
    bool compactionTried = false;

    // The last request number handed out; request ids are its decimal text.
    // Carried over when the state is replaced, so ids never repeat.
    quint64 requestCounter = 0;
    // Page, feature, pick and attribute reads started and not yet answered.
    int requestsInFlight = 0;
    // Attribute requests that an assistant query waits for.
    QSet<QString> aiQueryIds;

    std::shared_ptr<SourceTaskControl> sourceJobControl() const { return jobControls.value(SourceJobSlot); }
    std::shared_ptr<SourceTaskControl> pageRequestControl() const { return jobControls.value(PageRequestSlot); }
    std::shared_ptr<SourceTaskControl> pickRequestControl() const { return jobControls.value(PickRequestSlot); }
    std::shared_ptr<SourceTaskControl> regionSelectionControl() const
    {
        return jobControls.value(RegionSelectionSlot);
    }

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
