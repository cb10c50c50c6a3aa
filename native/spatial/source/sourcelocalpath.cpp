/*
 * Accepts a file URL or an absolute path as text and returns it only if isPlainLocalPath agrees;
 * C:/data parses as a URL with scheme c, so the drive pattern handles it.
 */
#include "spatial/source/sourcelocalpath.h"

#include "common/localpathcheck.h"

#include <QRegularExpression>
#include <QUrl>

namespace tessary::spatial {

QString localFilePath(const QString &text)
{
    const QUrl url(text, QUrl::TolerantMode);
    if (url.isLocalFile()) {
        const QString path = url.toLocalFile();
        return isPlainLocalPath(path) ? path : QString();
    }
    static const QRegularExpression drivePath(QStringLiteral("^[A-Za-z]:[/\\\\]"));
    if ((text.startsWith(QLatin1Char('/')) || drivePath.match(text).hasMatch()) && isPlainLocalPath(text))
        return text;
    return {};
}

} // namespace tessary::spatial
