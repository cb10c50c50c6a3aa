#include "spatial/cache/cancelableopen.h"

#include "common/datasetfiles.h"
#include "common/regularfileopen.h"
#include "spatial/core/sourcetaskcontrol.h"

#include <QFile>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tessary::spatial {

struct CancelableOpen::Watch
{
    QString path;
    std::shared_ptr<SourceTaskControl> control;
};

namespace {

// A writer that comes and goes at once: a reader waiting in its open of the
// pipe returns and then reads the end of the data. A pipe that nobody reads
// refuses the writer (ENXIO) and is left as it was.
void releasePipeReaders(const QString &path)
{
#ifdef Q_OS_UNIX
    for (const QString &file : datasetFiles(path)) {
        const QByteArray name = QFile::encodeName(file);
        struct stat status;
        if (::stat(name.constData(), &status) != 0 || !S_ISFIFO(status.st_mode))
            continue;
        const int descriptor = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor >= 0)
            ::close(descriptor);
    }
#else
    Q_UNUSED(path);
#endif
}

class OpenWatcher
{
public:
    // Made once and never destroyed: the detached thread uses it until the
    // process ends.
    static OpenWatcher &instance()
    {
        static OpenWatcher *watcher = new OpenWatcher;
        return *watcher;
    }

    void add(const std::shared_ptr<CancelableOpen::Watch> &watch)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_watches.push_back(watch);
            if (!m_started) {
                std::thread([this] { run(); }).detach();
                m_started = true;
            }
        }
        m_wake.notify_one();
    }

    void remove(const std::shared_ptr<CancelableOpen::Watch> &watch)
    {
        const std::lock_guard lock(m_mutex);
        m_watches.remove(watch);
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return !m_watches.empty(); });
            QStringList canceled;
            for (const auto &watch : m_watches) {
                if (watch->control && watch->control->canceled.load())
                    canceled.append(watch->path);
            }
            lock.unlock();
            for (const QString &path : std::as_const(canceled))
                releasePipeReaders(path);
            lock.lock();
            // A cancel may come at any moment and a reader may open a pipe
            // again after a release: look again while anything is watched.
            m_wake.wait_for(lock, std::chrono::milliseconds(50));
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::list<std::shared_ptr<CancelableOpen::Watch>> m_watches;
    bool m_started = false;
};

} // namespace

CancelableOpen::CancelableOpen(const QString &path, std::shared_ptr<SourceTaskControl> control)
    : m_irregularOpens(irregularOpensOnThisThread())
{
    if (!control)
        return;
    m_watch = std::make_shared<Watch>(Watch { path, std::move(control) });
    OpenWatcher::instance().add(m_watch);
}

CancelableOpen::~CancelableOpen()
{
    if (m_watch)
        OpenWatcher::instance().remove(m_watch);
}

bool CancelableOpen::metIrregularFile() const
{
    return irregularOpensOnThisThread() != m_irregularOpens;
}

} // namespace tessary::spatial
