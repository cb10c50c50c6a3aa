#pragma once

#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace tessary::spatial {

// The recent-project list ("recent-projects.json", at most 20 entries, most
// recent first) and the last project ("last-project.txt") in the project
// home. Nothing here reports an error: unreadable files read as empty, and an
// update that cannot take "recent-projects.lock" at once is skipped. Called on
// the document's thread.

// `TESSARY_PROJECT_HOME` when set and not empty, else "projects" in the
// per-user application-local data folder. Not created here.
QString projectHome();
// The trimmed text of "last-project.txt", empty when it cannot be read.
QString lastProjectPath();
// The stored list, filtered and without duplicates, with the last project
// appended when it is not listed and there is room.
QVariantList readRecentProjects();
// Puts the project at the top with the current time (markUsed, which also
// makes it the last project) or renames it in place.
void recordRecentProject(const QString &path, const QString &name, bool markUsed);
// Appends `entry` to `list` when it passes the checks (absolute local path,
// not yet listed by its case-folded clean path, room left).
void appendRecentEntry(QVariantList &list, QSet<QString> &keys, const QVariantMap &entry);

} // namespace tessary::spatial
