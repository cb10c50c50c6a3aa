#pragma once

#include <QString>

namespace tessary::ai {

// The card text of a tool error code, empty for a code without one.
QString toolErrorText(const QString &code);
// The text of an interface automation failure reason, empty when unknown.
QString toolReasonText(const QString &reason);

} // namespace tessary::ai
