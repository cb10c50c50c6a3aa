#include "spatial/cache/progressinput.h"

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

namespace tessary::spatial {

namespace {

constexpr char kPrefix[] = "/vsitessaryread/";
constexpr size_t kChunk = 65536;

QMutex registryMutex;
QHash<QByteArray, std::shared_ptr<ProgressInputFile>> &registry()
{
    static QHash<QByteArray, std::shared_ptr<ProgressInputFile>> files;
    return files;
}

struct Handle
{
    std::shared_ptr<ProgressInputFile> input;
    VSILFILE *file = nullptr;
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
    if (mode != "r" && mode != "rb") {
        errno = EACCES;
        return nullptr;
    }
    VSILFILE *file = VSIFOpenL(input->realPath.constData(), "rb");
    if (!file)
        return nullptr;
    return new Handle { input, file };
}

vsi_l_offset tellCallback(void *handle)
{
    return VSIFTellL(static_cast<Handle *>(handle)->file);
}

int seekCallback(void *handle, vsi_l_offset offset, int whence)
{
    auto *h = static_cast<Handle *>(handle);
    if (canceled(*h->input)) {
        errno = EINTR;
        return -1;
    }
    return VSIFSeekL(h->file, offset, whence);
}

size_t readCallback(void *handle, void *buffer, size_t size, size_t count)
{
    auto *h = static_cast<Handle *>(handle);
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
        const size_t chunk = std::min(kChunk, wanted - done);
        const qint64 position = qint64(VSIFTellL(h->file));
        const size_t n = VSIFReadL(static_cast<char *>(buffer) + done, 1, chunk, h->file);
        done += n;
        if (control && input.active.load() && n > 0 && control->readBytes.load() >= position) {
            const qint64 read = std::max(control->readBytes.load(), position + qint64(n));
            control->readBytes.store(read);
            const qint64 total = control->readTotal.load();
            double ratio = total < 1 ? 0.0 : std::min(0.99, double(read) / double(total));
            control->progress.store(input.progressBase + int(input.progressSpan * ratio));
        }
        if (n < chunk)
            break;
    }
    return done / size;
}

int eofCallback(void *handle)
{
    auto *h = static_cast<Handle *>(handle);
    if (canceled(*h->input)) {
        errno = EINTR;
        return 1;
    }
    return VSIFEofL(h->file);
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
    return VSIFErrorL(h->file);
}

void clearErrCallback(void *handle)
{
    VSIFClearErrL(static_cast<Handle *>(handle)->file);
}
#endif

int closeCallback(void *handle)
{
    auto *h = static_cast<Handle *>(handle);
    const int result = VSIFCloseL(h->file);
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
    if (key.startsWith(kPrefix))
        key.remove(0, int(sizeof(kPrefix) - 1));
    QMutexLocker locker(&registryMutex);
    return registry().value(key);
}

ProgressInput registerProgressInput(const QString &path, const std::shared_ptr<SourceTaskControl> &control,
    bool useWrapper, int progressBase, int progressSpan)
{
    ProgressInput result;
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
        control->readBytes.store(0);
        control->readTotal.store(QFileInfo(path).size());
        control->fileReading.store(true);
        control->progress.store(progressBase);
    }
    result.key = QUuid::createUuid().toByteArray(QUuid::Id128) + "/input.geojson";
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

void unregisterProgressInput(const ProgressInput &input)
{
    if (input.key.isEmpty())
        return;
    deactivateProgressInput(input);
    QMutexLocker locker(&registryMutex);
    registry().remove(input.key);
}

} // namespace tessary::spatial
