// Faults found by probing the document from outside: paths that are cut at a
// NUL or name GDAL virtual files, changes the project store could never save,
// damaged and hostile project files, and echoes of unbounded input. Every
// case goes through executeCommand (or the document's QML reads) onto real
// project files that the test damages with SQLite and byte edits.

#include "projectcommandfixture.h"
#include "spatial/project/projectschema.h"
#include "spatial/project/projecttaskrunner.h"
#include "testsupport.h"
#include "wmtsserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace tessary::spatial;
using namespace tessary::spatial::test;
using tessary::test::EnvOverride;
using tessary::test::TempFolder;

namespace {

// A QString stores its length, so it can carry this character in the middle, while an interface
// that takes a C string stops there.
const QChar nul(u'\0');

// A file that cannot be opened reads the same as an empty one. Comparing two reads therefore shows
// changed bytes, but not an empty file that has newly appeared.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The prefix leads the names of a layer's own tables and indexes. The tests append _objects,
// _object_bounds, _objects_source or _deleted to it to reach them by SQL.
QString prefixOf(const QString &layerId)
{
    return layerStoragePrefix(layerId);
}

// Runs statements on a closed project file, as a user with the sqlite3 shell
// would, and folds the write-ahead log back into the file.
void alterProject(const QString &path, const QString &sql)
{
    SqliteDatabase db = openSqlite(path, true);
    execSql(db.get(), sql);
    // TRUNCATE copies the logged pages into the main file and cuts the log to zero bytes. Tests
    // that edit bytes of the main file need this, because a page still in the log would hide the
    // edit.
    execSql(db.get(), u"PRAGMA wal_checkpoint(TRUNCATE);"_qs);
}

// The table name is joined into the text because SQL parameters cannot stand for identifiers. An
// empty table gives 0, so -1 is left to mean that the query returned no row.
qint64 countRows(const QString &path, const QString &table)
{
    SqliteDatabase db = openSqlite(path, false);
    SqliteStatement statement = prepareStatement(db.get(), u"SELECT count(*) FROM "_qs + table);
    return stepStatement(statement.get()) ? columnInt64(statement.get(), 0) : -1;
}

// Opens `path` in a fresh document and answers the open's error.
QString openError(SpatialDocument &document, const QString &path)
{
    // An open can fail in two places: the command can refuse at once, or the work it starts can
    // fail later and leave its error in the document's state. Both come back as one string, and an
    // empty string means the project opened.
    const QVariantMap result = run(document, u"spatial.project.open"_qs, { { u"path"_qs, path } });
    if (!result.value(u"ok"_qs).toBool())
        return errorOf(result);
    if (!waitIdle(document))
        return u"still busy"_qs;
    return stateOf(document, "error").toString();
}

// A list nested `depth` levels deep around one number.
QVariant nested(int depth)
{
    // Depth 0 gives the bare number 1 and depth 2 gives [[1]]. Each pass wraps the previous value
    // in a one-element list.
    QVariant value = 1;
    for (int i = 0; i < depth; ++i)
        value = QVariantList { value };
    return value;
}

} // namespace

// Each test, and each data row of a test, gets a new home folder and new overrides from init().
// File names can therefore repeat between rows without one row seeing another's files.
class ProjectReliabilityTest : public QObject
{
    Q_OBJECT

    QTemporaryDir settingsFolder;
    // The overrides below hold paths inside this folder, so they are declared after it and go
    // before it, both in cleanup() and when the object is destroyed.
    std::unique_ptr<TempFolder> home;
    std::unique_ptr<EnvOverride> homeOverride;
    std::unique_ptr<EnvOverride> cacheOverride;

    QString homeFile(const QString &name) const { return home->filePath(name); }

    // A saved, unbound project whose layer `layerId` copies a 3-row vector
    // source into the file; empty on failure.
    QString savedSourceProject(QString &layerId)
    {
        QString path;
        {
            // The inner block ends the document's life before the thread pool is waited on.
            // Callers then find a closed file that they can alter and open again.
            SpatialDocument document;
            SpatialDocumentTestAccess access(document);
            if (!bindNewProject(document, homeFile(u"source.tessary"_qs)))
                return {};
            // The path is read back from the document rather than rebuilt from the file name, so
            // callers use the one the project is really bound to.
            path = stateOf(document, "path").toString();
            auto source = std::make_shared<SpatialSource>();
            source->key = u"roads-line"_qs;
            source->path = u"/data/roads.shp"_qs;
            // The 3 rows written here must agree with the count set below. Callers rely on a
            // featureCount of 3 for the undamaged file.
            source->databasePath = makeSourceCache(home->filePath(u"roads.sqlite"_qs), 3);
            source->name = u"roads"_qs;
            source->type = 3;
            source->count = 3;
            source->extent = QRectF(0, 0, 1, 1);
            // The id goes out through the reference parameter because callers need it both to find
            // the node and to build the names of the layer's tables.
            layerId = access.addSourceLayer(u"group-1"_qs, u"道路"_qs, 3, source);
            // The layer was added through the test access, so an edit follows to bring about a
            // save. The path is returned only if that save ends without an error, since otherwise
            // later failures would have the wrong cause.
            if (!edit(document) || !waitIdle(document) || !stateOf(document, "error").toString().isEmpty())
                return {};
        }
        // The closed document's lock goes with its last task.
        ProjectTaskRunner::projectThreadPool()->waitForDone();
        return path;
    }

private slots:
    // Settings are redirected once for the whole run, into a folder that lives as long as the test
    // object, unlike the home folder that changes per test.
    void initTestCase() { isolateSettings(settingsFolder); }

    void init()
    {
        // Qt Test calls init() before each data row as well as before each plain test, so the
        // folder always starts out empty.
        home = std::make_unique<TempFolder>();
        homeOverride = std::make_unique<EnvOverride>("TESSARY_PROJECT_HOME", home->path().toUtf8());
        cacheOverride = std::make_unique<EnvOverride>("TESSARY_SOURCE_CACHE", home->filePath(u"cache"_qs).toUtf8());
    }

    void cleanup()
    {
        // Qt Test also runs cleanup() after a check has failed and returned early. Tasks may still
        // be using files in the home folder then, so they must end before the overrides and the
        // folder go.
        ProjectTaskRunner::projectThreadPool()->waitForDone();
        cacheOverride.reset();
        homeOverride.reset();
        home.reset();
    }

    // Qt Test runs private slots in the order of declaration. A slot whose name ends in _data is
    // not a test itself but supplies the rows for the slot named before the suffix.
    void pathsWithControlCharactersAreRefused_data();
    void pathsWithControlCharactersAreRefused();
    void virtualFilePathsReachNoNetwork_data();
    void virtualFilePathsReachNoNetwork();
    void unsavableChangesAreRefused();
    void storeLimitsOfTheTree();
    void recordsBuiltPastTheLimitAreRefused();
    void residentBytesPastTheBudgetAreRefused();
    void idCounterBehindItsIdsIsRaised();
    void invertedBoundsAreRecomputed();
    void damageTheOpenDoesNotReadIsFound();
    void logicStoredInTheFileIsRefused_data();
    void logicStoredInTheFileIsRefused();
    void triggerAddedAfterTheOpenStopsTheSave();
    void damagedSourceRecordsAreRefused_data();
    void damagedSourceRecordsAreRefused();
    void deletedAddedFeaturesLeaveTheCountAlone();
    void emptyMoveIsRefused();
    void errorsEchoBoundedInput();
    void nodeMapsFollowEveryChange();
};

void ProjectReliabilityTest::pathsWithControlCharactersAreRefused_data()
{
    QTest::addColumn<QString>("command");
    // The name of the argument that carries the bad path. It varies because the reproject command
    // takes a source under "path" and the result under "destination", and only the latter is
    // tested there.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("error");
    // The victim's name, a NUL (or another control character), then the
    // rest of a name the command would accept.
    QTest::newRow("backup") << u"spatial.project.backup"_qs << u"path"_qs << u".bak"_qs
                            << u"local_project_path_required"_qs;
    // This suffix brings its own control character, so the test body does not put a NUL in front
    // of it.
    QTest::newRow("backup, line feed") << u"spatial.project.backup"_qs << u"path"_qs << u"\n.bak"_qs
                                       << u"local_project_path_required"_qs;
    QTest::newRow("open") << u"spatial.project.open"_qs << u"path"_qs << u".tessary"_qs
                          << u"local_project_path_required"_qs;
    QTest::newRow("load") << u"spatial.source.load"_qs << u"path"_qs << u".shp"_qs << u"local_file_required"_qs;
    QTest::newRow("inspect") << u"spatial.source.inspect"_qs << u"path"_qs << u".shp"_qs
                             << u"local_file_required"_qs;
    // The reproject commands answer with a sentence for the user instead of an error key. This one
    // asks for a place to save the result, the next one for a local source file, and a change of
    // wording must be repeated here.
    QTest::newRow("reproject destination")
        << u"spatial.source.reproject"_qs << u"destination"_qs << u".gpkg"_qs << u"请选择结果文件的保存位置。"_qs;
    QTest::newRow("reproject inspect source")
        << u"spatial.source.reproject.inspect"_qs << u"path"_qs << u".shp"_qs << u"请选择本地源文件。"_qs;
}

void ProjectReliabilityTest::pathsWithControlCharactersAreRefused()
{
    QFETCH(QString, command);
    QFETCH(QString, key);
    QFETCH(QString, suffix);
    QFETCH(QString, error);

    SpatialDocument document;
    // Binding a project first provides a live write-ahead log for the source commands to aim at,
    // and a document whose revision can be compared.
    QVERIFY(bindNewProject(document, homeFile(u"bound.tessary"_qs)));
    const QString bound = stateOf(document, "path").toString();
    // The bound project's write-ahead log and an unrelated file are the
    // files a cut name would hit.
    const QString victim = home->writeFile(u"existing.tessary"_qs, "keep me");
    const QString wal = bound + u"-wal"_qs;
    const QByteArray walBefore = fileBytes(wal);
    // Project commands aim at the unrelated file and source commands at the log of the bound
    // project. Cut at the NUL, either name would be that of an existing file.
    const QString target = command.startsWith(u"spatial.project."_qs) ? victim : wal;
    // For the backup row this gives "existing.tessary", a NUL and ".bak". The whole string ends in
    // an acceptable suffix, while a C string made from it would name the existing file.
    const QString controlled = suffix.startsWith(u'\n') ? suffix : QString(nul) + suffix;

    QVariantMap arguments { { key, target + controlled } };
    // The other reproject arguments are valid, with a real shapefile as the source, so the
    // destination is the only thing left to refuse.
    if (command == u"spatial.source.reproject"_qs) {
        arguments.insert(u"path"_qs, tessary::test::naturalEarthShapefile(u"naturalearth_cities"_qs));
        arguments.insert(u"format"_qs, u"gpkg"_qs);
        arguments.insert(u"targetCrs"_qs, u"EPSG:4326"_qs);
    }
    const quint64 revision = document.revision();
    const QVariantMap result = run(document, command, arguments);
    QCOMPARE(errorOf(result), error);
    // Waiting before the files are compared gives a job that was wrongly started the time to do
    // its damage, so the checks below would see it.
    QVERIFY(waitIdle(document));
    QCOMPARE(document.revision(), revision);
    QCOMPARE(fileBytes(victim), QByteArray("keep me"));
    QCOMPARE(fileBytes(wal), walBefore);
    // A lock file beside either target would show that the command had already claimed the cut
    // path, even if it then failed without writing.
    QVERIFY(!QFileInfo::exists(victim + u".lock"_qs));
    QVERIFY(!QFileInfo::exists(wal + u".tessary-convert.lock"_qs));
}

void ProjectReliabilityTest::virtualFilePathsReachNoNetwork_data()
{
    QTest::addColumn<QString>("command");
    // The project and source commands here take their path under the same argument name, so no key
    // column is needed.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("error");
    // %1 is the loopback server's root.
    QTest::newRow("reproject inspect, zip over curl")
        << u"spatial.source.reproject.inspect"_qs << u"/vsizip//vsicurl/%1data.zip/cities.shp"_qs
        << u"请选择本地源文件。"_qs;
    // The refusal must not depend on the case of the prefix.
    QTest::newRow("reproject inspect, curl in capitals")
        << u"spatial.source.reproject.inspect"_qs << u"/VSICURL/%1cities.shp"_qs << u"请选择本地源文件。"_qs;
    // The text as given does not start with the virtual prefix, but removing the "/./" step turns
    // it into /vsicurl/. A check made only before the path is cleaned would let it through.
    QTest::newRow("reproject inspect, cleaned into a virtual path")
        << u"spatial.source.reproject.inspect"_qs << u"/./vsicurl/%1cities.shp"_qs << u"请选择本地源文件。"_qs;
    // The local path of this URL is /vsicurl/ and what follows, so the check has to apply to the
    // converted path and not just to the URL text.
    QTest::newRow("reproject inspect, file URL")
        << u"spatial.source.reproject.inspect"_qs << u"file:///vsicurl/%1cities.shp"_qs << u"请选择本地源文件。"_qs;
    QTest::newRow("load") << u"spatial.source.load"_qs << u"/vsicurl/%1cities.shp"_qs << u"local_file_required"_qs;
    QTest::newRow("load, file URL") << u"spatial.source.load"_qs << u"file:///vsizip//vsicurl/%1data.zip/a.shp"_qs
                                    << u"local_file_required"_qs;
    QTest::newRow("inspect") << u"spatial.source.inspect"_qs << u"/vsicurl/%1cities.geojson"_qs
                             << u"local_file_required"_qs;
    QTest::newRow("open project") << u"spatial.project.open"_qs << u"/vsicurl/%1p.tessary"_qs
                                  << u"local_project_path_required"_qs;
}

void ProjectReliabilityTest::virtualFilePathsReachNoNetwork()
{
    QFETCH(QString, command);
    QFETCH(QString, path);
    QFETCH(QString, error);

    // The server counts requests, which turns "no network access" into something that can be
    // checked. The error alone would not show it, as a failed download could end in the same
    // message.
    tessary::test::WmtsServer server;
    QVERIFY(server.listen());
    SpatialDocument document;
    const QVariantMap result
        = run(document, command, { { u"path"_qs, path.arg(server.baseUrl().toString()) } });
    QCOMPARE(errorOf(result), error);
    // A job that had started would have asked the server by now.
    QTest::qWait(300);
    QCOMPARE(server.requestCount(), 0);
}

void ProjectReliabilityTest::unsavableChangesAreRefused()
{
    SpatialDocument document;
    // The project is bound so that accepted changes are really saved. The last part of the test
    // depends on this.
    QVERIFY(bindNewProject(document, homeFile(u"limits.tessary"_qs)));
    SpatialDocumentTestAccess access(document);
    const QString feature = access.addFeature(u"layer-2"_qs, u"线"_qs, { { 1, 1 }, { 2, 2 } }, 3);
    QVERIFY(edit(document));
    QVERIFY(waitIdle(document));

    struct Case
    {
        const char *what;
        QVariant value;
        const char *error;
    };
    // The first value fails on its depth, although it is tiny. The others fail on size: 35 Mi
    // characters at 2 bytes each make 70 MiB, over the 64 MiB a record may hold, whether the
    // string stands alone or in a list.
    const QList<Case> cases {
        { "nested 100 deep", nested(100), "project_encode_failed" },
        { "70 MB string", QString(35 * 1024 * 1024, u'x'), "project_record_limit" },
        { "list holding a 70 MB string", QVariantList { QString(35 * 1024 * 1024, u'x') }, "project_record_limit" },
    };
    for (const Case &item : cases) {
        // The revision is read again for each case, so a failure points to the case that changed
        // the document.
        const quint64 revision = document.revision();
        const QVariantMap result = run(document, u"spatial.feature.setAttribute"_qs,
            { { u"id"_qs, feature }, { u"key"_qs, u"备注"_qs }, { u"value"_qs, item.value } });
        // The cases share one loop instead of data rows, so the message carries the name of the
        // one that failed.
        QVERIFY2(errorOf(result) == QLatin1String(item.error), item.what);
        QCOMPARE(document.revision(), revision);
        // An error is not enough: the value must not stay in the node, or the next save would meet
        // it again.
        QVERIFY(!document.lookupNode(feature)->attributes.contains(u"备注"_qs));
    }

    // What the store takes still goes through, and the project keeps saving.
    QVERIFY(run(document, u"spatial.feature.setAttribute"_qs,
        { { u"id"_qs, feature }, { u"key"_qs, u"备注"_qs }, { u"value"_qs, nested(40) } })
                .value(u"ok"_qs)
                .toBool());
    // The save runs after the command has returned, so the error and the dirty flag mean something
    // only once the document is idle.
    QVERIFY(waitIdle(document));
    QCOMPARE(stateOf(document, "error"), QVariant(QString()));
    QVERIFY(!stateOf(document, "dirty").toBool());
}

// Each value passes the argument check on its own; together they make one
// stored record over 64 MiB, which the store could never save.
void ProjectReliabilityTest::recordsBuiltPastTheLimitAreRefused()
{
    SpatialDocument document;
    QVERIFY(bindNewProject(document, homeFile(u"record.tessary"_qs)));
    SpatialDocumentTestAccess access(document);
    const QString feature = access.addFeature(u"layer-2"_qs, u"线"_qs, { { 1, 1 }, { 2, 2 } }, 3);
    QVERIFY(edit(document));
    QVERIFY(waitIdle(document));

    // 20 Mi characters: 40 MiB in the record, twice over the limit together.
    const QString half(20 * 1024 * 1024, u'x');
    // One 40 MiB value is below the 64 MiB limit, so this is accepted. It sets up the second
    // value, which is the same size and fails only because the two add up to 80 MiB.
    QVERIFY(run(document, u"spatial.feature.setAttribute"_qs,
        { { u"id"_qs, feature }, { u"key"_qs, u"甲"_qs }, { u"value"_qs, half } })
                .value(u"ok"_qs)
                .toBool());
    // Taken after the accepted value, so the comparison below covers the refused command alone.
    const quint64 revision = document.revision();
    const QVariantMap refused = run(document, u"spatial.feature.setAttribute"_qs,
        { { u"id"_qs, feature }, { u"key"_qs, u"乙"_qs }, { u"value"_qs, half } });
    QCOMPARE(errorOf(refused), u"project_record_limit"_qs);
    QCOMPARE(document.revision(), revision);
    QVERIFY(document.lookupNode(feature)->attributes.contains(u"甲"_qs));
    QVERIFY(!document.lookupNode(feature)->attributes.contains(u"乙"_qs));

    // The history holds only what was taken, and the project still saves.
    QVERIFY(waitIdle(document));
    QCOMPARE(stateOf(document, "error"), QVariant(QString()));
    QVERIFY(!stateOf(document, "dirty").toBool());
    // A single undo must remove the first value. Had the refused command left a step in the
    // history, this undo would have been spent on that step.
    QVERIFY(run(document, u"spatial.history.undo"_qs, {}).value(u"ok"_qs).toBool());
    QVERIFY(!document.lookupNode(feature)->attributes.contains(u"甲"_qs));
}

// Records that each fit but together pass the project's 256 MiB of resident
// bytes; room made by a deletion is found again.
void ProjectReliabilityTest::residentBytesPastTheBudgetAreRefused()
{
    // The document is not bound to a file, so the limit is met by the change itself and not by a
    // save.
    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    const QString layer = access.addLayer(access.addGroup(u"组"_qs), u"线"_qs, 3);
    QStringList features;
    for (int i = 0; i < 5; ++i)
        features.append(access.addFeature(layer, u"线 %1"_qs.arg(i), { { 1, 1 }, { 2, 2 } }, 3));
    // 30 Mi characters: 60 MiB in each record, shared in memory.
    const QString large(30 * 1024 * 1024, u'x');
    const auto setLarge = [&](const QString &id) {
        return run(document, u"spatial.feature.setAttribute"_qs,
            { { u"id"_qs, id }, { u"key"_qs, u"备注"_qs }, { u"value"_qs, large } });
    };
    // Four records come to about 240 MiB, just inside the 256 MiB budget. A fifth would bring the
    // sum to about 300 MiB.
    for (int i = 0; i < 4; ++i)
        QVERIFY(setLarge(features.at(i)).value(u"ok"_qs).toBool());
    const quint64 revision = document.revision();
    QCOMPARE(errorOf(setLarge(features.at(4))), u"project_resident_byte_limit"_qs);
    QCOMPARE(document.revision(), revision);
    QVERIFY(!document.lookupNode(features.at(4))->attributes.contains(u"备注"_qs));

    QVERIFY(run(document, u"spatial.selection.set"_qs, { { u"ids"_qs, QStringList { features.at(0) } } })
                .value(u"ok"_qs)
                .toBool());
    // Deleting one large feature brings the sum from about 240 MiB down to 180, so the value
    // refused before now fits. If deletions were not subtracted, the last check would fail.
    QVERIFY(run(document, u"spatial.selection.delete"_qs, {}).value(u"ok"_qs).toBool());
    QVERIFY(setLarge(features.at(4)).value(u"ok"_qs).toBool());
}

void ProjectReliabilityTest::storeLimitsOfTheTree()
{
    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    const QString group = access.addGroup(u"组"_qs);
    const QString layer = access.addLayer(group, u"点"_qs, 1);
    // The layer is filled through the test access to exactly the limit, so the next feature is the
    // first one too many. The longitudes run from -180 to 179 and then repeat, which keeps them in
    // range for any limit.
    for (int i = 0; i < kPlainLayerFeatureLimit; ++i)
        access.addFeature(layer, QString(), { { double(i % 360) - 180, 0 } }, 1);
    // The same arguments serve the single command and, as one item, the batch command, so both are
    // held to the limit by the same input.
    const QVariantMap point { { u"layerId"_qs, layer }, { u"tool"_qs, u"point"_qs },
        { u"coordinates"_qs, QVariantList { QVariantList { 1.0, 1.0 } } } };

    quint64 revision = document.revision();
    QCOMPARE(errorOf(run(document, u"spatial.feature.create"_qs, point)), u"project_resident_feature_limit"_qs);
    QCOMPARE(errorOf(run(document, u"spatial.feature.batchCreate"_qs, { { u"items"_qs, QVariantList { point } } })),
        u"project_resident_feature_limit"_qs);
    QCOMPARE(document.revision(), revision);
    // Neither command may leave a feature behind, the batch included.
    QCOMPARE(document.lookupNode(layer)->children.size(), kPlainLayerFeatureLimit);

    // Counting starts at 1 because one group already exists, so the loop ends with exactly the
    // permitted number.
    for (int i = 1; i < kProjectGroupLimit; ++i)
        access.addGroup(u"组 %1"_qs.arg(i));
    // Read again because the test access has added groups since the first reading.
    revision = document.revision();
    QCOMPARE(errorOf(run(document, u"spatial.group.create"_qs, { { u"name"_qs, u"再一组"_qs } })),
        u"project_group_limit"_qs);
    // The import names a new group, so it would add one as a side effect of creating its layer. It
    // must meet the same limit as the direct command.
    QCOMPARE(errorOf(run(document, u"spatial.external.import"_qs,
                 { { u"geometryType"_qs, u"point"_qs }, { u"groupName"_qs, u"新组"_qs },
                     { u"layerName"_qs, u"新层"_qs },
                     { u"items"_qs, QVariantList { QVariantMap { { u"coordinates"_qs, QVariantList { 1.0, 1.0 } } } } } })),
        u"project_group_limit"_qs);
    QCOMPARE(document.revision(), revision);
    QCOMPARE(document.groupSummaries().size(), kProjectGroupLimit);
}

void ProjectReliabilityTest::idCounterBehindItsIdsIsRaised()
{
    // feature-3 carries attributes and a business record; a counter stored
    // as 2 hands out "feature-3" next.
    ProjectSnapshot project = smallProject({});
    SpatialNode &stored = project.nodes[u"feature-3"_qs];
    stored.attributes = { { u"调查员"_qs, u"王"_qs } };
    // The table's id is the key under which the record is stored below, and its one field is the
    // one the record fills with 7. The two have to match for the record to belong to the table.
    project.nodes[u"layer-2"_qs].businessTables = { QVariantMap { { u"id"_qs, u"检查"_qs },
        { u"fieldDefinitions"_qs,
            QVariantList { QVariantMap { { u"name"_qs, u"结果"_qs }, { u"type"_qs, u"Integer64"_qs } } } } } };
    stored.businessRecords[u"检查"_qs]
        = { QVariantMap { { u"id"_qs, u"r1"_qs }, { u"values"_qs, QVariantMap { { u"结果"_qs, 7 } } } } };
    const QString path = writeProject(homeFile(u"counter.tessary"_qs), project);
    // The counter is changed in the finished file, after writeProject has stored a consistent
    // project, so it is the only thing wrong with it.
    alterProject(path, u"UPDATE project SET next_id=2"_qs);

    SpatialDocument document;
    QCOMPARE(openError(document, path), QString());
    const QVariantMap created = run(document, u"spatial.feature.create"_qs,
        { { u"layerId"_qs, u"layer-2"_qs }, { u"tool"_qs, u"point"_qs },
            { u"coordinates"_qs, QVariantList { QVariantList { 11.0, 21.0 } } } });
    QVERIFY(created.value(u"ok"_qs).toBool());
    const QString id = created.value(u"value"_qs).toString();
    // A reused id would put the new point in the place of the old feature. The checks that follow
    // look for that loss too: two children in the layer, and the old attribute and record still
    // present.
    QVERIFY2(id != u"feature-3"_qs, qPrintable(id));
    QCOMPARE(document.lookupNode(u"layer-2"_qs)->children.size(), 2);
    const SpatialNode *old = document.lookupNode(u"feature-3"_qs);
    QCOMPARE(old->attributes.value(u"调查员"_qs), QVariant(u"王"_qs));
    QCOMPARE(old->businessRecords.value(u"检查"_qs).size(), 1);
    QVERIFY(document.lookupNode(id)->creationId > 4);
    // The file must also accept the new feature, so the test waits for the save and reads its
    // error.
    QVERIFY(waitIdle(document));
    QCOMPARE(stateOf(document, "error"), QVariant(QString()));
}

void ProjectReliabilityTest::invertedBoundsAreRecomputed()
{
    const QString path = writeProject(homeFile(u"bounds.tessary"_qs), smallProject({}));
    // Each minimum is put above its maximum, 50 against -50 and 9 against -9, for the rows of this
    // layer.
    alterProject(path, u"UPDATE %1_objects SET minx=50,maxx=-50,miny=9,maxy=-9"_qs.arg(prefixOf(u"layer-2"_qs)));

    SpatialDocument document;
    QCOMPARE(openError(document, path), QString());
    // The stored numbers are dropped and the bounds come from the geometry, a single point at 10,
    // 20, hence a rectangle of no width or height.
    QCOMPARE(document.lookupNode(u"feature-3"_qs)->bounds, QRectF(10, 20, 0, 0));
    // The rewritten row must pass the bounds index's constraint.
    QVERIFY(run(document, u"spatial.node.rename"_qs, { { u"id"_qs, u"feature-3"_qs }, { u"name"_qs, u"改名"_qs } })
                .value(u"ok"_qs)
                .toBool());
    QVERIFY(waitIdle(document));
    QCOMPARE(stateOf(document, "error"), QVariant(QString()));
    QVERIFY(!stateOf(document, "dirty").toBool());
}

void ProjectReliabilityTest::damageTheOpenDoesNotReadIsFound()
{
    const QString path = writeProject(homeFile(u"damaged.tessary"_qs), smallProject({}));
    qint64 page = 0;
    qint64 pageSize = 0;
    {
        SqliteDatabase db = openSqlite(path, false);
        // sqlite_schema gives the page where each table or index begins, which leads to the exact
        // bytes of one index without parsing the file.
        SqliteStatement root = prepareStatement(db.get(), u"SELECT rootpage FROM sqlite_schema WHERE name=?"_qs);
        bindText(root.get(), 1, prefixOf(u"layer-2"_qs) + u"_objects_source"_qs);
        QVERIFY(stepStatement(root.get()));
        page = columnInt64(root.get(), 0);
        pageSize = queryProjectInteger(db.get(), u"PRAGMA page_size"_qs);
    }
    // Page 1 holds the file header and the schema. Overwriting it would break the open in a
    // different and much more obvious way.
    QVERIFY(page > 1);
    // SQLite prefers a page in the write-ahead log to the one in the main file. With anything left
    // in the log, the overwritten bytes might never be read and the test would prove nothing.
    QVERIFY(!QFileInfo::exists(path + u"-wal"_qs) || QFileInfo(path + u"-wal"_qs).size() == 0);
    {
        // The index of source rows: the open never reads it, a save writes it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Pages are numbered from 1, so page 5 with a page size of 4096 starts at byte 16384.
        QVERIFY(file.seek((page - 1) * pageSize));
        // Exactly one page is replaced, header included. The file keeps its length and its other
        // pages, so only something that visits this index can notice.
        file.write(QByteArray(int(pageSize), '\x5a'));
    }

    SpatialDocument document;
    QCOMPARE(openError(document, path), u"project_file_damaged"_qs);
    QVERIFY(!stateOf(document, "bound").toBool());
    // A refused open must give up its lock, or the file would look in use to the next attempt.
    QVERIFY(!QFileInfo::exists(path + u".lock"_qs));
}

void ProjectReliabilityTest::logicStoredInTheFileIsRefused_data()
{
    // %1 stands for the storage prefix of the small project's layer and is filled in by the test.
    QTest::addColumn<QString>("sql");
    // An endless view in place of a table the open reads.
    QTest::newRow("recursive view named groups")
        << u"ALTER TABLE groups RENAME TO old_groups;"
           "CREATE VIEW groups AS WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM r) "
           "SELECT x,x,x,x,x,x,x FROM r;"_qs;
    QTest::newRow("view") << u"CREATE VIEW spare AS SELECT 1;"_qs;
    QTest::newRow("trigger") << u"CREATE TRIGGER wipe AFTER UPDATE ON project BEGIN DELETE FROM layer_fields; END;"_qs;
    QTest::newRow("other virtual table") << u"CREATE VIRTUAL TABLE spare USING rtree(id,a,b);"_qs;
    // The name and the R-tree module are the expected ones and only the columns differ, so a check
    // by name or by module would miss it.
    QTest::newRow("layer bounds of another shape")
        << u"DROP TABLE %1_object_bounds; CREATE VIRTUAL TABLE %1_object_bounds USING rtree(id,a,b);"_qs;
    QTest::newRow("extra table") << u"CREATE TABLE spare(x);"_qs;
    QTest::newRow("extra index") << u"CREATE INDEX spare ON layers(name);"_qs;
    // Again the right name with a different declaration: an extra column with a default, which
    // inserts that name only source_row would not notice.
    QTest::newRow("changed declaration")
        << u"DROP TABLE %1_deleted; CREATE TABLE %1_deleted(source_row INTEGER PRIMARY KEY, extra DEFAULT 1);"_qs;
}

void ProjectReliabilityTest::logicStoredInTheFileIsRefused()
{
    QFETCH(QString, sql);
    const QString path = writeProject(homeFile(u"logic.tessary"_qs), smallProject({}));
    // QString::arg warns when the text has no place marker, so it is called only for statements
    // that have one. It replaces each %1 in the text, which the rows that drop and recreate a
    // table need.
    alterProject(path, sql.contains(u"%1"_qs) ? sql.arg(prefixOf(u"layer-2"_qs)) : sql);

    SpatialDocument document;
    QCOMPARE(openError(document, path), u"invalid_project_schema"_qs);
    QVERIFY(!stateOf(document, "bound").toBool());
}

void ProjectReliabilityTest::triggerAddedAfterTheOpenStopsTheSave()
{
    ProjectSnapshot project = smallProject({});
    // The one field gives layer_fields a row, which is what the trigger would delete.
    project.nodes[u"layer-2"_qs].fields = { { u"备注"_qs, QVariantMap { { u"type"_qs, u"text"_qs } } } };
    const QString path = writeProject(homeFile(u"trigger.tessary"_qs), project);

    SpatialDocument document;
    QCOMPARE(openError(document, path), QString());
    // Confirms the starting count, so that the same number at the end means the row survived and
    // not that it was never there.
    QCOMPARE(countRows(path, u"layer_fields"_qs), 1);
    // This goes through a second connection while the document has the project open. The schema
    // has changed since the open accepted it, so a save has to look at it again.
    alterProject(path, u"CREATE TRIGGER wipe AFTER UPDATE ON project BEGIN DELETE FROM layer_fields; END;"_qs);
    QVERIFY(edit(document));
    QVERIFY(waitIdle(document));
    QCOMPARE(stateOf(document, "error"), QVariant(u"invalid_project_schema"_qs));
    // An update of the project table would have fired the trigger and emptied this table. The row
    // still being there shows that no such update was committed.
    QCOMPARE(countRows(path, u"layer_fields"_qs), 1);
}

void ProjectReliabilityTest::damagedSourceRecordsAreRefused_data()
{
    QTest::addColumn<QString>("sql");
    // Used only by rows without SQL. The -1 in the others is a filler that the test does not read.
    QTest::addColumn<qint64>("count");
    // The saved layer's source has 3 rows.
    QTest::newRow("deleted row beyond the source") << u"INSERT INTO %1_deleted VALUES(999)"_qs << qint64(-1);
    QTest::newRow("deleted row 0") << u"INSERT INTO %1_deleted VALUES(0)"_qs << qint64(-1);
    // This is 2 to the power of 62, which still fits a signed 64-bit integer. It is stored and
    // read without overflow, so only a check of its range can refuse it.
    QTest::newRow("absurd row count") << QString() << qint64(4611686018427387904LL);
    QTest::newRow("negative row count") << QString() << qint64(-199752);
}

void ProjectReliabilityTest::damagedSourceRecordsAreRefused()
{
    QFETCH(QString, sql);
    QFETCH(qint64, count);
    QString layerId;
    const QString path = savedSourceProject(layerId);
    QVERIFY(!path.isEmpty());
    {
        // The undamaged file opens.
        SpatialDocument reader;
        // Opening the file before damaging it shows that the later refusal comes from the damage
        // and not from the way the project was made.
        QCOMPARE(openError(reader, path), QString());
        QCOMPARE(reader.findNode(layerId).toMap().value(u"node"_qs).toMap().value(u"featureCount"_qs), QVariant(3));
    }
    // The reader has gone out of scope, but its last task may still hold the file's lock. The file
    // is altered only after that.
    ProjectTaskRunner::projectThreadPool()->waitForDone();
    if (!sql.isEmpty())
        alterProject(path, sql.arg(prefixOf(layerId)));
    if (sql.isEmpty()) {
        SqliteDatabase db = openSqlite(path, true);
        SqliteStatement read = prepareStatement(db.get(), u"SELECT source FROM layers WHERE id=?"_qs);
        bindText(read.get(), 1, layerId);
        QVERIFY(stepStatement(read.get()));
        // The source is stored as one encoded record, so plain SQL cannot change a single value in
        // it. It is decoded, changed and encoded again, which leaves its other entries as they
        // were.
        QVariantMap record = decodeProjectRecord(columnBlob(read.get(), 0)).toMap();
        // The blob is already decoded, so the query can end here and leaves no read open on the
        // row while the update runs.
        read.reset();
        // Makes sure that the insert below replaces an existing entry. Under a wrong key it would
        // only add one, and the file would stay undamaged.
        QVERIFY(record.contains(u"count"_qs));
        record.insert(u"count"_qs, count);
        SqliteStatement write = prepareStatement(db.get(), u"UPDATE layers SET source=? WHERE id=?"_qs);
        bindBlob(write.get(), 1, encodeProjectRecord(record));
        bindText(write.get(), 2, layerId);
        // An UPDATE yields no row, so there is no result to check here.
        stepStatement(write.get());
    }

    SpatialDocument document;
    QCOMPARE(openError(document, path), u"invalid_project_record"_qs);

}

void ProjectReliabilityTest::deletedAddedFeaturesLeaveTheCountAlone()
{
    // Added features deleted again leave negative rows among the removed
    // ones; they neither make the count negative nor refuse the file.
    QString layerId;
    const QString path = savedSourceProject(layerId);
    QVERIFY(!path.isEmpty());
    // Six rows go in, but only row 2 lies within the source's rows 1 to 3. The expected count is
    // therefore 3 - 1 = 2, where subtracting all six would give -3.
    alterProject(path, u"INSERT INTO %1_deleted VALUES(-1),(-2),(-3),(-4),(-5),(2)"_qs.arg(prefixOf(layerId)));

    SpatialDocument reader;
    QCOMPARE(openError(reader, path), QString());
    QCOMPARE(reader.findNode(layerId).toMap().value(u"node"_qs).toMap().value(u"featureCount"_qs), QVariant(2));

    SourceEdits edits;
    // The same rule without a file: of these four, only 2 lies within 1 to 3, so 2 rows stay
    // visible. The negative numbers and the 9 beyond the end take nothing away.
    edits.removed = { -4, -5, 2, 9 };
    QCOMPARE(edits.visibleCount(3), 2);
    // With each source row removed the count reaches 0, its lowest proper value.
    edits.removed = { 1, 2, 3 };
    QCOMPARE(edits.visibleCount(3), 0);
}

void ProjectReliabilityTest::emptyMoveIsRefused()
{
    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    const QString group = access.addGroup(u"组"_qs);
    const QString layer = access.addLayer(group, u"点"_qs, 1);
    access.addFeature(layer, u"点"_qs, { { 1, 1 } }, 1);
    const quint64 revision = document.revision();
    QCOMPARE(errorOf(run(document, u"spatial.feature.move"_qs, { { u"moves"_qs, QVariantList() } })),
        u"invalid_argument:moves"_qs);
    QCOMPARE(document.revision(), revision);
    // The direct call does not pass through the command's argument check, so the method has to
    // refuse an empty list by itself.
    QVERIFY(!document.moveFeatures({}));
    QCOMPARE(document.revision(), revision);
}

void ProjectReliabilityTest::errorsEchoBoundedInput()
{
    SpatialDocument document;
    const QString longKey(1024 * 1024, u'k');
    const QVariantMap unknownKey
        = run(document, u"spatial.group.create"_qs, { { u"name"_qs, u"组"_qs }, { longKey, 1 } });
    // The echo is 64 characters of the key and one ellipsis. With the 17 characters in front, the
    // error is 82 long however large the key was.
    const QString expected = u"unknown_argument:"_qs + longKey.left(64) + QChar(0x2026);
    QCOMPARE(errorOf(unknownKey), expected);

    // The name begins with a real command, so it must also not be accepted by its start. The echo
    // below keeps those 20 characters and the first 44 of the k's.
    const QString longName = u"spatial.group.create"_qs + longKey;
    const QVariantMap unknownCommand = run(document, longName);
    QCOMPARE(errorOf(unknownCommand), u"unknown_command"_qs);
    // The error itself stays a fixed word here, and the cut name comes back in a field of its own.
    QCOMPARE(unknownCommand.value(u"command"_qs).toString(), longName.left(64) + QChar(0x2026));

    // Short input comes back whole.
    QCOMPARE(errorOf(run(document, u"spatial.group.create"_qs, { { u"name"_qs, u"组"_qs }, { u"colour"_qs, 1 } })),
        u"unknown_argument:colour"_qs);
}

void ProjectReliabilityTest::nodeMapsFollowEveryChange()
{
    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    const QString group = access.addGroup(u"组"_qs);
    const QString layer = access.addLayer(group, u"点"_qs, 1);
    const QString feature = access.addFeature(layer, u"甲"_qs, { { 1, 1 } }, 1);
    // The name is read through the layer's nested feature list, not from the node itself, so these
    // checks cover the maps that the document builds for QML.
    const auto featureName = [&] {
        const QVariantList features
            = document.findNode(feature).toMap().value(u"layer"_qs).toMap().value(u"features"_qs).toList();
        return features.value(0).toMap().value(u"name"_qs).toString();
    };
    const auto groupExpanded = [&] { return document.groups().value(0).toMap().value(u"expanded"_qs).toBool(); };

    QCOMPARE(featureName(), u"甲"_qs);
    // The second read has no change before it, so a map kept from the first read has to give the
    // same answer. The rename and the undo then check that such a map is replaced in both
    // directions.
    QCOMPARE(featureName(), u"甲"_qs);
    QVERIFY(run(document, u"spatial.node.rename"_qs, { { u"id"_qs, feature }, { u"name"_qs, u"乙"_qs } })
                .value(u"ok"_qs)
                .toBool());
    QCOMPARE(featureName(), u"乙"_qs);
    QVERIFY(run(document, u"spatial.history.undo"_qs).value(u"ok"_qs).toBool());
    QCOMPARE(featureName(), u"甲"_qs);

    // The tree's expanded flags change without a new revision.
    const bool expanded = groupExpanded();
    // Reads the flag twice before the toggle, so that a kept map would already be in place when
    // the flag changes. If it were renewed only on a new revision, the check after the toggle
    // would still see the old value.
    QCOMPARE(groupExpanded(), expanded);
    QVERIFY(run(document, u"spatial.tree.toggle"_qs, { { u"id"_qs, group } }).value(u"ok"_qs).toBool());
    QCOMPARE(groupExpanded(), !expanded);
    // This list is a value of its own and does not grow with the document, so its size can serve
    // as the count before the new group.
    const QVariantList groups = document.groups();
    QVERIFY(run(document, u"spatial.group.create"_qs, { { u"name"_qs, u"二"_qs } }).value(u"ok"_qs).toBool());
    QCOMPARE(document.groups().size(), groups.size() + 1);
}

// Supplies main() with an application object, which the event loop behind the waits needs. The
// class is declared in this source file, so its generated meta-object code has to be included
// after it.
QTEST_MAIN(ProjectReliabilityTest)
#include "tst_projectreliability.moc"
