#include "sqlite/sqlitereadonlyfile.h"

#include <QFile>
#include <QtGlobal>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sqlite3.h>
#include <sys/stat.h>
#include <vector>

namespace tessary {

namespace {

// The files that are read without writing, by canonical path, each with the
// number of objects that name it.
std::mutex &registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, int> &registry()
{
    static std::map<std::string, int> files;
    return files;
}

std::string canonicalPath(const char *path)
{
    char resolved[PATH_MAX];
    if (::realpath(path, resolved))
        return resolved;
    return path;
}

bool isRegistered(const std::string &path)
{
    {
        const std::lock_guard lock(registryMutex());
        if (registry().empty())
            return false;
    }
    const std::string canonical = canonicalPath(path.c_str());
    const std::lock_guard lock(registryMutex());
    return registry().count(canonical) > 0;
}

// The database that a side file name ("-wal", "-shm", "-journal") belongs to.
std::string databaseOfSideFile(const char *name)
{
    const std::string text(name);
    for (const char *suffix : { "-wal", "-shm", "-journal" }) {
        const size_t length = std::strlen(suffix);
        if (text.size() > length && text.compare(text.size() - length, length, suffix) == 0)
            return text.substr(0, text.size() - length);
    }
    return std::string();
}

bool missing(const std::string &path)
{
    struct stat status;
    return ::lstat(path.c_str(), &status) != 0 && errno == ENOENT;
}

// SQLite opens no index through a link either.
bool indexMissing(const std::string &path)
{
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0)
        return errno == ENOENT;
    return S_ISLNK(status.st_mode);
}

sqlite3_vfs *underlyingVfs();

// A file of a database read without writing: the database itself, or its
// log. `inner` is the underlying VFS's file, allocated apart; null for a log
// that is not there, which reads as an empty one. The VFS asks SQLite for the
// underlying VFS's file size, not more: PROJ wraps the default VFS and finds
// its own data behind the file at the default VFS's size, taken anew when it
// closes a file that it opened before this VFS was installed.
struct ReadOnlyFile
{
    sqlite3_file base;
    sqlite3_file *inner;
    // The name the database was opened under, with "readonly_shm=1" added;
    // freed at close.
    sqlite3_filename name;
    // The database had no log index when it was opened: the index lives in
    // this connection's memory, built from the log.
    bool indexInMemory;
};

ReadOnlyFile *self(sqlite3_file *file)
{
    return reinterpret_cast<ReadOnlyFile *>(file);
}

const sqlite3_io_methods *innerMethods(sqlite3_file *file)
{
    sqlite3_file *inner = self(file)->inner;
    return inner ? inner->pMethods : nullptr;
}

void release(ReadOnlyFile *read)
{
    sqlite3_free(read->inner);
    read->inner = nullptr;
    sqlite3_free_filename(read->name);
    read->name = nullptr;
}

int fileClose(sqlite3_file *file)
{
    ReadOnlyFile *read = self(file);
    int rc = SQLITE_OK;
    if (read->inner && read->inner->pMethods)
        rc = read->inner->pMethods->xClose(read->inner);
    release(read);
    return rc;
}

int fileRead(sqlite3_file *file, void *buffer, int amount, sqlite3_int64 offset)
{
    if (!innerMethods(file)) {
        std::memset(buffer, 0, size_t(amount));
        return SQLITE_IOERR_SHORT_READ;
    }
    return innerMethods(file)->xRead(self(file)->inner, buffer, amount, offset);
}

int fileWrite(sqlite3_file *, const void *, int, sqlite3_int64)
{
    return SQLITE_READONLY;
}

int fileTruncate(sqlite3_file *, sqlite3_int64)
{
    return SQLITE_READONLY;
}

int fileSync(sqlite3_file *, int)
{
    // Nothing is ever written.
    return SQLITE_OK;
}

int fileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    if (!innerMethods(file)) {
        *size = 0;
        return SQLITE_OK;
    }
    return innerMethods(file)->xFileSize(self(file)->inner, size);
}

int fileLock(sqlite3_file *file, int level)
{
    // A reserved or exclusive lock is only ever taken to write, and the
    // exclusive lock a closing connection takes is what lets it checkpoint
    // the log into the database and delete it.
    if (level > SQLITE_LOCK_SHARED)
        return SQLITE_BUSY;
    if (!innerMethods(file))
        return SQLITE_OK;
    return innerMethods(file)->xLock(self(file)->inner, level);
}

int fileUnlock(sqlite3_file *file, int level)
{
    if (!innerMethods(file))
        return SQLITE_OK;
    return innerMethods(file)->xUnlock(self(file)->inner, level);
}

int fileCheckReservedLock(sqlite3_file *file, int *reserved)
{
    if (!innerMethods(file)) {
        *reserved = 0;
        return SQLITE_OK;
    }
    return innerMethods(file)->xCheckReservedLock(self(file)->inner, reserved);
}

int fileControl(sqlite3_file *file, int operation, void *argument)
{
    if (!innerMethods(file))
        return SQLITE_NOTFOUND;
    return innerMethods(file)->xFileControl(self(file)->inner, operation, argument);
}

int fileSectorSize(sqlite3_file *file)
{
    if (!innerMethods(file))
        return 4096;
    return innerMethods(file)->xSectorSize(self(file)->inner);
}

int fileDeviceCharacteristics(sqlite3_file *file)
{
    if (!innerMethods(file))
        return 0;
    return innerMethods(file)->xDeviceCharacteristics(self(file)->inner);
}

bool innerHas(sqlite3_file *file, int version)
{
    return innerMethods(file) && innerMethods(file)->iVersion >= version;
}

int fileShmMap(sqlite3_file *file, int page, int pageSize, int extend, void volatile **pointer)
{
    if (self(file)->indexInMemory || !innerHas(file, 2)) {
        // What a read-only index that no process holds answers: SQLite then
        // builds the index from the log in this connection's memory.
        *pointer = nullptr;
        return SQLITE_READONLY_CANTINIT;
    }
    return innerMethods(file)->xShmMap(self(file)->inner, page, pageSize, extend, pointer);
}

int fileShmLock(sqlite3_file *file, int offset, int count, int flags)
{
    if (self(file)->indexInMemory || !innerHas(file, 2))
        return SQLITE_OK;
    return innerMethods(file)->xShmLock(self(file)->inner, offset, count, flags);
}

void fileShmBarrier(sqlite3_file *file)
{
    if (self(file)->indexInMemory || !innerHas(file, 2))
        return;
    innerMethods(file)->xShmBarrier(self(file)->inner);
}

int fileShmUnmap(sqlite3_file *file, int)
{
    if (self(file)->indexInMemory || !innerHas(file, 2))
        return SQLITE_OK;
    // Never deletes the index: it is the user's file.
    return innerMethods(file)->xShmUnmap(self(file)->inner, 0);
}

int fileFetch(sqlite3_file *file, sqlite3_int64 offset, int amount, void **pointer)
{
    if (!innerHas(file, 3)) {
        *pointer = nullptr;
        return SQLITE_OK;
    }
    return innerMethods(file)->xFetch(self(file)->inner, offset, amount, pointer);
}

int fileUnfetch(sqlite3_file *file, sqlite3_int64 offset, void *pointer)
{
    if (!innerHas(file, 3))
        return SQLITE_OK;
    return innerMethods(file)->xUnfetch(self(file)->inner, offset, pointer);
}

const sqlite3_io_methods kReadOnlyMethods = { 3, fileClose, fileRead, fileWrite, fileTruncate, fileSync, fileSize,
    fileLock, fileUnlock, fileCheckReservedLock, fileControl, fileSectorSize, fileDeviceCharacteristics, fileShmMap,
    fileShmLock, fileShmBarrier, fileShmUnmap, fileFetch, fileUnfetch };

constexpr int kWriteFlags
    = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE | SQLITE_OPEN_DELETEONCLOSE;

int openReadOnly(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    sqlite3_vfs *underlying = underlyingVfs();
    const bool database = flags & SQLITE_OPEN_MAIN_DB;
    const bool log = flags & SQLITE_OPEN_WAL;
    const std::string owner = !name ? std::string() : database ? std::string(name) : databaseOfSideFile(name);
    if (!(database || log) || owner.empty() || !isRegistered(owner))
        return underlying->xOpen(underlying, name, file, flags, outFlags);

    ReadOnlyFile *read = self(file);
    read->base.pMethods = nullptr;
    // A connection that asks to write the database is refused outright:
    // GDAL opens a file it read once more for writing as it closes it, only
    // so that the last connection copies the log into the file, and takes a
    // refusal for an answer. Opened read-only, it would only rebuild the
    // log's index in memory once more.
    if (database && (flags & SQLITE_OPEN_READWRITE))
        return SQLITE_CANTOPEN;
    read->inner = nullptr;
    read->name = nullptr;
    read->indexInMemory = false;
    const int readFlags = (flags & ~kWriteFlags) | SQLITE_OPEN_READONLY;
    if (log && missing(name)) {
        read->base.pMethods = &kReadOnlyMethods;
        if (outFlags)
            *outFlags = readFlags;
        return SQLITE_OK;
    }
    const char *openName = name;
    if (database) {
        // The underlying VFS reads its parameters from the name: its index
        // is then opened read-only.
        std::vector<const char *> parameters;
        for (int i = 0; const char *key = sqlite3_uri_key(name, i); ++i) {
            if (std::strcmp(key, "readonly_shm") == 0)
                continue;
            parameters.push_back(key);
            parameters.push_back(sqlite3_uri_parameter(name, key));
        }
        parameters.push_back("readonly_shm");
        parameters.push_back("1");
        read->name = sqlite3_create_filename(sqlite3_filename_database(name), sqlite3_filename_journal(name),
            sqlite3_filename_wal(name), int(parameters.size() / 2), parameters.data());
        if (!read->name)
            return SQLITE_NOMEM;
        openName = read->name;
        read->indexInMemory = indexMissing(owner + "-shm");
    }
    read->inner = static_cast<sqlite3_file *>(sqlite3_malloc(underlying->szOsFile));
    if (!read->inner) {
        release(read);
        return SQLITE_NOMEM;
    }
    std::memset(read->inner, 0, size_t(underlying->szOsFile));
    const int rc = underlying->xOpen(underlying, openName, read->inner, readFlags, outFlags);
    if (rc != SQLITE_OK) {
        if (read->inner->pMethods)
            read->inner->pMethods->xClose(read->inner);
        release(read);
        return rc;
    }
    read->base.pMethods = &kReadOnlyMethods;
    return SQLITE_OK;
}

int deleteFile(sqlite3_vfs *, const char *name, int syncFolder)
{
    // A read deletes none of the database's side files.
    const std::string owner = databaseOfSideFile(name);
    if (!owner.empty() && isRegistered(owner))
        return SQLITE_OK;
    sqlite3_vfs *underlying = underlyingVfs();
    return underlying->xDelete(underlying, name, syncFolder);
}

int access(sqlite3_vfs *, const char *name, int flags, int *result)
{
    return underlyingVfs()->xAccess(underlyingVfs(), name, flags, result);
}
int fullPathname(sqlite3_vfs *, const char *name, int size, char *out)
{
    return underlyingVfs()->xFullPathname(underlyingVfs(), name, size, out);
}
void *dlOpen(sqlite3_vfs *, const char *name)
{
    return underlyingVfs()->xDlOpen(underlyingVfs(), name);
}
void dlError(sqlite3_vfs *, int size, char *message)
{
    underlyingVfs()->xDlError(underlyingVfs(), size, message);
}
void (*dlSym(sqlite3_vfs *, void *library, const char *symbol))(void)
{
    return underlyingVfs()->xDlSym(underlyingVfs(), library, symbol);
}
void dlClose(sqlite3_vfs *, void *library)
{
    underlyingVfs()->xDlClose(underlyingVfs(), library);
}
int randomness(sqlite3_vfs *, int size, char *out)
{
    return underlyingVfs()->xRandomness(underlyingVfs(), size, out);
}
int sleepFor(sqlite3_vfs *, int microseconds)
{
    return underlyingVfs()->xSleep(underlyingVfs(), microseconds);
}
int currentTime(sqlite3_vfs *, double *time)
{
    return underlyingVfs()->xCurrentTime(underlyingVfs(), time);
}
int lastError(sqlite3_vfs *, int size, char *message)
{
    return underlyingVfs()->xGetLastError(underlyingVfs(), size, message);
}
int currentTimeInt64(sqlite3_vfs *, sqlite3_int64 *time)
{
    return underlyingVfs()->xCurrentTimeInt64(underlyingVfs(), time);
}
int setSystemCall(sqlite3_vfs *, const char *name, sqlite3_syscall_ptr call)
{
    return underlyingVfs()->xSetSystemCall(underlyingVfs(), name, call);
}
sqlite3_syscall_ptr getSystemCall(sqlite3_vfs *, const char *name)
{
    return underlyingVfs()->xGetSystemCall(underlyingVfs(), name);
}
const char *nextSystemCall(sqlite3_vfs *, const char *name)
{
    return underlyingVfs()->xNextSystemCall(underlyingVfs(), name);
}

struct Installed
{
    sqlite3_vfs *underlying = nullptr;
    sqlite3_vfs vfs {};
};

Installed &installed()
{
    static Installed *once = [] {
        auto *state = new Installed;
        sqlite3_initialize();
        state->underlying = sqlite3_vfs_find(nullptr);
        // The default VFS is SQLite's unix VFS on this platform (version 3).
        sqlite3_vfs &vfs = state->vfs;
        vfs.iVersion = 3;
        vfs.szOsFile = state->underlying->szOsFile;
        // The unix VFS's files are far larger than this record.
        if (size_t(vfs.szOsFile) < sizeof(ReadOnlyFile))
            qFatal("SQLite's default VFS has files of %d bytes", vfs.szOsFile);
        vfs.mxPathname = state->underlying->mxPathname;
        vfs.zName = "tessary-read-only-files";
        vfs.xOpen = openReadOnly;
        vfs.xDelete = deleteFile;
        vfs.xAccess = access;
        vfs.xFullPathname = fullPathname;
        vfs.xDlOpen = dlOpen;
        vfs.xDlError = dlError;
        vfs.xDlSym = dlSym;
        vfs.xDlClose = dlClose;
        vfs.xRandomness = randomness;
        vfs.xSleep = sleepFor;
        vfs.xCurrentTime = currentTime;
        vfs.xGetLastError = lastError;
        vfs.xCurrentTimeInt64 = currentTimeInt64;
        vfs.xSetSystemCall = setSystemCall;
        vfs.xGetSystemCall = getSystemCall;
        vfs.xNextSystemCall = nextSystemCall;
        sqlite3_vfs_register(&vfs, 1);
        return state;
    }();
    return *once;
}

sqlite3_vfs *underlyingVfs()
{
    return installed().underlying;
}

} // namespace

SqliteReadOnlyFile::SqliteReadOnlyFile(const QString &path)
{
    installed();
    m_key = canonicalPath(QFile::encodeName(path).constData());
    const std::lock_guard lock(registryMutex());
    ++registry()[m_key];
}

SqliteReadOnlyFile::~SqliteReadOnlyFile()
{
    const std::lock_guard lock(registryMutex());
    auto found = registry().find(m_key);
    if (found != registry().end() && --found->second == 0)
        registry().erase(found);
}

} // namespace tessary
