/*
 * Copies the thread's GDAL option list at construction; the destructor installs that copy again,
 * then frees it, since GDAL duplicates the list it is given.
 */
#include "spatial/cache/threadconfigoptions.h"

#include <cpl_conv.h>
#include <cpl_string.h>

namespace tessary::spatial {

ThreadConfigOptionsGuard::ThreadConfigOptionsGuard()
    : m_saved(CPLGetThreadLocalConfigOptions())
{
}

ThreadConfigOptionsGuard::~ThreadConfigOptionsGuard()
{
    CPLSetThreadLocalConfigOptions(m_saved);
    CSLDestroy(m_saved);
}

void ThreadConfigOptionsGuard::set(const char *name, const char *value)
{
    CPLSetThreadLocalConfigOption(name, value);
}

} // namespace tessary::spatial
