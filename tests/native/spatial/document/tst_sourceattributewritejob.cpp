// Bulk attribute writes on a source-backed layer (the Natural Earth cities
// loaded through the command road): the checks before the job starts, the
// job's two maps, its commit at the revision it started from, a document
// that changed meanwhile, a cancel, and the cancel rules of the job slot.

#include "documentfixture.h"
#include "sourcejobfixture.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/source/sourcethreadpool.h"
#include "testsupport.h"

#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace tessary::spatial;
using tessary::test::EnvOverride;
using tessary::test::TempFolder;
using PoolGate = SpatialDocumentTestAccess::PoolGate;

namespace {

// The path is built during static initialisation, before QTEST_MAIN creates its application
// object, so the helper that computes it has to work without one.
const QString cities = tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_cities"));
// The record count the tests expect as a job's total. Record numbers of a range run from 1 and
// include both ends, so 1 to cityCount covers the whole unedited layer.
constexpr qint64 cityCount = 243;

// Builds the argument map of a fill. The key and value go in after the extra arguments, so they
// win if the extras hold the same names. With start 9 and end 5 as extras, the map holds end, key,
// start and value. The layer id is left out because startSourceAttributeWrite takes it separately.
QVariantMap fill(const QString &key, const QVariant &value, const QVariantMap &more = {})
{
    QVariantMap arguments = more;
    arguments.insert(QStringLiteral("key"), key);
    arguments.insert(QStringLiteral("value"), value);
    return arguments;
}

// Polls the job map while running the event loop, so that handlers posted to the document's thread
// can run. True means no more than that the slot is idle: a map without a busy entry reads as
// false and ends the wait at once, and a failed job ends it too. Callers therefore call it after a
// start and check the phase or error afterwards.
bool jobEnded(SpatialDocument &document)
{
    return QTest::qWaitFor([&] { return !document.sourceJob().value(QStringLiteral("busy")).toBool(); }, 60000);
}

} // namespace

// Each test builds its own document, loads a layer and starts a write either through the test
// access or through executeCommand. The worker runs on sourceThreadPool and the document's thread
// takes over its result while the event loop runs. Tests that look at a job in mid-flight close
// the pool with a PoolGate before starting it, and open the gate before waiting for the end.
class SourceAttributeWriteJobTest : public QObject
{
    Q_OBJECT

    tessary::spatial::test::SourceJobEnvironment environment;

    static QString loadCities(SpatialDocument &document) { return test::loadSource(document, cities); }

    // The first `count` records of the layer as the attribute table pages
    // them, field by field, in the layer's own order.
    static QList<QVariantMap> pageValues(SpatialDocument &document, const QString &layerId, int count)
    {
        // The spy has to exist before the request, or a page delivered early would be missed.
        QSignalSpy pages(&document, &SpatialDocument::sourcePageReady);
        const QString id = document.requestSourcePage(layerId, 0, count);
        QList<QVariantMap> rows;
        if (!QTest::qWaitFor([&] { return !pages.isEmpty(); }, 30000))
            return rows;
        // Pages asked for by something else can land in the same spy, so the request id in the
        // first signal argument decides which page counts. A timeout or a foreign page gives an
        // empty or short list, which the callers' comparisons show as a difference.
        for (const QList<QVariant> &call : std::as_const(pages)) {
            if (call.at(0).toString() != id)
                continue;
            // The second signal argument is the page map: its items are the records, and the field
            // values of a record sit one level deeper, under values, keyed by the plain field name
            // without the attr: prefix.
            for (const QVariant &item : call.at(1).toMap().value(QStringLiteral("items")).toList())
                rows.append(item.toMap().value(QStringLiteral("values")).toMap());
        }
        return rows;
    }

    // The names of a page of the layer as the attribute table would show them.
    static QStringList pageNames(SpatialDocument &document, const QString &layerId, int count)
    {
        // A record without a name still adds an empty string, so the list is as long as the page
        // and positions keep matching records.
        QStringList names;
        for (const QVariantMap &values : pageValues(document, layerId, count))
            names.append(values.value(QStringLiteral("name")).toString());
        return names;
    }

    // ogrinfo's rows of the shapefile: name, continent and GDP, in file order.
    static QList<QStringList> oracleCountries(const QString &shapefile)
    {
        // OGR names the layer of a shapefile after the file, so the query works for a file called
        // countries.shp. The order of the SELECT list fixes the order of the texts in a row: 0 is
        // name, 1 is continent, 2 is GDP.
        const QString out = QString::fromUtf8(test::runTool(QStringLiteral("ogrinfo"),
            { QStringLiteral("-ro"), QStringLiteral("-q"), QStringLiteral("-sql"),
                QStringLiteral("SELECT name, continent, gdp_md_est FROM countries"), shapefile }));
        QList<QStringList> rows;
        for (const QString &line : out.split(u'\n')) {
            const QString text = line.trimmed();
            // For "name (String) = Fiji" the separator is found at 13, and the text from 16 on is
            // "Fiji". A name line opens a new row and any other line with a separator extends the
            // last one, so name has to stay first in the SELECT list. Feature headings and lines
            // before the first name are passed over.
            const qsizetype equals = text.indexOf(QStringLiteral(" = "));
            if (text.startsWith(QLatin1String("name (String)")))
                rows.append({ text.mid(equals + 3) });
            else if (equals > 0 && !rows.isEmpty() && !text.startsWith(QLatin1String("OGRFeature")))
                rows.last().append(text.mid(equals + 3));
        }
        return rows;
    }

private slots:
    // Qt Test runs this once before the first test, so the environment is set apart before a
    // document exists or a source is loaded.
    void initTestCase() { environment.isolate(); }

    // Qt Test runs this after every test function and data row, also when a failed check returned
    // early, so work left by one row is settled before the next row uses the same pool.
    void cleanup() { tessary::spatial::test::settleSourceWork(); }

    // A row gives a command, its arguments and the exact error text. Most rows break one rule and
    // keep the rest valid, so that the code tells which check refused; rows that break two show
    // which check comes first.
    void refusedStarts_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<QString>("error");
        const QString fillCommand = QStringLiteral("spatial.attributes.fill");
        const QString range = QStringLiteral("spatial.attributes.fillRange");
        const QString where = QStringLiteral("spatial.attributes.fillWhere");
        const QString randomize = QStringLiteral("spatial.attributes.randomize");
        // The layer does have a field called name, so what is refused here is the missing attr:
        // prefix. A prefixed key with an unknown field gets the other code, field_not_found.
        QTest::newRow("key without prefix")
            << fillCommand << fill(QStringLiteral("name"), 1) << QStringLiteral("field_not_editable");
        QTest::newRow("reserved name without prefix")
            << fillCommand << fill(QStringLiteral("KVR_NAME"), 1) << QStringLiteral("field_not_editable");
        // The prefix is compared with its case: ATTR: is treated like no prefix at all.
        QTest::newRow("prefix in capitals")
            << fillCommand << fill(QStringLiteral("ATTR:name"), 1) << QStringLiteral("field_not_editable");
        QTest::newRow("unknown field") << fillCommand << fill(QStringLiteral("attr:nope"), 1)
                                       << QStringLiteral("field_not_found");
        // The layer shows 243 - 2 removed + 1 added = 242 records.
        QTest::newRow("range from 0") << range
                                      << fill(QStringLiteral("attr:name"), QStringLiteral("x"),
                                             { { QStringLiteral("start"), 0 }, { QStringLiteral("end"), 5 } })
                                      << QStringLiteral("invalid_attribute_range");
        // Both numbers lie within the 242 records, so only their order can be the reason for the
        // refusal.
        QTest::newRow("range backwards") << range
                                         << fill(QStringLiteral("attr:name"), QStringLiteral("x"),
                                                { { QStringLiteral("start"), 9 }, { QStringLiteral("end"), 5 } })
                                         << QStringLiteral("invalid_attribute_range");
        // 243 would fit the file's own records but is one past the 242 the edited layer shows. The
        // row fails if the upper bound is taken from the source and the edits are left out.
        QTest::newRow("range past the records")
            << range
            << fill(QStringLiteral("attr:name"), QStringLiteral("x"),
                   { { QStringLiteral("start"), 1 }, { QStringLiteral("end"), 243 } })
            << QStringLiteral("invalid_attribute_range");
        // A condition of spaces and tabs counts as empty and is refused, and so cannot turn into a
        // write to every record.
        QTest::newRow("blank condition") << where
                                         << fill(QStringLiteral("attr:name"), QStringLiteral("x"),
                                                { { QStringLiteral("expression"), QStringLiteral(" \t ") } })
                                         << QStringLiteral("empty_expression");
        // What no record changes is refused before the job: a value longer
        // than the String(80) field, a condition that does not compile.
        QTest::newRow("value past the field's length")
            << fillCommand << fill(QStringLiteral("attr:name"), QString(81, u'x'))
            << QStringLiteral("invalid_field_value");
        // The square bracket opened before name has no partner. The condition compiler's own text
        // comes back as the error, without a code in front of it.
        QTest::newRow("unclosed condition") << where
                                            << fill(QStringLiteral("attr:name"), QStringLiteral("x"),
                                                   { { QStringLiteral("expression"), QStringLiteral("[name = 'x'") } })
                                            << QStringLiteral("字段括号或字符串引号未闭合");
        // An empty generator map lacks the type. Together with the next row this fixes the order
        // of the checks: with an unknown key present as well, the key is named before the missing
        // type.
        QTest::newRow("no generator type") << randomize
                                           << QVariantMap { { QStringLiteral("key"), QStringLiteral("attr:name") },
                                                  { QStringLiteral("generator"), QVariantMap() } }
                                           << QStringLiteral("invalid_random_generator:type_required");
        QTest::newRow("unknown generator key before the missing type")
            << randomize
            << QVariantMap { { QStringLiteral("key"), QStringLiteral("attr:name") },
                   { QStringLiteral("generator"), QVariantMap { { QStringLiteral("colour"), 1 } } } }
            << QStringLiteral("invalid_random_generator:colour");
        QTest::newRow("negative seed") << randomize
                                       << QVariantMap { { QStringLiteral("key"), QStringLiteral("attr:name") },
                                              { QStringLiteral("generator"),
                                                  QVariantMap { { QStringLiteral("type"), QStringLiteral("integer") },
                                                      { QStringLiteral("seed"), -1 } } } }
                                       << QStringLiteral("invalid_random_generator:seed");
    }
    // Starts one refused write on a layer with edits and shows that the refusal leaves the job
    // slot alone. The start function answers an invalid QVariant and puts the reason into the last
    // argument.
    void refusedStarts()
    {
        QFETCH(QString, command);
        QFETCH(QVariantMap, arguments);
        QFETCH(QString, error);
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layerId = loadCities(document);
        // Two source rows are removed and one record is added under the negative row -1, which
        // gives the 242 records that the range rows count on. The edits are put on the node
        // directly, without a command.
        auto edits = std::make_shared<SourceEdits>();
        edits->removed = { 1, 2 };
        SpatialNode added;
        added.kind = SpatialNode::Feature;
        added.sourceRow = -1;
        edits->changes.insert(-1, added);
        access.node(layerId).edits = edits;
        // The map still describes the finished load. Comparing the whole map afterwards shows that
        // no new id, phase or error was written into it.
        const QVariantMap before = document.sourceJob();
        QString refused;
        QVERIFY(!access.startSourceAttributeWrite(layerId, command, arguments, refused).isValid());
        QCOMPARE(refused, error);
        QCOMPARE(document.sourceJob(), before);
    }

    // Covers the largest accepted range, the busy slot, and the seed that a randomize without one
    // receives. The three parts share a document, so the first job has to be over before the last
    // part can start its own.
    void rangeUpToTheLastRecordAndAStoredSeed()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layerId = loadCities(document);
        QString error;
        // Holds the workers back, so the fill stays busy while other jobs are tried. Without the
        // gate it could end first, and the busy refusals would depend on timing.
        PoolGate gate(sourceThreadPool());
        // Both ends count: 243 - 1 + 1 = 243 records, the same number as in the answer's total.
        const QVariantMap answer
            = access
                  .startSourceAttributeWrite(layerId, QStringLiteral("spatial.attributes.fillRange"),
                      fill(QStringLiteral("attr:name"), QStringLiteral("x"),
                          { { QStringLiteral("start"), 1 }, { QStringLiteral("end"), cityCount } }),
                      error)
                  .toMap();
        QCOMPARE(error, QString());
        QCOMPARE(answer.value(QStringLiteral("total")).toLongLong(), cityCount);
        // Any other job waits for this one.
        QVERIFY(!access
                     .startSourceAttributeWrite(layerId, QStringLiteral("spatial.attributes.randomize"),
                         { { QStringLiteral("key"), QStringLiteral("attr:name") },
                             { QStringLiteral("generator"),
                                 QVariantMap { { QStringLiteral("type"), QStringLiteral("integer") } } } },
                         error)
                     .isValid());
        QCOMPARE(error, QStringLiteral("source_job_busy"));
        // Loading shares the slot with attribute writes. Through executeCommand the refusal
        // arrives in the answer's error entry, not in an output argument.
        QCOMPARE(document.executeCommand(QStringLiteral("spatial.source.load"), { { QStringLiteral("path"), cities } })
                     .value(QStringLiteral("error"))
                     .toString(),
            QStringLiteral("source_job_busy"));
        QVERIFY(document
                    .executeCommand(QStringLiteral("spatial.source.cancel"),
                        { { QStringLiteral("jobId"), answer.value(QStringLiteral("jobId")) } })
                    .value(QStringLiteral("ok"))
                    .toBool());
        gate.open();
        QVERIFY(jobEnded(document));

        // The variable still holds source_job_busy from the refusal above. It is emptied so that a
        // failure message of the next start shows that start's own reason.
        error.clear();
        QVERIFY2(access
                     .startSourceAttributeWrite(layerId, QStringLiteral("spatial.attributes.randomize"),
                         { { QStringLiteral("key"), QStringLiteral("attr:name") },
                             { QStringLiteral("generator"),
                                 QVariantMap { { QStringLiteral("type"), QStringLiteral("string") } } } },
                         error)
                     .isValid(),
            qPrintable(error));
        // The arguments gave no seed, so the one found here was added at the start. The presence
        // check comes first because a missing entry would read as 0 and pass the test for a value
        // that is not negative.
        const QVariantMap generator = access.sourceState().attributeWrite.generator;
        QVERIFY(generator.contains(QStringLiteral("seed")));
        QVERIFY(generator.value(QStringLiteral("seed")).toLongLong() >= 0);
        QVERIFY(jobEnded(document));
    }

    // Follows one successful fill from its answer through both job maps to the commit, then checks
    // each place that holds the written values: the layer's new source, the adopted node and the
    // adopted copy in the source state.
    void fillCommitsTheRewrittenLayer()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layerId = loadCities(document);
        // One city is a document node already; it must show the new value.
        QSignalSpy features(&document, &SpatialDocument::sourceFeatureReady);
        // Asking for the record brings it into the document, and the second argument of the signal
        // is the id of its node. This happens before the revision is read, so the adoption does
        // not count as part of the write.
        document.requestSourceFeature(layerId, QStringLiteral("5"));
        QVERIFY(features.wait(30000));
        const QString adopted = features.first().at(1).toString();
        const QString oldKey = document.lookupNode(layerId)->source->key;
        const quint64 revision = document.revision();

        QStringList phases;
        // Records the phase at each signal. How many signals arrive in between depends on timing,
        // so only the first entry and the last two are compared later.
        connect(&document, &SpatialDocument::attributeWriteJobChanged, this, [&document, &phases] {
            phases.append(document.attributeWriteJob().value(QStringLiteral("phase")).toString());
        });
        QSignalSpy dataChanged(&document, &SpatialDocument::sourceDataChanged);
        QSignalSpy completed(&document, &SpatialDocument::commandCompleted);
        QString error;
        const QVariantMap answer = access
                                       .startSourceAttributeWrite(layerId, QStringLiteral("spatial.attributes.fill"),
                                           fill(QStringLiteral("attr:name"), QStringLiteral("城市")), error)
                                       .toMap();
        QCOMPARE(error, QString());
        QCOMPARE(answer.value(QStringLiteral("pending")).toBool(), true);
        QCOMPARE(answer.value(QStringLiteral("total")).toLongLong(), cityCount);
        const QString jobId = answer.value(QStringLiteral("jobId")).toString();
        // Read before the event loop runs again, so the map still shows the state of the start.
        const QVariantMap started = document.sourceJob();
        QCOMPARE(started.value(QStringLiteral("kind")).toString(), QStringLiteral("attributes"));
        QCOMPARE(started.value(QStringLiteral("phase")).toString(), QStringLiteral("prepare"));
        QCOMPARE(started.value(QStringLiteral("layerId")).toString(), layerId);
        QCOMPARE(
            started.value(QStringLiteral("message")).toString(), QStringLiteral("正在处理源数据层的全部属性记录…"));
        QCOMPARE(document.attributeWriteJob().value(QStringLiteral("id")).toString(), jobId);
        QCOMPARE(document.attributeWriteJob().value(QStringLiteral("total")).toLongLong(), cityCount);

        QVERIFY(jobEnded(document));
        const QVariantMap job = document.sourceJob();
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QString());
        QCOMPARE(job.value(QStringLiteral("phase")).toString(), QStringLiteral("complete"));
        QCOMPARE(job.value(QStringLiteral("progress")).toInt(), 100);
        QCOMPARE(job.value(QStringLiteral("message")).toString(), QStringLiteral("已完成源数据层属性写入"));
        const QVariantMap mirror = document.attributeWriteJob();
        QCOMPARE(mirror.value(QStringLiteral("busy")).toBool(), false);
        QCOMPARE(mirror.value(QStringLiteral("phase")).toString(), QStringLiteral("complete"));
        QCOMPARE(mirror.value(QStringLiteral("message")).toString(), job.value(QStringLiteral("message")).toString());
        // The commit's phase was shown just before the end.
        QCOMPARE(phases.first(), QStringLiteral("prepare"));
        // With six recorded phases, mid(4) leaves entries 4 and 5, which must be commit and then
        // complete.
        QCOMPARE(phases.mid(phases.size() - 2), (QStringList { QStringLiteral("commit"), QStringLiteral("complete") }));

        // The write gives the layer another source key instead of changing data under the old one.
        // The whole job costs one revision, and the last completed command is the attach that put
        // the result in place.
        QVERIFY(document.lookupNode(layerId)->source->key != oldKey);
        QCOMPARE(document.revision(), revision + 1);
        QCOMPARE(completed.last().at(0).toMap().value(QStringLiteral("command")).toString(),
            QStringLiteral("spatial.source.attributes.attach"));
        QCOMPARE(dataChanged.size(), 1);
        QCOMPARE(pageNames(document, layerId, 20), QStringList(20, QStringLiteral("城市")));
        QCOMPARE(
            document.lookupNode(adopted)->attributes.value(QStringLiteral("name")).toString(), QStringLiteral("城市"));
        QCOMPARE(
            access.sourceState().adoptedFeatures.value(adopted).attributes.value(QStringLiteral("name")).toString(),
            QStringLiteral("城市"));
    }

    // A fill and a randomize as the assistant and the attribute table send
    // them, through the command road: the answer announces the job and its
    // record count, and after the job every record holds the written value
    // while the other fields still read as ogrinfo reads the file.
    void fillAndRandomizeThroughTheCommandRoad()
    {
        // Declared before the document, so it is destroyed after it: the shapefile stays on disk
        // for as long as the document may read it.
        TempFolder folder;
        const QString shapefile = folder.filePath(QStringLiteral("countries.shp"));
        test::writeCountries(shapefile);
        const QList<QStringList> oracle = oracleCountries(shapefile);
        // Guards the parsing of ogrinfo's text before its rows serve as the standard for the
        // comparisons below.
        QCOMPARE(oracle.size(), 98);
        SpatialDocument document;
        const QString layerId = test::loadSource(document, shapefile);
        QVERIFY(!layerId.isEmpty());

        const QVariantMap filled = document.executeCommand(QStringLiteral("spatial.attributes.fill"),
            { { QStringLiteral("layerId"), layerId }, { QStringLiteral("key"), QStringLiteral("attr:continent") },
                { QStringLiteral("value"), QStringLiteral("旧大陆") } });
        QVERIFY2(filled.value(QStringLiteral("ok")).toBool(), qPrintable(filled.value(QStringLiteral("error")).toString()));
        const QVariantMap fillAnswer = filled.value(QStringLiteral("value")).toMap();
        QCOMPARE(fillAnswer.value(QStringLiteral("pending")).toBool(), true);
        QCOMPARE(fillAnswer.value(QStringLiteral("total")).toLongLong(), 98);
        QCOMPARE(fillAnswer.value(QStringLiteral("jobId")).toString(), document.sourceJob().value(QStringLiteral("id")).toString());
        QVERIFY(jobEnded(document));
        QCOMPARE(document.sourceJob().value(QStringLiteral("error")).toString(), QString());

        const QVariantMap randomized = document.executeCommand(QStringLiteral("spatial.attributes.randomize"),
            { { QStringLiteral("layerId"), layerId }, { QStringLiteral("key"), QStringLiteral("attr:gdp_md_est") },
                { QStringLiteral("generator"),
                    QVariantMap { { QStringLiteral("type"), QStringLiteral("integer") }, { QStringLiteral("min"), 10 },
                        { QStringLiteral("max"), 20 }, { QStringLiteral("seed"), 7 } } } });
        QVERIFY2(randomized.value(QStringLiteral("ok")).toBool(),
            qPrintable(randomized.value(QStringLiteral("error")).toString()));
        const QVariantMap randomAnswer = randomized.value(QStringLiteral("value")).toMap();
        QCOMPARE(randomAnswer.value(QStringLiteral("pending")).toBool(), true);
        QCOMPARE(randomAnswer.value(QStringLiteral("total")).toLongLong(), 98);
        QVERIFY(randomAnswer.value(QStringLiteral("jobId")).toString() != fillAnswer.value(QStringLiteral("jobId")).toString());
        QVERIFY(jobEnded(document));
        QCOMPARE(document.sourceJob().value(QStringLiteral("error")).toString(), QString());

        // Asks for more records than the 98 there are, so a single page holds the whole layer and
        // its size can be compared with the oracle's.
        const QList<QVariantMap> rows = pageValues(document, layerId, 200);
        QCOMPARE(rows.size(), oracle.size());
        // The range 10 to 20 has 11 possible values. More than five different ones among 98
        // records is far from that limit, yet rules out one value copied everywhere.
        QSet<qint64> drawn;
        // Both lists are in file order, so equal positions mean the same country. The continent
        // check also shows that the second write built on the result of the first.
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const QVariantMap &row = rows.at(i);
            QCOMPARE(row.value(QStringLiteral("name")).toString(), oracle.at(i).value(0));
            QCOMPARE(row.value(QStringLiteral("continent")).toString(), QStringLiteral("旧大陆"));
            const qint64 gdp = row.value(QStringLiteral("gdp_md_est")).toLongLong();
            QVERIFY2(gdp >= 10 && gdp <= 20, qPrintable(QString::number(gdp)));
            drawn.insert(gdp);
        }
        // Drawn, not one value written everywhere.
        QVERIFY(drawn.size() > 5);
    }

    // Makes the document move on between a job's start and its commit. The commit compares
    // revisions, so the result must be dropped and the layer must keep what it had.
    void documentChangedDuringTheWrite()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layerId = loadCities(document);
        // Keeping the pointer holds the old source alive, so the later comparison cannot match a
        // new object that happens to reuse its address.
        const auto source = document.lookupNode(layerId)->source;
        const QStringList namesBefore = pageNames(document, layerId, 10);
        QString error;
        QVERIFY(access
                    .startSourceAttributeWrite(layerId, QStringLiteral("spatial.attributes.fill"),
                        fill(QStringLiteral("attr:name"), QStringLiteral("改")), error)
                    .isValid());
        // Runs on the document's thread before the event loop is entered again, and so ahead of
        // the commit. The group has nothing to do with the layer: any newer revision is enough for
        // a conflict.
        document.executeCommand(
            QStringLiteral("spatial.group.create"), { { QStringLiteral("name"), QStringLiteral("别处") } });
        QVERIFY(jobEnded(document));
        const QVariantMap job = document.sourceJob();
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QStringLiteral("revision_conflict"));
        QCOMPARE(job.value(QStringLiteral("phase")).toString(), QStringLiteral("failed"));
        QCOMPARE(job.value(QStringLiteral("message")).toString(), QStringLiteral("属性写入失败：revision_conflict"));
        QCOMPARE(document.attributeWriteJob().value(QStringLiteral("error")).toString(),
            QStringLiteral("revision_conflict"));
        QCOMPARE(document.lookupNode(layerId)->source, source);
        QCOMPARE(pageNames(document, layerId, 10), namesBefore);
    }

    // Cancels a job whose worker is held behind the gate and checks both steps: the request shows
    // at once, the end follows when the worker has returned.
    void cancelledWrite()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layerId = loadCities(document);
        const auto source = document.lookupNode(layerId)->source;
        QString error;
        PoolGate gate(sourceThreadPool());
        const QString jobId = access
                                  .startSourceAttributeWrite(layerId, QStringLiteral("spatial.attributes.fill"),
                                      fill(QStringLiteral("attr:name"), QStringLiteral("取消")), error)
                                  .toMap()
                                  .value(QStringLiteral("jobId"))
                                  .toString();
        QVERIFY(document.executeCommand(QStringLiteral("spatial.source.cancel"), { { QStringLiteral("jobId"), jobId } })
                    .value(QStringLiteral("ok"))
                    .toBool());
        // The slot stays in this phase because the gate still holds the worker. The phase becomes
        // cancelled only after the gate opens.
        QCOMPARE(document.sourceJob().value(QStringLiteral("phase")).toString(), QStringLiteral("cancelling"));
        gate.open();
        QVERIFY(jobEnded(document));
        QCOMPARE(document.sourceJob().value(QStringLiteral("phase")).toString(), QStringLiteral("cancelled"));
        QCOMPARE(document.sourceJob().value(QStringLiteral("message")).toString(), QStringLiteral("写入已取消"));
        QCOMPARE(document.attributeWriteJob().value(QStringLiteral("phase")).toString(), QStringLiteral("cancelled"));
        QCOMPARE(document.lookupNode(layerId)->source, source);
    }

    // Checks who may end a job and when. The test takes the part of the worker: with the real one
    // held by the gate, it sets the phases by hand and sends the cancel command at each stage.
    void commitsAndCancelsOutOfTurn()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layerId = loadCities(document);
        // No write is waiting to be committed under this id, so the attach is refused before
        // anything in the document changes.
        QCOMPARE(document
                     .executeCommand(QStringLiteral("spatial.source.attributes.attach"),
                         { { QStringLiteral("jobId"), QStringLiteral("nobody") } })
                     .value(QStringLiteral("error"))
                     .toString(),
            QStringLiteral("source_job_not_ready"));

        PoolGate gate(sourceThreadPool());
        QString error;
        const QString jobId = access
                                  .startSourceAttributeWrite(layerId, QStringLiteral("spatial.attributes.fill"),
                                      fill(QStringLiteral("attr:name"), QStringLiteral("x")), error)
                                  .toMap()
                                  .value(QStringLiteral("jobId"))
                                  .toString();
        const QVariantMap cancel { { QStringLiteral("jobId"), jobId } };
        // While its result is being committed a job cannot be cancelled.
        access.sourceState().job.insert(QStringLiteral("phase"), QStringLiteral("commit"));
        QCOMPARE(document.executeCommand(QStringLiteral("spatial.source.cancel"), cancel)
                     .value(QStringLiteral("error"))
                     .toString(),
            QStringLiteral("source_job_committing"));
        // Nor once the worker of an atomic publication holds the publish
        // claim; the claim is left as it was.
        access.sourceState().job.insert(QStringLiteral("phase"), QStringLiteral("copy"));
        // The phase in the map no longer stops a cancel, so from here the claim in the shared
        // control decides.
        access.sourceState().job.insert(QStringLiteral("atomicPublish"), true);
        const std::shared_ptr<SourceTaskControl> control = access.sourceJobControl();
        QVERIFY(control);
        control->phase.store(SourceTaskControl::PhasePublishClaimed);
        QCOMPARE(document.executeCommand(QStringLiteral("spatial.source.cancel"), cancel)
                     .value(QStringLiteral("error"))
                     .toString(),
            QStringLiteral("source_job_committing"));
        // A refused cancel must leave no trace: neither the claim nor the canceled flag may
        // change, or the worker could stop halfway through its publication.
        QCOMPARE(control->phase.load(), SourceTaskControl::PhasePublishClaimed);
        QVERIFY(!control->isCanceled());
        // Before the worker claims, the cancel takes the claim itself.
        control->phase.store(SourceTaskControl::PhaseRunning);
        QVERIFY(document.executeCommand(QStringLiteral("spatial.source.cancel"), cancel)
                    .value(QStringLiteral("ok"))
                    .toBool());
        // Worker and cancel compete for one atomic value. Once the cancel holds it, the phase is
        // no longer running and the worker cannot claim the publication.
        QCOMPARE(control->phase.load(), SourceTaskControl::PhaseCancelClaimed);
        QVERIFY(control->isCanceled());
        gate.open();
        QVERIFY(jobEnded(document));
        // The error code is spelled canceled while the phase of a cancelled write is spelled
        // cancelled. Comparisons have to use the spelling of the entry they read.
        QCOMPARE(document.sourceJob().value(QStringLiteral("error")).toString(), QStringLiteral("canceled"));
    }
};

// Supplies main with an application object and event loop. The include after it brings in the
// meta-object code, which is needed here because the Q_OBJECT class is defined in this source
// file.
QTEST_MAIN(SourceAttributeWriteJobTest)
#include "tst_sourceattributewritejob.moc"
