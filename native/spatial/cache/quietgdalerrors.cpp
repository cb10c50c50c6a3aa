#include "spatial/cache/quietgdalerrors.h"

#include <cpl_error.h>

namespace tessary::spatial {

namespace {

void CPL_STDCALL recordQuietly(CPLErr level, CPLErrorNum number, const char *message)
{
    if (level >= CE_Failure) {
        if (auto *errors = static_cast<bool *>(CPLGetErrorHandlerUserData()))
            *errors = true;
    }
    // What GDAL's own quiet handler lets through.
    if (level == CE_Debug)
        CPLDefaultErrorHandler(level, number, message);
}

} // namespace

QuietGdalErrors::QuietGdalErrors()
{
    CPLPushErrorHandlerEx(recordQuietly, &m_failed);
}

QuietGdalErrors::~QuietGdalErrors()
{
    CPLPopErrorHandler();
}

} // namespace tessary::spatial
