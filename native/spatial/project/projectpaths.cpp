/*
 * Checks values that arrive with project commands: a path, a name and a camera, plus the command
 * names that leave a project unmodified. The functions are independent and hold no state; a
 * refused text comes back as an empty string.
 */
#include "spatial/project/projectpaths.h"

#include "common/localpathcheck.h"
#include "common/textcut.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <cmath>

namespace tessary::spatial {

QString normalizeProjectPath(const QString &text)
{
    const QUrl url(text, QUrl::TolerantMode);
    const QString path = url.isLocalFile() ? url.toLocalFile() : text;
    if (QDir::isRelativePath(path) || path.startsWith(QStringLiteral("\\\\")) || path.startsWith(QStringLiteral("//"))
        || !isPlainLocalPath(path))
        return QString();
    const QString absolute = QFileInfo(path).absoluteFilePath();
    return isPlainLocalPath(absolute) ? absolute : QString();
}

bool isProjectNeutralCommand(const QString &name)
{
    static const QStringList neutral { QStringLiteral("spatial.selection.copy"),
        QStringLiteral("spatial.selection.cut"), QStringLiteral("spatial.layer.copy"),
        QStringLiteral("spatial.source.load"), QStringLiteral("spatial.source.inspect"),
        QStringLiteral("spatial.source.cancel"), QStringLiteral("spatial.source.export"),
        QStringLiteral("spatial.source.reproject"), QStringLiteral("spatial.source.reproject.inspect"),
        QStringLiteral("spatial.source.part") };
    return name.startsWith(QStringLiteral("spatial.project.")) || neutral.contains(name);
}

QString checkedProjectName(const QString &text)
{
    const QString name = text.trimmed();
    return name.size() > 120 || hasControlOrLoneSurrogate(name) ? QString() : name;
}

bool isValidProjectCamera(const QVariantMap &camera)
{
    const QString keys[] = { QStringLiteral("longitude"), QStringLiteral("latitude"), QStringLiteral("zoom") };
    const double limits[] = { 180, 90, 30 };
    // With the size fixed at three, finding the three keys leaves no room for another one.
    if (camera.size() != 3)
        return false;
    for (int i = 0; i < 3; ++i) {
        if (!camera.contains(keys[i]))
            return false;
        const double value = camera.value(keys[i]).toDouble();
        // NaN is neither above nor below a limit, so it needs the finite test. A zoom of -1 is
        // refused, while a latitude of -90 passes.
        if (!std::isfinite(value) || value > limits[i] || value < (i == 2 ? 0 : -limits[i]))
            return false;
    }
    return true;
}

} // namespace tessary::spatial
