#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace tessary::spatial {

class SourceTaskControl;

// The four lines in front of every PostGIS restore script, each ended by LF.
QByteArray postgisScriptHeader();

// Creates the script at `scriptPath` (a new file) holding the header.
// Throws "export_write_failed".
void startPostgisScript(const QString &scriptPath);

// The GDAL path that writes behind what `path` already holds: the PGDump
// driver creates its output from the start, and given this path it writes
// its statements after the header instead, so the script needs no second
// copy. A failed write raises a GDAL error (CE_Failure).
QString appendingGdalPath(const QString &path);

// Claims publication of the finished script and moves it to `destination`
// by one rename that never replaces a file. Throws "canceled" or
// "export_publish_failed"; on either nothing is at `destination`.
void publishPostgisScript(const QString &scriptPath, const QString &destination, SourceTaskControl &control);

// The result map of a published script (without "revision").
QVariantMap postgisScriptResult(qint64 count, const QString &destination, const QString &tableName, int srid,
    const QVariantList &fieldNames, bool approximate);

} // namespace tessary::spatial
