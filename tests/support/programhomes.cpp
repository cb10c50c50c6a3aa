#include "programhomes.h"

#include <QDir>

namespace tessary::test {

namespace {

struct Home
{
    const char *variable;
    const char *folder;
    bool user; // one of the per-user folders of Qt, not of the program
};

// Every home and cache the program reads from its environment, and the
// folders Qt derives the per-user locations from.
constexpr Home kHomes[] = {
    { "TESSARY_CONFIG_HOME", "config", false },
    { "TESSARY_PROJECT_HOME", "projects", false },
    { "TESSARY_FILES_HOME", "files", false },
    { "TESSARY_AI_HOME", "ai", false },
    { "TESSARY_SOURCE_CACHE", "sources", false },
    { "TESSARY_MAP_CACHE", "tiles", false },
    { "HOME", "home", true },
    { "XDG_CONFIG_HOME", "home/.config", true },
    { "XDG_DATA_HOME", "home/.local/share", true },
    { "XDG_CACHE_HOME", "home/.cache", true },
    { "XDG_STATE_HOME", "home/.local/state", true },
};

QString made(const QString &folder, const char *name)
{
    const QString path = QDir(folder).filePath(QLatin1String(name));
    if (!QDir().mkpath(path))
        qFatal("cannot make %s", qPrintable(path));
    return path;
}

} // namespace

ProgramHomes::ProgramHomes(const QString &folder)
    : m_folder(folder)
{
    // This process's HOME and XDG folders are the run's own already
    // (homeguard/), and a test may have pointed one somewhere on purpose.
    for (const Home &home : kHomes) {
        if (!home.user)
            m_overrides.push_back(std::make_unique<EnvOverride>(home.variable, made(folder, home.folder).toUtf8()));
    }
}

QString ProgramHomes::folder(const char *variable) const
{
    for (const Home &home : kHomes) {
        if (!home.user && qstrcmp(home.variable, variable) == 0)
            return QDir(m_folder).filePath(QLatin1String(home.folder));
    }
    return {};
}

QProcessEnvironment ProgramHomes::environment(const QString &folder, QProcessEnvironment base)
{
    for (const Home &home : kHomes)
        base.insert(QLatin1String(home.variable), made(folder, home.folder));
    return base;
}

} // namespace tessary::test
