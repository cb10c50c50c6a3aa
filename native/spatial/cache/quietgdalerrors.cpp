#include "spatial/cache/quietgdalerrors.h"

#include <cpl_error.h>

namespace tessary::spatial {

namespace {

// A reader that goes on after failures keeps only the first few texts.
constexpr std::size_t kKeptMessages = 8;

void CPL_STDCALL recordQuietly(CPLErr level, CPLErrorNum number, const char *message)
{
    if (level >= CE_Failure) {
        if (auto *state = static_cast<QuietGdalErrors::State *>(CPLGetErrorHandlerUserData())) {
            state->failed = true;
            if (state->messages.size() < kKeptMessages)
                state->messages.emplace_back(message ? message : "");
        }
    }
    // What GDAL's own quiet handler lets through.
    if (level == CE_Debug)
        CPLDefaultErrorHandler(level, number, message);
}

} // namespace

QuietGdalErrors::QuietGdalErrors()
{
    CPLPushErrorHandlerEx(recordQuietly, &m_state);
}

QuietGdalErrors::~QuietGdalErrors()
{
    CPLPopErrorHandler();
}

} // namespace tessary::spatial
