#include "files/store/filelocations.h"

#include "common/shorthash.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>

namespace tessary::files {

namespace {

QString appLocalData()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

const QRegularExpression &entityRelativeForm()
{
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{32}/[0-9a-f]{32}$"));
    return form;
}

} // namespace

QString filesHome()
{
    const QString configured = qEnvironmentVariable("TESSARY_FILES_HOME");
    if (configured.isEmpty())
        return appLocalData() + QStringLiteral("/files");
    // A relative home would make every key depend on the folder the program
    // happens to run in; it is anchored once, here.
    if (QFileInfo(configured).isRelative())
        return QDir::cleanPath(QDir::current().absoluteFilePath(configured));
    return configured;
}

QString projectHome()
{
    const QString configured = qEnvironmentVariable("TESSARY_PROJECT_HOME");
    return configured.isEmpty() ? appLocalData() + QStringLiteral("/projects") : configured;
}

QString catalogDatabasePath()
{
    return filesHome() + QStringLiteral("/catalog.sqlite");
}

QString independentRoot()
{
    return QDir::cleanPath(filesHome() + QStringLiteral("/independent"));
}

QString attachmentsRoot()
{
    return filesHome() + QStringLiteral("/attachments");
}

QString virtualRoot()
{
    return QStringLiteral("tessary-files:/");
}

bool isVirtualPath(const QString &path)
{
    return path.startsWith(virtualRoot());
}

QString localPath(const QString &text)
{
    // A file system would cut the path at U+0000 or turn a lone surrogate
    // into "?": another path than the one given.
    if (hasControlOrLoneSurrogate(text))
        return QString();
    const QUrl url(text, QUrl::TolerantMode);
    const QString path = url.isLocalFile() ? url.toLocalFile() : text;
    if (path.isEmpty() || QFileInfo(path).isRelative())
        return QString();
    return QDir::cleanPath(path);
}

namespace {

QString cleanAbsolutePath(const QString &path)
{
    if (path.isEmpty())
        return QString();
    // An absolute path needs no working folder, and asking for it costs a
    // system call on every row of a listing.
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path);
    return QDir::cleanPath(absolute);
}

} // namespace

bool namesDifferInCase()
{
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    return false;
#else
    return true;
#endif
}

QString pathKey(const QString &path)
{
    // "Case.txt" and "case.txt" are two files where names differ in case:
    // one key for both would give each the other's tags, id and links.
    return namesDifferInCase() ? cleanAbsolutePath(path) : foldedPathKey(path);
}

QString foldedPathKey(const QString &path)
{
    return cleanAbsolutePath(path).toCaseFolded();
}

bool isSameOrInside(const QString &path, const QString &root)
{
    const QString key = pathKey(path);
    const QString rootKey = pathKey(root);
    if (key.isEmpty() || rootKey.isEmpty())
        return false;
    if (key == rootKey)
        return true;
    // A root such as "/" already ends in the separator.
    const QString prefix = rootKey.endsWith(u'/') ? rootKey : rootKey + u'/';
    return key.startsWith(prefix);
}

QString canonicalTarget(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists())
        return info.canonicalFilePath();
    const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    return parent + u'/' + info.fileName();
}

QString foldCase(const QString &text)
{
    // toUpper applies the full special casing (ß becomes SS), and folding the
    // result gives the full case folding for every letter that has one. For
    // plain ASCII both steps together are just lower case, which a name
    // search over a large folder asks for on every entry.
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    return ascii ? text.toLower() : text.toUpper().toCaseFolded();
}

QString projectKey(const QVariantMap &context)
{
    return shortHash(foldedPathKey(context.value(QStringLiteral("projectPath")).toString()) + u'|'
        + context.value(QStringLiteral("projectId")).toString());
}

QString entityFolder(const QVariantMap &context)
{
    const QString projectId = context.value(QStringLiteral("projectId")).toString();
    const QString layerId = context.value(QStringLiteral("layerId")).toString();
    const QString featureId = context.value(QStringLiteral("featureId")).toString();
    if (projectId.isEmpty() || layerId.isEmpty() || featureId.isEmpty())
        return QString();
    return attachmentsRoot() + u'/' + projectKey(context) + u'/' + shortHash(layerId + u'|' + featureId);
}

QString projectVirtualPath(const QVariantMap &context)
{
    return virtualRoot() + QStringLiteral("projects/") + projectKey(context);
}

QString encodeLayerId(const QString &layerId)
{
    return QString::fromLatin1(layerId.toUtf8().toPercentEncoding());
}

QString layerVirtualPath(const QVariantMap &context)
{
    return projectVirtualPath(context) + u'/' + encodeLayerId(context.value(QStringLiteral("layerId")).toString());
}

bool isProjectFilesPath(const QString &path)
{
    if (isVirtualPath(path))
        return path != virtualRoot();
    const QString local = localPath(path);
    if (local.isEmpty())
        return false;
    const QString attachments = attachmentsRoot();
    if (isSameOrInside(local, attachments))
        return true;
    QString current = local;
    while (!QFileInfo::exists(current) && !QDir(current).isRoot()) {
        const QString parent = QFileInfo(current).absolutePath();
        if (parent == current)
            break;
        current = parent;
    }
    const QString existing = QFileInfo(current).canonicalFilePath();
    const QString canonicalAttachments = QFileInfo(attachments).canonicalFilePath();
    return !existing.isEmpty() && !canonicalAttachments.isEmpty() && isSameOrInside(existing, canonicalAttachments);
}

bool isProtectedRoot(const QString &path)
{
    if (path.isEmpty())
        return false;
    if (isVirtualPath(path))
        return true;
    if (pathKey(path) == pathKey(independentRoot()))
        return true;
    const QString local = localPath(path);
    if (local.isEmpty())
        return false;
    const QString relative = QDir(attachmentsRoot()).relativeFilePath(local);
    return entityRelativeForm().match(relative).hasMatch();
}

bool isFileStoreDatabase(const QString &path)
{
    const QString key = pathKey(localPath(path));
    if (key.isEmpty())
        return false;
    const QString home = filesHome();
    for (const QString &base : { QStringLiteral("/metadata.sqlite"), QStringLiteral("/catalog.sqlite") }) {
        for (const QString &suffix :
            { QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal") }) {
            if (key == pathKey(home + base + suffix))
                return true;
        }
    }
    return false;
}

} // namespace tessary::files
