#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace tessary::spatial {

// The nine export formats in the order the export file dialog lists them:
// "csv", "shp", the conversion formats other than those two (with "geometry"
// true and a composed "nameFilter"), and "sql". Each row has "id",
// "nameFilter", "suffix", "geometry" and, for the conversion rows, that
// table's keys. Rebuilt on every call; callable from any thread.
QVariantList exportFormatTable();
// The row whose "id" equals `id` exactly, or an empty map.
QVariantMap exportFormat(const QString &id);

// The refusal of a file export whose destination exists and is no regular
// file (a named pipe, a device node, a folder, a link that leads elsewhere)
// or whose path holds a control character: "invalid_export_destination:…".
QString invalidExportDestination();

// Why a file export cannot write `destination` (a local path), checked before
// any work starts, with the codes the writers themselves use: an empty file
// name gives "invalid_export_destination:…"; a folder that does not exist
// "export_directory_missing"; a folder in which no file can be made (a
// read-only mount, no write permission; found by making and removing a probe
// file there, as permission bits say nothing to root)
// "export_directory_not_writable". Empty when the export may go ahead.
QString exportDestinationRefusal(const QString &destination);

} // namespace tessary::spatial
