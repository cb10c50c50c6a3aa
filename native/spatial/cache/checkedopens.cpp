#include "spatial/cache/checkedopens.h"

#include "common/regularfileopen.h"

#include <QtGlobal>
#include <cerrno>
#include <cpl_vsi_error.h>
#include <cpl_vsi_virtual.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessary::spatial {

namespace {

// How a descriptor opened without waiting turned out.
enum class Opened { Regular, Folder, Other };

// Opens `name` with `flags` plus O_NONBLOCK, so that a named pipe without a
// writer returns at once, and reads the type from the descriptor. A regular
// file or anything but a named pipe or socket (a folder; a device such as
// /dev/urandom, which SQLite reads) gets its blocking mode back; a pipe or
// socket is closed, counted and refused with ENXIO. -1 with errno otherwise.
int openWithoutWaiting(int (*openFile)(const char *, int, int), const char *name, int flags, int mode, Opened &kind)
{
    int descriptor = -1;
    do
        descriptor = openFile(name, flags | O_NONBLOCK, mode);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        // A socket cannot be opened at all.
        if (errno == ENXIO)
            countIrregularOpen();
        return -1;
    }
    struct stat status;
    if (::fstat(descriptor, &status) != 0) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
        return -1;
    }
    if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) {
        ::close(descriptor);
        countIrregularOpen();
        errno = ENXIO;
        return -1;
    }
    kind = S_ISREG(status.st_mode) ? Opened::Regular : S_ISDIR(status.st_mode) ? Opened::Folder : Opened::Other;
    if (!(flags & O_NONBLOCK)) {
        const int current = ::fcntl(descriptor, F_GETFL);
        if (current >= 0)
            ::fcntl(descriptor, F_SETFL, current & ~O_NONBLOCK);
    }
    return descriptor;
}

int systemOpen(const char *name, int flags, int mode)
{
    return ::open(name, flags, mode);
}

// A read-only local file GDAL reads, over the checked descriptor; buffered
// by stdio as GDAL's own local files are.
class CheckedFileHandle final : public VSIVirtualHandle
{
public:
    explicit CheckedFileHandle(FILE *file)
        : m_file(file)
    {
    }
    ~CheckedFileHandle() override
    {
        if (m_file)
            std::fclose(m_file);
    }
    CheckedFileHandle(const CheckedFileHandle &) = delete;
    CheckedFileHandle &operator=(const CheckedFileHandle &) = delete;

    // Drivers seek before every record, mostly to where the last read
    // ended (a shapefile's .shp and .dbf, twice a row): such a seek only
    // clears the end-of-file mark, without a system call each.
    int Seek(vsi_l_offset offset, int whence) override
    {
        if (whence == SEEK_SET && offset == m_offset) {
            std::clearerr(m_file);
            return 0;
        }
        const int result = ::fseeko(m_file, off_t(offset), whence);
        m_offset = vsi_l_offset(::ftello(m_file));
        return result;
    }
    vsi_l_offset Tell() override { return m_offset; }
    size_t Read(void *buffer, size_t size, size_t count) override
    {
        const size_t read = std::fread(buffer, size, count, m_file);
        // A short read may have taken part of an item too.
        m_offset = read == count ? m_offset + size * count : vsi_l_offset(::ftello(m_file));
        return read;
    }
    size_t Write(const void *, size_t, size_t) override
    {
        errno = EBADF;
        return 0;
    }
    int Eof() override { return std::feof(m_file) ? 1 : 0; }
    int Close() override
    {
        const int result = std::fclose(m_file);
        m_file = nullptr;
        return result;
    }
    void *GetNativeFileDescriptor() override
    {
        return reinterpret_cast<void *>(static_cast<std::uintptr_t>(::fileno(m_file)));
    }
    bool HasPRead() const override { return true; }
    size_t PRead(void *buffer, size_t size, vsi_l_offset offset) const override
    {
        size_t done = 0;
        while (done < size) {
            const ssize_t got
                = ::pread(::fileno(m_file), static_cast<char *>(buffer) + done, size - done, off_t(offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += size_t(got);
        }
        return done;
    }

private:
    FILE *m_file;
    // Where the next read starts.
    vsi_l_offset m_offset = 0;
};

// GDAL's handler of local paths, with its read-only opens made through a
// checked descriptor; everything else goes to GDAL's own handler.
class CheckedLocalFiles final : public VSIFilesystemHandler
{
public:
    explicit CheckedLocalFiles(VSIFilesystemHandler *local)
        : m_local(local)
    {
    }

    VSIVirtualHandle *Open(const char *name, const char *access, bool setError, CSLConstList options) override
    {
        if (!name || !access || access[0] != 'r' || std::strchr(access, '+'))
            return m_local->Open(name, access, setError, options);
        Opened kind = Opened::Other;
        const int descriptor = openWithoutWaiting(systemOpen, name, O_RDONLY | O_CLOEXEC | O_NOCTTY, 0, kind);
        if (descriptor < 0) {
            if (setError)
                VSIError(VSIE_FileError, "%s: %s", name, std::strerror(errno));
            return nullptr;
        }
        if (kind == Opened::Folder) {
            // GDAL answers a folder opened as a file its own way.
            ::close(descriptor);
            return m_local->Open(name, access, setError, options);
        }
        FILE *file = ::fdopen(descriptor, "rb");
        if (!file) {
            ::close(descriptor);
            return nullptr;
        }
        return new CheckedFileHandle(file);
    }

    // A look at a path that finds a named pipe or socket counts as its
    // refusal: GDAL gives up on such a file without opening it, and the job
    // should say why.
    int Stat(const char *name, VSIStatBufL *buffer, int flags) override
    {
        const int result = m_local->Stat(name, buffer, flags);
        if (result == 0 && (S_ISFIFO(buffer->st_mode) || S_ISSOCK(buffer->st_mode)))
            countIrregularOpen();
        return result;
    }
    int Unlink(const char *name) override { return m_local->Unlink(name); }
    int *UnlinkBatch(CSLConstList names) override { return m_local->UnlinkBatch(names); }
    int Mkdir(const char *name, long mode) override { return m_local->Mkdir(name, mode); }
    int Rmdir(const char *name) override { return m_local->Rmdir(name); }
    int RmdirRecursive(const char *name) override { return m_local->RmdirRecursive(name); }
    char **ReadDir(const char *name) override { return m_local->ReadDir(name); }
    char **ReadDirEx(const char *name, int maxFiles) override { return m_local->ReadDirEx(name, maxFiles); }
    char **SiblingFiles(const char *name) override { return m_local->SiblingFiles(name); }
    int Rename(const char *from, const char *to) override { return m_local->Rename(from, to); }
    int IsCaseSensitive(const char *name) override { return m_local->IsCaseSensitive(name); }
    GIntBig GetDiskFreeSpace(const char *name) override { return m_local->GetDiskFreeSpace(name); }
    int SupportsSparseFiles(const char *name) override { return m_local->SupportsSparseFiles(name); }
    int HasOptimizedReadMultiRange(const char *name) override { return m_local->HasOptimizedReadMultiRange(name); }
    const char *GetActualURL(const char *name) override { return m_local->GetActualURL(name); }
    const char *GetOptions() override { return m_local->GetOptions(); }
    char *GetSignedURL(const char *name, CSLConstList options) override { return m_local->GetSignedURL(name, options); }
    bool Sync(const char *source, const char *target, const char *const *options, GDALProgressFunc progress,
        void *progressData, char ***outputs) override
    {
        return m_local->Sync(source, target, options, progress, progressData, outputs);
    }
    VSIDIR *OpenDir(const char *name, int depth, const char *const *options) override
    {
        return m_local->OpenDir(name, depth, options);
    }
    char **GetFileMetadata(const char *name, const char *domain, CSLConstList options) override
    {
        return m_local->GetFileMetadata(name, domain, options);
    }
    bool SetFileMetadata(const char *name, CSLConstList metadata, const char *domain, CSLConstList options) override
    {
        return m_local->SetFileMetadata(name, metadata, domain, options);
    }
    bool AbortPendingUploads(const char *name) override { return m_local->AbortPendingUploads(name); }
    std::string GetStreamingFilename(const std::string &name) const override
    {
        return m_local->GetStreamingFilename(name);
    }
    bool IsLocal(const char *name) override { return m_local->IsLocal(name); }
    bool SupportsSequentialWrite(const char *name, bool localTempFile) override
    {
        return m_local->SupportsSequentialWrite(name, localTempFile);
    }
    bool SupportsRandomWrite(const char *name, bool localTempFile) override
    {
        return m_local->SupportsRandomWrite(name, localTempFile);
    }
    bool SupportsRead(const char *name) override { return m_local->SupportsRead(name); }

private:
    VSIFilesystemHandler *m_local;
};

// SQLite's own open, kept for the checked one to call.
int (*sqliteOpen)(const char *, int, int) = nullptr;

int checkedSqliteOpen(const char *name, int flags, int mode)
{
    Opened kind = Opened::Other;
    return openWithoutWaiting(sqliteOpen, name, flags, mode, kind);
}

} // namespace

void checkEveryDataFileOpen()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // GDAL owns the handler from here and deletes it at its clean-up;
        // its own local handler stays alive beneath it for good.
        VSIFilesystemHandler *local = VSIFileManager::GetHandler("/");
        VSIFileManager::InstallHandler(std::string(), new CheckedLocalFiles(local));

        // Every "unix" flavour of SQLite shares one table of system calls.
        if (sqlite3_vfs *vfs = sqlite3_vfs_find("unix"); vfs && vfs->xGetSystemCall && vfs->xSetSystemCall) {
            sqliteOpen = reinterpret_cast<int (*)(const char *, int, int)>(vfs->xGetSystemCall(vfs, "open"));
            if (sqliteOpen)
                vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(checkedSqliteOpen));
        }
    });
}

} // namespace tessary::spatial
