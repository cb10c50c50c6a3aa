#pragma once

#include "sqlite/sqlitehelpers.h"

#include <QString>
#include <QVariantMap>
#include <atomic>
#include <memory>

// The catalogue of known projects ("catalog.sqlite" in the files home), the
// recognition of project files, project discovery, and the entity contexts
// and display names of attachment folders. Project files are only ever
// opened read-only.
namespace tessary::files {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// Write-ahead log and the table `projects`.
void ensureCatalogSchema(sqlite3 *db);
// Opens catalog.sqlite read-write (creating it) with the schema in place.
SqliteDatabase openCatalogDatabase();
void upsertCatalogProject(sqlite3 *db, const QVariantMap &project);
// Records a project the project store opened or saved; never fails.
void recordCatalogProject(const QString &path, const QString &id, const QString &name);
// {"projectPath", "projectId", "projectName"} of a project file;
// "invalid_catalog_project" for anything else.
QVariantMap inspectCatalogProject(const QString &path);
// Records the projects of the project home, the last opened project and the
// projects that attachment folders name. "canceled".
void discoverCatalogProjects(sqlite3 *db, const CancelFlag &canceled);
// The stored entity context of an entity folder, empty unless it maps back
// to that very folder.
QVariantMap readEntityContext(sqlite3 *metadata, const QString &folder);
// The context with the project, layer and feature names of its project file,
// or with "unavailable" true; never throws.
QVariantMap resolveEntityNames(const QVariantMap &context);

} // namespace tessary::files
