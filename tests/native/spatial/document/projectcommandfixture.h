/*
 * Drives a SpatialDocument by named commands and reads the outcome from the maps it answers, and
 * writes or reads project files with no document involved. bindNewProject and edit go through run;
 * opening a project ends later than the command that starts it, so waitIdle polls the busy flag
 * while events are processed. smallProject builds a snapshot from makeNode, writeProject stores
 * one, and storedSettings and storedName open the file on a connection of their own, so a test can
 * compare what is on disk with what the document reports.
 */
#pragma once

// Helpers of the project command suites: commands through executeCommand,
// waiting for the project thread, and project files written straight through
// the store.

#include "documentfixture.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/project/projectblobs.h"
#include "spatial/project/projectsave.h"

#include <QTest>
#include <QUuid>

namespace tessary::spatial::test {

// The callers here leave expectedRevision at -1 and succeed at whatever revision the document has;
// pass a number to exercise the revision check.
inline QVariantMap run(
    SpatialDocument &document, const QString &name, const QVariantMap &arguments = {}, qlonglong expectedRevision = -1)
{
    return document.executeCommand(name, arguments, expectedRevision);
}

// Empty when the answer has no "error" entry, so an empty text reads as success.
inline QString errorOf(const QVariantMap &result)
{
    return result.value(u"error"_qs).toString();
}

// An unknown key gives an invalid QVariant, which turns into false or an empty text instead of
// failing.
inline QVariant stateOf(const SpatialDocument &document, const char *key)
{
    return document.projectState().value(QLatin1String(key));
}

// Returns true at once when nothing is busy, so call it after the command that starts the work;
// false means 30 seconds went by.
inline bool waitIdle(const SpatialDocument &document)
{
    return QTest::qWaitFor([&] { return !stateOf(document, "busy").toBool(); }, 30000);
}

// Binds the document to a new project at `path` and waits until it is open.
inline bool bindNewProject(SpatialDocument &document, const QString &path, const QString &name = QString())
{
    QVariantMap arguments { { u"path"_qs, path } };
    if (!name.isEmpty())
        arguments.insert(u"name"_qs, name);
    const QVariantMap result = run(document, u"spatial.project.create"_qs, arguments);
    // An accepted command has only started the opening; a refused one is not waited for.
    if (!result.value(u"ok"_qs).toBool() || !waitIdle(document)) {
        qWarning() << result;
        return false;
    }
    // A failed opening ends the busy state too, so being idle proves nothing without these two
    // entries.
    if (!stateOf(document, "bound").toBool() || !stateOf(document, "error").toString().isEmpty()) {
        qWarning() << document.projectState();
        return false;
    }
    return true;
}

// A change of the document that the project stores.
inline bool edit(SpatialDocument &document)
{
    // Shared by all callers in the program, so the names 组 1, 组 2 and so on do not repeat.
    static int counter = 0;
    return run(document, u"spatial.group.create"_qs, { { u"name"_qs, u"组 %1"_qs.arg(++counter) } })
        .value(u"ok"_qs)
        .toBool();
}

inline QVariantMap camera(double longitude, double latitude, double zoom)
{
    return { { u"longitude"_qs, longitude }, { u"latitude"_qs, latitude }, { u"zoom"_qs, zoom } };
}

// Writes a project file directly and leaves it unlocked.
inline QString writeProject(const QString &path, const ProjectSnapshot &snapshot)
{
    ProjectResult created = saveProjectStore(path, snapshot, ProjectSnapshot(), nullptr, true);
    // A failed save is only logged; the path is returned either way.
    if (!created.error.isEmpty())
        qWarning() << created.error;
    return path;
}

// The name repeats the id, and children are left for the caller to fill in.
inline SpatialNode makeNode(int kind, const QString &id, const QString &parentId, qint64 creationId)
{
    SpatialNode node;
    node.kind = kind;
    node.id = id;
    node.name = id;
    node.parentId = parentId;
    node.creationId = creationId;
    return node;
}

// A project with the group "group-1" holding "layer-2" with one point
// feature at (10, 20), an empty group "group-4", and the given settings.
inline ProjectSnapshot smallProject(const QVariantMap &settings)
{
    ProjectSnapshot snapshot;
    snapshot.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    snapshot.name = u"小工程"_qs;
    snapshot.revision = 500;
    // Stays above the creation ids 1 to 4 used below.
    snapshot.nextId = 50;
    SpatialNode group = makeNode(SpatialNode::Group, u"group-1"_qs, QString(), 1);
    SpatialNode layer = makeNode(SpatialNode::Layer, u"layer-2"_qs, group.id, 2);
    layer.geometryType = 1;
    SpatialNode feature = makeNode(SpatialNode::Feature, u"feature-3"_qs, layer.id, 3);
    feature.geometryType = 1;
    feature.geometry = std::make_shared<const QList<QPointF>>(QList<QPointF> { { 10, 20 } });
    feature.bounds = QRectF(10, 20, 0, 0);
    // Parent and child name each other: makeNode set parentId, and these lists must agree with it
    // before the nodes are copied into the snapshot.
    group.children = { layer.id };
    layer.children = { feature.id };
    SpatialNode empty = makeNode(SpatialNode::Group, u"group-4"_qs, QString(), 4);
    for (const SpatialNode &node : { group, layer, feature, empty })
        snapshot.nodes.insert(node.id, node);
    snapshot.groupIds = { group.id, empty.id };
    snapshot.settings = settings;
    return snapshot;
}

// An empty map when the table has no row.
inline QVariantMap storedSettings(const QString &path)
{
    SqliteDatabase db = openSqlite(path, false);
    SqliteStatement statement = prepareStatement(db.get(), u"SELECT settings FROM project"_qs);
    return stepStatement(statement.get()) ? decodeProjectRecord(columnBlob(statement.get(), 0)).toMap() : QVariantMap();
}

inline QString storedName(const QString &path)
{
    SqliteDatabase db = openSqlite(path, false);
    SqliteStatement statement = prepareStatement(db.get(), u"SELECT name FROM project"_qs);
    return stepStatement(statement.get()) ? columnText(statement.get(), 0) : QString();
}

// A source cache file with `rows` line rows, laid out as the cache writes it.
inline QString makeSourceCache(const QString &path, int rows)
{
    SqliteDatabase db = openSqlite(path, true);
    execSql(db.get(),
        u"CREATE TABLE features(id INTEGER PRIMARY KEY,fid INTEGER,name TEXT,attrs BLOB,geom BLOB,"
        "minx REAL,maxx REAL,miny REAL,maxy REAL,vertices INTEGER,search TEXT);"
        "CREATE VIRTUAL TABLE bounds USING rtree(id,minx,maxx,miny,maxy);"_qs);
    // The bounds row takes the id of its features row; that shared number is what links the two
    // tables.
    for (int i = 1; i <= rows; ++i)
        execSql(db.get(),
            u"INSERT INTO features VALUES(%1,%1,'row %1',NULL,NULL,0,1,0,1,1,'row');"
            "INSERT INTO bounds VALUES(%1,0,1,0,1);"_qs.arg(i));
    return path;
}

} // namespace tessary::spatial::test
