#pragma once

#include <QString>

// The map keys and codes of the tool host's answers are plain ASCII.
namespace tessary::spatial::hostkeys {

inline QString key(const char *text)
{
    return QString::fromLatin1(text);
}

} // namespace tessary::spatial::hostkeys
