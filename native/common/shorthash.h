#pragma once

#include <QString>

namespace tessary {

// The first 32 lower-case hexadecimal digits of the SHA-256 of the text's
// UTF-8 bytes. Names of layer tables, attachment folders and catalogue keys
// are made from it, so it must never change.
QString shortHash(const QString &text);

} // namespace tessary
