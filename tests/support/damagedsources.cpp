#include "damagedsources.h"

#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtEndian>
#include <sqlite3.h>

namespace tessary::test {

namespace {

// The byte offset of the last record of a Shapefile index (.shx), or -1.
qint64 lastRecordOffset(const QString &index)
{
    QFile file(index);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 108)
        return -1;
    // The index holds pairs of big-endian 16-bit-word offsets and lengths
    // after its 100-byte header.
    if (!file.seek(file.size() - 8))
        return -1;
    const QByteArray entry = file.read(4);
    return entry.size() == 4 ? qint64(qFromBigEndian<quint32>(entry.constData())) * 2 : -1;
}

} // namespace

QString copyCountriesShapefile(const QString &folder, ShapefileCut cut)
{
    const QFileInfo original(naturalEarthShapefile(QStringLiteral("naturalearth_lowres")));
    const QDir source = original.dir();
    const QString base = original.completeBaseName();
    for (const QString &name : source.entryList({ base + QStringLiteral(".*") }, QDir::Files)) {
        const QString copy = QDir(folder).filePath(name);
        QFile::remove(copy);
        if (!QFile::copy(source.filePath(name), copy)
            || !QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner))
            return {};
    }
    const QString shp = QDir(folder).filePath(base + QStringLiteral(".shp"));
    qint64 size = -1;
    if (cut == ShapefileCut::To300Bytes)
        size = 300;
    if (cut == ShapefileCut::LastRecord) {
        const qint64 last = lastRecordOffset(QDir(folder).filePath(base + QStringLiteral(".shx")));
        // The record's header and half of what follows it.
        size = last < 0 ? -1 : last + 8 + (QFileInfo(shp).size() - last - 8) / 2;
        if (size < 0)
            return {};
    }
    if (size >= 0 && !QFile::resize(shp, size))
        return {};
    return shp;
}

bool writeCountriesWithDamagedGeometry(const QString &path, qint64 fid)
{
    QFile::remove(path);
    QProcess ogr2ogr;
    ogr2ogr.start(QStringLiteral("ogr2ogr"),
        { QStringLiteral("-f"), QStringLiteral("GPKG"), QStringLiteral("-nlt"), QStringLiteral("PROMOTE_TO_MULTI"),
            path, naturalEarthShapefile(QStringLiteral("naturalearth_lowres")) });
    if (!ogr2ogr.waitForFinished(120000) || ogr2ogr.exitStatus() != QProcess::NormalExit || ogr2ogr.exitCode() != 0)
        return false;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    // A blob: "GP", version, flags (an XY envelope), the SRS id, the
    // envelope's four doubles, then the WKB: its byte order and type.
    constexpr int kWkbStart = 8 + 32;
    const char unknownType[] = { '\x01', '\x7f', '\x7f', '\x7f', '\x7f' };
    sqlite3_blob *blob = nullptr;
    bool written = sqlite3_blob_open(db, "main", "naturalearth_lowres", "geom", fid, 1, &blob) == SQLITE_OK
        && sqlite3_blob_bytes(blob) > kWkbStart + int(sizeof unknownType)
        && sqlite3_blob_write(blob, unknownType, int(sizeof unknownType), kWkbStart) == SQLITE_OK;
    written = sqlite3_blob_close(blob) == SQLITE_OK && written;
    sqlite3_close(db);
    return written;
}

} // namespace tessary::test
