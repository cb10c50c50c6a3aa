// The project catalogue, its virtual folders, and the attachment archive and
// restore with hostile project files and archives.
#include "common/shorthash.h"
#include "files/store/attachmentarchive.h"
#include "files/store/catalogdatabase.h"
#include "files/store/filecatalog.h"
#include "files/store/filecommand.h"
#include "files/store/filelocations.h"
#include "files/store/filemetadatastore.h"
#include "files/store/filequery.h"
#include "filestorefixture.h"
#include "unreadablefolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFuture>
#include <QStorageInfo>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>
#include <sys/stat.h>

using namespace tessary;
using namespace tessary::files;
using tessary::test::FilesHomeFixture;
using tessary::test::makeArchivedProject;
using tessary::test::makeProjectFile;
using tessary::test::sqliteTool;

namespace {

// The context of one feature in layer "roads" of project "p1", the ids makeProjectFile is given in
// these tests. The project and feature names are deliberately outdated ones: a result that shows
// 旧名 or 旧要素 took the name from the context, and one that shows 城市 or 中山路 read it from the project
// file.
QVariantMap entityContext(const QString &projectPath, const QString &featureId)
{
    return { { QStringLiteral("projectPath"), projectPath }, { QStringLiteral("projectId"), QStringLiteral("p1") },
        { QStringLiteral("projectName"), QStringLiteral("旧名") },
        { QStringLiteral("layerId"), QStringLiteral("roads") }, { QStringLiteral("layerName"), QStringLiteral("道路") },
        { QStringLiteral("featureId"), featureId }, { QStringLiteral("featureName"), QStringLiteral("旧要素") } };
}

// Prepares the folder of a feature through the command and returns its path. The result is not
// checked here: without a path in it the answer is an empty string, which then shows up in the
// caller's checks.
QString prepare(const QVariantMap &context)
{
    const QVariantMap result
        = fileCommand(QStringLiteral("files.entity.prepare"), { { QStringLiteral("context"), context } }, -1, false);
    return result.value(QStringLiteral("path")).toString();
}

// Reduces a query's rows to "name|type" and sorts them by code unit, so the expected lists below
// are in that order and say nothing about the order in which the query answered.
QStringList names(const QVariantMap &result)
{
    QStringList values;
    for (const QVariant &item : result.value(QStringLiteral("items")).toList())
        values.append(item.toMap().value(QStringLiteral("name")).toString() + u'|'
            + item.toMap().value(QStringLiteral("type")).toString());
    values.sort();
    return values;
}

// The names of the archive tables in a database, joined by commas. With no such table group_concat
// gives NULL, which the tool prints as a bare line break, and trimming turns that into an empty
// string.
QString archiveTables(const QString &database)
{
    return QString::fromUtf8(
        sqliteTool(database,
            QStringLiteral(
                "SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE name LIKE 'file_archive%' "
                "ORDER BY name);")))
        .trimmed();
}

// A project "a.tessary" with one feature folder, and a copy of its file
// whose archive holds the one row "1": an archive that fails keeps that row.
struct ArchivedProject
{
    // Order matters here: the file is copied before the archive table is added, so only the copy
    // has the row "1" and the project's own file stays without an archive. The row is the marker:
    // if it is still the only path in the copy after a failed archive, the earlier archive was
    // kept.
    explicit ArchivedProject(const FilesHomeFixture &fixture)
        : path(fixture.projects() + QStringLiteral("/a.tessary"))
        , copy(fixture.root() + QStringLiteral("/copy.tessary"))
    {
        makeProjectFile(path, QStringLiteral("p1"), QStringLiteral("n"), QStringLiteral("roads"), QStringLiteral("r"));
        QFile::copy(path, copy);
        sqliteTool(copy,
            QStringLiteral("CREATE TABLE file_archive(path TEXT PRIMARY KEY,directory INTEGER,size INTEGER,"
                           "modified INTEGER,metadata BLOB); INSERT INTO file_archive VALUES('1',0,0,0,'{}');"));
        entity = prepare(entityContext(path, QStringLiteral("f1")));
    }
    QString path;
    QString copy;
    QString entity;
};

// A comparable picture of a folder tree: "relative path:size" for each entry, sorted and joined,
// such as "empty.txt:0,one.bin:1048576". Hidden entries count too, so a lost or an extra dot file
// shows up. Contents are not compared, and a folder has the size its file system reports for it.
QString listing(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        entries.append(QDir(folder).relativeFilePath(it.filePath()) + u':' + QString::number(it.fileInfo().size()));
    }
    entries.sort();
    return entries.join(u',');
}

} // namespace

// The test slots build a fixture of their own, so no store, project or environment setting passes
// from one to the next, and the slots can run singly or in any order. A slot whose name ends in
// _data supplies the rows for the slot it is named after. Refusals are checked twice over: by the
// code that comes back, and by what must have stayed unchanged on disk and in the databases.
class TestFileCatalog : public QObject
{
    Q_OBJECT
private slots:
    // Two listings that start together on a store nobody has opened yet (a
    // folder shown and at once re-paged) both get their rows.
    void listingsRacingOnANewStore()
    {
        // A store is opened for the first time only once, so each round needs a new fixture to
        // give the race another chance. Forty rounds make a rare clash likely to show.
        for (int round = 0; round < 40; ++round) {
            FilesHomeFixture fixture;
            const QString folder = fixture.makeFolder(QStringLiteral("race"));
            fixture.writeFile(QStringLiteral("race/a.txt"), "a");
            QList<QFuture<QVariantMap>> listings;
            // The jobs run on the global thread pool. The folder is captured by value, so no job
            // refers to a variable of this loop.
            for (int i = 0; i < 4; ++i)
                listings.append(QtConcurrent::run([folder] { return fileQuery(folder, {}, 0, 10, {}); }));
            for (QFuture<QVariantMap> &listing : listings) {
                // result() waits for the job. In a passing round the four jobs are therefore done
                // before the fixture takes its folder and environment variables away.
                const QVariantMap answer = listing.result();
                QVERIFY2(answer.value(QStringLiteral("ok")).toBool(),
                    qPrintable(answer.value(QStringLiteral("error")).toString()));
                QCOMPARE(answer.value(QStringLiteral("total")).toInt(), 1);
            }
        }
    }

    // A command that starts together with listings on a store nobody has
    // opened yet (a folder made while the new tab lists its folder) does
    // its work: the store's first opening is no reason to fail it.
    void commandRacingListingsOnANewStore()
    {
        for (int round = 0; round < 40; ++round) {
            FilesHomeFixture fixture;
            const QString folder = fixture.makeFolder(QStringLiteral("race"));
            QList<QFuture<QVariantMap>> jobs;
            // The listings are queued first, so that the command is likely to meet a store that is
            // just being opened. Their totals are not checked, because "made" may or may not exist
            // yet when a listing reads the folder.
            for (int i = 0; i < 3; ++i)
                jobs.append(QtConcurrent::run([folder] { return fileQuery(folder, {}, 0, 10, {}); }));
            jobs.append(QtConcurrent::run([folder] {
                return fileCommand(QStringLiteral("files.folder.create"),
                    { { QStringLiteral("directory"), folder }, { QStringLiteral("name"), QStringLiteral("made") } }, -1,
                    true);
            }));
            for (QFuture<QVariantMap> &job : jobs) {
                const QVariantMap answer = job.result();
                QVERIFY2(answer.value(QStringLiteral("ok")).toBool(),
                    qPrintable(QStringLiteral("round %1: %2")
                                   .arg(round)
                                   .arg(answer.value(QStringLiteral("error")).toString())));
            }
            QVERIFY(QFileInfo(folder + QStringLiteral("/made")).isDir());
        }
    }

    void recordingAndInspection()
    {
        FilesHomeFixture fixture;
        const QString path = fixture.projects() + QStringLiteral("/City.roads.tessary");
        // The dot inside the base name matters for the last check, where the name is derived from
        // the file's name.
        makeProjectFile(
            path, QStringLiteral("p1"), QStringLiteral("城市"), QStringLiteral("roads"), QStringLiteral("道路"));
        QCOMPARE(inspectCatalogProject(path).value(QStringLiteral("projectName")).toString(), QStringLiteral("城市"));
        // Recording the same project again must update its row, not add a second one. The relative
        // path and the empty id after it must be ignored: the count stays 1 and the name stays 城市.
        recordCatalogProject(path, QStringLiteral("p1"), QStringLiteral("城市"));
        recordCatalogProject(path, QStringLiteral("p1"), QStringLiteral("城市"));
        recordCatalogProject(QStringLiteral("relative.tessary"), QStringLiteral("p1"), QStringLiteral("x"));
        recordCatalogProject(path, QString(), QStringLiteral("x"));
        QCOMPARE(sqliteTool(catalogDatabasePath(), QStringLiteral("SELECT count(*), name FROM projects;")),
            QByteArray("1|城市\n"));
        // The WAL mode is stored in the database file itself, which is why the tool sees it from a
        // connection of its own.
        QCOMPARE(sqliteTool(catalogDatabasePath(), QStringLiteral("PRAGMA journal_mode;")), QByteArray("wal\n"));
        {
            SqliteDatabase db = openCatalogDatabase();
            // Upper-cases the path below the temporary folder only:
            // .../projects/City.roads.tessary becomes .../PROJECTS/CITY.ROADS.TESSARY. The row
            // count of 1 shows that paths differing in case are one project to the catalogue. No
            // project name is passed, so the name comes from the file's name without its last
            // suffix: CITY.ROADS.
            upsertCatalogProject(db.get(),
                { { QStringLiteral("projectPath"), path.toUpper().replace(fixture.root().toUpper(), fixture.root()) },
                    { QStringLiteral("projectId"), QStringLiteral("p1") } });
        }
        QCOMPARE(sqliteTool(catalogDatabasePath(), QStringLiteral("SELECT count(*), name FROM projects;")),
            QByteArray("1|CITY.ROADS\n"));
    }

    // Files that are no project, made with sqlite3, are refused and change nothing.
    void hostileProjectFiles_data()
    {
        QTest::addColumn<QString>("sql");
        // Each row breaks one thing and keeps the rest valid, so that a refusal can be traced to a
        // single check. Here the version and the project row are fine and only the application id
        // is off.
        QTest::newRow("wrong application id")
            << QStringLiteral("PRAGMA application_id=1; PRAGMA user_version=1; CREATE TABLE project(id,name); INSERT "
                              "INTO project VALUES('p','n');");
        QTest::newRow("user version 2") << QStringLiteral(
            "PRAGMA application_id=1414746713; PRAGMA user_version=2; CREATE TABLE project(id,name); INSERT INTO "
            "project VALUES('p','n');");
        QTest::newRow("empty project table") << QStringLiteral(
            "PRAGMA application_id=1414746713; PRAGMA user_version=1; CREATE TABLE project(id,name);");
        // The identification is right, so the file gets as far as the first query. This is the
        // case for which the test also accepts SQLite's own "no such table" message.
        QTest::newRow("no tables") << QStringLiteral("PRAGMA application_id=1414746713; PRAGMA user_version=1;");
    }
    void hostileProjectFiles()
    {
        QFETCH(QString, sql);
        FilesHomeFixture fixture;
        const QString path = fixture.projects() + QStringLiteral("/bad.tessary");
        sqliteTool(path, sql);
        try {
            inspectCatalogProject(path);
            QFAIL("accepted");
        } catch (const std::exception &error) {
            QVERIFY(QByteArray(error.what()) == "invalid_catalog_project"
                || QByteArray(error.what()).contains("no such table"));
        }
        // The fixture makes only the projects folder, so the home folder is made here before the
        // catalogue database is opened in it.
        QDir().mkpath(fixture.home());
        SqliteDatabase db = openCatalogDatabase();
        // The bad file lies in the project home, where discovery finds its candidates. Discovery
        // must pass over it without a row and without an exception, since one thrown here would
        // fail the test.
        discoverCatalogProjects(db.get(), {});
        QCOMPARE(
            sqliteTool(catalogDatabasePath(), QStringLiteral("SELECT count(*) FROM projects;")), QByteArray("0\n"));
    }

    void entityNames()
    {
        FilesHomeFixture fixture;
        const QString path = fixture.projects() + QStringLiteral("/a.tessary");
        // Built the same way as in makeProjectFile, so that the extra SQL reaches the tables of
        // layer "roads".
        const QString prefix = QStringLiteral("l_") + shortHash(QStringLiteral("roads"));
        // Source row 13 is in both the features and the deleted table: the row still exists, but
        // it counts as deleted.
        makeProjectFile(path, QStringLiteral("p1"), QStringLiteral("城市"), QStringLiteral("roads"),
            QStringLiteral("道路"),
            QStringLiteral(
                "INSERT INTO %1_objects VALUES('f1','中山路'); INSERT INTO %1_features VALUES(12,'源12'),(13,'源13');"
                "INSERT INTO %1_deleted VALUES(13);")
                .arg(prefix));
        const auto resolved = [&](const QString &feature) { return resolveEntityNames(entityContext(path, feature)); };
        QCOMPARE(
            resolved(QStringLiteral("f1")).value(QStringLiteral("featureName")).toString(), QStringLiteral("中山路"));
        QCOMPARE(
            resolved(QStringLiteral("f1")).value(QStringLiteral("projectName")).toString(), QStringLiteral("城市"));
        // An id of the form layer/source/number names a row of the features table: 12 gives 源12,
        // while 13 is reported as unavailable because of its deleted row.
        QCOMPARE(resolved(QStringLiteral("roads/source/12")).value(QStringLiteral("featureName")).toString(),
            QStringLiteral("源12"));
        QVERIFY(resolved(QStringLiteral("roads/source/13")).value(QStringLiteral("unavailable")).toBool());
        // "abc" is no row number, so there is nothing to look up. The answer keeps the context's
        // name 旧要素 and is not marked unavailable, unlike the id "other", which is looked up as an
        // object and not found.
        const QVariantMap letters = resolved(QStringLiteral("roads/source/abc"));
        QVERIFY(!letters.contains(QStringLiteral("unavailable")));
        QCOMPARE(letters.value(QStringLiteral("featureName")).toString(), QStringLiteral("旧要素"));
        QVERIFY(resolved(QStringLiteral("other")).value(QStringLiteral("unavailable")).toBool());
        // A forged storage prefix never reaches SQL text.
        sqliteTool(path, QStringLiteral("UPDATE layers SET storage_prefix='l_x; DROP TABLE project; --';"));
        // With the altered prefix the feature can't be looked up and becomes unavailable. The next
        // check reads the project table once more, which proves that the DROP inside the prefix
        // was not run.
        QVERIFY(resolved(QStringLiteral("f1")).value(QStringLiteral("unavailable")).toBool());
        QCOMPARE(inspectCatalogProject(path).value(QStringLiteral("projectId")).toString(), QStringLiteral("p1"));
    }

    void virtualFolders()
    {
        FilesHomeFixture fixture;
        const QString path = fixture.projects() + QStringLiteral("/city.tessary");
        // The second layer has an id with a blank and a slash, and only its row in layers: its
        // object and feature tables do not exist. The project must still be listed with it.
        makeProjectFile(path, QStringLiteral("p1"), QStringLiteral("城市"), QStringLiteral("roads"),
            QStringLiteral("道路"),
            QStringLiteral(
                "INSERT INTO layers VALUES('a b/c','河流',1,'l_%1'); INSERT INTO l_%2_objects VALUES('f1','中山路');")
                .arg(shortHash(QStringLiteral("a b/c")), shortHash(QStringLiteral("roads"))));
        // Attachments of a layer that the file no longer has.
        QVariantMap gone = entityContext(path, QStringLiteral("g1"));
        gone.insert(QStringLiteral("layerId"), QStringLiteral("deleted"));
        gone.insert(QStringLiteral("layerName"), QStringLiteral("已删图层"));
        const QString goneFolder = prepare(gone);
        // prepare answers an absolute path, but writeFile takes one relative to the temporary
        // folder, hence the conversion here and below.
        fixture.writeFile(QDir(fixture.root()).relativeFilePath(goneFolder) + QStringLiteral("/x.txt"), "x");
        const QString feature = prepare(entityContext(path, QStringLiteral("f1")));
        fixture.writeFile(QDir(fixture.root()).relativeFilePath(feature) + QStringLiteral("/sub/doc.pdf"), "pdf");
        fixture.writeFile(QDir(fixture.root()).relativeFilePath(feature) + QStringLiteral("/.localfm/t"), "t");
        // This feature has nothing but the reserved .localfm folder. That does not count as an
        // attachment, so f2 must be absent from the layer's features below.
        const QString onlyReserved = prepare(entityContext(path, QStringLiteral("f2")));
        fixture.writeFile(QDir(fixture.root()).relativeFilePath(onlyReserved) + QStringLiteral("/.localfm/t"), "t");

        const QVariantMap library = fileQuery(virtualRoot(), {}, 0, 100, {});
        QVERIFY2(library.value(QStringLiteral("ok")).toBool(), test::describe(library).constData());
        QCOMPARE(library.value(QStringLiteral("title")).toString(), QStringLiteral("文件库"));
        QCOMPARE(library.value(QStringLiteral("writeDirectory")).toString(), independentRoot());
        QCOMPARE(
            names(library), (QStringList { QStringLiteral("城市|工程"), QStringLiteral("独立文件|与工程无关的文件") }));

        // Project and layer paths are built from the same kind of context as a feature, here with
        // an empty feature id.
        const QString project = projectVirtualPath(entityContext(path, QString()));
        const QVariantMap layers = fileQuery(project, {}, 0, 100, {});
        // Layers come from two sources: those in the project file, and those known only through
        // prepared attachments. The second kind gets a type of its own, and its name 已删图层 can only
        // come from the context it was prepared with.
        QCOMPARE(names(layers),
            (QStringList { QStringLiteral("已删图层|保留的图层附件"), QStringLiteral("河流|图层文件"),
                QStringLiteral("道路|图层文件") }));
        QCOMPARE(layers.value(QStringLiteral("displayPath")).toString(), QStringLiteral("文件库 / 城市"));
        const QString layer = layerVirtualPath(entityContext(path, QString()));
        const QVariantMap features = fileQuery(layer, {}, 0, 100, {});
        QCOMPARE(names(features), QStringList { QStringLiteral("中山路|要素文件") });
        QCOMPARE(features.value(QStringLiteral("items"))
                     .toList()
                     .first()
                     .toMap()
                     .value(QStringLiteral("location"))
                     .toString(),
            QStringLiteral("城市 / 道路 / 中山路"));
        // A recursive query of a virtual layer leaves the feature level out and lists the real
        // entries below it. The .localfm folders of f1 and f2 must not appear among them.
        const QVariantMap recursive = fileQuery(layer, { { QStringLiteral("recursive"), true } }, 0, 100, {});
        QCOMPARE(names(recursive), (QStringList { QStringLiteral("doc.pdf|PDF 文档"), QStringLiteral("sub|文件夹") }));
        for (const QVariant &row : recursive.value(QStringLiteral("items")).toList())
            QVERIFY(row.toMap().value(QStringLiteral("projectFile")).toBool());

        // The query is given the real path of the folder, yet the answer places it in the
        // catalogue: its parent is the layer's virtual path, not the folder above it on disk.
        const QVariantMap entity = fileQuery(feature, {}, 0, 100, {});
        QCOMPARE(entity.value(QStringLiteral("kind")).toString(), QStringLiteral("feature"));
        QCOMPARE(entity.value(QStringLiteral("parent")).toString(), layer);
        QCOMPARE(entity.value(QStringLiteral("ownerRoot")).toString(), feature);
        QCOMPARE(
            fileQuery(feature + QStringLiteral("/sub"), {}, 0, 100, {}).value(QStringLiteral("displayPath")).toString(),
            QStringLiteral("文件库 / 城市 / 道路 / 中山路 / sub"));
        // A recursive walk of a real folder of the catalogue labels each row
        // with the folder it lies in.
        QStringList labelled;
        for (const QVariant &row : fileQuery(feature,
                 { { QStringLiteral("recursive"), true }, { QStringLiteral("sort"), QStringLiteral("name") } }, 0,
                 100, {})
                 .value(QStringLiteral("items"))
                 .toList())
            labelled.append(row.toMap().value(QStringLiteral("name")).toString() + u'|'
                + row.toMap().value(QStringLiteral("location")).toString());
        // This list is not sorted by the test, so it also checks the order: the folder "sub" comes
        // before "doc.pdf" although the sort is by name.
        QCOMPARE(labelled,
            (QStringList { QStringLiteral("sub|文件库 / 城市 / 道路 / 中山路"),
                QStringLiteral("doc.pdf|文件库 / 城市 / 道路 / 中山路 / sub") }));

        // Three paths that lead nowhere, with two different codes. "projects" without a key is
        // malformed and therefore invalid.
        QCOMPARE(fileQuery(virtualRoot() + QStringLiteral("projects"), {}, 0, 10, {})
                     .value(QStringLiteral("error"))
                     .toString(),
            QStringLiteral("catalog_location_invalid"));
        // Upper-cases the whole path and then puts the lower-case prefix back, so that only the
        // project's key differs in case. Such a key is refused as malformed instead of being
        // matched without regard to case.
        QCOMPARE(fileQuery(project.toUpper().replace(
                               QStringLiteral("TESSARY-FILES:/PROJECTS"), QStringLiteral("tessary-files:/projects")),
                     {}, 0, 10, {})
                     .value(QStringLiteral("error"))
                     .toString(),
            QStringLiteral("catalog_location_invalid"));
        // 32 zeros have the form of a key, so the path is valid, but no project has that key: the
        // code is "missing" and not "invalid".
        QCOMPARE(fileQuery(virtualRoot() + QStringLiteral("projects/") + QString(32, u'0'), {}, 0, 10, {})
                     .value(QStringLiteral("error"))
                     .toString(),
            QStringLiteral("catalog_project_missing"));

        // With the file gone the catalogue still lists the project and
        // recovers the layer name from the attachments.
        QFile::remove(path);
        // The file's name for the project, 城市, can't be read any more, so the list falls back to
        // 旧名, which the catalogue got from the contexts passed to prepare.
        QCOMPARE(names(fileQuery(virtualRoot(), {}, 0, 100, {})),
            (QStringList { QStringLiteral("旧名|工程文件不可用"), QStringLiteral("独立文件|与工程无关的文件") }));
        QCOMPARE(fileQuery(layer, {}, 0, 100, {}).value(QStringLiteral("title")).toString(), QStringLiteral("道路"));
        // Without a context the project gets a placeholder name, while the layer and the feature
        // stay empty between their separators.
        QCOMPARE(entityLocationText({}), QStringLiteral("未命名工程 /  / "));
    }

    void archiveAndRestore()
    {
        FilesHomeFixture fixture;
        const QString path = fixture.projects() + QStringLiteral("/a.tessary");
        makeProjectFile(
            path, QStringLiteral("p1"), QStringLiteral("城市"), QStringLiteral("roads"), QStringLiteral("道路"));
        const QString copy = fixture.root() + QStringLiteral("/copy.tessary");
        QFile::copy(path, copy);
        // Archive tables with columns that do not fit stand for an outdated archive. The project
        // has no attachments yet, so archiving succeeds and must leave neither table behind.
        sqliteTool(copy, QStringLiteral("CREATE TABLE file_archive(x); CREATE TABLE file_archive_chunks(y);"));
        // The third argument sets the direction: false archives the folders into the database,
        // true restores them from it. An empty string as the answer means success.
        QCOMPARE(archiveProjectFiles(path, QStringLiteral("p1"), false, copy, {}), QString());
        QCOMPARE(archiveTables(copy), QString());
        QCOMPARE(archiveProjectFiles(path, QStringLiteral("p1"), false, fixture.root() + QStringLiteral("/none"), {}),
            QStringLiteral("archive_database_missing"));

        const QString entity = prepare(entityContext(path, QStringLiteral("f1")));
        const QString rel = QDir(fixture.root()).relativeFilePath(entity);
        // The sizes lie around the chunk size of 1048576 bytes: no data at all, exactly one chunk,
        // and one byte more, which needs a second chunk. The last file adds a subfolder, a hidden
        // name and characters beyond ASCII.
        fixture.writeFile(rel + QStringLiteral("/empty.txt"), QByteArray());
        fixture.writeFile(rel + QStringLiteral("/one.bin"), QByteArray(1048576, 'a'));
        fixture.writeFile(rel + QStringLiteral("/two.bin"), QByteArray(1048577, 'b'));
        fixture.writeFile(rel + QStringLiteral("/子/.隐藏"), "h");
        // The tag gives one.bin a metadata record, so that the restore has an id and a title to
        // bring back.
        QVERIFY(fileCommand(QStringLiteral("files.tags.apply"),
            { { QStringLiteral("paths"), QStringList { entity + QStringLiteral("/one.bin") } },
                { QStringLiteral("tags"),
                    QVariantList { QVariantMap { { QStringLiteral("title"), QStringLiteral("重要") } } } },
                { QStringLiteral("mode"), QStringLiteral("add") } },
            -1, false)
                    .value(QStringLiteral("ok"))
                    .toBool());
        QCOMPARE(archiveProjectFiles(path, QStringLiteral("p1"), false, copy, {}), QString());
        // Archived paths begin with the name of the feature's folder. The expected text is written
        // with short names first and then gets that folder name put in front, giving
        // "<folder>/one.bin|1|1048576" and "<folder>/two.bin|2|1048577".
        QCOMPARE(sqliteTool(copy,
                     QStringLiteral("SELECT path, count(*), sum(length(data)) FROM file_archive_chunks WHERE path LIKE "
                                    "'%.bin' GROUP BY path ORDER BY path;")),
            QByteArray("one.bin|1|1048576\ntwo.bin|2|1048577\n")
                .replace("one", (QDir(entity).dirName() + QStringLiteral("/one")).toUtf8())
                .replace("two", (QDir(entity).dirName() + QStringLiteral("/two")).toUtf8()));
        const QString before = listing(entity);

        // Scratch copies that killed restores left beside the copy's folder
        // go; another project's stay.
        const QString copyFolder = attachmentsRoot() + u'/'
            + projectKey({ { QStringLiteral("projectPath"), copy }, { QStringLiteral("projectId"), QStringLiteral("p1") } });
        // A leftover belongs to the copy's project if its name starts with that project's key. The
        // foreign one has the same ending but another beginning, so a cleanup that looked at the
        // ending alone would be caught.
        const QString stale = copyFolder + QStringLiteral("-restore-AbC123");
        const QString foreign = attachmentsRoot() + QStringLiteral("/other-restore-AbC123");
        QVERIFY(QDir().mkpath(stale + QStringLiteral("/sub")) && QDir().mkpath(foreign));
        fixture.writeFile(QDir(fixture.root()).relativeFilePath(stale) + QStringLiteral("/sub/left.bin"), "x");

        // Opened at another path: the copy gets its own folder.
        SqliteDatabase db = openMetadataStore();
        // Read before the restore, because the checks below compare against this number and not
        // against a fixed one: preparing and tagging may have moved it already.
        const qint64 revision = readFileStoreRevision(db.get());
        QCOMPARE(archiveProjectFiles(copy, QStringLiteral("p1"), true, QString(), {}), QString());
        const QVariantMap moved = entityContext(copy, QStringLiteral("f1"));
        // The folder is only computed here, not prepared, so whatever it holds was put there by
        // the restore.
        const QString restored = entityFolder(moved);
        QCOMPARE(listing(restored), before);
        // The restore brings back several entries and records but counts as one change, so the
        // revision goes up by exactly 1.
        QCOMPARE(readFileStoreRevision(db.get()), revision + 1);
        QVERIFY(!QFileInfo::exists(stale));
        QVERIFY(QFileInfo(foreign).isDir());
        QVERIFY(!QFileInfo::exists(copyFolder + QStringLiteral(".restore.lock")));
        const QVariantMap record = readFileMetadata(db.get(), restored + QStringLiteral("/one.bin"));
        QCOMPARE(
            record.value(QStringLiteral("tags")).toList().first().toMap().value(QStringLiteral("title")).toString(),
            QStringLiteral("重要"));
        // The restored file keeps its id, so the original and the copy now share one id at two
        // paths.
        QCOMPARE(record.value(QStringLiteral("id")),
            readFileMetadata(db.get(), entity + QStringLiteral("/one.bin")).value(QStringLiteral("id")));
        // The stored context must name the project file that was opened, not the one the archive
        // was made from; otherwise the restored folder would still point to the first project.
        QCOMPARE(readEntityContext(db.get(), restored).value(QStringLiteral("projectPath")).toString(), copy);
        // two.bin was written in two chunks, so its time has to be set after the last write to
        // match the original to the millisecond.
        QCOMPARE(QFileInfo(restored + QStringLiteral("/two.bin")).lastModified().toMSecsSinceEpoch(),
            QFileInfo(entity + QStringLiteral("/two.bin")).lastModified().toMSecsSinceEpoch());
        // A folder that exists is never overwritten.
        QCOMPARE(archiveProjectFiles(copy, QStringLiteral("p1"), true, QString(), {}), QString());
        // Nothing was restored the second time, so the revision must not move. The call after it
        // covers a project file that has no archive tables, which is a success as well.
        QCOMPARE(readFileStoreRevision(db.get()), revision + 1);
        QCOMPARE(archiveProjectFiles(path, QStringLiteral("p1"), true, QString(), {}), QString());
        // The callback asks to cancel at the first opportunity, and the call reports that with a
        // code of its own.
        QCOMPARE(archiveProjectFiles(copy, QStringLiteral("p1"), false, QString(), [] { return true; }),
            QStringLiteral("canceled"));
    }

    // Hostile archives made with sqlite3 get their codes and change no
    // folder, no row and no revision.
    void hostileArchives_data()
    {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("code");
        // %1 stands in both statements and gets the same path. Size 1 and the single byte x'41'
        // agree, so the path is the only thing wrong in the rows that use this.
        const QString file = QStringLiteral("INSERT INTO file_archive VALUES('%1',0,1,0,'{\"tags\":[]}'); INSERT INTO "
                                            "file_archive_chunks VALUES('%1',0,x'41');");
        QTest::newRow("parent segment") << file.arg(QStringLiteral("a/../b")) << QStringLiteral("invalid_name");
        QTest::newRow("empty segment") << file.arg(QStringLiteral("a//b")) << QStringLiteral("invalid_name");
        // A leading slash and an empty path are refused as paths, whereas a bad segment further in
        // is refused as a name.
        QTest::newRow("absolute") << file.arg(QStringLiteral("/x")) << QStringLiteral("invalid_archive_path");
        QTest::newRow("empty") << file.arg(QString()) << QStringLiteral("invalid_archive_path");
        QTest::newRow("dot dot") << file.arg(QStringLiteral("../x")) << QStringLiteral("invalid_name");
        // Parts 0 and 2 together hold the 2 bytes that the entry announces, so the total is right
        // and only the missing part 1 gives the archive away.
        QTest::newRow("chunk gap") << QStringLiteral("INSERT INTO file_archive VALUES('a',0,2,0,'{}'); INSERT INTO "
                                                     "file_archive_chunks VALUES('a',0,x'41'),('a',2,x'42');")
                                   << QStringLiteral("invalid_archive_chunk");
        // Too little data shows only once the chunks have run out: 1 byte of 5 was written. Too
        // much data, in the next row, is noticed at the chunk that goes past the size, hence the
        // other code.
        QTest::newRow("short data") << QStringLiteral(
            "INSERT INTO file_archive VALUES('a',0,5,0,'{}'); INSERT INTO file_archive_chunks VALUES('a',0,x'41');")
                                    << QStringLiteral("restore_write_failed");
        QTest::newRow("more data than size") << QStringLiteral(
            "INSERT INTO file_archive VALUES('a',0,1,0,'{}'); INSERT INTO file_archive_chunks VALUES('a',0,x'4142');")
                                             << QStringLiteral("invalid_archive_chunk");
        // The chunk is one byte over 1048576. The announced size of 2000000 is larger than the
        // chunk, so it can't be the reason for the refusal.
        QTest::newRow("oversized chunk") << QStringLiteral(
            "INSERT INTO file_archive VALUES('a',0,2000000,0,'{}'); INSERT INTO file_archive_chunks "
            "VALUES('a',0,zeroblob(1048577));")
                                         << QStringLiteral("invalid_archive_chunk");
        QTest::newRow("negative size") << QStringLiteral("INSERT INTO file_archive VALUES('a',0,-1,0,'{}');")
                                       << QStringLiteral("archive_size_limit");
        // 64 GiB is 68719476736 bytes, so this is the first size above the limit.
        QTest::newRow("over 64 GiB") << QStringLiteral("INSERT INTO file_archive VALUES('a',0,68719476737,0,'{}');")
                                     << QStringLiteral("archive_size_limit");
        // A file larger than the free space of the scratch folder's volume
        // (the fixture lives on the temporary folder's volume), within the
        // size limit when the volume has less than 63 GiB free.
        const qint64 beyond = QStorageInfo(QDir::tempPath()).bytesAvailable() + (qint64(1) << 30);
        if (beyond <= kArchiveSizeLimit)
            QTest::newRow("more than the volume holds")
                << QStringLiteral("INSERT INTO file_archive VALUES('a',0,%1,0,'{}');").arg(beyond)
                << QStringLiteral("restore_disk_space");
    }
    void hostileArchives()
    {
        QFETCH(QString, rows);
        QFETCH(QString, code);
        FilesHomeFixture fixture;
        const QString path = fixture.root() + QStringLiteral("/hostile.tessary");
        makeArchivedProject(path, rows);
        QCOMPARE(archiveProjectFiles(path, QStringLiteral("p1"), true, QString(), {}), code);
        const QString folder = attachmentsRoot() + u'/'
            + projectKey(
                { { QStringLiteral("projectPath"), path }, { QStringLiteral("projectId"), QStringLiteral("p1") } });
        // Neither the project's folder nor anything else may remain: the next check lists hidden
        // entries too, so a scratch folder or a lock file left by the failed restore would be
        // found.
        QVERIFY(!QFileInfo::exists(folder));
        QCOMPARE(
            QDir(attachmentsRoot()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        SqliteDatabase db = openMetadataStore();
        // The store is new in this fixture, so 0 means that no change was ever counted.
        QCOMPARE(readFileStoreRevision(db.get()), 0);
        QCOMPARE(sqliteTool(fixture.home() + QStringLiteral("/metadata.sqlite"),
                     QStringLiteral("SELECT count(*) FROM file_meta;")),
            QByteArray("0\n"));
    }

    // Names a backup may carry from a file system that allowed them, in an
    // archive made with sqlite3: each is restored under a name the
    // workspace keeps, free among its siblings, with its content and its
    // record, and reported; everything else keeps its name.
    void unkeepableNamesAreRestoredRenamed_data()
    {
        QTest::addColumn<QStringList>("archived"); // "name" a file, "name/" a folder
        QTest::addColumn<QStringList>("restored"); // the same entries in order
        const auto list = [](std::initializer_list<QString> items) { return QStringList(items); };
        QTest::newRow("colon") << list({ u"a:b.txt"_qs }) << list({ u"a_b.txt"_qs });
        QTest::newRow("backslash") << list({ u"a\\b"_qs }) << list({ u"a_b"_qs });
        // Each of the six forbidden characters becomes an underscore of its own; a run of them is
        // not merged into one.
        QTest::newRow("forbidden characters") << list({ u"q<>\"|?*.txt"_qs }) << list({ u"q______.txt"_qs });
        // Device names are recognised in either case and also with a suffix, and get an underscore
        // in front.
        QTest::newRow("device names") << list({ u"CON"_qs, u"lpt1.txt"_qs }) << list({ u"_CON"_qs, u"_lpt1.txt"_qs });
        QTest::newRow("trailing dot and blank") << list({ u"trail. ."_qs }) << list({ u"trail"_qs });
        QTest::newRow("leading blank") << list({ u" lead.txt"_qs }) << list({ u"lead.txt"_qs });
        QTest::newRow("control character") << list({ u"tab\there"_qs }) << list({ u"tab_here"_qs });
        // The reserved name is renamed as well, so the archived files become ordinary ones. The
        // file inside follows its folder to the new name.
        QTest::newRow("reserved folder") << list({ u".localfm/"_qs, u".localfm/x.txt"_qs })
                                         << list({ u"_.localfm/"_qs, u"_.localfm/x.txt"_qs });
        // The stem is cut and the suffix kept: 200 + 4 characters become 176 + 4, the limit of
        // 180. The byte limit further down works the same way: 125 é are 250 bytes and .txt makes
        // 254, where one more é would give 256. With " (1)" added only 123 é fit: 246 + 4 + 4 is
        // 254 again.
        QTest::newRow("long name keeps its suffix")
            << list({ QString(200, u'n') + u".pdf"_qs }) << list({ QString(176, u'n') + u".pdf"_qs });
        // Within 180 characters but 249 bytes: a name the workspace keeps, as
        // long as the file system does.
        QTest::newRow("long in bytes") << list({ QString(83, u'长') }) << list({ QString(83, u'长') });
        // Within 180 characters but above the 255 bytes of a name here (a
        // backup from a file system that counts UTF-16 units): cut in bytes,
        // numbered within them.
        QTest::newRow("above the bytes of a name")
            << list({ QString(150, u'é') + u"x1.txt"_qs, QString(150, u'é') + u"x2.txt"_qs })
            << list({ QString(125, u'é') + u".txt"_qs, QString(123, u'é') + u" (1).txt"_qs });
        // a:b.txt would become a_b.txt, but that name and a_b (1).txt belong to siblings that need
        // no renaming, so it gets number 2. The siblings keep their names although they come later
        // in the archive.
        QTest::newRow("sibling already has the name") << list({ u"a:b.txt"_qs, u"a_b.txt"_qs, u"a_b (1).txt"_qs })
                                                      << list({ u"a_b (2).txt"_qs, u"a_b.txt"_qs, u"a_b (1).txt"_qs });
        // Two levels are renamed here. The files in them move along but keep their own names, so
        // only the two folders are expected in the report.
        QTest::newRow("renamed folder carries its entries")
            << list({ u"d:1/"_qs, u"d:1/in.txt"_qs, u"d:1/x|y/"_qs, u"d:1/x|y/z.txt"_qs })
            << list({ u"d_1/"_qs, u"d_1/in.txt"_qs, u"d_1/x_y/"_qs, u"d_1/x_y/z.txt"_qs });
    }
    void unkeepableNamesAreRestoredRenamed()
    {
        QFETCH(QStringList, archived);
        QFETCH(QStringList, restored);
        FilesHomeFixture fixture;
        const QString path = fixture.root() + QStringLiteral("/named.tessary");
        // Takes the place of a feature folder's name, the first segment of the archived paths. It
        // has no row of its own in the archive.
        const QString key = QString(32, u'e');
        QString rows;
        const auto quoted = [](QString text) { return u"'"_qs + text.replace(u'\'', u"''"_qs) + u"'"_qs; };
        for (int i = 0; i < archived.size(); ++i) {
            const bool folder = archived.at(i).endsWith(u'/');
            // The trailing slash only marks a folder in the test data and is not part of the
            // archived path.
            const QString entry = key + u'/' + archived.at(i).chopped(folder ? 1 : 0);
            // The index in the id and the title ties a restored entry to its archived row,
            // whatever name it ends up with.
            const QString record = u"{\"id\":\"id-%1\",\"tags\":[{\"title\":\"t%1\"}]}"_qs.arg(i);
            rows += u"INSERT INTO file_archive VALUES(%1,%2,%3,0,%4);"_qs.arg(
                quoted(entry), QString::number(folder ? 1 : 0), QString::number(folder ? 0 : 2), quoted(record));
            // The content is the last digit of the index and a line break: entry 3 gets x'330a'.
            // One digit keeps it at the 2 bytes announced above.
            if (!folder)
                rows += u"INSERT INTO file_archive_chunks VALUES(%1,0,x'%2');"_qs.arg(
                    quoted(entry), QString::fromLatin1(QByteArray::number(i % 10).toHex() + "0a"));
        }
        makeArchivedProject(path, rows);
        QVariantList renamed;
        QCOMPARE(archiveProjectFiles(path, QStringLiteral("p1"), true, QString(), {}, &renamed), QString());
        const QString root = attachmentsRoot() + u'/'
            + projectKey(
                { { QStringLiteral("projectPath"), path }, { QStringLiteral("projectId"), QStringLiteral("p1") } })
            + u'/' + key;
        SqliteDatabase db = openMetadataStore();
        QStringList reported;
        QStringList topLevel;
        for (int i = 0; i < archived.size(); ++i) {
            const bool folder = archived.at(i).endsWith(u'/');
            const QString at = root + u'/' + restored.at(i).chopped(folder ? 1 : 0);
            // Collects the entries directly below the root for the final listing; deeper ones are
            // covered by the checks of their own paths.
            if (!restored.at(i).chopped(folder ? 1 : 0).contains(u'/'))
                topLevel.append(restored.at(i).chopped(folder ? 1 : 0));
            QVERIFY2(folder ? QFileInfo(at).isDir() : QFileInfo(at).isFile(), qPrintable(at));
            if (!folder) {
                QFile file(at);
                QVERIFY(file.open(QIODevice::ReadOnly));
                QCOMPARE(file.readAll(), QByteArray::number(i % 10) + '\n');
            }
            // The record has to be found under the new path with the id of the archived entry,
            // which shows that a renamed file did not swap records with a sibling.
            const QVariantMap record = readFileMetadata(db.get(), at);
            QCOMPARE(record.value(QStringLiteral("id")).toString(), u"id-%1"_qs.arg(i));
            // A renamed entry is reported once, by its own name.
            const QString own = archived.at(i).chopped(folder ? 1 : 0);
            const QString kept = restored.at(i).chopped(folder ? 1 : 0);
            // Compares the last segments only: d:1/in.txt becomes d_1/in.txt, but in.txt itself is
            // unchanged and therefore not expected in the report. The archived side keeps its full
            // old path, such as d:1/x|y.
            if (own.section(u'/', -1) != kept.section(u'/', -1))
                reported.append(key + u'/' + own + u" -> "_qs + at);
        }
        QStringList answered;
        for (const QVariant &item : renamed)
            answered.append(item.toMap().value(QStringLiteral("archivedPath")).toString() + u" -> "_qs
                + item.toMap().value(QStringLiteral("path")).toString());
        reported.sort();
        answered.sort();
        // Both lists are sorted first, because the order of the report is not part of the check.
        QCOMPARE(answered, reported);
        // Nothing else is there: no entry under its archived name.
        topLevel.sort();
        QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name), topLevel);
    }

    void archiveRefusesLinksAndHugeFiles()
    {
        FilesHomeFixture fixture;
        const ArchivedProject project(fixture);
        const QString &path = project.path;
        const QString &copy = project.copy;
        const QString &entity = project.entity;
        // The link lies inside the feature's folder and points out of it. Archiving has to stop
        // with a code instead of following it or quietly leaving it out.
        QVERIFY(QFile::link(QStringLiteral("/etc/hostname"), entity + QStringLiteral("/link")));
        QCOMPARE(archiveProjectFiles(path, QStringLiteral("p1"), false, copy, {}),
            QStringLiteral("archive_symlink_not_supported"));
        // The row "1" from the earlier archive is still the only one, so the failed run replaced
        // nothing.
        QCOMPARE(sqliteTool(copy, QStringLiteral("SELECT path FROM file_archive;")), QByteArray("1\n"));
        // Removed so that the next refusal can only come from the pipe, and likewise with the pipe
        // before the large file.
        QFile::remove(entity + QStringLiteral("/link"));
        // Opening a named pipe for reading normally blocks until someone writes to it, so the
        // archive has to recognise it by its type before it opens it.
        QCOMPARE(::mkfifo(QFile::encodeName(entity + QStringLiteral("/pipe")).constData(), 0600), 0);
        QCOMPARE(archiveProjectFiles(path, QStringLiteral("p1"), false, copy, {}),
            QStringLiteral("archive_special_file_not_supported"));
        QFile::remove(entity + QStringLiteral("/pipe"));
        QFile sparse(entity + QStringLiteral("/sparse.bin"));
        QVERIFY(sparse.open(QIODevice::WriteOnly));
        // resize only sets the length, so on a file system with sparse files the 65 GiB take up
        // next to no space. The cast makes the product 64 bits wide; as an int it would overflow.
        QVERIFY(sparse.resize(qint64(65) * 1024 * 1024 * 1024));
        sparse.close();
        QCOMPARE(
            archiveProjectFiles(path, QStringLiteral("p1"), false, copy, {}), QStringLiteral("archive_size_limit"));
        // Checked again after the pipe and the oversized file: neither of them touched the earlier
        // archive either.
        QCOMPARE(sqliteTool(copy, QStringLiteral("SELECT path FROM file_archive;")), QByteArray("1\n"));
    }

    // A folder the archive cannot list fails it, wherever it lies: an
    // archive without that folder's files would be a backup that lacks them.
    void archiveRefusesUnreadableFolders_data()
    {
        QTest::addColumn<QString>("which");
        QTest::newRow("the project's folder") << QStringLiteral("project");
        QTest::newRow("a feature's folder") << QStringLiteral("feature");
        QTest::newRow("a folder inside a feature's") << QStringLiteral("inside");
    }
    void archiveRefusesUnreadableFolders()
    {
        QFETCH(QString, which);
        FilesHomeFixture fixture;
        const ArchivedProject project(fixture);
        const QString &path = project.path;
        const QString &copy = project.copy;
        const QString &entity = project.entity;
        const QString rel = QDir(fixture.root()).relativeFilePath(entity);
        // One file directly in the feature's folder and one in a subfolder, so that whichever
        // level is locked hides at least one file from the archive.
        fixture.writeFile(rel + QStringLiteral("/plan.pdf"), "p");
        fixture.writeFile(rel + QStringLiteral("/photos/a.jpg"), "a");

        QString locked = entity + QStringLiteral("/photos");
        if (which == QLatin1String("project"))
            locked = attachmentsRoot() + u'/'
                + projectKey(
                    { { QStringLiteral("projectPath"), path }, { QStringLiteral("projectId"), QStringLiteral("p1") } });
        else if (which == QLatin1String("feature"))
            locked = entity;
        // Guards the test itself: if the computed path did not exist, locking it would prove
        // nothing.
        QVERIFY(QFileInfo(locked).isDir());
        // Declared outside the block so that the answer is checked after the lock has ended. A
        // failing check leaves the slot at once and should not do so while the folder is locked.
        QString answer;
        {
            const test::UnreadableFolder unreadable(locked);
            // Where the lock has no effect, the archive would rightly succeed, so the case is
            // skipped and not counted as a failure.
            if (!unreadable.active())
                QSKIP("the folder stays readable here");
            answer = archiveProjectFiles(path, QStringLiteral("p1"), false, copy, {});
        }
        QCOMPARE(answer, QStringLiteral("directory_unreadable"));
        // The archive there before is kept whole.
        QCOMPARE(sqliteTool(copy, QStringLiteral("SELECT path FROM file_archive;")), QByteArray("1\n"));
        // Readable again, the same folder is archived with what it holds.
        QCOMPARE(archiveProjectFiles(path, QStringLiteral("p1"), false, copy, {}), QString());
        // The one .jpg lies in the innermost folder, so finding it shows that the archive reached
        // every level that was locked in one of the rows.
        QCOMPARE(sqliteTool(copy, QStringLiteral("SELECT count(*) FROM file_archive WHERE path LIKE '%.jpg';")),
            QByteArray("1\n"));
    }
};

// Runs without a GUI application object, so the tests need no display.
QTEST_GUILESS_MAIN(TestFileCatalog)
#include "tst_filecatalog.moc"
