#pragma once

#include <QString>
#include <QVariantMap>

namespace tessary::files {

// Runs one "files." command as one store transaction under fileStoreMutex:
// catalogue checks, target guards, "BEGIN IMMEDIATE" with the revision check
// (a negative expectedRevision is not checked), the handler, the revision
// bump and the commit. `unbound` is true for a workspace without an entity
// context. Never throws; answers {"ok", "command", ...} or {"ok": false,
// "command", "error"}. Blocking: meant for a worker thread.
QVariantMap fileCommand(const QString &name, const QVariantMap &args, qint64 expectedRevision, bool unbound);

} // namespace tessary::files
