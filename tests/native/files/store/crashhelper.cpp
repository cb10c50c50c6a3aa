// A second process for the store tests: the crash test kills it with
// SIGKILL in the middle of a long file store operation (it prints "running"
// once the work has started), the race test runs two of it at once.
//   files_crashhelper tags DIR       tags every file of DIR (up to 1000)
//   files_crashhelper copy SRC DST   copies the folder SRC into DST
//   files_crashhelper restore PATH ID
//   files_crashhelper list DIR       lists DIR page by page, again and again
//   files_crashhelper race copy|move SRC DST [no-replace-refused]
//                                    prints "ready", waits for a line on its
//                                    input, copies or moves SRC into DST and
//                                    prints the command's result as JSON; with
//                                    the last word, renameat2 with flags fails
//                                    with EINVAL, as on a file system that
//                                    cannot be asked not to replace, or
//                                    ("names-taken") every new folder fails
//                                    with EEXIST, as if another program took
//                                    each name first
//   files_crashhelper feed SRC WATCH
//                                    prints "ready", and once the folder WATCH
//                                    appears writes five new files into the
//                                    folder SRC, then once a file is written
//                                    and closed in WATCH appends to the file of
//                                    its name in SRC; prints one line for each
//                                    ("wrote NAME", "appended NAME", or "late
//                                    NAME" when SRC or the file was gone, or
//                                    its input ended first)
//   files_crashhelper swap SUB AWAY OUTSIDE WATCH
//                                    prints "ready", and once an entry
//                                    appears in the folder WATCH renames the
//                                    folder SUB to AWAY and puts a symbolic
//                                    link to OUTSIDE in its place; prints
//                                    "swapped", or "late" when its input ended
//                                    first or SUB was gone
//   files_crashhelper exchange SUB LINK
//                                    prints "ready", then exchanges the
//                                    folder SUB and the link LINK
//                                    (renameat2 RENAME_EXCHANGE) again and
//                                    again until its input ends, and puts
//                                    them back as they were; prints
//                                    "exchanged N" (how many times while its
//                                    input was open) and "restored", or
//                                    "gone" when SUB no longer was there
#include "files/store/attachmentarchive.h"
#include "files/store/filecommand.h"
#include "files/store/filequery.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace tessary::files;

namespace {

// Every renameat2 call with flags fails with EINVAL in this process and the
// threads it starts later.
bool refuseRenameFlags()
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 0, 3),
        // The low half of the flags argument (little-endian).
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args) + 4 * sizeof(__u64)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EINVAL & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program { static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])), filter };
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Every mkdir and mkdirat call fails with EEXIST in this process and the
// threads it starts later.
bool refuseNewFolders()
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_mkdir, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_mkdirat, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EEXIST & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program { static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])), filter };
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

int race(const QStringList &args)
{
    if (args.size() < 5)
        return 2;
    const QString refusal = args.size() > 5 ? args.at(5) : QString();
    if (refusal == QLatin1String("no-replace-refused") && !refuseRenameFlags())
        return 3;
    // One command before the start makes the store and warms the paths:
    // the runs then reach the copy at nearly the same moment.
    fileCommand(QStringLiteral("files.preferences.save"),
        { { QStringLiteral("key"), QStringLiteral("recent") }, { QStringLiteral("value"), QVariantList { 1 } } }, -1,
        true);
    // The store's folders are made by now.
    if (refusal == QLatin1String("names-taken") && !refuseNewFolders())
        return 3;
    std::printf("ready\n");
    std::fflush(stdout);
    char line[8];
    if (!std::fgets(line, sizeof(line), stdin))
        return 4;
    const QVariantMap result = fileCommand(QStringLiteral("files.copyMove"),
        { { QStringLiteral("paths"), QStringList { args.at(3) } }, { QStringLiteral("directory"), args.at(4) },
            { QStringLiteral("move"), args.at(2) == QLatin1String("move") } },
        -1, true);
    std::printf("%s\n", QJsonDocument(QJsonObject::fromVariantMap(result)).toJson(QJsonDocument::Compact).constData());
    return 0;
}

// Waits for the next change the watcher reports; false once the standard
// input ends (the command it waits for is over) or the watcher breaks.
bool awaitChange(int watcher, char (&events)[4096], ssize_t &got)
{
    pollfd both[] = { { watcher, POLLIN, 0 }, { STDIN_FILENO, POLLIN, 0 } };
    got = 0;
    if (::poll(both, 2, -1) < 0)
        return errno == EINTR;
    if (both[1].revents != 0)
        return false;
    got = ::read(watcher, events, sizeof(events));
    return true;
}

// The name of the next file closed after writing in the watched folder, or
// the empty text once the standard input ends. A file whose copy is closed
// is whole: what is written to its source later is not in it.
QString nextClosedFile(int watcher)
{
    alignas(inotify_event) char events[4096];
    ssize_t got = 0;
    while (awaitChange(watcher, events, got)) {
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(events + at);
            if ((event->mask & IN_CLOSE_WRITE) && event->len > 0)
                return QFile::decodeName(event->name);
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    return QString();
}

int feed(const QStringList &args)
{
    if (args.size() < 4)
        return 2;
    const QString source = args.at(2);
    const QString watched = args.at(3);
    const int watcher = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watcher < 0
        || ::inotify_add_watch(
               watcher, QFile::encodeName(QFileInfo(watched).absolutePath()).constData(), IN_CREATE | IN_MOVED_TO)
            < 0)
        return 3;
    std::printf("ready\n");
    std::fflush(stdout);
    alignas(inotify_event) char events[4096];
    ssize_t got = 0;
    while (!QFileInfo(watched).isDir()) {
        if (!awaitChange(watcher, events, got)) {
            std::printf("late %s\n", qPrintable(watched));
            return 0;
        }
    }
    // The copy lists a folder before it makes the folder's copy: what is
    // written now is not in its list.
    for (int i = 0; i < 5; ++i) {
        const QString name = QStringLiteral("new-%1.txt").arg(i);
        const int out = ::open(
            QFile::encodeName(source + u'/' + name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        const QByteArray content = name.toUtf8().repeated(1000);
        const bool wrote = out >= 0 && ::write(out, content.constData(), size_t(content.size())) == content.size();
        if (out >= 0)
            ::close(out);
        std::printf("%s %s\n", wrote ? "wrote" : "late", qPrintable(name));
    }
    ::inotify_add_watch(watcher, QFile::encodeName(watched).constData(), IN_CLOSE_WRITE);
    const QString copied = nextClosedFile(watcher);
    const int out = copied.isEmpty()
        ? -1
        : ::open(QFile::encodeName(source + u'/' + copied).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const bool appended = out >= 0 && ::write(out, "appended", 8) == 8;
    if (out >= 0)
        ::close(out);
    std::printf("%s %s\n", appended ? "appended" : "late", qPrintable(copied));
    std::fflush(stdout);
    ::close(watcher);
    return 0;
}

// Waits until `path` is there, watching each missing folder above it;
// false once the standard input ends first.
bool awaitPath(int watcher, const QString &path)
{
    if (QFileInfo::exists(path))
        return true;
    const QString parent = QFileInfo(path).absolutePath();
    if (parent == path || !awaitPath(watcher, parent))
        return false;
    ::inotify_add_watch(watcher, QFile::encodeName(parent).constData(), IN_CREATE | IN_MOVED_TO);
    alignas(inotify_event) char events[4096];
    ssize_t got = 0;
    while (!QFileInfo::exists(path)) {
        if (!awaitChange(watcher, events, got))
            return false;
    }
    return true;
}

int swap(const QStringList &args)
{
    if (args.size() < 6)
        return 2;
    const QByteArray sub = QFile::encodeName(args.at(2));
    const QByteArray away = QFile::encodeName(args.at(3));
    const QByteArray outside = QFile::encodeName(args.at(4));
    const QString watched = args.at(5);
    const int watcher = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watcher < 0)
        return 3;
    std::printf("ready\n");
    std::fflush(stdout);
    bool due = awaitPath(watcher, watched);
    if (due) {
        ::inotify_add_watch(watcher, QFile::encodeName(watched).constData(), IN_CREATE | IN_MOVED_TO);
        alignas(inotify_event) char events[4096];
        ssize_t got = 0;
        while (due && QDir(watched).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            due = awaitChange(watcher, events, got);
    }
    // The copy is inside the folder now: from here on its path leads
    // outside.
    const bool swapped = due && ::rename(sub.constData(), away.constData()) == 0
        && ::symlink(outside.constData(), sub.constData()) == 0;
    std::printf("%s\n", swapped ? "swapped" : "late");
    std::fflush(stdout);
    ::close(watcher);
    return 0;
}

int exchange(const QStringList &args)
{
    if (args.size() < 4)
        return 2;
    const QByteArray sub = QFile::encodeName(args.at(2));
    const QByteArray link = QFile::encodeName(args.at(3));
    std::printf("ready\n");
    std::fflush(stdout);
    pollfd input { STDIN_FILENO, POLLIN, 0 };
    long exchanged = 0;
    for (;;) {
        // A look at the input every 64 exchanges costs little next to them.
        if (exchanged % 64 == 0 && ::poll(&input, 1, 0) > 0 && input.revents != 0)
            break;
        if (::renameat2(AT_FDCWD, sub.constData(), AT_FDCWD, link.constData(), RENAME_EXCHANGE) != 0)
            break;
        ++exchanged;
    }
    std::printf("exchanged %ld\n", exchanged);
    struct stat status;
    bool restored = ::lstat(link.constData(), &status) == 0 && S_ISLNK(status.st_mode);
    if (!restored)
        restored = ::renameat2(AT_FDCWD, sub.constData(), AT_FDCWD, link.constData(), RENAME_EXCHANGE) == 0;
    if (!restored) {
        // Waits for the end of the input (the move) before it tells.
        char rest[64];
        while (::read(STDIN_FILENO, rest, sizeof(rest)) > 0) { }
    }
    std::printf("%s\n", restored ? "restored" : "gone");
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    if (args.at(1) == QLatin1String("race"))
        return race(args);
    if (args.at(1) == QLatin1String("feed"))
        return feed(args);
    if (args.at(1) == QLatin1String("swap"))
        return swap(args);
    if (args.at(1) == QLatin1String("exchange"))
        return exchange(args);
    const QString mode = args.at(1);
    std::printf("running\n");
    std::fflush(stdout);
    QVariantMap result;
    if (mode == QLatin1String("tags")) {
        QStringList paths;
        for (const QString &name : QDir(args.at(2)).entryList(QDir::Files, QDir::Name).mid(0, 1000))
            paths.append(args.at(2) + u'/' + name);
        result = fileCommand(QStringLiteral("files.tags.apply"),
            { { QStringLiteral("paths"), paths },
                { QStringLiteral("tags"),
                    QVariantList { QVariantMap { { QStringLiteral("title"), QStringLiteral("killed") } } } },
                { QStringLiteral("mode"), QStringLiteral("add") } },
            -1, true);
    } else if (mode == QLatin1String("copy")) {
        result = fileCommand(QStringLiteral("files.copyMove"),
            { { QStringLiteral("paths"), QStringList { args.at(2) } }, { QStringLiteral("directory"), args.at(3) },
                { QStringLiteral("move"), false } },
            -1, true);
    } else if (mode == QLatin1String("restore")) {
        const QString error = archiveProjectFiles(args.at(2), args.at(3), true, QString(), {});
        result.insert(QStringLiteral("ok"), error.isEmpty());
    } else if (mode == QLatin1String("list")) {
        for (int i = 0; i < 1000; ++i)
            fileQuery(args.at(2), { { QStringLiteral("sort"), QStringLiteral("name") } }, i, 100, {});
        result.insert(QStringLiteral("ok"), true);
    }
    std::printf("%s\n", result.value(QStringLiteral("ok")).toBool() ? "done" : "failed");
    return 0;
}
