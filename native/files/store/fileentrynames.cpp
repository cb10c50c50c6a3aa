#include "files/store/fileentrynames.h"

#include "common/throwunless.h"
#include "files/store/filelocations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <dirent.h>

namespace tessary::files {

void validateEntryName(const QString &name)
{
    static const QRegularExpression forbidden(QStringLiteral("[<>:\"/\\\\|?*\\x{0000}-\\x{001F}]"));
    static const QRegularExpression device(
        QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(?:\\.|$)"), QRegularExpression::CaseInsensitiveOption);
    const QString trimmed = name.trimmed();
    throwUnless(!trimmed.isEmpty() && trimmed == name, "invalid_name");
    throwUnless(name.size() <= 180, "invalid_name");
    throwUnless(name != QLatin1String(".") && name != QLatin1String("..") && !name.endsWith(u'.'), "invalid_name");
    throwUnless(!forbidden.match(name).hasMatch() && !hasControlOrLoneSurrogate(name), "invalid_name");
    throwUnless(!device.match(name).hasMatch(), "invalid_name");
    throwUnless(name.compare(QLatin1String(".localfm"), Qt::CaseInsensitive) != 0, "reserved_name");
}

QString uniqueChildPath(const QString &directory, const QString &name, bool wholeName)
{
    const int dot = name.lastIndexOf(u'.');
    const bool split = !wholeName && dot >= 0;
    const QString base = split ? name.left(dot) : name;
    const QString suffix = split ? name.mid(dot + 1) : QString();
    const QDir folder(directory);
    QString candidate = folder.filePath(name);
    for (int n = 1; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n) {
        QString next = base + QStringLiteral(" (%1)").arg(n);
        if (!suffix.isEmpty())
            next += u'.' + suffix;
        candidate = folder.filePath(next);
    }
    return candidate;
}

bool isFileOrFolder(const QFileInfo &info)
{
    return !info.isSymLink() && (info.isFile() || info.isDir());
}

QStringList folderEntryNames(const QString &folder)
{
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    throwUnless(dir != nullptr, "directory_unreadable");
    QStringList names;
    int error = 0;
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry) {
            error = errno;
            break;
        }
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.append(QFile::decodeName(entry->d_name));
    }
    ::closedir(dir);
    throwUnless(error == 0, "directory_unreadable");
    return names;
}

void copyTree(const QString &source, const QString &target)
{
    const QFileInfo info(source);
    throwUnless(info.exists() && !info.isSymLink(), "source_unavailable_or_symlink");
    // Reading a named pipe waits for a writer for ever, and a device or a
    // socket has no content to copy.
    throwUnless(isFileOrFolder(info), "not_regular_file");
    throwUnless(!isSameOrInside(canonicalTarget(target), info.canonicalFilePath()), "descendant_target");
    if (!info.isDir()) {
        throwUnless(QFile::copy(source, target), "copy_failed");
        return;
    }
    const QStringList names = folderEntryNames(source);
    throwUnless(QDir().mkpath(target), "create_directory_failed");
    for (const QString &name : names) {
        if (name != QLatin1String(".localfm"))
            copyTree(source + u'/' + name, target + u'/' + name);
    }
}

} // namespace tessary::files
