#pragma once

#include <QVariantList>

namespace tessary::files {

// The 16 file commands with their version and input schema, built afresh on
// every call so that callers may keep and change their copy.
QVariantList fileCommandSchemas();

} // namespace tessary::files
