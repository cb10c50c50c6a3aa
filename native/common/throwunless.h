#pragma once

#include <stdexcept>

namespace tessary {

// Single-condition checks of worker code: throws the error code as the text
// of a runtime error when the condition does not hold.
inline void throwUnless(bool condition, const char *code)
{
    if (!condition)
        throw std::runtime_error(code);
}

} // namespace tessary
