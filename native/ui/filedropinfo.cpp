/*
 * Turns a list of dropped URLs into a map that QML can read. inspect runs its checks from cheap to
 * costly, count, then scheme, then file system, and the first failure returns through refusal, so
 * a map holds either an error or the full description.
 */
#include "ui/filedropinfo.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlEngine>

namespace tessary::ui {

namespace {

QVariantMap refusal(const QString &message)
{
    return { { QStringLiteral("error"), message } };
}

} // namespace

FileDropInfo::FileDropInfo(QObject *parent)
    : QObject(parent)
{
}

QVariantMap FileDropInfo::inspect(const QList<QUrl> &urls) const
{
    // An empty list is refused here too, which makes constFirst below valid.
    if (urls.size() != 1)
        return refusal(QStringLiteral("请一次拖入一个数据源文件或目录。"));
    const QUrl &url = urls.constFirst();
    if (!url.isLocalFile())
        return refusal(QStringLiteral("请拖入本地文件或目录。"));

    // QFileInfo follows links, so a link to a file or folder counts as one and
    // a broken link does not exist.
    const QFileInfo info(QDir::cleanPath(url.toLocalFile()));
    if (!info.exists() || !(info.isFile() || info.isDir()))
        return refusal(QStringLiteral("文件或目录不存在，请重新选择。"));

    const QString name = info.fileName();
    // Only the last dot counts: "a.tar.gz" gives "gz", ".env" gives "env", and "README" or "data."
    // gives an empty suffix.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString suffix = dot < 0 ? QString() : name.mid(dot + 1);
    return {
        { QStringLiteral("path"), info.absoluteFilePath() },
        { QStringLiteral("suffix"), suffix.toLower() },
        { QStringLiteral("name"), name.toLower() },
        { QStringLiteral("directory"), info.isDir() },
    };
}

void FileDropInfo::registerQmlTypes()
{
    qmlRegisterSingletonType<FileDropInfo>(
        "Tessary.Ui", 1, 0, "FileDropInfo", [](QQmlEngine *, QJSEngine *) -> QObject * { return new FileDropInfo; });
}

} // namespace tessary::ui
