#pragma once

#include "spatial/core/geometryblob.h"

#include <QString>
#include <memory>

struct sqlite3;

namespace tessary::spatial {

class SourceTaskControl;

// The project file's identity, connection set-up and tables. Failures throw
// std::runtime_error whose text is the error code or SQLite's message.

// "TSRY" read as a big-endian 32-bit integer.
inline constexpr qint64 kProjectApplicationId = 0x54535259;
inline constexpr qint64 kProjectUserVersion = 1;

// Largest record blob, and SQLite's length limit on project connections.
inline constexpr qint64 kProjectRecordLimit = 64 * 1024 * 1024;

// What one opening accepts; saving refuses to write a project beyond them, so
// that whatever saves also opens.
inline constexpr int kProjectGroupLimit = 10000;
inline constexpr int kProjectLayerLimit = 10000;
inline constexpr int kSourceLayerFeatureLimit = 10000;
inline constexpr int kPlainLayerFeatureLimit = 100000;
inline constexpr int kBusinessRecordLimit = 10000;
inline constexpr qint64 kProjectResourceLimit = 64 * 1024 * 1024;
inline constexpr qint64 kProjectResidentByteLimit = 256 * 1024 * 1024;

// "l_" and the first 32 hexadecimal digits of the SHA-256 of the layer id's
// UTF-8 bytes: the name root of the layer's tables.
QString layerStoragePrefix(const QString &layerId);
// Whether `prefix` has the form of a storage prefix; only such text ever
// becomes part of a statement.
bool isLayerStoragePrefix(const QString &prefix);

// The application id and user version must be those of a project of this
// version: "not_tessary_project", "unsupported_project_version",
// "invalid_project_database" for a pragma without a row.
void checkProjectIdentity(sqlite3 *db);
// Column 0 of the first row; no row throws "invalid_project_database".
qint64 queryProjectInteger(sqlite3 *db, const QString &sql);
void execProjectSql(sqlite3 *db, const QString &sql);

// Foreign keys on, untrusted schema, full synchronous writes, 64 MiB value
// limit, and with a control a progress handler that interrupts the running
// statement once its cancel flag is raised (every 1000 steps).
void configureProjectConnection(sqlite3 *db, const std::shared_ptr<SourceTaskControl> &control);

// The file may hold nothing but what this store creates: its fixed tables and
// indexes, and per layer prefix the object and feature tables (R*Tree tables
// and their shadow tables included), each with exactly the statement the store
// would have used. A view, a trigger, another virtual table or any other
// object would run logic stored in the file inside the program, so it is
// refused with "invalid_project_schema" before any table is read. Reads only
// the schema table.
void checkProjectSchema(sqlite3 *db);
// SQLite's quick check of the whole file: damage that the opening does not
// read would otherwise make every later save fail. Throws
// "project_file_damaged".
void checkProjectIntegrity(sqlite3 *db);

// Write-ahead log, every fixed table and index, then the identity pragmas.
void createProjectSchema(sqlite3 *db);
// The per-layer object tables of a layer, in one batch.
void createLayerObjectTables(sqlite3 *db, const QString &prefix);
// The feature and bounds tables that hold a layer's copy of its vector
// source's rows (the same layout as a source cache's tables).
void createLayerFeatureTables(sqlite3 *db, const QString &prefix);
// Drops every per-layer table of a layer that exists.
void dropLayerTables(sqlite3 *db, const QString &prefix);

} // namespace tessary::spatial
