#pragma once

#include "common/wholenumberargument.h"

#include <QString>
#include <QVariant>

namespace tessary::spatial {

// Small checks shared by the argument readers of the source commands;
// isWholeNumberArgument comes from the common helpers.
using tessary::isWholeNumberArgument;

// Whether `encoding` names a text encoding a source may be read in: "UTF-8",
// "GB18030", "CP936" or "BIG5", letter case included.
bool isSourceEncoding(const QString &encoding);

} // namespace tessary::spatial
