#pragma once

#include <QByteArray>
#include <QString>

namespace tessary::ai {

// Writes `bytes` to `path` through a temporary file that is readable by the
// owner only and renamed into place, so the file is never seen half written
// or with wider permissions. False on any failure.
bool writePrivateFile(const QString &path, const QByteArray &bytes);

} // namespace tessary::ai
