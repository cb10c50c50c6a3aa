#pragma once

#include <QString>
#include <QVariantMap>

namespace tessary::spatial {

// Small checks of the project commands, kept here so that the document's
// project front stays thin.

// The absolute local path a command's "path" names (a local file URL or a
// path), or empty for relative and network paths and for paths that are not
// plain local files (control characters, GDAL virtual files).
QString normalizeProjectPath(const QString &text);

// Commands that never mark the project changed: the clipboard copies, the
// source jobs and every "spatial.project." command.
bool isProjectNeutralCommand(const QString &name);

// The trimmed project name, or empty when it is blank, longer than 120
// characters or holds a control character or half a surrogate pair
// ("invalid_project_name").
QString checkedProjectName(const QString &text);

// Whether a "spatial.project.view" camera is exactly {longitude, latitude,
// zoom} with finite values within -180..180, -90..90 and 0..30.
bool isValidProjectCamera(const QVariantMap &camera);

} // namespace tessary::spatial
