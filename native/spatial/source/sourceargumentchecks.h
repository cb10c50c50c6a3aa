#pragma once

#include <QString>
#include <QVariant>

namespace tessary::spatial {

// Small checks shared by the argument readers of the source commands.

// Whether a command argument holds a whole number within [minimum, maximum]:
// an integer or floating-point value (never a text such as "5"), finite and
// without a fraction.
bool isWholeNumberArgument(const QVariant &value, double minimum, double maximum);

// Whether `encoding` names a text encoding a source may be read in: "UTF-8",
// "GB18030", "CP936" or "BIG5", letter case included.
bool isSourceEncoding(const QString &encoding);

} // namespace tessary::spatial
