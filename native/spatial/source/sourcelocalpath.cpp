#include "spatial/source/sourcelocalpath.h"

#include <QRegularExpression>
#include <QUrl>

namespace tessary::spatial {

QString localFilePath(const QString &text)
{
    const QUrl url(text, QUrl::TolerantMode);
    if (url.isLocalFile())
        return url.toLocalFile();
    static const QRegularExpression drivePath(QStringLiteral("^[A-Za-z]:[/\\\\]"));
    if (text.startsWith(QLatin1Char('/')) || drivePath.match(text).hasMatch())
        return text;
    return {};
}

} // namespace tessary::spatial
