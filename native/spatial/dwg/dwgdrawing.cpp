/*
 * Opens drawings as layered datasets through a disk cache of decoded GeoPackages, one folder per
 * fingerprint of path, size and modification time. An open checks the version tag, clears what
 * dead processes left, takes the entry's lock, and then either reuses the entry or decodes the
 * drawing and opens the result. Decoding happens in a separate work folder that is published as
 * the entry in its last step. The text of an exception steers the flow: one code makes a broken
 * entry be rebuilt, another sends a drawing to the second decoder.
 */
#include "spatial/dwg/dwgdrawing.h"

#include "common/lockfiles.h"
#include "common/regularfileopen.h"
#include "common/throwunless.h"
#include "spatial/cache/cachepublication.h"
#include "spatial/cache/cacheworkfolder.h"
#include "spatial/cache/sourceogr.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "common/converterprocess.h"
#include "spatial/dwg/dwgnormalization.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
#include <QThread>
#include <algorithm>
#include <stdexcept>

namespace tessary::spatial {

namespace {

// Checked before the manifest is read whole into memory.
constexpr qint64 kManifestLimit = 16777216; // 16 MiB
// loadDwgSource() compares this text exactly to tell a broken entry, which is decoded again, from
// failures that end the open.
const char *const kInvalidCache = "invalid_dwg_cache";

const QStringList &acceptedTags()
{
    static const QStringList tags { QStringLiteral("AC1014"), QStringLiteral("AC1015"), QStringLiteral("AC1018"),
        QStringLiteral("AC1021"), QStringLiteral("AC1024"), QStringLiteral("AC1027"), QStringLiteral("AC1032") };
    return tags;
}

void takeLock(QLockFile &lock, const std::shared_ptr<SourceTaskControl> &control, int waitMs)
{
    // Only a dead holder makes the lock stale: a decoding may take minutes.
    lock.setStaleLockTime(0);
    QElapsedTimer timer;
    timer.start();
    // Tries at least once, then every 50 ms, so that a cancel is noticed while another job holds
    // the lock. Only LockFailedError, meaning that somebody holds it, is worth waiting for; an
    // error such as a missing permission ends the wait at once.
    while (!tryLockFile(lock)) {
        throwIfCanceled(control);
        throwIfIrregularLockFile(lock);
        throwUnless(lock.error() == QLockFile::LockFailedError, "dwg_cache_lock_failed");
        throwUnless(timer.elapsed() < waitMs, "dwg_cache_busy:图纸正在由其他任务解析，请稍后重试");
        QThread::msleep(50);
    }
}

// Reports each flaw it finds in the entry as kInvalidCache: an unreadable or oversized manifest, a
// foreign fingerprint, no layers, or a GeoPackage that does not open. The caller holds the entry's
// lock and has called ensureGdal().
std::unique_ptr<DwgDataset> openEntry(
    const QString &entry, const QString &fingerprint, const std::shared_ptr<SourceTaskControl> &control)
{
    QFile file(QDir(entry).filePath(QStringLiteral("manifest.json")));
    throwUnless(file.open(QIODevice::ReadOnly) && file.size() <= kManifestLimit, kInvalidCache);
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    throwUnless(document.isObject(), kInvalidCache);
    auto drawing = std::make_unique<DwgDataset>();
    drawing->manifest = document.object().toVariantMap();
    throwUnless(drawing->manifest.value(QStringLiteral("fingerprint")).toString() == fingerprint, kInvalidCache);
    const QStringList names = drawing->manifest.value(QStringLiteral("layers")).toStringList();
    throwUnless(!names.isEmpty(), kInvalidCache);
    // Table numbers follow the manifest's order, so they are assigned before the names are sorted.
    // With "Walls", "Doors" in the manifest, Walls is cad_0 and Doors cad_1; after sorting, index
    // 0 is Doors and still reads cad_1.
    for (qsizetype i = 0; i < names.size(); ++i)
        drawing->tables.insert(names.at(i), "cad_" + QByteArray::number(i));
    drawing->layers = names;
    std::sort(drawing->layers.begin(), drawing->layers.end());
    throwIfCanceled(control);
    const char *drivers[] = { "GPKG", nullptr };
    drawing->gpkg = GDALOpenEx(QDir(entry).filePath(QStringLiteral("drawing.gpkg")).toUtf8().constData(),
        GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr);
    throwUnless(drawing->gpkg, kInvalidCache);
    return drawing;
}

// What a decoding cut short by the end of its process leaves below the
// decoded root: its work folder (with a converter still working in it, when
// nothing killed that) and the lock files of the folder and of the entry.
// Whatever no live process holds goes, at every open, whether that open
// decodes or finds its entry.
void cleanDecodedRoot(const QString &decodedRoot)
{
    const QDir root(decodedRoot);
    const QFileInfoList leftovers = root.entryInfoList(
        { QStringLiteral("loading-*"), QStringLiteral("*.lock") }, QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo &leftover : leftovers) {
        const QString path = leftover.absoluteFilePath();
        const bool folder = leftover.isDir();
        // The name filter also matches plain files that begin with "loading-"; those without the
        // .lock ending are left alone.
        if (!folder && !path.endsWith(QLatin1String(".lock")))
            continue;
        // Folder and lock file lead to the same owner: dropping the five characters of ".lock"
        // turns "loading-ab.lock" into "loading-ab". Whichever is listed first, the same lock
        // guards the removal.
        const QString owner = folder ? path : path.chopped(5);
        QLockFile lock(owner + QStringLiteral(".lock"));
        // Only a dead holder makes a lock stale, and a missing lock file is
        // no holder: a live builder made its lock before its folder.
        lock.setStaleLockTime(0);
        if (!tryLockFile(lock))
            continue;
        // Only work folders are deleted. For the lock file of a finished entry the owner is the
        // entry itself, which stays.
        if (folder || (QFileInfo(owner).isDir() && owner.section(u'/', -1).startsWith(QLatin1String("loading-")))) {
            // Comes before the removal, since a converter still running there could go on writing
            // into the folder.
            killProcessesWorkingIn(owner);
            QDir(owner).removeRecursively();
        }
        // unlock() also deletes the lock file, which is how leftover lock files disappear.
        lock.unlock();
    }
}

void writeManifest(const QString &folder, const QVariantMap &manifest)
{
    // QSaveFile writes to a temporary file and renames it on commit, so the manifest appears
    // complete or not at all. Its presence is what makes loadDwgSource() try an entry.
    QSaveFile file(QDir(folder).filePath(QStringLiteral("manifest.json")));
    const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(manifest)).toJson(QJsonDocument::Compact);
    throwUnless(
        file.open(QIODevice::WriteOnly) && file.write(json) == json.size() && file.commit(), "dwg_cache_write_failed");
}

// Builds the whole entry in a work folder; nothing appears under the entry's name until publish(),
// so a throw before that leaves the name free. The caller holds the entry's lock.
void decode(const QString &path, const QString &tag, const QString &fingerprint, const QString &decodedRoot,
    const QString &entry, const std::shared_ptr<SourceTaskControl> &control, const DwgLimits &limits)
{
    CacheWorkFolder::removeAbandoned(decodedRoot);
    CacheWorkFolder work(decodedRoot, QStringLiteral("loading-"));
    throwUnless(work.isValid(), "source_cache_not_writable");
    const QDir dir(work.path());

    QVariantMap converter;
    qint64 thickness = 0;
    bool legacy = false;
    try {
        converter = runDwgConverter(path, work.path(), tag, control, limits);
        thickness = stripDxfThickness(work.path(), control);
    } catch (const std::runtime_error &failure) {
        // Only a converter that gave up on an R2000 drawing hands it to
        // GDAL's CAD driver; one that ran out of memory, time or was
        // cancelled does not, since the driver has no such bounds.
        const QString text = QString::fromUtf8(failure.what());
        // The prefix matches neither "dwg_decode_memory_limit" nor "dwg_decode_timeout", and an
        // error of the thickness filter does not match either. The input copy must still exist
        // because normalize() is given only the work folder, not the drawing's own path.
        if (tag != QLatin1String("AC1015") || !text.startsWith(QLatin1String("dwg_decode_failed"))
            || !QFileInfo::exists(dir.filePath(QStringLiteral("input.dwg"))))
            throw;
        legacy = true;
        // The failed first attempt counts as one warning, with its text as the example, so the
        // manifest shows that the other driver was used.
        converter = { { QStringLiteral("decoderWarnings"), 1 }, { QStringLiteral("primaryDecoderError"), text },
            { QStringLiteral("decoderWarningExamples"), QStringList { text } } };
    }

    QVariantMap manifest = normalize(work.path(), tag, control, legacy);
    manifest.insert(QStringLiteral("thicknessValuesIgnored"), thickness);
    // Inserted after normalisation, so the converter's values win where both use a key.
    for (auto it = converter.cbegin(); it != converter.cend(); ++it)
        manifest.insert(it.key(), it.value());
    // Adds both stages: 3 warnings from normalisation and 4 from the converter give 7. A missing
    // key counts as 0.
    manifest.insert(QStringLiteral("readerWarnings"),
        manifest.value(QStringLiteral("readerWarnings")).toLongLong()
            + converter.value(QStringLiteral("decoderWarnings")).toLongLong());
    manifest.insert(QStringLiteral("dwgVersion"), tag);
    manifest.insert(QStringLiteral("format"), QStringLiteral("dwg"));
    manifest.insert(QStringLiteral("curveStepDegrees"), 1.0);
    manifest.insert(QStringLiteral("fingerprint"), fingerprint);
    // The intermediate files must not be published with the entry. The results are ignored because
    // a file may already be gone, as the input copy is after a successful conversion.
    QFile::remove(dir.filePath(QStringLiteral("drawing.dxf")));
    QFile::remove(dir.filePath(QStringLiteral("input.dwg")));
    writeManifest(work.path(), manifest);
    throwIfCanceled(control);
    // The fingerprint was taken before the drawing was copied. If size or modification time
    // changed since, the decoded content may not belong to the name it would be stored under.
    throwUnless(dwgFingerprint(path) == fingerprint, "source_changed_during_load");
    throwUnless(work.publish(entry) == CacheWorkFolder::Publish::Published, "source_cache_publish_failed");
}

} // namespace

DwgDataset::~DwgDataset()
{
    // The handle is null when openEntry() throws before the GeoPackage is open.
    if (gpkg)
        GDALClose(gpkg);
}

OGRLayer *DwgDataset::layerByName(const QString &name) const
{
    // The exact match is made here on the drawing's own names. GDAL only sees numbered table
    // names, so layers that differ only in case stay apart although its lookup ignores case.
    if (!gpkg || !layers.contains(name))
        return nullptr;
    return OGRLayer::FromHandle(GDALDatasetGetLayerByName(gpkg, tables.value(name).constData()));
}

OGRLayer *DwgDataset::layer(int index) const
{
    if (index < 0 || index >= layers.size())
        return nullptr;
    return layerByName(layers.at(index));
}

QString readDwgVersion(const QString &path)
{
    // A named pipe (or a link to one) would keep the job waiting for a
    // writer, out of reach of its cancel.
    QFile file;
    const RegularOpen opened = openRegularFile(file, path);
    throwUnless(opened != RegularOpen::NotRegular, kNotRegularDataFile);
    throwUnless(opened == RegularOpen::Opened, "dwg_open_failed:无法读取 DWG 文件");
    // A file shorter than six bytes gives a shorter tag, which matches nothing and ends in one of
    // the errors below.
    const QString tag = QString::fromLatin1(file.read(6));
    if (acceptedTags().contains(tag)) {
        throwUnless(file.size() > 256, "dwg_open_failed:DWG 文件不完整");
        return tag;
    }
    // Separates drawings of other versions from files that are no drawings: "AC1012" is reported
    // as unsupported, "%PDF-1" as invalid.
    throwUnless(!tag.startsWith(QLatin1String("AC10")), "unsupported_dwg_version:支持 AutoCAD R14–2018 格式 DWG");
    throw std::runtime_error("invalid_dwg_file:文件不是 DWG 图纸");
}

QString dwgFingerprint(const QString &path)
{
    const QFileInfo info(path);
    // The file's content is not read, so a change that keeps both size and modification time goes
    // unnoticed. The leading text is part of every name: when the decoding's result changes,
    // changing that text makes all drawings decode anew instead of reusing old entries.
    const QString text = QStringLiteral("dwg-libredwg-0.14-dxf-gpkg-v3|%1|%2|%3")
                             .arg(info.canonicalFilePath())
                             .arg(info.size())
                             .arg(info.lastModified().toMSecsSinceEpoch());
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

std::unique_ptr<DwgDataset> loadDwgSource(const QString &path, const QString &cacheRoot,
    const std::shared_ptr<SourceTaskControl> &control, const DwgLimits &limits)
{
    throwIfCanceled(control);
    // Read before any cache folder is made, so a file that is no drawing fails without touching
    // the cache.
    const QString tag = readDwgVersion(path);
    ensureGdal();
    const QString fingerprint = dwgFingerprint(path);
    const QString decodedRoot = QDir(cacheRoot).filePath(QStringLiteral("dwg-decoded"));
    throwUnless(QDir().mkpath(decodedRoot), "source_cache_not_writable");
    cleanDecodedRoot(decodedRoot);
    const QString entry = QDir(decodedRoot).filePath(fingerprint);

    QLockFile lock(entry + QStringLiteral(".lock"));
    takeLock(lock, control, limits.lockWaitMs);
    // Looked up only under the lock: a job that waited for another's decoding finds the finished
    // entry here and does not repeat the work.
    if (QFileInfo::exists(QDir(entry).filePath(QStringLiteral("manifest.json")))) {
        try {
            return openEntry(entry, fingerprint, control);
        } catch (const std::runtime_error &failure) {
            // Anything but a broken entry, such as a cancel, goes on to the caller and leaves the
            // entry in place.
            if (QLatin1String(failure.what()) != QLatin1String(kInvalidCache))
                throw;
        }
    }
    // A broken entry (unreadable, or left without its manifest) would fail
    // every open; it goes aside and the drawing is decoded again.
    if (QFileInfo::exists(entry))
        throwUnless(setAsideBrokenEntry(entry), "source_cache_publish_failed");
    decode(path, tag, fingerprint, decodedRoot, entry, control, limits);
    // The new entry passes the same checks as a cached one. If it fails them the error reaches the
    // caller, with no second attempt at decoding. The lock is held until the dataset is open and
    // is released on return.
    return openEntry(entry, fingerprint, control);
}

} // namespace tessary::spatial
