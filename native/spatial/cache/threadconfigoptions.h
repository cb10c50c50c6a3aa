#pragma once

namespace tessary::spatial {

// Saves this thread's GDAL configuration options and puts them back when it
// goes, so an option that one reader or export sets for its own work never
// leaks into the next job that runs on the same pool thread. Options set on
// the thread while the guard lives (CPLSetThreadLocalConfigOption) are the
// guard's to undo, whether the work ends normally or by an exception.
class ThreadConfigOptionsGuard
{
public:
    ThreadConfigOptionsGuard();
    ~ThreadConfigOptionsGuard();
    ThreadConfigOptionsGuard(const ThreadConfigOptionsGuard &) = delete;
    ThreadConfigOptionsGuard &operator=(const ThreadConfigOptionsGuard &) = delete;

    // Sets one thread-local option for the guard's lifetime.
    void set(const char *name, const char *value);

private:
    char **m_saved = nullptr;
};

} // namespace tessary::spatial
