#pragma once

#include <memory>
#include <proj.h>

namespace tessary::spatial {

// Owning handle of a PROJ object; destroy it before the context it was made with.
struct ProjObjectDeleter
{
    void operator()(PJ *object) const
    {
        if (object)
            proj_destroy(object);
    }
};
using ProjObject = std::unique_ptr<PJ, ProjObjectDeleter>;

} // namespace tessary::spatial
