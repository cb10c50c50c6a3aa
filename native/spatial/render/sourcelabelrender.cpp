#include "spatial/render/sourcelabelrender.h"

namespace tessary::spatial {

SourceLabelResult renderSourceLabels(const SourceLabelRequest &, const std::shared_ptr<SourceTaskControl> &)
{
    return {};
}

} // namespace tessary::spatial
