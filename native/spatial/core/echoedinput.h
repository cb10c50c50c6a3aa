#pragma once

#include <QString>

namespace tessary::spatial {

// A piece of the caller's input as an error text may echo it: at most 64
// characters, cut ones marked with "…", so that a megabyte-long key does not
// come back as a megabyte-long error.
QString echoedInput(const QString &text);

} // namespace tessary::spatial
