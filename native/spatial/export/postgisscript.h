#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace tessary::spatial {

class SourceTaskControl;

// The four lines in front of every PostGIS restore script, each ended by LF.
QByteArray postgisScriptHeader();

// Composes the script from the header and the body that the PGDump driver
// wrote (copied in chunks of 1 MiB, checking for cancellation before each),
// claims publication and moves the script to `destination` by one rename
// that never replaces a file. Throws "canceled", "export_write_failed" or
// "export_publish_failed"; on any of them nothing is at `destination`.
void publishPostgisScript(
    const QString &bodyPath, const QString &scriptPath, const QString &destination, SourceTaskControl &control);

// The result map of a published script (without "revision").
QVariantMap postgisScriptResult(qint64 count, const QString &destination, const QString &tableName, int srid,
    const QVariantList &fieldNames, bool approximate);

} // namespace tessary::spatial
