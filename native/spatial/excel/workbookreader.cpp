#include "spatial/excel/workbookreader.h"

#include "common/converterprocess.h"
#include "common/throwunless.h"
#include "spatial/cache/sourceogr.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/excel/workbookcache.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char **environ;

namespace tessary::spatial {

namespace {

constexpr char kProgram[] = "tessary-workbook-reader";
constexpr char kCacheFile[] = "workbook.sqlite";
constexpr char kCompleteMarker[] = "complete";
constexpr char kRefusalFile[] = "refusal.txt";
// A read's exit codes: read, refused with its text in the refusal file,
// anything else.
constexpr int kExitRead = 0;
constexpr int kExitRefused = 1;
constexpr int kExitFailed = 2;
constexpr int kPollMs = 50;
// How long a cancelled read may take to end before the whole reader is
// killed instead (a reader that does not answer, stopped say).
constexpr int kKillWaitMs = 5000;
// Far above what GDAL needs for the largest workbook the limits let through
// (2 million cells); a damaged workbook that makes the reader allocate
// without end fails there instead of taking the machine's memory.
constexpr qint64 kDataLimit = 8LL * 1024 * 1024 * 1024;
constexpr char kReaderFailed[] = "excel_reader_failed:工作簿已损坏或格式异常，无法读取";
constexpr char kStartFailed[] = "excel_reader_start_failed:无法启动工作簿读取程序";
constexpr char kUnavailable[] = "excel_reader_unavailable:缺少随包的工作簿读取程序，请修复安装";

// The exchange between the program and the reader. The reader gets its
// control socket as descriptor 3. Each read is one message on it: the
// workbook's path and the work folder in UTF-8, split by a zero byte, with
// the read's own socket passed along. On that socket the reader answers
// "started PID" and, once the read's process has ended and been reaped,
// "ended STATUS" (the wait status); a read whose files are whole, read or
// refused, says "ended STATUS" itself first, with the exit code it is about
// to end with. The program takes the first "ended"; it may send "kill", and
// a read whose socket the program closes is killed as well. A reader forked
// at the program's start was forked before the program set its environment
// up: its first message, without a socket, is the program's environment as
// a started reader would get it, "environment" and each "NAME=value" ended
// by a zero byte.
constexpr int kControlDescriptor = 3;
constexpr char kStarted[] = "started ";
constexpr char kEnded[] = "ended ";
constexpr char kKill[] = "kill";
constexpr char kEnvironment[] = "environment";
constexpr int kMessageLimit = 65536;

std::atomic<bool> readingInThisProcess { false };

QString readerProgram()
{
    const QString folder = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QLatin1String(kProgram));
}

bool writeWhole(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size()
        && file.flush();
}

struct Descriptor
{
    explicit Descriptor(int descriptor = -1)
        : fd(descriptor)
    {
    }
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int fd = -1;
};

bool sendText(int socket, const QByteArray &text)
{
    return ::send(socket, text.constData(), size_t(text.size()), MSG_NOSIGNAL) == text.size();
}

// One message over a socket with room for one passed descriptor, for
// sendmsg and recvmsg alike.
struct DescriptorMessage
{
    DescriptorMessage(char *data, size_t size)
        : part { data, size }
    {
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        header.msg_control = space;
        header.msg_controllen = sizeof(space);
    }
    DescriptorMessage(const DescriptorMessage &) = delete;
    DescriptorMessage &operator=(const DescriptorMessage &) = delete;

    iovec part;
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] = {};
    msghdr header {};
};

// Sends `payload` with the descriptor `passed` over `socket`.
bool sendWithDescriptor(int socket, const QByteArray &payload, int passed)
{
    DescriptorMessage message(const_cast<char *>(payload.constData()), size_t(payload.size()));
    cmsghdr *control = CMSG_FIRSTHDR(&message.header);
    control->cmsg_level = SOL_SOCKET;
    control->cmsg_type = SCM_RIGHTS;
    control->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(control), &passed, sizeof(int));
    return ::sendmsg(socket, &message.header, MSG_NOSIGNAL) == payload.size();
}

// The reader of this program run: started at the first workbook, shared by
// every read after it, started again when it has died. Any thread.
class ReaderServer
{
public:
    static ReaderServer &instance()
    {
        static ReaderServer server;
        return server;
    }

    ~ReaderServer()
    {
        const std::lock_guard lock(m_mutex);
        stopLocked();
    }

    // Takes the reader forked at the program's start as this run's reader.
    void adopt(pid_t pid, int control)
    {
        const std::lock_guard lock(m_mutex);
        stopLocked();
        m_pid = pid;
        m_control = control;
        m_environmentDue = true;
        ++m_generation;
    }

    // Hands one read to the reader, starting it first where none runs, and
    // answers the program's end of the read's socket and the reader's
    // generation. A reader that has died since the last read gets a
    // successor for this one.
    std::pair<int, quint64> submit(const QString &program, const QByteArray &request)
    {
        const std::lock_guard lock(m_mutex);
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (m_control < 0)
                startLocked(program);
            if (m_environmentDue && !sendEnvironmentLocked())
                continue;
            int pair[2];
            if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
                throw std::runtime_error(kStartFailed);
            const bool sent = sendWithDescriptor(m_control, request, pair[1]);
            ::close(pair[1]);
            if (sent)
                return { pair[0], m_generation };
            ::close(pair[0]);
            stopLocked();
        }
        throw std::runtime_error(kStartFailed);
    }

    // The reader of `generation` has gone or no longer answers: it is
    // killed and reaped (its reads die with it), and the next read starts
    // a new one.
    void lost(quint64 generation)
    {
        const std::lock_guard lock(m_mutex);
        if (generation == m_generation)
            stopLocked();
    }

private:
    // The environment a started reader would get, to the reader forked at
    // the program's start. One too large for a message cannot reach it
    // whole, and the reader is started instead: answers whether it went.
    bool sendEnvironmentLocked()
    {
        QByteArray message(kEnvironment, sizeof(kEnvironment));
        for (char **entry = environ; *entry; ++entry)
            message.append(*entry, qsizetype(std::strlen(*entry) + 1));
        if (message.size() > kMessageLimit || !sendText(m_control, message)) {
            stopLocked();
            return false;
        }
        m_environmentDue = false;
        return true;
    }

    void startLocked(const QString &program)
    {
        throwUnless(QFileInfo(program).isExecutable(), kUnavailable);
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
            throw std::runtime_error(kStartFailed);
        Descriptor ours(pair[0]);
        const Descriptor theirs(pair[1]);
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        const auto release = qScopeGuard([&] {
            posix_spawn_file_actions_destroy(&actions);
            posix_spawnattr_destroy(&attributes);
        });
        posix_spawn_file_actions_adddup2(&actions, theirs.fd, kControlDescriptor);
        for (const int standard : { 0, 1, 2 })
            posix_spawn_file_actions_addopen(&actions, standard, "/dev/null", standard ? O_WRONLY : O_RDONLY, 0);
        // Nothing else of the program's: it lives as long as the program, and
        // a descriptor it kept would hold the program's locks and files.
        posix_spawn_file_actions_addclosefrom_np(&actions, kControlDescriptor + 1);
        // A group of its own: when the program ends, a reader that was
        // stopped is left in an orphaned group and the system ends it; a
        // running one sees its control socket close and ends.
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        const QByteArray path = QFile::encodeName(program);
        char *const arguments[] = { const_cast<char *>(path.constData()), nullptr };
        pid_t pid = 0;
        if (::posix_spawn(&pid, path.constData(), &actions, &attributes, arguments, environ) != 0)
            throw std::runtime_error(kStartFailed);
        m_pid = pid;
        // Kept close-on-exec from its creation: no other program the
        // program starts may hold it, or the reader would not see the
        // program end.
        m_control = std::exchange(ours.fd, -1);
        ++m_generation;
    }

    void stopLocked()
    {
        if (m_control >= 0)
            ::close(m_control);
        m_control = -1;
        m_environmentDue = false;
        if (m_pid > 0) {
            // Its reads have the system kill them when it dies.
            ::kill(m_pid, SIGKILL);
            while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) { }
        }
        m_pid = 0;
    }

    std::mutex m_mutex;
    pid_t m_pid = 0;
    int m_control = -1;
    bool m_environmentDue = false;
    quint64 m_generation = 0;
};

// Waits for the read on `socket` to end and answers its wait status. Once
// the job is cancelled the read is killed, and "canceled" thrown when it
// has ended.
int waitForRead(int socket, quint64 generation, const std::shared_ptr<SourceTaskControl> &control)
{
    bool killing = false;
    QElapsedTimer sinceKill;
    for (;;) {
        pollfd waiting { socket, POLLIN, 0 };
        if (::poll(&waiting, 1, kPollMs) > 0) {
            char text[64] = {};
            const ssize_t length = ::recv(socket, text, sizeof(text) - 1, 0);
            if (length <= 0) {
                // The reader has died, and each read with it.
                ReaderServer::instance().lost(generation);
                throwIfCanceled(control);
                throw std::runtime_error(kReaderFailed);
            }
            if (std::strncmp(text, kEnded, std::strlen(kEnded)) == 0) {
                throwIfCanceled(control);
                return std::atoi(text + std::strlen(kEnded));
            }
        }
        if (!killing && control && control->canceled.load()) {
            killing = true;
            sinceKill.start();
            sendText(socket, QByteArray(kKill));
        }
        if (killing && sinceKill.elapsed() > kKillWaitMs) {
            ReaderServer::instance().lost(generation);
            throwIfCanceled(control);
        }
    }
}

// One read in the reader's child, as the helper process of old ran it:
// the cache file, then the marker; answers the exit code.
int readOne(const QString &path, const QDir &folder)
{
    try {
        const QString written = writeWorkbookCacheFile(path, folder.path());
        if (written != folder.filePath(QLatin1String(kCacheFile)))
            return kExitFailed;
        // Last, after the cache file is committed and closed: the program
        // takes the file only with this marker beside it.
        return writeWhole(folder.filePath(QLatin1String(kCompleteMarker)), QByteArray("1")) ? kExitRead : kExitFailed;
    } catch (const std::bad_alloc &) {
        // Out of memory under the data limit: no refusal of the workbook's
        // own, the program answers the damaged workbook.
        return kExitFailed;
    } catch (const std::exception &refusal) {
        return writeWhole(folder.filePath(QLatin1String(kRefusalFile)), QByteArray(refusal.what())) ? kExitRefused
                                                                                                    : kExitFailed;
    }
}

// Whether this process runs one thread: the reader forks its reads, and a
// fork copies only the thread that calls it, with whatever locks the others
// held.
bool singleThreaded()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() == 1;
}

// An application object under the reader's name for each read, whichever
// program the reader was forked from. The reader itself makes none: what
// one sets up (GLib's default context among it) would reach every read.
struct ReaderApplication
{
    ReaderApplication()
        : application(argc, arguments)
    {
    }
    int argc = 1;
    char name[sizeof(kProgram)] = "tessary-workbook-reader";
    char *arguments[2] = { name, nullptr };
    QCoreApplication application;
};

// The child of the reader for one read: it starts from the reader's state
// (GDAL's drivers registered, nothing opened), never returns, and dies with
// the reader. Of the reader's sockets it keeps only its read's, at
// descriptor 3, on which it tells the program that its files are written
// before it tears itself down.
[[noreturn]] void runRead(
    pid_t reader, int socket, const QByteArray &path, const QByteArray &folder, const sigset_t &mask)
{
    if (::dup2(socket, kControlDescriptor) < 0)
        ::_exit(kExitFailed);
    ::close_range(kControlDescriptor + 1, ~0U, 0);
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    limitThisProcess(kDataLimit);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != reader || ::chdir(folder.constData()) != 0)
        ::_exit(kExitFailed);
    const ReaderApplication application;
    const int code = readOne(QString::fromUtf8(path), QDir(QString::fromUtf8(folder)));
    std::fflush(nullptr);
    // A read or a refusal is whole once its files are: the program need not
    // wait for the teardown and the reaping, whose "ended" then comes too
    // late to be read. Any other end is told only by the reader, from the
    // real wait status.
    if (code == kExitRead || code == kExitRefused)
        sendText(kControlDescriptor, kEnded + QByteArray::number(W_EXITCODE(code, 0)));
    ::_exit(code);
}

// A read the reader has started.
struct Read
{
    pid_t pid = 0;
    int socket = -1;
};

void endRead(Read &read)
{
    ::kill(-read.pid, SIGKILL);
    if (read.socket >= 0)
        ::close(read.socket);
    read.socket = -1;
}

// The program's environment, sent to a reader forked before the program
// set it up, in place of the one it was forked with.
void takeEnvironment(const QByteArray &entries)
{
    ::clearenv();
    for (const QByteArray &entry : entries.split('\0')) {
        const qsizetype equals = entry.indexOf('=');
        if (equals > 0)
            ::setenv(entry.left(equals).constData(), entry.mid(equals + 1).constData(), 1);
    }
}

// The reader's loop, on its control socket at descriptor 3, whether it was
// started as its own program or forked from the program at its start:
// forks a process for each read, passes on the program's kills and reports
// each read's end, until the program has gone.
int serveReads()
{
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t original;
    sigset_t children;
    sigemptyset(&children);
    sigaddset(&children, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &children, &original);
    const Descriptor ended(::signalfd(-1, &children, SFD_CLOEXEC | SFD_NONBLOCK));
    if (ended.fd < 0)
        return kExitFailed;
    const pid_t self = ::getpid();
    std::vector<Read> reads;
    bool registered = false;
    bool failed = false;
    QByteArray message(kMessageLimit, Qt::Uninitialized);
    for (;;) {
        std::vector<pollfd> waiting { { kControlDescriptor, POLLIN, 0 }, { ended.fd, POLLIN, 0 } };
        for (const Read &read : reads)
            waiting.push_back({ read.socket, POLLIN, 0 });
        if (::poll(waiting.data(), nfds_t(waiting.size()), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (waiting[0].revents) {
            DescriptorMessage received(message.data(), size_t(message.size()));
            const ssize_t length = ::recvmsg(kControlDescriptor, &received.header, MSG_CMSG_CLOEXEC);
            if (length <= 0 && !(length < 0 && errno == EINTR))
                break; // the program has ended
            const cmsghdr *header = CMSG_FIRSTHDR(&received.header);
            int socket = -1;
            if (header && header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS)
                std::memcpy(&socket, CMSG_DATA(header), sizeof(int));
            const QByteArray request = message.left(qsizetype(std::max<ssize_t>(length, 0)));
            const qsizetype split = request.indexOf('\0');
            if (socket < 0 && !registered && request.startsWith(QByteArray(kEnvironment, sizeof(kEnvironment)))) {
                takeEnvironment(request.mid(sizeof(kEnvironment)));
            } else if (socket >= 0 && split > 0) {
                if (!registered) {
                    // GDAL's start, paid once here for every read after it.
                    ensureSpreadsheetDrivers();
                    registered = true;
                    if (!singleThreaded()) {
                        std::fprintf(stderr, "%s: a thread was started before the first read\n", kProgram);
                        ::close(socket);
                        failed = true;
                        break;
                    }
                }
                const pid_t pid = singleThreaded() ? ::fork() : -1;
                if (pid == 0)
                    runRead(self, socket, request.left(split), request.mid(split + 1), original);
                if (pid > 0) {
                    // Set here too, so that a kill right after the answer
                    // reaches the group even before the child has set it.
                    ::setpgid(pid, pid);
                    reads.push_back({ pid, socket });
                    sendText(socket, kStarted + QByteArray::number(pid));
                } else {
                    sendText(socket, kEnded + QByteArray::number(W_EXITCODE(kExitFailed, 0)));
                    ::close(socket);
                }
            } else if (socket >= 0) {
                ::close(socket);
            }
        }
        // The program asks for a kill, or has gone from the read.
        for (size_t i = 2; i < waiting.size(); ++i) {
            if (!waiting[i].revents)
                continue;
            for (Read &read : reads) {
                if (read.socket != waiting[i].fd)
                    continue;
                char text[16];
                const ssize_t length = ::recv(read.socket, text, sizeof(text), MSG_DONTWAIT);
                if (length == 0 || (length < 0 && errno != EAGAIN && errno != EINTR))
                    endRead(read);
                else if (length > 0)
                    ::kill(-read.pid, SIGKILL);
            }
        }
        if (waiting[1].revents) {
            signalfd_siginfo information;
            while (::read(ended.fd, &information, sizeof(information)) == ssize_t(sizeof(information))) { }
            for (auto it = reads.begin(); it != reads.end();) {
                siginfo_t state {};
                // Seen before it is reaped: until then the group's number
                // cannot go to another, so the kill of what the read left in
                // its group reaches nothing else.
                if (::waitid(P_PID, id_t(it->pid), &state, WEXITED | WNOHANG | WNOWAIT) != 0 || state.si_pid == 0) {
                    ++it;
                    continue;
                }
                ::kill(-it->pid, SIGKILL);
                int status = 0;
                while (::waitpid(it->pid, &status, 0) < 0 && errno == EINTR) { }
                if (it->socket >= 0) {
                    sendText(it->socket, kEnded + QByteArray::number(status));
                    ::close(it->socket);
                }
                it = reads.erase(it);
            }
        }
    }
    // The program has ended: so do its reads.
    for (Read &read : reads)
        endRead(read);
    return failed ? kExitFailed : 0;
}

// The reader forked from the program at its start: set up as a started
// reader is (only its control socket, at descriptor 3, of the program's
// descriptors; no input or output; a process group of its own; every
// signal as the system sets it), and killed with main's thread, the one that
// forked it, which ends only with the program; its control socket's end
// says the same. Never returns into the program.
[[noreturn]] void runForkedReader(int control, pid_t program)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != program)
        ::_exit(kExitFailed);
    ::setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int number = 1; number < NSIG; ++number)
        ::signal(number, SIG_DFL);
    const int moved = ::fcntl(control, F_DUPFD, kControlDescriptor + 1);
    const int input = ::open("/dev/null", O_RDONLY);
    const int output = ::open("/dev/null", O_WRONLY);
    if (moved < 0 || input < 0 || output < 0 || ::dup2(input, 0) < 0 || ::dup2(output, 1) < 0 || ::dup2(output, 2) < 0
        || ::dup2(moved, kControlDescriptor) < 0)
        ::_exit(kExitFailed);
    ::close_range(kControlDescriptor + 1, ~0U, 0);
    // Named as the started reader is, for whoever lists the processes.
    ::prctl(PR_SET_NAME, kProgram);
    ::_exit(serveReads());
}

} // namespace

void forkWorkbookReaderAtStart()
{
    if (readingInThisProcess.load() || !singleThreaded())
        return;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return;
    const pid_t program = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pair[0]);
        runForkedReader(pair[1], program);
    }
    ::close(pair[1]);
    if (pid < 0) {
        ::close(pair[0]);
        return;
    }
    // Set here too, so that the group is its own before anyone kills it.
    ::setpgid(pid, pid);
    ReaderServer::instance().adopt(pid, pair[0]);
}

void readWorkbooksInThisProcess()
{
    readingInThisProcess.store(true);
}

QString runWorkbookReader(
    const QString &path, const QString &workFolder, const std::shared_ptr<SourceTaskControl> &control)
{
    if (readingInThisProcess.load())
        return writeWorkbookCacheFile(path, workFolder);
    const QString program = readerProgram();
    throwIfCanceled(control);
    const QDir folder(workFolder);
    int status = 0;
    {
        const auto [socket, generation]
            = ReaderServer::instance().submit(program, path.toUtf8() + QByteArray(1, '\0') + workFolder.toUtf8());
        const Descriptor read(socket);
        // A read that ends in any other way may have left what it started
        // working in the folder.
        auto sweep = qScopeGuard([&] { killProcessesWorkingIn(workFolder); });
        status = waitForRead(read.fd, generation, control);
        if (WIFEXITED(status) && WEXITSTATUS(status) == kExitRefused) {
            QFile refusal(folder.filePath(QLatin1String(kRefusalFile)));
            const QByteArray text = refusal.open(QIODevice::ReadOnly) ? refusal.readAll() : QByteArray();
            if (!text.isEmpty())
                throw std::runtime_error(text.toStdString());
        }
        throwUnless(WIFEXITED(status) && WEXITSTATUS(status) == kExitRead, kReaderFailed);
        sweep.dismiss();
    }
    throwUnless(QFileInfo::exists(folder.filePath(QLatin1String(kCompleteMarker))), kReaderFailed);
    // The reader's word is not taken for the file: one that is cut short,
    // not SQLite or without its tables would be published and fail every
    // read until the workbook changes.
    const QString cacheFile = folder.filePath(QLatin1String(kCacheFile));
    throwUnless(workbookCacheReadable(cacheFile), kReaderFailed);
    return cacheFile;
}

int workbookReaderMain(int argc, char **argv)
{
    if (argc != 1 || ::fcntl(kControlDescriptor, F_GETFD) < 0) {
        std::fprintf(stderr, "%s reads workbooks for the program that starts it; it takes no arguments\n", kProgram);
        return kExitFailed;
    }
    return serveReads();
}

} // namespace tessary::spatial
