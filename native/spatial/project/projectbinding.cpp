/*
 * Turns the record of a project binding into a map of named state values.
 */
#include "spatial/project/projectbinding.h"

#include "spatial/core/sourcetaskcontrol.h"

namespace tessary::spatial {

// Whether a project is bound follows from the path alone. Progress is loaded from the task at the
// moment of the call and is 0 when no task is held, so the map is a momentary copy that must be
// built again to show later changes.
QVariantMap ProjectBinding::stateMap() const
{
    QVariantMap state { { QStringLiteral("bound"), !path.isEmpty() }, { QStringLiteral("path"), path },
        { QStringLiteral("id"), id }, { QStringLiteral("name"), name }, { QStringLiteral("error"), error },
        { QStringLiteral("busy"), busy }, { QStringLiteral("dirty"), dirty },
        { QStringLiteral("operation"), operation }, { QStringLiteral("milliseconds"), milliseconds },
        { QStringLiteral("savedRevision"), quint64(snapshot.revision) }, { QStringLiteral("backupPath"), backupPath },
        { QStringLiteral("progress"), task ? task->progress.load() : 0 } };
    // Only an open that had to rename attachments tells of them.
    if (!renamedAttachments.isEmpty())
        state.insert(QStringLiteral("renamedAttachments"), renamedAttachments);
    return state;
}

} // namespace tessary::spatial
