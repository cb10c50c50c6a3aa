#include "spatial/cache/quietgdalerrors.h"

#include <cpl_error.h>

namespace tessary::spatial {

QuietGdalErrors::QuietGdalErrors()
{
    CPLPushErrorHandler(CPLQuietErrorHandler);
}

QuietGdalErrors::~QuietGdalErrors()
{
    CPLPopErrorHandler();
}

} // namespace tessary::spatial
