#include "spatial/cache/sqlitereadahead.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <sqlite3.h>

namespace tessary::spatial {

namespace {

constexpr char kVfsName[] = "tessary-readahead";
// A read within this many bytes after the previous one still counts as
// sequential: the leaves of a table written in id order lie in file order,
// with an interior page now and then between them.
constexpr sqlite3_int64 kSequentialGap = 65536;
// Sequential reads in a row before the file is read ahead.
constexpr int kSequentialStreak = 4;
constexpr int kFirstWindow = 65536;
// Longer windows copy no faster, and each connection's window is memory that
// a new process first touches page by page.
constexpr int kMaxWindow = 131072;

// The wrapped file: our sqlite3_file header, then the default VFS's own
// file object, which SQLite allocates behind it (szOsFile covers both).
struct ReadAheadFile
{
    sqlite3_file base;
    sqlite3_file *real;
    bool enabled;
    char *buffer;
    sqlite3_int64 bufferStart;
    int bufferLength;
    int window;
    // End of the previous read, and how many reads in a row were sequential.
    sqlite3_int64 nextOffset;
    int streak;
    // The file's size while a lock is held; -1 when not known.
    sqlite3_int64 fileSize;
};

sqlite3_vfs *g_defaultVfs = nullptr;
sqlite3_io_methods g_methods;

ReadAheadFile *wrapped(sqlite3_file *file)
{
    return reinterpret_cast<ReadAheadFile *>(file);
}

sqlite3_file *real(sqlite3_file *file)
{
    return wrapped(file)->real;
}

void forget(ReadAheadFile *file)
{
    file->bufferLength = 0;
    file->fileSize = -1;
    file->streak = 0;
    file->window = kFirstWindow;
}

int readAheadClose(sqlite3_file *file)
{
    ReadAheadFile *f = wrapped(file);
    sqlite3_free(f->buffer);
    f->buffer = nullptr;
    return f->real->pMethods->xClose(f->real);
}

int readAheadRead(sqlite3_file *file, void *out, int amount, sqlite3_int64 offset)
{
    ReadAheadFile *f = wrapped(file);
    sqlite3_file *r = f->real;
    if (!f->enabled)
        return r->pMethods->xRead(r, out, amount, offset);
    if (f->bufferLength > 0 && offset >= f->bufferStart && offset + amount <= f->bufferStart + f->bufferLength) {
        std::memcpy(out, f->buffer + (offset - f->bufferStart), size_t(amount));
        f->nextOffset = offset + amount;
        return SQLITE_OK;
    }
    const bool sequential = offset >= f->nextOffset && offset - f->nextOffset <= kSequentialGap;
    f->streak = sequential ? f->streak + 1 : 0;
    f->nextOffset = offset + amount;
    if (f->streak < kSequentialStreak || amount > kMaxWindow)
        return r->pMethods->xRead(r, out, amount, offset);

    if (f->fileSize < 0 && r->pMethods->xFileSize(r, &f->fileSize) != SQLITE_OK)
        f->fileSize = -1;
    const sqlite3_int64 available = f->fileSize - offset;
    // Near the end of the file the default VFS answers a short read itself.
    if (available < amount)
        return r->pMethods->xRead(r, out, amount, offset);
    if (!f->buffer) {
        f->buffer = static_cast<char *>(sqlite3_malloc(kMaxWindow));
        if (!f->buffer)
            return r->pMethods->xRead(r, out, amount, offset);
    }
    const int length = int(std::min<sqlite3_int64>(f->window, available));
    f->bufferLength = 0;
    const int rc = r->pMethods->xRead(r, f->buffer, std::max(length, amount), offset);
    if (rc != SQLITE_OK)
        return r->pMethods->xRead(r, out, amount, offset);
    f->bufferStart = offset;
    f->bufferLength = std::max(length, amount);
    f->window = std::min(f->window * 2, kMaxWindow);
    std::memcpy(out, f->buffer, size_t(amount));
    return SQLITE_OK;
}

int readAheadWrite(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset)
{
    forget(wrapped(file));
    return real(file)->pMethods->xWrite(real(file), data, amount, offset);
}

int readAheadTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    forget(wrapped(file));
    return real(file)->pMethods->xTruncate(real(file), size);
}

int readAheadSync(sqlite3_file *file, int flags)
{
    return real(file)->pMethods->xSync(real(file), flags);
}

int readAheadFileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    return real(file)->pMethods->xFileSize(real(file), size);
}

// A new read transaction may see another state of the file: what was read
// ahead under an earlier lock is dropped.
int readAheadLock(sqlite3_file *file, int lock)
{
    forget(wrapped(file));
    return real(file)->pMethods->xLock(real(file), lock);
}

int readAheadUnlock(sqlite3_file *file, int lock)
{
    forget(wrapped(file));
    return real(file)->pMethods->xUnlock(real(file), lock);
}

int readAheadCheckReservedLock(sqlite3_file *file, int *result)
{
    return real(file)->pMethods->xCheckReservedLock(real(file), result);
}

int readAheadFileControl(sqlite3_file *file, int op, void *arg)
{
    return real(file)->pMethods->xFileControl(real(file), op, arg);
}

int readAheadSectorSize(sqlite3_file *file)
{
    return real(file)->pMethods->xSectorSize(real(file));
}

int readAheadDeviceCharacteristics(sqlite3_file *file)
{
    return real(file)->pMethods->xDeviceCharacteristics(real(file));
}

int readAheadShmMap(sqlite3_file *file, int page, int pageSize, int extend, void volatile **pointer)
{
    return real(file)->pMethods->xShmMap(real(file), page, pageSize, extend, pointer);
}

int readAheadShmLock(sqlite3_file *file, int offset, int n, int flags)
{
    return real(file)->pMethods->xShmLock(real(file), offset, n, flags);
}

void readAheadShmBarrier(sqlite3_file *file)
{
    real(file)->pMethods->xShmBarrier(real(file));
}

int readAheadShmUnmap(sqlite3_file *file, int deleteFlag)
{
    return real(file)->pMethods->xShmUnmap(real(file), deleteFlag);
}

int readAheadFetch(sqlite3_file *file, sqlite3_int64 offset, int amount, void **pointer)
{
    return real(file)->pMethods->xFetch(real(file), offset, amount, pointer);
}

int readAheadUnfetch(sqlite3_file *file, sqlite3_int64 offset, void *pointer)
{
    return real(file)->pMethods->xUnfetch(real(file), offset, pointer);
}

int readAheadOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    ReadAheadFile *f = wrapped(file);
    std::memset(f, 0, sizeof(ReadAheadFile));
    f->real = reinterpret_cast<sqlite3_file *>(f + 1);
    const int rc = g_defaultVfs->xOpen(g_defaultVfs, name, f->real, flags, outFlags);
    if (rc != SQLITE_OK || !f->real->pMethods)
        return rc;
    // Only the database file of a read-only connection streams; journals,
    // temporary files and writable files go straight through.
    f->enabled = (flags & SQLITE_OPEN_MAIN_DB) && (flags & SQLITE_OPEN_READONLY);
    forget(f);
    f->base.pMethods = &g_methods;
    return rc;
}

sqlite3_vfs *registerVfs()
{
    g_defaultVfs = sqlite3_vfs_find(nullptr);
    if (!g_defaultVfs)
        return nullptr;
    const sqlite3_io_methods methods = {
        3,
        readAheadClose,
        readAheadRead,
        readAheadWrite,
        readAheadTruncate,
        readAheadSync,
        readAheadFileSize,
        readAheadLock,
        readAheadUnlock,
        readAheadCheckReservedLock,
        readAheadFileControl,
        readAheadSectorSize,
        readAheadDeviceCharacteristics,
        readAheadShmMap,
        readAheadShmLock,
        readAheadShmBarrier,
        readAheadShmUnmap,
        readAheadFetch,
        readAheadUnfetch,
    };
    g_methods = methods;
    // Everything but opening files is the default VFS's.
    static sqlite3_vfs vfs = *g_defaultVfs;
    vfs.szOsFile = int(sizeof(ReadAheadFile)) + g_defaultVfs->szOsFile;
    vfs.zName = kVfsName;
    vfs.pNext = nullptr;
    vfs.xOpen = readAheadOpen;
    if (sqlite3_vfs_register(&vfs, 0) != SQLITE_OK)
        return nullptr;
    return &vfs;
}

} // namespace

const char *sqliteReadAheadVfs()
{
    static std::once_flag once;
    static sqlite3_vfs *vfs = nullptr;
    std::call_once(once, [] { vfs = registerVfs(); });
    return vfs ? vfs->zName : nullptr;
}

} // namespace tessary::spatial
