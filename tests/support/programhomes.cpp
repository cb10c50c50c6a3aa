#include "programhomes.h"

#include <QDir>

namespace tessary::test {

namespace {

struct Home
{
    const char *variable;
    const char *folder;
};

// Every home and cache the program reads from its environment, and the
// folders Qt derives the per-user locations from.
constexpr Home kHomes[] = {
    { "TESSARY_CONFIG_HOME", "config" },
    { "TESSARY_PROJECT_HOME", "projects" },
    { "TESSARY_FILES_HOME", "files" },
    { "TESSARY_AI_HOME", "ai" },
    { "TESSARY_SOURCE_CACHE", "sources" },
    { "TESSARY_MAP_CACHE", "tiles" },
    { "HOME", "home" },
    { "XDG_CONFIG_HOME", "home/.config" },
    { "XDG_DATA_HOME", "home/.local/share" },
    { "XDG_CACHE_HOME", "home/.cache" },
    { "XDG_STATE_HOME", "home/.local/state" },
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
    for (const Home &home : kHomes)
        m_overrides.push_back(std::make_unique<EnvOverride>(home.variable, made(folder, home.folder).toUtf8()));
}

QString ProgramHomes::folder(const char *variable) const
{
    for (const Home &home : kHomes) {
        if (qstrcmp(home.variable, variable) == 0)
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
