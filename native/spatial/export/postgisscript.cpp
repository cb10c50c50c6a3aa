#include "spatial/export/postgisscript.h"

#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/export/exportstaging.h"

#include <QFile>
#include <QStringList>
#include <cpl_error.h>
#include <cpl_vsi.h>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace tessary::spatial {

namespace {

// Paths under this prefix open an existing file for appending, whatever
// mode GDAL asks for.
constexpr char kAppendingPrefix[] = "/vsitessary_append/";

[[noreturn]] void failWrite()
{
    throw std::runtime_error("export_write_failed");
}

// A failed write or close is raised as a GDAL error, which the export checks
// after every row and after closing the dataset: the driver itself does not
// check what it prints.
void raiseWriteError()
{
    CPLError(CE_Failure, CPLE_FileIO, "export_write_failed");
}

void *openAppending(void *, const char *path, const char *access)
{
    // The handler only appends: reading or updating in place is refused.
    if (!access || access[0] != 'w' || std::strchr(access, '+'))
        return nullptr;
    auto file = std::make_unique<QFile>(QString::fromUtf8(path));
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append))
        return nullptr;
    return file.release();
}

size_t writeAppending(void *handle, const void *buffer, size_t size, size_t count)
{
    const qint64 bytes = qint64(size * count);
    if (bytes == 0)
        return count;
    if (static_cast<QFile *>(handle)->write(static_cast<const char *>(buffer), bytes) != bytes) {
        raiseWriteError();
        return 0;
    }
    return count;
}

vsi_l_offset tellAppending(void *handle)
{
    return vsi_l_offset(static_cast<QFile *>(handle)->pos());
}

// Every write lands at the end; a seek is only answered where it asks for
// the place the file is at.
int seekAppending(void *handle, vsi_l_offset offset, int whence)
{
    const qint64 end = static_cast<QFile *>(handle)->pos();
    const bool here = (whence == SEEK_SET && qint64(offset) == end) || (whence == SEEK_CUR && offset == 0)
        || (whence == SEEK_END && offset == 0);
    return here ? 0 : -1;
}

int flushAppending(void *handle)
{
    if (static_cast<QFile *>(handle)->flush())
        return 0;
    raiseWriteError();
    return -1;
}

int closeAppending(void *handle)
{
    std::unique_ptr<QFile> file(static_cast<QFile *>(handle));
    const bool flushed = file->flush();
    file->close();
    if (flushed && file->error() == QFileDevice::NoError)
        return 0;
    raiseWriteError();
    return -1;
}

} // namespace

QByteArray postgisScriptHeader()
{
    return QByteArrayLiteral("-- Tessary PostgreSQL / PostGIS spatial layer export\n"
                             "-- Existing tables are never dropped. Restore into a new database.\n"
                             "SET client_encoding = 'UTF8';\n"
                             "CREATE EXTENSION IF NOT EXISTS postgis;\n");
}

void startPostgisScript(const QString &scriptPath)
{
    QFile script(scriptPath);
    const QByteArray header = postgisScriptHeader();
    if (!script.open(QIODevice::WriteOnly | QIODevice::NewOnly) || script.write(header) != header.size()
        || !script.flush())
        failWrite();
}

QString appendingGdalPath(const QString &path)
{
    // Installed once for the process (GDAL keeps its own copy of the
    // callbacks).
    static const bool installed = [] {
        VSIFilesystemPluginCallbacksStruct *callbacks = VSIAllocFilesystemPluginCallbacksStruct();
        callbacks->open = openAppending;
        callbacks->write = writeAppending;
        callbacks->tell = tellAppending;
        callbacks->seek = seekAppending;
        callbacks->flush = flushAppending;
        callbacks->close = closeAppending;
        const bool ok = VSIInstallPluginHandler(kAppendingPrefix, callbacks) == 0;
        VSIFreeFilesystemPluginCallbacksStruct(callbacks);
        return ok;
    }();
    if (!installed)
        failWrite();
    return QString::fromLatin1(kAppendingPrefix) + path;
}

void publishPostgisScript(const QString &scriptPath, const QString &destination, SourceTaskControl &control)
{
    throwIfExportCanceled(control);
    // From here on the owner refuses to cancel, so the script is published
    // whole; an owner that claimed the job first wins.
    if (!control.claimPublish())
        throw std::runtime_error("canceled");
    // QFile::rename never replaces an existing file, so a destination that
    // appeared while the rows were written is kept.
    if (!QFile::rename(scriptPath, destination))
        throw std::runtime_error("export_publish_failed");
}

QVariantMap postgisScriptResult(qint64 count, const QString &destination, const QString &tableName, int srid,
    const QVariantList &fieldNames, bool approximate)
{
    QStringList warnings;
    if (approximate)
        warnings.append(QStringLiteral("采用近似基准转换，精度未经当地控制点验证"));
    const QString tail = warnings.isEmpty() ? QString() : u'\n' + warnings.join(u'；') + u'。';
    return { { QStringLiteral("ok"), true }, { QStringLiteral("count"), count },
        { QStringLiteral("destination"), destination }, { QStringLiteral("files"), QStringList { destination } },
        { QStringLiteral("tableName"), tableName }, { QStringLiteral("schema"), QStringLiteral("public") },
        { QStringLiteral("geometryColumn"), QStringLiteral("geom") },
        { QStringLiteral("fidColumn"), QStringLiteral("__tessary_fid") },
        { QStringLiteral("targetCrs"), QStringLiteral("EPSG:%1").arg(srid) },
        { QStringLiteral("fieldNames"), fieldNames }, { QStringLiteral("approximate"), approximate },
        { QStringLiteral("warnings"), warnings },
        { QStringLiteral("message"),
            QStringLiteral("SQL 导出完成：%1 个要素。目标表：public.%2。%3").arg(count).arg(tableName, tail) } };
}

} // namespace tessary::spatial
