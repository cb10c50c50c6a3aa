/*
 * Lowers the process's file size limit for the life of an object, and runs a piece of work under
 * it.
 */
#include "filesizelimit.h"

#include <csignal>

namespace tessary::test {

ScopedFileSizeLimit::ScopedFileSizeLimit(qint64 bytes)
{
    if (getrlimit(RLIMIT_FSIZE, &m_kept) != 0)
        return;
    rlimit limited = m_kept;
    // Only the soft limit drops; an unprivileged process could not raise a lowered hard limit
    // again.
    limited.rlim_cur = rlim_t(bytes);
    m_previous = std::signal(SIGXFSZ, SIG_IGN);
    if (setrlimit(RLIMIT_FSIZE, &limited) != 0) {
        std::signal(SIGXFSZ, m_previous);
        return;
    }
    m_active = true;
}

ScopedFileSizeLimit::~ScopedFileSizeLimit()
{
    if (!m_active)
        return;
    // The limit goes back before the signal handling, so no write meets the low limit with SIGXFSZ
    // no longer ignored.
    setrlimit(RLIMIT_FSIZE, &m_kept);
    std::signal(SIGXFSZ, m_previous);
}

bool underFileSizeLimit(qint64 bytes, const std::function<void()> &work)
{
    const ScopedFileSizeLimit limit(bytes);
    if (!limit.active())
        return false;
    work();
    return true;
}

} // namespace tessary::test
