#include "files/store/fileentrynames.h"

#include "common/regularfileopen.h"
#include "common/textcut.h"
#include "common/throwunless.h"
#include "files/store/filelocations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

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

qsizetype nameBytes(const QString &name)
{
    return QFile::encodeName(name).size();
}

// `base` cut so that base + tail fits an entry name and, when `maxBytes` is
// not negative, that many bytes of the file system's encoding; tail
// appended. A character is never split.
QString fitted(const QString &base, const QString &tail, qsizetype maxBytes)
{
    QString cut = leftWithoutSplitting(base, kEntryNameLimit - tail.size());
    if (maxBytes >= 0) {
        const qsizetype room = maxBytes - nameBytes(tail);
        while (!cut.isEmpty() && nameBytes(cut) > room)
            cut = leftWithoutSplitting(cut, cut.size() - 1);
    }
    cut = withoutLooseEnds(cut);
    return (cut.isEmpty() ? QStringLiteral("_") : cut) + tail;
}

// The names in the folder open on `fd`, "." and ".." left out, as the file
// system holds them; "directory_unreadable" when the listing cannot start
// or breaks off. The descriptor stays open, for opens relative to it.
QList<QByteArray> namesInFolder(int fd)
{
    const int listing = ::dup(fd);
    DIR *dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0)
            ::close(listing);
        throw std::runtime_error("directory_unreadable");
    }
    // The copy shares its position with `fd`, which an earlier listing
    // may have moved.
    ::rewinddir(dir);
    QList<QByteArray> names;
    int error = 0;
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry) {
            error = errno;
            break;
        }
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.append(QByteArray(entry->d_name));
    }
    ::closedir(dir);
    throwUnless(error == 0, "directory_unreadable");
    return names;
}

// Opens the entry `name` of the folder on `folderFd` as a folder, never
// through a link: a link there fails (ELOOP or ENOTDIR), as a file does.
int openFolderAt(int folderFd, const QByteArray &name)
{
    return ::openat(folderFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The folder that holds `path`, opened by its path: the user named the
// entry by it, and everything below is reached from this descriptor. Only
// for lookups relative to it, which need no right to list it.
int openParentFolder(const QString &path)
{
    return ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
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

QString keepableEntryName(const QString &name, qsizetype maxBytes)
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
    if (kept.size() > kEntryNameLimit || (maxBytes >= 0 && nameBytes(kept) > maxBytes)) {
        const qsizetype suffix = suffixStart(kept);
        kept = fitted(kept.left(suffix), kept.mid(suffix), maxBytes);
    }
    return kept;
}

QString numberedEntryName(const QString &name, int n, qsizetype maxBytes)
{
    const qsizetype suffix = suffixStart(name);
    return fitted(name.left(suffix), QStringLiteral(" (%1)").arg(n) + name.mid(suffix), maxBytes);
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
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    throwUnless(fd >= 0, "directory_unreadable");
    const FileDescriptor open(fd);
    QStringList names;
    for (const QByteArray &name : namesInFolder(fd))
        names.append(QFile::decodeName(name));
    return names;
}

const char *writeFailureCode(int error, const char *fallback)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return "destination_full";
    case EACCES:
    case EPERM:
    case EROFS:
        return "directory_not_writable";
    default:
        return fallback;
    }
}

void makeFolder(const QString &path, const char *fallback)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0777) == 0)
        return;
    const int error = errno;
    if ((error == EEXIST && QFileInfo(path).isDir()) || (error == ENOENT && QDir().mkpath(path)))
        return;
    throw std::runtime_error(writeFailureCode(error, fallback));
}

namespace {

qint64 nanoseconds(const timespec &time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

CopiedEntry copiedEntry(const QString &source, const QString &target, const QString &shown, const struct stat &read,
    int parent, const QByteArray &name)
{
    CopiedEntry entry { source, target, shown, S_ISDIR(read.st_mode), quint64(read.st_dev), quint64(read.st_ino),
        qint64(read.st_size), nanoseconds(read.st_mtim), nanoseconds(read.st_ctim), parent, name };
    return entry;
}

// Whether the entry is still the one a copy read: the same file or folder
// and, for a file, nothing written to it or changed about it since. A
// folder's own times change with every entry made or removed in it; what
// is in it is told by removing it only when empty.
bool unchangedSinceCopy(const CopiedEntry &entry, const struct stat &now)
{
    if (quint64(now.st_dev) != entry.device || quint64(now.st_ino) != entry.inode
        || S_ISDIR(now.st_mode) != entry.folder)
        return false;
    return entry.folder
        || (S_ISREG(now.st_mode) && qint64(now.st_size) == entry.size && nanoseconds(now.st_mtim) == entry.modified
            && nanoseconds(now.st_ctim) == entry.changed);
}

// Why the target's file system refused a new entry for its name, or null:
// characters it cannot store (EINVAL, EILSEQ, or ENOENT while the folder is
// there, as exfat-fuse answers) or a name too long for it. The failure then
// names the entry: the user can rename it, which nothing else tells.
const char *nameRefusal(int error, const QString &target)
{
    if (error == EINVAL || error == EILSEQ || (error == ENOENT && QFileInfo(QFileInfo(target).absolutePath()).isDir()))
        return "name_refused";
    return error == ENAMETOOLONG ? "name_too_long" : nullptr;
}

[[noreturn]] void throwNameRefused(const char *reason, const QString &shown)
{
    throw std::runtime_error(std::string("copy_failed:") + reason + ':' + shown.toStdString());
}

// The access and modification times of `status`, as the calls that set
// them take them.
std::array<timespec, 2> entryTimes(const struct stat &status)
{
    return { status.st_atim, status.st_mtim };
}

// Copies one regular file, open on `in` and read as `status` before its
// content, to a new file at `target`, with the source's permissions and
// times. The
// system calls' own errors tell a full volume from other failures, which
// the copy of a file through Qt cannot. A failed copy removes what it
// wrote; an entry already at `target` is never touched (`taken`, for the
// top of a copy, tells that case apart). A name the target refuses gives
// "copy_failed:<reason>:<shown>".
void copyFile(int in, const struct stat &status, const QString &target, const QString &shown, const char *taken)
{
    const QByteArray targetName = QFile::encodeName(target);
    const int out = ::open(targetName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        const int error = errno;
        if (const char *reason = nameRefusal(error, target))
            throwNameRefused(reason, shown);
        throw std::runtime_error(error == EEXIST ? taken : writeFailureCode(error, "copy_failed"));
    }
    const char *failure = nullptr;
    {
        constexpr qint64 chunk = 1048576;
        const std::unique_ptr<char[]> buffer(new char[chunk]);
        while (!failure) {
            const ssize_t got = ::read(in, buffer.get(), chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                failure = got < 0 ? "copy_failed" : nullptr;
                break;
            }
            for (ssize_t done = 0; done < got && !failure;) {
                const ssize_t put = ::write(out, buffer.get() + done, size_t(got - done));
                if (put < 0 && errno != EINTR)
                    failure = writeFailureCode(errno, "copy_failed");
                else if (put > 0)
                    done += put;
            }
        }
    }
    if (!failure) {
        ::fchmod(out, status.st_mode & 0777);
        // A copy that looks new would sort among today's files: the
        // source's times go with it, as they go with a rename. Last, since
        // every write moves them.
        if (::futimens(out, entryTimes(status).data()) != 0)
            failure = writeFailureCode(errno, "copy_failed");
    }
    // A volume that delays its writes reports a lack of room when the file
    // is closed.
    if (::close(out) != 0 && !failure)
        failure = writeFailureCode(errno, "copy_failed");
    if (failure) {
        ::unlink(targetName.constData());
        throw std::runtime_error(failure);
    }
}

// Makes one new folder of a copy; a folder already there is someone
// else's, never this copy's (`taken` for the top of a copy). Only the top
// may lack its parents.
void makeNewFolder(const QString &path, const QString &shown, const char *taken, bool top)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0777) == 0)
        return;
    int error = errno;
    if (error == ENOENT && top && QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (::mkdir(name.constData(), 0777) == 0)
            return;
        error = errno;
    }
    if (const char *reason = nameRefusal(error, path))
        throwNameRefused(reason, shown);
    throw std::runtime_error(error == EEXIST ? taken : writeFailureCode(error, "create_directory_failed"));
}

[[noreturn]] void throwSourceUnavailable(const QString &shown)
{
    throw std::runtime_error("source_unavailable_or_symlink:" + shown.toStdString());
}

// The folders a copy made, by device and inode: a source folder that is one
// of them would be copied into itself for ever.
using MadeFolders = QSet<QPair<quint64, quint64>>;

// One entry of a copy, `name` in the source folder open on `folderFd`, and
// what is below it; `shown` is its path as the user knows it (from the
// copied entry's own name on), for a refusal that names it, and `source`
// the path it had when the copy began. The source is read only through the
// folders the copy opened, never through a link: another program may put
// a link where a subfolder was at any moment, and a path that leads
// through it would read, and the removal after a move delete, what lies
// elsewhere. A link met is refused. Each entry goes into `made` as it is
// made, a folder before what goes into it, a file only once it is whole;
// `parent` is the index there of the folder the entry is in.
void copyEntry(int folderFd, const QByteArray &name, const QString &source, const QString &target, const QString &shown,
    int parent, CopiedEntries &made, MadeFolders &madeFolders)
{
    const bool top = parent < 0;
    struct stat found;
    if (::fstatat(folderFd, name.constData(), &found, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(found.st_mode))
        throwSourceUnavailable(shown);
    // Reading a named pipe waits for a writer for ever, and a device or a
    // socket has no content to copy.
    throwUnless(S_ISREG(found.st_mode) || S_ISDIR(found.st_mode), "not_regular_file");
    if (top) {
        throwUnless(
            !isSameOrInside(canonicalTarget(target), QFileInfo(source).canonicalFilePath()), "descendant_target");
    }
    // The top is the one name another job or program may take at the same
    // moment; below it, an entry already there is a plain failure.
    const char *taken = top ? "name_conflict" : "copy_failed";
    struct stat status;
    if (!S_ISDIR(found.st_mode)) {
        // Without waiting: what is there now may be a named pipe.
        const FileDescriptor in(
            ::openat(folderFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!in.isOpen()) {
            if (errno == ELOOP || errno == ENOENT)
                throwSourceUnavailable(shown);
            throw std::runtime_error("copy_failed");
        }
        throwUnless(::fstat(in.get(), &status) == 0, "copy_failed");
        throwUnless(S_ISREG(status.st_mode), S_ISDIR(status.st_mode) ? "copy_failed" : "not_regular_file");
        ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) & ~O_NONBLOCK);
        copyFile(in.get(), status, target, shown, taken);
        made.append(copiedEntry(source, target, shown, status, parent, name));
        return;
    }
    const FileDescriptor folder(openFolderAt(folderFd, name));
    if (!folder.isOpen()) {
        if (errno == ELOOP || errno == ENOTDIR || errno == ENOENT)
            throwSourceUnavailable(shown);
        throw std::runtime_error("directory_unreadable");
    }
    throwUnless(::fstat(folder.get(), &status) == 0, "directory_unreadable");
    throwUnless(!madeFolders.contains({ quint64(status.st_dev), quint64(status.st_ino) }), "descendant_target");
    const QList<QByteArray> names = namesInFolder(folder.get());
    makeNewFolder(target, shown, top ? taken : "create_directory_failed", top);
    struct stat madeFolder;
    if (::lstat(QFile::encodeName(target).constData(), &madeFolder) == 0)
        madeFolders.insert({ quint64(madeFolder.st_dev), quint64(madeFolder.st_ino) });
    made.append(copiedEntry(source, target, shown, status, parent, name));
    const int self = int(made.size() - 1);
    for (const QByteArray &inner : names) {
        if (inner == ".localfm")
            continue;
        const QString innerName = QFile::decodeName(inner);
        copyEntry(folder.get(), inner, source + u'/' + innerName, target + u'/' + innerName, shown + u'/' + innerName,
            self, made, madeFolders);
    }
    // Each entry made in the folder moved its times; `status` was read
    // before the folder was listed, which moves its access time.
    if (::utimensat(AT_FDCWD, QFile::encodeName(target).constData(), entryTimes(status).data(), AT_SYMLINK_NOFOLLOW)
        != 0)
        throw std::runtime_error(writeFailureCode(errno, "copy_failed"));
}

// A rename that replaces nothing, on a file system that cannot be asked
// not to replace: the name is claimed first with an empty entry of the
// source's kind, made only where nothing is, and the rename then replaces
// that claim alone. Answers 0, or -1 with errno set.
int renameOntoClaim(const QByteArray &from, const QByteArray &to, bool folder)
{
    if (folder) {
        if (::mkdir(to.constData(), 0700) != 0)
            return -1;
    } else {
        const int claim = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (claim < 0)
            return -1;
        ::close(claim);
    }
    if (::rename(from.constData(), to.constData()) == 0)
        return 0;
    const int error = errno;
    // A folder claim that someone has put something into stays with it.
    if (folder)
        ::rmdir(to.constData());
    else
        ::unlink(to.constData());
    errno = error;
    return -1;
}

} // namespace

CopiedEntries copyTree(const QString &source, const QString &target)
{
    CopiedEntries made;
    const QString shown = QFileInfo(source).fileName();
    const FileDescriptor parent(openParentFolder(source));
    if (!parent.isOpen() || shown.isEmpty())
        throwSourceUnavailable(shown);
    MadeFolders madeFolders;
    try {
        copyEntry(parent.get(), QFile::encodeName(shown), source, target, shown, -1, made, madeFolders);
    } catch (...) {
        // Half a copy would look like the whole entry.
        removeMadeEntries(made);
        throw;
    }
    return made;
}

bool removeMadeEntries(const CopiedEntries &made)
{
    bool all = true;
    for (auto entry = made.crbegin(); entry != made.crend(); ++entry) {
        const QByteArray name = QFile::encodeName(entry->target);
        struct stat status;
        if (::lstat(name.constData(), &status) != 0)
            continue;
        const bool gone = S_ISDIR(status.st_mode) ? ::rmdir(name.constData()) == 0 : ::unlink(name.constData()) == 0;
        all = all && gone;
    }
    return all;
}

namespace {

// The removal of what a copy took from its source, folder by folder through
// the folders it opens: each opened without following a link and only
// while it is the folder copied, so that no path swapped meanwhile leads
// the removal elsewhere.
class CopiedSourceRemoval
{
public:
    explicit CopiedSourceRemoval(const CopiedEntries &copied)
        : m_copied(copied)
        , m_inside(copied.size())
    {
        for (int i = 0; i < copied.size(); ++i) {
            if (copied.at(i).parent >= 0)
                m_inside[copied.at(i).parent].append(i);
        }
    }

    QStringList run()
    {
        if (m_copied.isEmpty())
            return m_stayed;
        const FileDescriptor parent(openParentFolder(m_copied.first().source));
        if (parent.isOpen())
            remove(parent.get(), 0);
        else if (errno != ENOENT)
            m_stayed.append(m_copied.first().shown);
        return m_stayed;
    }

private:
    // Removes the entry `index` from the folder open on `folderFd`. Answers
    // whether it stays, named in the list itself or through what it holds.
    bool remove(int folderFd, int index)
    {
        const CopiedEntry &entry = m_copied.at(index);
        const char *name = entry.name.constData();
        struct stat now;
        if (::fstatat(folderFd, name, &now, AT_SYMLINK_NOFOLLOW) != 0)
            return stays(entry, errno);
        if (!unchangedSinceCopy(entry, now))
            return stays(entry, 0);
        if (!entry.folder)
            return ::unlinkat(folderFd, name, 0) == 0 ? false : stays(entry, errno);
        const FileDescriptor folder(openFolderAt(folderFd, entry.name));
        if (!folder.isOpen())
            return stays(entry, errno);
        // Swapped between the look and the open: what is there now is
        // someone else's, and what is in it too.
        if (::fstat(folder.get(), &now) != 0 || !unchangedSinceCopy(entry, now))
            return stays(entry, 0);
        QSet<QByteArray> keptInside;
        const QList<int> &inside = m_inside.at(index);
        for (auto child = inside.crbegin(); child != inside.crend(); ++child) {
            if (remove(folder.get(), *child))
                keptInside.insert(m_copied.at(*child).name);
        }
        if (::unlinkat(folderFd, name, AT_REMOVEDIR) == 0)
            return false;
        const int error = errno;
        if (error == ENOENT)
            return false;
        // The folder stays with what no one took from it: the entries the
        // copy did not read (new since, or ".localfm"), named, beside those
        // that stayed and are named already. A folder that stays only for
        // the latter is not named itself; one that stays for no entry of
        // its own (something else is at its name now, or it may not be
        // removed) is.
        QStringList untaken;
        if (error == ENOTEMPTY || error == EEXIST) {
            try {
                for (const QByteArray &child : namesInFolder(folder.get())) {
                    if (!keptInside.contains(child))
                        untaken.append(entry.shown + u'/' + QFile::decodeName(child));
                }
            } catch (const std::exception &) {
                untaken.clear();
            }
        }
        if (untaken.isEmpty() && (keptInside.isEmpty() || (error != ENOTEMPTY && error != EEXIST)))
            m_stayed.append(entry.shown);
        m_stayed.append(untaken);
        return true;
    }

    // An entry that could not be looked at, was not the one copied, or
    // could not be removed: it stays, named, unless it is gone already and
    // nothing of it is left to lose.
    bool stays(const CopiedEntry &entry, int error)
    {
        if (error == ENOENT)
            return false;
        m_stayed.append(entry.shown);
        return true;
    }

    const CopiedEntries &m_copied;
    // The indices of the entries copied from each folder of the copy.
    QList<QList<int>> m_inside;
    QStringList m_stayed;
};

} // namespace

QStringList removeCopiedSources(const CopiedEntries &copied)
{
    return CopiedSourceRemoval(copied).run();
}

bool moveTree(const QString &source, const QString &target, CopiedEntries &made)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    int moved = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    if (moved != 0 && errno == EINVAL)
        moved = renameOntoClaim(from, to, QFileInfo(source).isDir());
    if (moved == 0)
        return false;
    const int error = errno;
    throwUnless(error != EEXIST, "name_conflict");
    if (error != EXDEV)
        throw std::runtime_error(writeFailureCode(error, "move_failed"));
    // A rename cannot cross file systems: the entry is copied, and the
    // caller removes the source once the copy is its own.
    try {
        made = copyTree(source, target);
    } catch (const std::exception &failure) {
        // The detail (an entry whose name the target refuses) stays.
        const std::string code = failure.what();
        for (const std::string base : { "copy_failed", "create_directory_failed" }) {
            if (code.compare(0, base.size(), base) == 0 && (code.size() == base.size() || code[base.size()] == ':'))
                throw std::runtime_error("move_failed" + code.substr(base.size()));
        }
        throw;
    }
    return true;
}

} // namespace tessary::files
