#pragma once

#include "spatial/project/projectresult.h"

namespace tessary::spatial {

// What the background project tasks need of the document that owns them.
// Called on the document's thread only.
class ProjectTaskHost
{
public:
    virtual ~ProjectTaskHost() = default;

    // The document's persistent state to save now: revision, id counter,
    // its whole node table, group order, resources and the six settings (the
    // view from the binding). The runner fills id and name, and narrows the
    // table to `collectProjectNodes` on the project thread: a copy of the
    // table is a constant-time reference, while collecting walks every node,
    // which would hold the GUI thread at every save of a large project.
    virtual ProjectSnapshot currentProjectSnapshot() = 0;
    // Empty when the document can take the opened or created project; else
    // the code that refuses it (a coordinate settings code), which the runner
    // reports as "project_coordinates:" and the code.
    virtual QString checkOpenedProject(const ProjectResult &result) = 0;
    // Takes the project into the document and emits the document's own
    // signals, `projectOpened` last.
    virtual void adoptOpenedProject(const ProjectResult &result) = 0;
    // After a successful save: layers whose rows the save copied into the
    // project file read them from there from now on.
    virtual void rebindSavedSources(const ProjectResult &result) = 0;
};

} // namespace tessary::spatial
