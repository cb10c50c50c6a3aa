#pragma once

#include <QString>
#include <memory>

namespace tessary::spatial {

class SourceTaskControl;

// Copies the project at `sourcePath` to the new path `targetPath` as a
// complete project file with its attachments packed in, through SQLite's
// online backup (the source may be bound and in use meanwhile). The copy is
// built beside the target and published by a rename, so the target either
// does not exist or holds a finished backup. Reports 0..100 through the
// control. Returns an empty string on success, else the error; never throws.
QString backupProjectStore(
    const QString &sourcePath, const QString &targetPath, const std::shared_ptr<SourceTaskControl> &control);

} // namespace tessary::spatial
