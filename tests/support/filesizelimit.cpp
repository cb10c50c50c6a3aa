#include "filesizelimit.h"

#include <csignal>
#include <sys/resource.h>

namespace tessary::test {

bool underFileSizeLimit(qint64 bytes, const std::function<void()> &work)
{
    rlimit kept {};
    if (getrlimit(RLIMIT_FSIZE, &kept) != 0)
        return false;
    rlimit limited = kept;
    limited.rlim_cur = rlim_t(bytes);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    if (setrlimit(RLIMIT_FSIZE, &limited) != 0) {
        std::signal(SIGXFSZ, previous);
        return false;
    }
    work();
    setrlimit(RLIMIT_FSIZE, &kept);
    std::signal(SIGXFSZ, previous);
    return true;
}

} // namespace tessary::test
