/*
 * Keeps a table of known projects and turns stored contexts into readable names. Discovery gathers
 * candidates from project files, from the path in last-project.txt and from the contexts of
 * attachment folders, and feeds them to one upsert. Inspection is the shared gate: it checks a
 * project file's header numbers, reads id and name, and throws when they do not fit. Callers give
 * that failure its meaning: discovery skips the file or keeps the stored context, name resolution
 * marks the result unavailable. The table must exist before an upsert; openCatalogDatabase creates
 * it, while discoverCatalogProjects relies on its caller for that.
 */
#include "files/store/catalogdatabase.h"

#include "common/shorthash.h"
#include "files/store/filelocations.h"
#include "files/store/filemetadatastore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <sqlite3.h>
#include <stdexcept>

namespace tessary::files {

namespace {

// "TSRY" read as a big-endian 32-bit number.
constexpr qint64 kProjectApplicationId = 0x54535259;

void checkCanceled(const CancelFlag &canceled)
{
    throwIfCanceled(canceled);
}

void recordFoundProject(sqlite3 *db, const QString &path, const CancelFlag &canceled)
{
    // Stands outside the try: inside it, the catch below would swallow the cancellation as if the
    // file were unusable, and discovery would run on.
    checkCanceled(canceled);
    try {
        upsertCatalogProject(db, inspectCatalogProject(path));
    } catch (const std::exception &) {
        // A file that is no project, or cannot be read, is not listed.
    }
}

// Direct subfolders only, as full paths. Without QDir::Hidden in the filter hidden folders are
// left out, and links are not followed.
QStringList visibleSubfolders(const QString &folder)
{
    QStringList folders;
    QDirIterator entries(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    while (entries.hasNext())
        folders.append(entries.next());
    return folders;
}

} // namespace

// Can run on every open: the table is created only when it is absent, and existing rows stay.
void ensureCatalogSchema(sqlite3 *db)
{
    enableWriteAheadLog(db);
    execSql(db,
        QStringLiteral("CREATE TABLE IF NOT EXISTS projects(key TEXT PRIMARY KEY,path TEXT NOT NULL,id TEXT NOT NULL,"
                       "name TEXT NOT NULL);"));
}

SqliteDatabase openCatalogDatabase()
{
    SqliteDatabase db = openFileStore(catalogDatabasePath(), false);
    ensureCatalogSchema(db.get());
    return db;
}

// Adds the project or refreshes its path and name under the same key. A map without a path or an
// id is passed over silently, since both columns are needed to find the project again.
void upsertCatalogProject(sqlite3 *db, const QVariantMap &project)
{
    const QString path = localPath(project.value(QStringLiteral("projectPath")).toString());
    const QString id = project.value(QStringLiteral("projectId")).toString();
    if (path.isEmpty() || id.isEmpty())
        return;
    // The test is for the key, not for its content: a projectName that is present but empty is
    // stored empty. Only a map without one falls back to the file name, so /maps/town.v2.tessary
    // is listed as "town.v2".
    const QString name = project.contains(QStringLiteral("projectName"))
        ? project.value(QStringLiteral("projectName")).toString()
        : QFileInfo(path).completeBaseName();
    // The WHERE of the update leaves a row alone when path and name are unchanged, so repeated
    // discovery or saving does not rewrite it. The id of an existing row is not touched.
    SqliteStatement statement = prepareStatement(db,
        QStringLiteral("INSERT INTO projects VALUES(?,?,?,?) ON CONFLICT(key) DO UPDATE SET "
                       "path=excluded.path,name=excluded.name WHERE projects.path<>excluded.path OR "
                       "projects.name<>excluded.name"));
    bindText(statement.get(), 1, projectKey(project));
    bindText(statement.get(), 2, path);
    bindText(statement.get(), 3, id);
    bindText(statement.get(), 4, name);
    stepStatement(statement.get());
}

// Opens the catalogue anew for the one row. The caller gets no sign of failure, neither from a
// folder that cannot be made nor from a database error, so nothing may depend on the row being
// there afterwards.
void recordCatalogProject(const QString &path, const QString &id, const QString &name)
{
    try {
        if (!QDir().mkpath(filesHome()))
            return;
        SqliteDatabase db = openCatalogDatabase();
        upsertCatalogProject(db.get(),
            { { QStringLiteral("projectPath"), path }, { QStringLiteral("projectId"), id },
                { QStringLiteral("projectName"), name } });
    } catch (const std::exception &) {
        // The catalogue is a convenience: a project opens and saves without it.
    }
}

// Throws invalid_catalog_project unless the application id matches, user_version is exactly 1 and
// the project table has a row; errors from opening or querying the file pass through as well. The
// header numbers are checked before the project table is queried, so another program's SQLite
// file, whose application_id is 0 by default, is turned away without touching its tables.
QVariantMap inspectCatalogProject(const QString &path)
{
    SqliteDatabase db = openFileStore(path, true);
    SqliteStatement application = prepareStatement(db.get(), QStringLiteral("PRAGMA application_id"));
    SqliteStatement version = prepareStatement(db.get(), QStringLiteral("PRAGMA user_version"));
    if (!stepStatement(application.get()) || columnInt64(application.get(), 0) != kProjectApplicationId)
        throw std::runtime_error("invalid_catalog_project");
    if (!stepStatement(version.get()) || columnInt64(version.get(), 0) != 1)
        throw std::runtime_error("invalid_catalog_project");
    SqliteStatement project = prepareStatement(db.get(), QStringLiteral("SELECT id,name FROM project LIMIT 1"));
    if (!stepStatement(project.get()))
        throw std::runtime_error("invalid_catalog_project");
    // The path is made absolute and cleaned, so that "maps/../town.tessary" and "town.tessary"
    // give the same text from one working folder.
    return { { QStringLiteral("projectPath"), QDir::cleanPath(QFileInfo(path).absoluteFilePath()) },
        { QStringLiteral("projectId"), columnText(project.get(), 0) },
        { QStringLiteral("projectName"), columnText(project.get(), 1) } };
}

// Only adds or refreshes rows; a project that is no longer found keeps its row. No transaction is
// opened here, so unless the caller holds one, rows written before a cancellation stay.
void discoverCatalogProjects(sqlite3 *db, const CancelFlag &canceled)
{
    const QString home = projectHome();
    QDirIterator files(home, { QStringLiteral("*.tessary") }, QDir::Files | QDir::NoSymLinks);
    while (files.hasNext()) {
        const QString path = files.next();
        if (!files.fileInfo().isHidden())
            recordFoundProject(db, path, canceled);
    }
    // Reaches a project kept outside the home folder. The trim removes a line break after the
    // path, which would otherwise count as part of the file name.
    QFile last(home + QStringLiteral("/last-project.txt"));
    if (last.open(QIODevice::ReadOnly))
        recordFoundProject(db, QString::fromUtf8(last.read(32768)).trimmed(), canceled);

    // Attachment folders are tied to their projects only by contexts in this store, so without it
    // they cannot be attributed.
    const QString metadataPath = filesHome() + QStringLiteral("/metadata.sqlite");
    if (!QFileInfo::exists(metadataPath))
        return;
    SqliteDatabase metadata = openMetadataReader(metadataPath);
    for (const QString &projectFolder : visibleSubfolders(attachmentsRoot())) {
        checkCanceled(canceled);
        // One usable context is enough for the whole project folder, so the search stops at the
        // first entity that has one. A folder with none is skipped.
        QVariantMap context;
        for (const QString &entity : visibleSubfolders(projectFolder)) {
            checkCanceled(canceled);
            context = readEntityContext(metadata.get(), entity);
            if (!context.isEmpty())
                break;
        }
        if (context.isEmpty())
            continue;
        try {
            const QVariantMap inspected
                = inspectCatalogProject(context.value(QStringLiteral("projectPath")).toString());
            // The file's own data wins only when its id matches. If another project now lies at
            // that path, the stored context is kept, so its attachments are not credited to the
            // newcomer.
            if (inspected.value(QStringLiteral("projectId")) == context.value(QStringLiteral("projectId")))
                context = inspected;
        } catch (const std::exception &) {
            // The stored context stands for a project whose file is gone.
        }
        // Outside the try, unlike the upsert in recordFoundProject: a failed catalogue write here
        // ends the discovery.
        upsertCatalogProject(db, context);
    }
}

// Answers an empty map when there is no row, when the JSON is malformed or has no context, or when
// the context does not lead back to this very folder. That last check keeps a context belonging to
// another folder from being taken for this one's.
QVariantMap readEntityContext(sqlite3 *metadata, const QString &folder)
{
    SqliteStatement statement
        = prepareStatement(metadata, QStringLiteral("SELECT metadata FROM file_meta WHERE path=?"));
    bindText(statement.get(), 1, pathKey(folder));
    if (!stepStatement(statement.get()))
        return QVariantMap();
    const QVariantMap context = QJsonDocument::fromJson(columnBlob(statement.get(), 0))
                                    .object()
                                    .value(QStringLiteral("context"))
                                    .toObject()
                                    .toVariantMap();
    if (context.isEmpty() || pathKey(entityFolder(context)) != pathKey(folder))
        return QVariantMap();
    return context;
}

// Starts from a copy of the context and adds each name as it is found, so an early return keeps
// what is known: with the layer gone, projectName is still set beside "unavailable". Exceptions
// end in the same mark, so callers need to look at that key and not catch.
QVariantMap resolveEntityNames(const QVariantMap &context)
{
    QVariantMap names = context;
    try {
        const QVariantMap project = inspectCatalogProject(context.value(QStringLiteral("projectPath")).toString());
        if (project.value(QStringLiteral("projectId")).toString()
            != context.value(QStringLiteral("projectId")).toString()) {
            names.insert(QStringLiteral("unavailable"), true);
            return names;
        }
        names.insert(QStringLiteral("projectName"), project.value(QStringLiteral("projectName")));
        SqliteDatabase db = openFileStore(context.value(QStringLiteral("projectPath")).toString(), true);
        const QString layerId = context.value(QStringLiteral("layerId")).toString();
        SqliteStatement layer
            = prepareStatement(db.get(), QStringLiteral("SELECT name,storage_prefix FROM layers WHERE id=?"));
        bindText(layer.get(), 1, layerId);
        if (!stepStatement(layer.get())) {
            names.insert(QStringLiteral("unavailable"), true);
            return names;
        }
        names.insert(QStringLiteral("layerName"), columnText(layer.get(), 0));
        // The prefix becomes part of SQL text below; only the exact form
        // derived from the layer id is accepted.
        const QString prefix = columnText(layer.get(), 1);
        // The exception is caught below and becomes "unavailable"; no query is built from the
        // rejected prefix.
        if (prefix != QStringLiteral("l_") + shortHash(layerId))
            throw std::runtime_error("invalid_catalog_project");
        const QString featureId = context.value(QStringLiteral("featureId")).toString();
        if (featureId.isEmpty())
            return names;
        // The objects table is asked first; only an id missing there is read as a reference to a
        // source row.
        SqliteStatement object
            = prepareStatement(db.get(), QStringLiteral("SELECT name FROM %1_objects WHERE id=?").arg(prefix));
        bindText(object.get(), 1, featureId);
        if (stepStatement(object.get())) {
            names.insert(QStringLiteral("featureName"), columnText(object.get(), 0));
            return names;
        }
        // For layer "a1" the id "a1/source/42" means row 42. An id under another layer's prefix
        // cannot belong here and is marked unavailable.
        const QString sourcePrefix = layerId + QStringLiteral("/source/");
        if (!featureId.startsWith(sourcePrefix)) {
            names.insert(QStringLiteral("unavailable"), true);
            return names;
        }
        bool ok = false;
        const qint64 row = featureId.mid(sourcePrefix.size()).toLongLong(&ok);
        if (!ok || row <= 0)
            return names;
        // The one arg call fills both %1 places, while the two question marks are separate
        // parameters, hence the row is bound twice. A row listed in the deleted table counts as
        // gone even if its feature record still exists.
        SqliteStatement feature = prepareStatement(db.get(),
            QStringLiteral("SELECT name FROM %1_features WHERE id=? AND NOT EXISTS(SELECT 1 FROM %1_deleted WHERE "
                           "source_row=?)")
                .arg(prefix));
        bindInt64(feature.get(), 1, row);
        bindInt64(feature.get(), 2, row);
        if (stepStatement(feature.get()))
            names.insert(QStringLiteral("featureName"), columnText(feature.get(), 0));
        else
            names.insert(QStringLiteral("unavailable"), true);
    } catch (const std::exception &) {
        names.insert(QStringLiteral("unavailable"), true);
    }
    return names;
}

} // namespace tessary::files
