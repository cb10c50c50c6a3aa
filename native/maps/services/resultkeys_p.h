#pragma once

#include <QString>

// The keys and codes of the result maps, written as plain ASCII literals.
namespace tessary::spatial {

inline QString key(const char *name)
{
    return QString::fromLatin1(name);
}

} // namespace tessary::spatial
