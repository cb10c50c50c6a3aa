#pragma once

#include "spatial/core/sourcetilerecords.h"

#include <functional>
#include <memory>

namespace tessary::spatial {

class SourceTaskControl;

// The labels of one labelling pass over the padded view: candidates from the
// labelled layers' source caches (topmost layer first), one anchor each,
// labels that meet a placed one (grown by 2 pixels) refused below the highest
// zoom, survivors rendered to small images. Candidates, composed labels and
// vertices are bounded below the highest zoom, image memory always. Each
// worker thread keeps its own label image and label box caches.
SourceLabelResult renderSourceLabels(const SourceLabelRequest &request, const std::shared_ptr<SourceTaskControl> &control);

// The worker a source tile scene runs its label jobs with.
using SourceLabelWorker
    = std::function<SourceLabelResult(const SourceLabelRequest &, const std::shared_ptr<SourceTaskControl> &)>;

} // namespace tessary::spatial
