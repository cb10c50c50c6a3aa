// Styling the features of a source-backed layer that a condition selects, as
// a background job: the targets the worker collects from a real cache (the
// Natural Earth countries of Africa and Asia) against what SpatiaLite selects
// with the same condition, edited rows, the batch limits on a grid of 1000
// points and on rows with large attributes, and the job's life: its maps, the
// slot it occupies, cancels, and the guards of its commit.

#include "documentfixture.h"
#include "sourcejobfixture.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/source/sourcestyletargets.h"
#include "spatial/source/sourcethreadpool.h"
#include "testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <memory>

using namespace tessary::spatial;
using tessary::test::EnvOverride;
using tessary::test::TempFolder;
using namespace tessary::spatial::test;

namespace {

// Writes count points whose field n runs from 1 to count, so a condition on n selects a known
// number of rows. The points lie in lines of 40: for i = 41 the remainder is 1 and the whole
// quotient 1, which gives 100.1, 20.1. The padding character takes three bytes in UTF-8, so a
// padding of 6300 adds 18,900 bytes to each row.
QString writeGeoJson(const TempFolder &folder, const QString &name, int count, int padding)
{
    QJsonArray features;
    for (int i = 0; i < count; ++i) {
        features.append(QJsonObject { { QStringLiteral("type"), QStringLiteral("Feature") },
            { QStringLiteral("properties"),
                QJsonObject { { QStringLiteral("n"), i + 1 }, { QStringLiteral("text"), QString(padding, u'字') } } },
            { QStringLiteral("geometry"),
                QJsonObject { { QStringLiteral("type"), QStringLiteral("Point") },
                    { QStringLiteral("coordinates"), QJsonArray { 100 + (i % 40) * 0.1, 20 + (i / 40) * 0.1 } } } } });
    }
    return folder.writeFile(name,
        QJsonDocument(QJsonObject { { QStringLiteral("type"), QStringLiteral("FeatureCollection") },
                          { QStringLiteral("features"), features } })
            .toJson(QJsonDocument::Compact));
}

// The same arguments serve the direct call of the worker, the start of the job through the test
// access and the command spatial.features.style.
QVariantMap styleArguments(const QString &layerId, const QString &expression)
{
    return { { QStringLiteral("layerId"), layerId }, { QStringLiteral("scope"), QStringLiteral("where") },
        { QStringLiteral("expression"), expression },
        { QStringLiteral("style"), QVariantMap { { QStringLiteral("fill"), QStringLiteral("#ff0000") } } } };
}

// Keeps the order of the nodes, so a comparison with a list of rows checks the order as well as
// the selection.
QList<qint64> rowsOf(const QList<SpatialNode> &nodes)
{
    QList<qint64> rows;
    for (const SpatialNode &node : nodes)
        rows.append(node.sourceRow);
    return rows;
}

} // namespace

// The tests reach the same work at three levels: runSourceStyle called directly, which only
// collects targets, the job started through the test access, and the full command. The data files
// are written once and shared, so tests change documents and never these files.
class SourceStyleJobTest : public QObject
{
    Q_OBJECT

    tessary::spatial::test::SourceJobEnvironment environment;
    // Lives as long as the test object, so the files below outlast every document that reads them.
    TempFolder data;
    QString countriesFile;
    QString gridFile;
    QString heavyFile;

private slots:
    void initTestCase()
    {
        // Comes first, before any tool is run or any layer loaded.
        environment.isolate();
        countriesFile = data.filePath(QStringLiteral("countries.shp"));
        writeCountries(countriesFile);
        gridFile = writeGeoJson(data, QStringLiteral("grid.geojson"), 1000, 1);
        // 450 rows of 18,920 bytes of attribute JSON each: 440 of them stay
        // within the batch's 8 MiB, all 450 do not.
        heavyFile = writeGeoJson(data, QStringLiteral("heavy.geojson"), 450, 6300);
    }

    // Also runs after a failed test, so a job left behind by one document does not keep the shared
    // pool busy for the next.
    void cleanup() { tessary::spatial::test::settleSourceWork(); }

    // Each row holds one condition twice: in the layer's own notation with field names in square
    // brackets, and as the SQL that selects the expected rows.
    void targetsMatchSpatialite_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("where");
        QTest::newRow("one field") << QStringLiteral("[pop_est] > 100000000") << QStringLiteral("pop_est > 100000000");
        QTest::newRow("two fields") << QStringLiteral("[continent] = 'Africa' AND [gdp_md_est] < 10000")
                                    << QStringLiteral("continent = 'Africa' AND gdp_md_est < 10000");
        // The brackets say ISO_A3 and Name while the fields are called iso_a3 and name, so the
        // lookup of a field must ignore case.
        QTest::newRow("field names in any case") << QStringLiteral("[ISO_A3] = 'CHN' OR [Name] = 'India'")
                                                 << QStringLiteral("iso_a3 = 'CHN' OR name = 'India'");
    }
    void targetsMatchSpatialite()
    {
        QFETCH(QString, expression);
        QFETCH(QString, where);
        const QList<qint64> expected = ogrRows(countriesFile, QStringLiteral("countries"), where);
        // Without this check two empty lists would compare as equal and the test would show
        // nothing.
        QVERIFY(!expected.isEmpty());

        SpatialDocument document;
        const QString layerId = loadSource(document, countriesFile);
        // The worker's function is called directly on this thread with a copy of the layer node,
        // so no job, commit or change of the document is involved.
        const SpatialNode layer = *document.lookupNode(layerId);
        const SourceStyleTargets targets
            = runSourceStyle(layer, styleArguments(layerId, expression), std::make_shared<SourceTaskControl>());
        QCOMPARE(targets.error, QString());
        QCOMPARE(rowsOf(targets.nodes), expected);
        for (const SpatialNode &node : targets.nodes) {
            // A node made from a cache row: its id, numbers, name, values and
            // box, and no geometry of its own.
            QCOMPARE(node.id, layerId + QStringLiteral("/source/") + QString::number(node.sourceRow));
            QCOMPARE(node.parentId, layerId);
            QCOMPARE(node.kind, SpatialNode::Feature);
            QCOMPARE(node.geometryType, 5);
            // Creation ids run on from the layer's first id: with a first id of 50, row 3 has 50 +
            // 3 - 1 = 52.
            QCOMPARE(node.creationId, layer.sourceFirstId + node.sourceRow - 1);
            QVERIFY(!node.geometry);
            QVERIFY(!node.sourceGeometry);
            QVERIFY(!node.bounds.isNull());
            QVERIFY(node.attributes.contains(QStringLiteral("iso_a3")));
        }
    }

    void editedRowsComeFromTheirNodes()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layerId = loadSource(document, gridFile);
        // Row 7 now holds n = 5000 and row 8 was deleted; both matched before.
        auto edits = std::make_shared<SourceEdits>();
        SpatialNode changed;
        changed.id = layerId + QStringLiteral("/source/7");
        changed.parentId = layerId;
        changed.kind = SpatialNode::Feature;
        changed.geometryType = 1;
        changed.sourceRow = 7;
        changed.name = QStringLiteral("改过的格点");
        changed.attributes = { { QStringLiteral("n"), 5000 }, { QStringLiteral("text"), QStringLiteral("新") } };
        changed.style = { { QStringLiteral("name"), QStringLiteral("旧样式") } };
        // Changes are keyed by the source row. The entry replaces what the file says about row 7,
        // while a row in the removed set is left out altogether.
        edits->changes.insert(7, changed);
        edits->removed.insert(8);
        access.node(layerId).edits = edits;

        // AND binds more tightly than OR, so the condition reads as 5 to 10, or exactly 5000. Row
        // 7 no longer matches the range with its new value and is found only through the second
        // part.
        const SourceStyleTargets targets = runSourceStyle(*document.lookupNode(layerId),
            styleArguments(layerId, QStringLiteral("[n] >= 5 AND [n] <= 10 OR [n] = 5000")),
            std::make_shared<SourceTaskControl>());
        QCOMPARE(targets.error, QString());
        // In row order, the edited row in its place.
        QCOMPARE(rowsOf(targets.nodes), (QList<qint64> { 5, 6, 7, 9, 10 }));
        // Index 2 is row 7 in the list 5, 6, 7, 9, 10.
        const SpatialNode &edited = targets.nodes.at(2);
        QCOMPARE(edited.name, QStringLiteral("改过的格点"));
        // The collected node still has its old style and not the red fill from the arguments.
        // Collecting targets applies nothing, the new style is written later by the commit.
        QCOMPARE(edited.style, changed.style);
        QCOMPARE(edited.attributes, changed.attributes);
    }

    void batchLimits_data()
    {
        QTest::addColumn<bool>("heavy");
        QTest::addColumn<QString>("expression");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("error");
        // Exactly 500 rows are still allowed. The next case has one more and is refused as a
        // whole, without a cut to the first 500.
        QTest::newRow("500 matches") << false << QStringLiteral("[n] <= 500") << 500 << QString();
        QTest::newRow("501 matches") << false << QStringLiteral("[n] <= 501") << 0
                                     << QStringLiteral("style_batch_limit:1-500");
        // 440 rows of 18,920 bytes are 8,324,800 bytes, just under the limit of 8,388,608. The 450
        // rows of the next case are 8,514,000 bytes and go past it, although their number is well
        // below 500.
        QTest::newRow("attributes within 8 MiB") << true << QStringLiteral("[n] <= 440") << 440 << QString();
        QTest::newRow("attributes past 8 MiB")
            << true << QStringLiteral("[n] <= 450") << 0 << QStringLiteral("style_target_bytes_limit:8388608");
        // A count of 0 together with an empty error marks the case whose exact message is left
        // open. The test then only asks that there is some error.
        QTest::newRow("a condition that does not parse") << false << QStringLiteral("[n] <= ") << 0 << QString();
    }
    void batchLimits()
    {
        QFETCH(bool, heavy);
        QFETCH(QString, expression);
        QFETCH(int, count);
        QFETCH(QString, error);
        SpatialDocument document;
        const QString layerId = loadSource(document, heavy ? heavyFile : gridFile);
        const SourceStyleTargets targets = runSourceStyle(
            *document.lookupNode(layerId), styleArguments(layerId, expression), std::make_shared<SourceTaskControl>());
        if (count == 0 && error.isEmpty()) {
            // The query's own refusal, passed on.
            QVERIFY(!targets.error.isEmpty());
            return;
        }
        QCOMPARE(targets.error, error);
        QCOMPARE(targets.nodes.size(), error.isEmpty() ? count : targets.nodes.size());
    }

    void jobMapsAndCommit()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layerId = loadSource(document, countriesFile);
        QSignalSpy jobs(&document, &SpatialDocument::sourceJobChanged);
        QSignalSpy completed(&document, &SpatialDocument::commandCompleted);
        const quint64 revision = document.revision();
        // A copy and not a pointer, since the commit changes the layer and the state before it is
        // needed for the generation and for the undo.
        const SpatialNode before = *document.lookupNode(layerId);

        // Holds the query back, so the job stays in its first phase while its map, the occupied
        // slot and the early commit are checked.
        SpatialDocumentTestAccess::PoolGate gate(sourceThreadPool());
        QString error;
        const QVariantMap arguments = styleArguments(layerId, QStringLiteral("[pop_est] > 100000000"));
        const QVariantMap started = access.startSourceStyle(arguments, error).toMap();
        QCOMPARE(error, QString());
        QCOMPARE(started.value(QStringLiteral("pending")), QVariant(true));
        const QString jobId = started.value(QStringLiteral("jobId")).toString();
        // Compares the whole map, so a key that is added, missing or renamed fails here too. A
        // progress of -1 is reported as long as the job is in the phase "prepare".
        QCOMPARE(document.sourceJob(),
            (QVariantMap { { QStringLiteral("id"), jobId }, { QStringLiteral("kind"), QStringLiteral("styles") },
                { QStringLiteral("layerId"), layerId }, { QStringLiteral("busy"), true },
                { QStringLiteral("progress"), -1 }, { QStringLiteral("phase"), QStringLiteral("prepare") },
                { QStringLiteral("error"), QString() },
                { QStringLiteral("message"), QStringLiteral("正在查询符合属性条件的矢量并设置样式…") } }));
        QCOMPARE(jobs.size(), 1);
        // The document has a single slot for source jobs. A second start with the same arguments
        // returns a null value and sets the error, and the first job goes on undisturbed.
        QVERIFY(access.startSourceStyle(arguments, error).isNull());
        QCOMPARE(error, QStringLiteral("source_job_busy"));
        // While the query runs the commit is not prepared.
        QCOMPARE(
            document
                .executeCommand(QStringLiteral("spatial.source.styles.attach"), { { QStringLiteral("jobId"), jobId } })
                .value(QStringLiteral("error"))
                .toString(),
            QStringLiteral("style_job_not_prepared"));
        gate.open();

        // The commit writes the matched rows into the layer's edits as one
        // step of the history.
        const QVariantMap job = waitForSourceJob(document, jobId);
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QString());
        QCOMPARE(job.value(QStringLiteral("phase")).toString(), QStringLiteral("complete"));
        QCOMPARE(job.value(QStringLiteral("progress")).toInt(), 100);
        const QList<qint64> expected
            = ogrRows(countriesFile, QStringLiteral("countries"), QStringLiteral("pop_est > 100000000"));
        QCOMPARE(job.value(QStringLiteral("updated")).toInt(), expected.size());
        // The last completed command is the attach command, so the job writes its result through
        // the command road like any other change.
        QCOMPARE(completed.last().first().toMap().value(QStringLiteral("command")).toString(),
            QStringLiteral("spatial.source.styles.attach"));
        // All matched rows together raise the revision by one, which is what lets a single undo
        // take them back.
        QCOMPARE(document.revision(), revision + 1);
        const std::shared_ptr<const SourceEdits> edits = document.lookupNode(layerId)->edits;
        QVERIFY(edits);
        // The map returns its keys in ascending order, so they can be compared directly with the
        // expected rows. No row beyond the matched ones may appear.
        QCOMPARE(edits->changes.keys(), expected);
        for (const SpatialNode &row : edits->changes) {
            // A styled row no longer inherits from its layer, it carries the requested fill
            // itself.
            QVERIFY(!row.inheritStyle);
            QCOMPARE(row.style.value(QStringLiteral("style")).toMap().value(QStringLiteral("fill")).toString(),
                QStringLiteral("#ff0000"));
        }
        // The generation counts up by one per commit and starts from 0 when the layer had no edits
        // yet, so here the first commit gives 1.
        QCOMPARE(edits->generation, (before.edits ? before.edits->generation : 0) + 1);
        QVERIFY(document.executeCommand(QStringLiteral("spatial.history.undo")).value(QStringLiteral("ok")).toBool());
        // Undo takes the styled rows back out of the pending edits.
        const std::shared_ptr<const SourceEdits> undone = document.lookupNode(layerId)->edits;
        // The layer may have had no edits object before and may have an empty one after the undo.
        // Both are treated as an empty list of rows, so only the content is compared.
        const QList<qint64> rowsBefore = before.edits ? before.edits->changes.keys() : QList<qint64>();
        QCOMPARE(undone ? undone->changes.keys() : QList<qint64>(), rowsBefore);
    }

    // The whole command road on the real countries: the condition styles in
    // one step exactly the rows ogrinfo selects.
    void conditionStyleOnCountries()
    {
        SpatialDocument document;
        const QString world = data.filePath(QStringLiteral("world.shp"));
        // Writes a separate shapefile without Antarctica. Its layer is named after the file, which
        // is why the expected rows are later selected from "world".
        runTool(QStringLiteral("ogr2ogr"),
            { world, tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_lowres")),
                QStringLiteral("-where"), QStringLiteral("continent <> 'Antarctica'") });
        const QString layerId = loadSource(document, world);
        QVERIFY(!layerId.isEmpty());
        const quint64 revision = document.revision();
        // The command returns before the query has run. Its answer is ok with a pending job id,
        // and the revision checked below has not moved yet.
        const QVariantMap answer = document.executeCommand(
            QStringLiteral("spatial.features.style"), styleArguments(layerId, QStringLiteral("[pop_est] > 200000000")));
        QVERIFY2(
            answer.value(QStringLiteral("ok")).toBool(), qPrintable(answer.value(QStringLiteral("error")).toString()));
        const QVariantMap pending = answer.value(QStringLiteral("value")).toMap();
        QCOMPARE(pending.value(QStringLiteral("pending")), QVariant(true));
        QCOMPARE(document.revision(), revision);
        const QVariantMap job = waitForSourceJob(document, pending.value(QStringLiteral("jobId")).toString());
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QString());
        // The change arrives with the job's commit, again as one step, however many countries
        // match.
        QCOMPARE(document.revision(), revision + 1);
        const QList<qint64> expected = ogrRows(world, QStringLiteral("world"), QStringLiteral("pop_est > 200000000"));
        // The installed countries carry newer estimates than the four most
        // populous alone: whatever ogrinfo selects, the command styles.
        QVERIFY(expected.size() >= 4);
        const std::shared_ptr<const SourceEdits> edits = document.lookupNode(layerId)->edits;
        QCOMPARE(edits->changes.keys(), expected);
        QStringList names;
        for (const SpatialNode &row : edits->changes)
            names.append(row.attributes.value(QStringLiteral("name")).toString());
        // Fixed names guard against an error that the comparison of row numbers would not show,
        // such as attributes that belong to another row.
        for (const QString &country : { QStringLiteral("China"), QStringLiteral("India"), QStringLiteral("Indonesia"),
                 QStringLiteral("United States of America") })
            QVERIFY2(names.contains(country), qPrintable(country));
    }

    // Each case disturbs a job that is still held at the gate. A change elsewhere in the document
    // is reported as a revision conflict, while a layer that is gone or has another source counts
    // as a job that was not prepared.
    void failedJobs_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("error");
        QTest::newRow("cancelled") << QStringLiteral("cancel") << QStringLiteral("canceled");
        QTest::newRow("the document changed meanwhile")
            << QStringLiteral("revision") << QStringLiteral("revision_conflict");
        QTest::newRow("the layer's source was replaced")
            << QStringLiteral("source") << QStringLiteral("style_job_not_prepared");
        QTest::newRow("the layer was removed") << QStringLiteral("removed") << QStringLiteral("style_job_not_prepared");
        QTest::newRow("too many matches") << QStringLiteral("limit") << QStringLiteral("style_batch_limit:1-500");
    }
    void failedJobs()
    {
        QFETCH(QString, failure);
        QFETCH(QString, error);
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layerId = loadSource(document, gridFile);
        // Kept to be compared by address at the end, because a failed job must leave the very same
        // edits object on the layer.
        const std::shared_ptr<const SourceEdits> edits = document.lookupNode(layerId)->edits;

        // Held by pointer so that it can be released in the middle of the function, after the
        // chosen failure has been set up.
        auto gate = std::make_unique<SpatialDocumentTestAccess::PoolGate>(sourceThreadPool());
        QString refused;
        // Ten rows match in the ordinary cases. For the limit the condition selects 1000 - 10 =
        // 990 rows, well over 500, and the query itself fails.
        const QString expression
            = failure == QLatin1String("limit") ? QStringLiteral("[n] > 10") : QStringLiteral("[n] <= 10");
        const QString jobId = access.startSourceStyle(styleArguments(layerId, expression), refused)
                                  .toMap()
                                  .value(QStringLiteral("jobId"))
                                  .toString();
        if (failure == QLatin1String("cancel")) {
            QVERIFY(
                document.executeCommand(QStringLiteral("spatial.source.cancel"), { { QStringLiteral("jobId"), jobId } })
                    .value(QStringLiteral("ok"))
                    .toBool());
        } else if (failure == QLatin1String("revision")) {
            document.executeCommand(
                QStringLiteral("spatial.group.create"), { { QStringLiteral("name"), QStringLiteral("组") } });
        } else if (failure == QLatin1String("source")) {
            // Replaces the source by a copy that differs only in its key, which is enough for the
            // job to lose its layer.
            auto replaced = std::make_shared<SpatialSource>(*document.lookupNode(layerId)->source);
            replaced->key = QStringLiteral("another-key");
            access.node(layerId).source = replaced;
        } else if (failure == QLatin1String("removed")) {
            access.removeNode(layerId);
        }
        // Only now can the query run, so in each case the disturbance is in place before there is
        // any result to commit.
        gate.reset();

        const QVariantMap job = waitForSourceJob(document, jobId);
        QCOMPARE(job.value(QStringLiteral("error")).toString(), error);
        // A cancel ends in a phase of its own, while the other causes end in "failed". The message
        // has the same form for all of them, with the error code at its end.
        QCOMPARE(job.value(QStringLiteral("phase")).toString(),
            failure == QLatin1String("cancel") ? QStringLiteral("cancelled") : QStringLiteral("failed"));
        QCOMPARE(job.value(QStringLiteral("message")).toString(), QStringLiteral("批量样式未写入：") + error);
        // Progress goes back to 0 and there is no count of updated rows, so a failed job cannot be
        // taken for one that styled nothing.
        QCOMPARE(job.value(QStringLiteral("progress")).toInt(), 0);
        QVERIFY(!job.contains(QStringLiteral("updated")));
        // In the case of the removed layer there is no node left to look at, so the comparison is
        // skipped.
        if (const SpatialNode *layer = document.lookupNode(layerId))
            QCOMPARE(layer->edits.get(), edits.get());
    }
};

// As the class is defined in this source file, its moc output is included after it. Without that
// the meta-object code for Q_OBJECT would be missing when the program is linked.
QTEST_MAIN(SourceStyleJobTest)
#include "tst_sourcestylejob.moc"
