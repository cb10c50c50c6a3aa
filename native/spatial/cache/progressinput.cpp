/*
 * Lets GDAL read a real file through a virtual file system of its own, so that a read can be
 * cancelled and its progress followed. registerProgressInput() stores a shared record under a
 * unique key and answers the path to open; the callbacks find the record by that key, and every
 * open handle keeps a share in it. Deactivating stops the progress reports while reads go on, and
 * unregistering also removes the key. The registry is reached only under its mutex.
 */
#include "spatial/cache/progressinput.h"

#include "common/regularfileopen.h"
#include "spatial/core/sourcetaskcontrol.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cpl_vsi.h>
#include <gdal_version.h>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tessary::spatial {

namespace {

constexpr char kPrefix[] = "/vsitessaryread/";
// The most bytes read between two checks for a cancel.
constexpr size_t kChunk = 65536;

QMutex registryMutex;
QHash<QByteArray, std::shared_ptr<ProgressInputFile>> &registry()
{
    static QHash<QByteArray, std::shared_ptr<ProgressInputFile>> files;
    return files;
}

// The real file is read through the descriptor whose type was checked at
// the open: the path may be swapped for a named pipe at any moment, and a
// second open by the path would wait on it for a writer.
struct Handle
{
    // Keeps the record and its control alive while the file is open, even after the key was
    // unregistered.
    std::shared_ptr<ProgressInputFile> input;
    int descriptor = -1;
    // The handle's own position; pread() neither uses nor moves the descriptor's.
    qint64 offset = 0;
    // Set by a short read, cleared by a seek.
    bool atEnd = false;
    bool failed = false;
};

bool canceled(const ProgressInputFile &input)
{
    return input.control && input.control->canceled.load();
}

int statCallback(void *, const char *name, VSIStatBufL *buffer, int flags)
{
    const auto input = findProgressInput(name);
    if (!input)
        return -1;
    if (canceled(*input)) {
        errno = EINTR;
        return -1;
    }
    return VSIStatExL(input->realPath.constData(), buffer, flags);
}

void *openCallback(void *, const char *name, const char *access)
{
    const auto input = findProgressInput(name);
    if (!input)
        return nullptr;
    if (canceled(*input)) {
        errno = EINTR;
        return nullptr;
    }
    const QByteArray mode(access ? access : "");
    // Read-only: "r+", "w" and a null access, which becomes an empty mode, are refused.
    if (mode != "r" && mode != "rb") {
        errno = EACCES;
        return nullptr;
    }
    RegularOpen opened = RegularOpen::Failed;
    const int descriptor = openRegularFileDescriptor(QString::fromUtf8(input->realPath), opened);
    // GDAL sees only a null handle, so the reason is kept in the record for
    // progressInputMetIrregularFile(), which has to be asked before the key is unregistered.
    if (opened == RegularOpen::NotRegular)
        input->irregular.store(true);
    if (descriptor < 0)
        return nullptr;
    // The handle owns the descriptor until closeCallback() closes it and deletes the handle.
    return new Handle { input, descriptor, 0, false, false };
}

vsi_l_offset tellCallback(void *handle)
{
    return vsi_l_offset(static_cast<Handle *>(handle)->offset);
}

int seekCallback(void *handle, vsi_l_offset offset, int whence)
{
    auto *h = static_cast<Handle *>(handle);
    if (canceled(*h->input)) {
        errno = EINTR;
        return -1;
    }
    qint64 target = 0;
    if (whence == SEEK_SET) {
        target = qint64(offset);
    } else if (whence == SEEK_CUR) {
        // The offset type is unsigned, so a step back arrives wrapped round and the cast restores
        // its sign: 2^64 - 10 from position 100 gives 90.
        target = h->offset + qint64(offset);
    } else if (whence == SEEK_END) {
        struct stat status;
        if (::fstat(h->descriptor, &status) != 0)
            return -1;
        target = qint64(status.st_size) + qint64(offset);
    } else {
        errno = EINVAL;
        return -1;
    }
    if (target < 0) {
        errno = EINVAL;
        return -1;
    }
    // A target past the end is accepted; the next read there gets no bytes and sets atEnd.
    h->offset = target;
    h->atEnd = false;
    return 0;
}

size_t readCallback(void *handle, void *buffer, size_t size, size_t count)
{
    auto *h = static_cast<Handle *>(handle);
    // Keeps the product below from overflowing and the division at the end from dividing by zero.
    if (size == 0 || count > std::numeric_limits<size_t>::max() / size)
        return 0;
    const size_t wanted = size * count;
    size_t done = 0;
    ProgressInputFile &input = *h->input;
    SourceTaskControl *control = input.control.get();
    while (done < wanted) {
        if (canceled(input)) {
            errno = EINTR;
            break;
        }
        // A request for 150000 bytes is read as 65536, 65536 and 18928.
        const size_t chunk = std::min(kChunk, wanted - done);
        const qint64 position = h->offset;
        const ssize_t got = ::pread(h->descriptor, static_cast<char *>(buffer) + done, chunk, off_t(position));
        // A signal interrupted the call, which is no error; the loop tries again after another
        // cancel check.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            h->failed = true;
            break;
        }
        const size_t n = size_t(got);
        // A read that ends exactly at the end of the file does not set this; the next one, which
        // gets nothing, does.
        if (n < chunk)
            h->atEnd = true;
        done += n;
        h->offset += qint64(n);
        // Only reads that start at or before the furthest byte reached count. With 65536 bytes
        // read, a read at 65536 moves the count on, while a jump to 1000000 leaves it alone;
        // reading the start again cannot lower it.
        if (control && input.active.load() && n > 0 && control->readBytes.load() >= position) {
            const qint64 read = std::max(control->readBytes.load(), position + qint64(n));
            control->readBytes.store(read);
            const qint64 total = control->readTotal.load();
            // An empty file would divide by zero, and the cap keeps reading alone from filling the
            // span: base 10 and span 50 give 35 at half the file and 59 at its end.
            double ratio = total < 1 ? 0.0 : std::min(0.99, double(read) / double(total));
            control->progress.store(input.progressBase + int(input.progressSpan * ratio));
        }
        if (n < chunk)
            break;
    }
    // Whole items only, as fread() counts them: 10 bytes in items of 4 answer 2, though the offset
    // has moved by 10.
    return done / size;
}

int eofCallback(void *handle)
{
    auto *h = static_cast<Handle *>(handle);
    if (canceled(*h->input)) {
        errno = EINTR;
        // A cancel also reads as the end, so a loop that runs until the end of the file stops.
        return 1;
    }
    return h->atEnd ? 1 : 0;
}

// GDAL learnt the error and clear_err callbacks in 3.10; older versions
// treat an EINTR read as the end of the data, which the caller's cancel check
// turns into "canceled".
#if GDAL_VERSION_NUM >= GDAL_COMPUTE_VERSION(3, 10, 0)
int errorCallback(void *handle)
{
    auto *h = static_cast<Handle *>(handle);
    if (canceled(*h->input)) {
        errno = EINTR;
        return 1;
    }
    return h->failed ? 1 : 0;
}

void clearErrCallback(void *handle)
{
    auto *h = static_cast<Handle *>(handle);
    h->failed = false;
    h->atEnd = false;
}
#endif

int closeCallback(void *handle)
{
    auto *h = static_cast<Handle *>(handle);
    const int result = ::close(h->descriptor);
    delete h;
    return result;
}

QMutex installMutex;
bool installed = false;

void installFileSystem()
{
    // Concurrent first callers wait here; a failed installation is tried
    // again by the next registration.
    QMutexLocker locker(&installMutex);
    if (installed)
        return;
    VSIFilesystemPluginCallbacksStruct *callbacks = VSIAllocFilesystemPluginCallbacksStruct();
    callbacks->stat = statCallback;
    callbacks->open = openCallback;
    callbacks->tell = tellCallback;
    callbacks->seek = seekCallback;
    callbacks->read = readCallback;
    callbacks->eof = eofCallback;
#if GDAL_VERSION_NUM >= GDAL_COMPUTE_VERSION(3, 10, 0)
    callbacks->error = errorCallback;
    callbacks->clear_err = clearErrCallback;
#endif
    callbacks->close = closeCallback;
    const int rc = VSIInstallPluginHandler(kPrefix, callbacks);
    // Freed before the result is checked, so a failed installation does not leak it.
    VSIFreeFilesystemPluginCallbacksStruct(callbacks);
    if (rc != 0)
        throw std::runtime_error("source_reader_unavailable");
    installed = true;
}

} // namespace

std::shared_ptr<ProgressInputFile> findProgressInput(const char *name)
{
    if (!name)
        return nullptr;
    QByteArray key(name);
    // Takes both the full path that GDAL passes and the bare key held in a ProgressInput. The
    // array's size includes its closing zero, hence the 1 taken off.
    if (key.startsWith(kPrefix))
        key.remove(0, int(sizeof(kPrefix) - 1));
    QMutexLocker locker(&registryMutex);
    // The shared pointer is copied under the lock, so the record outlives a removal by another
    // thread; an unknown key gives null.
    return registry().value(key);
}

ProgressInput registerProgressInput(const QString &path, const std::shared_ptr<SourceTaskControl> &control,
    bool useWrapper, int progressBase, int progressSpan, const QByteArray &fileName)
{
    ProgressInput result;
    // The key stays empty here, which turns the other functions on this input into no-ops.
    if (!useWrapper) {
        result.openPath = path.toUtf8();
        return result;
    }
    installFileSystem();
    auto input = std::make_shared<ProgressInputFile>();
    input->realPath = path.toUtf8();
    input->control = control;
    input->progressBase = progressBase;
    input->progressSpan = progressSpan;
    if (control) {
        // Reset before the path is handed out: a count left from an earlier file would distort the
        // new progress.
        control->readBytes.store(0);
        control->readTotal.store(QFileInfo(path).size());
        control->fileReading.store(true);
        control->progress.store(progressBase);
    }
    // The random part keeps two registrations of one file apart; the file name comes last so that
    // GDAL's drivers still see its extension.
    result.key = QUuid::createUuid().toByteArray(QUuid::Id128) + '/' + fileName;
    result.openPath = kPrefix + result.key;
    QMutexLocker locker(&registryMutex);
    registry().insert(result.key, std::move(input));
    return result;
}

void deactivateProgressInput(const ProgressInput &input)
{
    if (input.key.isEmpty())
        return;
    const auto file = findProgressInput(input.key.constData());
    if (!file)
        return;
    file->active.store(false);
    if (file->control)
        file->control->fileReading.store(false);
}

bool progressInputMetIrregularFile(const ProgressInput &input)
{
    if (input.key.isEmpty())
        return false;
    const auto file = findProgressInput(input.key.constData());
    return file && file->irregular.load();
}

void unregisterProgressInput(const ProgressInput &input)
{
    if (input.key.isEmpty())
        return;
    // Done before taking the lock, because it looks the key up under the same mutex, which is not
    // recursive, and before the removal, after which the record could not be found.
    deactivateProgressInput(input);
    QMutexLocker locker(&registryMutex);
    registry().remove(input.key);
}

} // namespace tessary::spatial
