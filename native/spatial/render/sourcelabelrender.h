#pragma once

#include "spatial/core/sourcetilerecords.h"

#include <functional>
#include <memory>

namespace tessary::spatial {

class SourceTaskControl;

// The labels of one labelling pass. Placement is not written yet: the pass
// answers no labels, without an error, so the scene's label pass runs end to
// end and shows nothing.
SourceLabelResult renderSourceLabels(const SourceLabelRequest &request, const std::shared_ptr<SourceTaskControl> &control);

// The worker a source tile scene runs its label jobs with.
using SourceLabelWorker
    = std::function<SourceLabelResult(const SourceLabelRequest &, const std::shared_ptr<SourceTaskControl> &)>;

} // namespace tessary::spatial
