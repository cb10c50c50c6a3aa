#include "offscreenscreens.h"

#include <QFile>
#include <QTemporaryDir>

namespace tessary::test {

void useOffscreenScreens(const QByteArray &config)
{
    static QTemporaryDir folder;
    if (!folder.isValid())
        qFatal("cannot create a temporary folder: %s", qPrintable(folder.errorString()));
    const QString path = folder.filePath(QStringLiteral("offscreen-screens.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(config) != config.size())
        qFatal("cannot write %s", qPrintable(path));
    file.close();
    // The platform argument list is split at ':', which a temporary path on
    // this system does not contain.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(path));
}

} // namespace tessary::test
