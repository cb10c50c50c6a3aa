// Linked into every test executable and the QML test runner (see
// tests/support/CMakeLists.txt); it has no interface of its own.
//
// A test must never write into the real user's folders: a project catalogued
// there, a setting or a cache entry shows up in the user's own Tessary. Before
// main runs, this file
//  - notes what the real Tessary folders (data, settings, cache) hold and
//    which names the real home's top level has, and
//  - points HOME and the XDG folders at a fresh folder of this run, so that
//    QStandardPaths, QSettings and every program the test starts resolve
//    there;
// and when the process ends it compares, and ends the process with a failure
// that names what appeared or changed. The run's home folder is removed.
//
// A child of a guarded test (a program or a copy of the test executable)
// inherits the redirected home and is not guarded again: the parent checks.
// A test whose command points an XDG folder at a folder of its run (to look
// at it afterwards) names that variable in TESSARY_TEST_OWN_XDG; it is kept.
//
// Plain C++ and POSIX only: it runs before and after Qt's own statics.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Set for the children of a guarded process; also the real home for helpers
// that read per-user data the tests only read (npm test data).
constexpr const char *kRealHomeVariable = "TESSARY_TEST_REAL_HOME";
constexpr const char *kRunHomeVariable = "TESSARY_TEST_HOME";
// Unset keeps the guard on; "0" turns the check (not the redirection) off for
// a developer who runs the program's tests beside a Tessary of their own.
constexpr const char *kCheckVariable = "TESSARY_TEST_HOME_CHECK";
constexpr const char *kOwnXdgVariable = "TESSARY_TEST_OWN_XDG";

struct XdgFolder
{
    const char *variable;
    const char *underHome; // the default below HOME
};

constexpr XdgFolder kXdgFolders[] = {
    { "XDG_CONFIG_HOME", ".config" },
    { "XDG_DATA_HOME", ".local/share" },
    { "XDG_CACHE_HOME", ".cache" },
    { "XDG_STATE_HOME", ".local/state" },
};

// An entry's state: what a write changes.
struct Stamp
{
    bool directory = false;
    std::uintmax_t size = 0;
    fs::file_time_type modified;

    bool operator==(const Stamp &other) const
    {
        return directory == other.directory && (directory || size == other.size) && modified == other.modified;
    }
};

using Listing = std::map<std::string, Stamp>;

// A user's own Tessary may hold a large source cache; the walk stops there.
constexpr std::size_t kMaxEntries = 50000;

std::string variable(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// Whether the test's command gave `name` a folder of the run's own.
bool ownXdg(const char *name)
{
    const std::string own = " " + variable(kOwnXdgVariable) + " ";
    return !variable(name).empty() && own.find(" " + std::string(name) + " ") != std::string::npos;
}

void record(const fs::path &path, Listing &listing)
{
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error || !fs::exists(status))
        return;
    Stamp stamp;
    stamp.directory = fs::is_directory(status);
    stamp.modified = fs::last_write_time(path, error);
    if (!stamp.directory && fs::is_regular_file(status))
        stamp.size = fs::file_size(path, error);
    listing[path.string()] = stamp;
}

// Every entry below `root` (and the root itself), up to kMaxEntries.
void walk(const fs::path &root, Listing &listing)
{
    record(root, listing);
    std::error_code error;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator() && listing.size() < kMaxEntries; it.increment(error))
        record(it->path(), listing);
}

// The names at the top of the home: a new one is a file or folder a test
// made there. Their times are left alone: tools the test does not run
// (compilers, package managers) touch them. The XDG base folders are left
// out too: a fixture script beside the test (Python, PROJ) may make one,
// and what Tessary keeps in them is watched entry by entry.
void topLevel(const fs::path &home, Listing &listing)
{
    std::error_code error;
    for (fs::directory_iterator it(home, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name != ".cache" && name != ".config" && name != ".local")
            listing[it->path().string()] = Stamp { true, 0, {} };
    }
}

struct Guard
{
    std::string realHome;
    std::vector<fs::path> watched; // the real Tessary folders
    Listing before;
    Listing homeBefore;
    std::string runHome;
    bool check = true;

    Listing snapshot() const
    {
        Listing listing;
        for (const fs::path &folder : watched)
            walk(folder, listing);
        return listing;
    }

    std::vector<std::string> differences() const
    {
        std::vector<std::string> found;
        const Listing after = snapshot();
        for (const auto &[path, stamp] : after) {
            const auto it = before.find(path);
            if (it == before.end())
                found.push_back("new: " + path);
            else if (!(it->second == stamp) && !stamp.directory)
                found.push_back("changed: " + path);
        }
        for (const auto &[path, stamp] : before) {
            if (!after.count(path))
                found.push_back("removed: " + path);
        }
        Listing homeAfter;
        topLevel(realHome, homeAfter);
        for (const auto &[path, stamp] : homeAfter) {
            if (!homeBefore.count(path))
                found.push_back("new in the home: " + path);
        }
        return found;
    }
};

Guard *guard = nullptr;

void finish()
{
    if (!guard)
        return;
    std::error_code error;
    if (!guard->runHome.empty())
        fs::remove_all(guard->runHome, error);
    if (!guard->check)
        return;
    const std::vector<std::string> found = guard->differences();
    if (found.empty())
        return;
    std::fprintf(stderr,
        "FAIL! : this test wrote into the real user's folders (%zu entries); a test writes only below its "
        "temporary folders:\n",
        found.size());
    std::size_t shown = 0;
    for (const std::string &line : found) {
        if (++shown > 40) {
            std::fprintf(stderr, "   ...\n");
            break;
        }
        std::fprintf(stderr, "   %s\n", line.c_str());
    }
    std::fflush(stderr);
    // After main: the test's own exit code is replaced by a failure.
    std::_Exit(3);
}

void redirect(Guard &g)
{
    const fs::path base = [] {
        const std::string tmp = variable("TMPDIR");
        return fs::path(tmp.empty() ? "/tmp" : tmp);
    }();
    std::string pattern = (base / "tessary-test-home-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "cannot make the test's home folder below %s: %s\n", base.c_str(), std::strerror(errno));
        std::exit(3);
    }
    g.runHome = pattern;
    const auto set = [&](const char *name, const char *sub) {
        const fs::path folder = sub[0] ? fs::path(g.runHome) / sub : fs::path(g.runHome);
        std::error_code error;
        fs::create_directories(folder, error);
        setenv(name, folder.c_str(), 1);
    };
    set("HOME", "");
    for (const XdgFolder &xdg : kXdgFolders) {
        if (!ownXdg(xdg.variable))
            set(xdg.variable, xdg.underHome);
    }
    setenv(kRunHomeVariable, g.runHome.c_str(), 1);
}

void start()
{
    // A child of a guarded test: its parent watches the real folders.
    if (std::getenv(kRealHomeVariable))
        return;
    static Guard g;
    g.realHome = variable("HOME");
    if (g.realHome.empty() || g.realHome == "/")
        return;
    g.check = variable(kCheckVariable) != "0";
    // The user's Tessary folders: at the defaults, and where the user's
    // own XDG variables point.
    for (const XdgFolder &xdg : kXdgFolders) {
        g.watched.push_back(fs::path(g.realHome) / xdg.underHome / "Tessary");
        const std::string value = variable(xdg.variable);
        if (!value.empty() && value.front() == '/' && !ownXdg(xdg.variable))
            g.watched.push_back(fs::path(value) / "Tessary");
    }
    g.before = g.snapshot();
    topLevel(g.realHome, g.homeBefore);
    setenv(kRealHomeVariable, g.realHome.c_str(), 1);
    redirect(g);
    guard = &g;
    std::atexit(finish);
}

// Before main, and so before QCoreApplication and any test reads a path.
[[maybe_unused]] const bool started = (start(), true);

} // namespace
