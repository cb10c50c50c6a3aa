#include "spatial/export/checkedoutputfile.h"

#include "spatial/export/conversionsource.h"

#include <cpl_error.h>
#include <cpl_vsi.h>
#include <memory>

namespace tessary::spatial {

namespace {

// Paths under this prefix are the local file after it, checked. GDAL finds
// a handler by the start of the path, whatever it is; this one does not
// start with "/vsi", as the FlatGeobuf driver takes such paths for files it
// cannot seek back in and then leaves the feature count and the extent out
// of the header. Nothing can exist below /dev/null, so no real path is hidden.
constexpr char kCheckedPrefix[] = "/dev/null/tessary-checked/";

struct CheckedFile
{
    VSILFILE *file = nullptr;
    // Set by the first refused operation; the close reports it again.
    bool refused = false;
};

void refuse(CheckedFile &checked)
{
    checked.refused = true;
    CPLError(CE_Failure, CPLE_FileIO, "write to the output file refused");
}

// GDAL hands the callbacks the path without the prefix, which is the local
// file's own path.
int statChecked(void *, const char *path, VSIStatBufL *buffer, int flags)
{
    return VSIStatExL(path, buffer, flags);
}

int unlinkChecked(void *, const char *path)
{
    return VSIUnlink(path);
}

void *openChecked(void *, const char *path, const char *access)
{
    VSILFILE *file = VSIFOpenL(path, access);
    if (!file)
        return nullptr;
    return new CheckedFile { file };
}

vsi_l_offset tellChecked(void *handle)
{
    return VSIFTellL(static_cast<CheckedFile *>(handle)->file);
}

// A seek writes out what the stream buffered, so its failure may be a
// refused write.
int seekChecked(void *handle, vsi_l_offset offset, int whence)
{
    auto &checked = *static_cast<CheckedFile *>(handle);
    const int result = VSIFSeekL(checked.file, offset, whence);
    if (result != 0)
        refuse(checked);
    return result;
}

size_t readChecked(void *handle, void *buffer, size_t size, size_t count)
{
    return VSIFReadL(buffer, size, count, static_cast<CheckedFile *>(handle)->file);
}

int eofChecked(void *handle)
{
    return VSIFEofL(static_cast<CheckedFile *>(handle)->file);
}

size_t writeChecked(void *handle, const void *buffer, size_t size, size_t count)
{
    auto &checked = *static_cast<CheckedFile *>(handle);
    const size_t written = VSIFWriteL(buffer, size, count, checked.file);
    if (written != count)
        refuse(checked);
    return written;
}

int flushChecked(void *handle)
{
    auto &checked = *static_cast<CheckedFile *>(handle);
    const int result = VSIFFlushL(checked.file);
    if (result != 0)
        refuse(checked);
    return result;
}

int truncateChecked(void *handle, vsi_l_offset size)
{
    auto &checked = *static_cast<CheckedFile *>(handle);
    const int result = VSIFTruncateL(checked.file, size);
    if (result != 0)
        refuse(checked);
    return result;
}

// The close writes out the rest of the stream's buffer; a file that refused
// anything before fails here too, whatever the driver did with the earlier
// failure.
int closeChecked(void *handle)
{
    std::unique_ptr<CheckedFile> checked(static_cast<CheckedFile *>(handle));
    if (VSIFCloseL(checked->file) != 0 || checked->refused) {
        refuse(*checked);
        return -1;
    }
    return 0;
}

} // namespace

QString checkedOutputGdalPath(const QString &path)
{
    // Installed once for the process (GDAL keeps its own copy of the
    // callbacks).
    static const bool installed = [] {
        VSIFilesystemPluginCallbacksStruct *callbacks = VSIAllocFilesystemPluginCallbacksStruct();
        callbacks->stat = statChecked;
        callbacks->unlink = unlinkChecked;
        callbacks->open = openChecked;
        callbacks->tell = tellChecked;
        callbacks->seek = seekChecked;
        callbacks->read = readChecked;
        callbacks->eof = eofChecked;
        callbacks->write = writeChecked;
        callbacks->flush = flushChecked;
        callbacks->truncate = truncateChecked;
        callbacks->close = closeChecked;
        const bool ok = VSIInstallPluginHandler(kCheckedPrefix, callbacks) == 0;
        VSIFreeFilesystemPluginCallbacksStruct(callbacks);
        return ok;
    }();
    if (!installed)
        throw ConversionError { QStringLiteral("conversion_create_failed"), QStringLiteral("无法创建结果文件。") };
    return QString::fromLatin1(kCheckedPrefix) + path;
}

bool gdalWriteRefused()
{
    return CPLGetLastErrorType() >= CE_Failure && CPLGetLastErrorNo() == CPLE_FileIO;
}

} // namespace tessary::spatial
