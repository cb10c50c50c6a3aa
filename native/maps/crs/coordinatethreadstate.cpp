#include "maps/crs/coordinateoperation.h"
#include "maps/crs/coordinatethreadstate_p.h"

#include <proj.h>

namespace tessary::spatial {

CoordinateThreadState::CoordinateThreadState()
    : context(createProjContext())
{
}

CoordinateThreadState::~CoordinateThreadState()
{
    // Cached operations carry their own contexts; drop them before the
    // thread's catalogue context goes.
    operations.clear();
    catalogueIndex.clear();
    catalogue.clear();
    if (context)
        proj_context_destroy(context);
}

CoordinateThreadState &CoordinateThreadState::current()
{
    thread_local CoordinateThreadState state;
    return state;
}

} // namespace tessary::spatial
