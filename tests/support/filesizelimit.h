#pragma once

#include <QtGlobal>
#include <functional>
#include <sys/resource.h>

namespace tessary::test {

// Refuses writes past `bytes` in any file of the process while it lives (the
// signal such a write raises ignored, so the write fails with an error);
// `active()` is false when the limit could not be set.
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit(qint64 bytes);
    ~ScopedFileSizeLimit();
    ScopedFileSizeLimit(const ScopedFileSizeLimit &) = delete;
    ScopedFileSizeLimit &operator=(const ScopedFileSizeLimit &) = delete;

    bool active() const { return m_active; }

private:
    rlimit m_kept {};
    void (*m_previous)(int) = nullptr;
    bool m_active = false;
};

// Runs `work` under a ScopedFileSizeLimit; false when the limit cannot be set.
bool underFileSizeLimit(qint64 bytes, const std::function<void()> &work);

} // namespace tessary::test
