#pragma once

#include "spatial/core/echoedinput.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace tessary::spatial {

// The result maps that `SpatialDocument::executeCommand` answers to QML, the
// editors and the assistant. Every map has "ok", "command" and "revision";
// failures add "error", successes add "value". Stateless helpers.

// {"ok": false, "command": name, "error": code, "revision": revision}. The
// name is echoed as `echoedInput` gives it (an unknown name is the caller's
// text), and an error text beyond 1,024 characters is cut the same way.
QVariantMap commandErrorResult(const QString &name, const QString &code, quint64 revision);

// The refusal of a call from a thread other than the document's: the
// revision is not read there, so it is an invalid value.
QVariantMap wrongThreadResult(const QString &name);

// {"ok": true, "command": name, "value": value, "revision": revision}.
QVariantMap commandSuccessResult(const QString &name, const QVariant &value, quint64 revision);

} // namespace tessary::spatial
