#include "files/store/fileentrynames.h"

#include "common/textcut.h"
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

namespace {

constexpr qsizetype kEntryNameLimit = 180;

const QRegularExpression &forbiddenCharacter()
{
    static const QRegularExpression forbidden(QStringLiteral("[<>:\"/\\\\|?*\\x{0000}-\\x{001F}]"));
    return forbidden;
}

const QRegularExpression &deviceName()
{
    static const QRegularExpression device(
        QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(?:\\.|$)"), QRegularExpression::CaseInsensitiveOption);
    return device;
}

bool isReservedName(const QString &name)
{
    return name.compare(QLatin1String(".localfm"), Qt::CaseInsensitive) == 0;
}

// The name without blanks at either end and without dots or blanks at its end.
QString withoutLooseEnds(QString name)
{
    for (;;) {
        const QString trimmed = name.trimmed();
        qsizetype end = trimmed.size();
        while (end > 0 && trimmed.at(end - 1) == u'.')
            --end;
        if (end == name.size() && trimmed.size() == name.size())
            return name;
        name = trimmed.left(end);
    }
}

// The suffix kept when a name is cut: its last dot and what follows, when
// that is short enough to be a suffix at all.
qsizetype suffixStart(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 && name.size() - dot <= 16 ? dot : name.size();
}

// `base` cut so that base + tail fits an entry name, tail appended.
QString fitted(const QString &base, const QString &tail)
{
    const QString cut = withoutLooseEnds(leftWithoutSplitting(base, kEntryNameLimit - tail.size()));
    return (cut.isEmpty() ? QStringLiteral("_") : cut) + tail;
}

} // namespace

void validateEntryName(const QString &name)
{
    const QRegularExpression &forbidden = forbiddenCharacter();
    const QRegularExpression &device = deviceName();
    const QString trimmed = name.trimmed();
    throwUnless(!trimmed.isEmpty() && trimmed == name, "invalid_name");
    throwUnless(name.size() <= kEntryNameLimit, "invalid_name");
    throwUnless(name != QLatin1String(".") && name != QLatin1String("..") && !name.endsWith(u'.'), "invalid_name");
    throwUnless(!forbidden.match(name).hasMatch() && !hasControlOrLoneSurrogate(name), "invalid_name");
    throwUnless(!device.match(name).hasMatch(), "invalid_name");
    throwUnless(!isReservedName(name), "reserved_name");
}

QString keepableEntryName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    QString kept;
    kept.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            kept.append(c);
            kept.append(name.at(++i));
            continue;
        }
        const QString one(c);
        kept.append(hasControlOrLoneSurrogate(one) || forbiddenCharacter().match(one).hasMatch() ? QChar(u'_') : c);
    }
    kept = withoutLooseEnds(kept);
    if (kept.isEmpty())
        return QStringLiteral("_");
    if (deviceName().match(kept).hasMatch() || isReservedName(kept))
        kept.prepend(u'_');
    if (kept.size() > kEntryNameLimit) {
        const qsizetype suffix = suffixStart(kept);
        kept = fitted(kept.left(suffix), kept.mid(suffix));
    }
    return kept;
}

QString numberedEntryName(const QString &name, int n)
{
    const qsizetype suffix = suffixStart(name);
    return fitted(name.left(suffix), QStringLiteral(" (%1)").arg(n) + name.mid(suffix));
}

void validateTreeNames(const QString &path)
{
    validateEntryName(QFileInfo(path).fileName());
    const QFileInfo info(path);
    if (!info.isDir() || info.isSymLink())
        return;
    for (const QString &name : folderEntryNames(path)) {
        if (name != QLatin1String(".localfm"))
            validateTreeNames(path + u'/' + name);
    }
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
