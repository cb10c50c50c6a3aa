#include "documentfixture.h"
#include "maps/crs/displayprojection.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/editing/featuretranslation.h"
#include "spatial/geometry/constructedline.h"
#include "spatial/geometry/coordinatelist.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <tuple>

using namespace tessary::spatial;
using namespace tessary::spatial::test;

namespace {

const QString mercator = u"EPSG:3857"_qs;

// Holds the move pool's one thread until released, so a test can act while
// a move waits to run.
class PoolBlocker
{
public:
    PoolBlocker()
    {
        translationThreadPool()->start([this] {
            m_started.release();
            m_release.acquire();
        });
        m_started.acquire();
    }
    ~PoolBlocker() { release(); }
    void release()
    {
        if (!m_released) {
            m_released = true;
            m_release.release();
        }
    }

private:
    QSemaphore m_started;
    QSemaphore m_release;
    bool m_released = false;
};

QPointF shifted(const QPointF &p, const QPointF &offset)
{
    DisplayProjection projection;
    projection.setCrs(mercator, false);
    return projection.fromWorld(projection.toWorld(p) + offset);
}

void compareShifted(const QList<QPointF> &actual, const QList<QPointF> &original, const QPointF &offset)
{
    QCOMPARE(actual.size(), original.size());
    for (qsizetype i = 0; i < actual.size(); ++i) {
        const QPointF expected = shifted(original[i], offset);
        QVERIFY2(std::abs(actual[i].x() - expected.x()) < 1e-9 && std::abs(actual[i].y() - expected.y()) < 1e-9,
            qPrintable(u"point %1"_qs.arg(i)));
    }
}

struct MoveFixture
{
    SpatialDocument document;
    SpatialDocumentTestAccess access { document };
    QString group;
    QString layer;
    QString a, b;

    MoveFixture()
    {
        group = access.addGroup(u"G"_qs);
        layer = access.addLayer(group, u"L"_qs, 5);
        a = access.addFeature(layer, u"a"_qs, square(10, 20));
        b = access.addFeature(layer, u"b"_qs, square(-30, 40));
    }

    QVariantMap start(const QVariantMap &extra)
    {
        QVariantMap arguments { { u"ids"_qs, QStringList { a, b } }, { u"dx"_qs, 0.01 }, { u"dy"_qs, -0.02 },
            { u"crs"_qs, mercator } };
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            arguments.insert(it.key(), it.value());
        return document.executeCommand(u"spatial.feature.translate"_qs, arguments);
    }

    bool finished() const { return !document.translationJob().value(u"busy"_qs).toBool(); }

    // A feature made by "spatial.feature.create" with the tool and the
    // coordinates given as x, y, x, y, ...; its id, or "" when refused.
    QString create(const QString &layerId, const QString &tool, const QList<double> &xy)
    {
        QVariantList coordinates;
        for (qsizetype i = 0; i + 1 < xy.size(); i += 2)
            coordinates.append(QVariant(QVariantList { xy.at(i), xy.at(i + 1) }));
        const QVariantMap created = document.executeCommand(u"spatial.feature.create"_qs,
            { { u"layerId"_qs, layerId }, { u"tool"_qs, tool }, { u"coordinates"_qs, coordinates } });
        return created.value(u"ok"_qs).toBool() ? created.value(u"value"_qs).toString() : QString();
    }

    // A source-backed layer "S" with row 2 of two squares, the first of them
    // the feature's own part: the layer, the feature and its parts.
    std::tuple<QString, QString, std::shared_ptr<SourceGeometry>> addMultiPartRow()
    {
        const QString sourceLayer = access.addSourceLayer(group, u"S"_qs, 5, vectorSource(3));
        const QString row = access.addSourceFeature(sourceLayer, 2, square(1, 1));
        auto parts = std::make_shared<SourceGeometry>();
        parts->parts = { square(1, 1), square(5, 5) };
        parts->polygonStarts = { 0, 1 };
        access.node(row).sourceGeometry = parts;
        return { sourceLayer, row, parts };
    }
};

} // namespace

class TranslationTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { isolateSettings(settingsFolder); }

    void refusals_data();
    void refusals();
    void moveIsOneUndoStep();
    void editDuringTheJobRefusesTheCommit();
    void commitWithTouchedOrUntouchedTable_data();
    void commitWithTouchedOrUntouchedTable();
    void repeatedMovesOfTheSameFeatures();
    void busyCancelAndStrayCommits();
    void constructedLineIsRebuilt();
    void sourceFeaturesMoveWhole();
    void undoneMovesRedoExactly();
    void doneMoveKeepsWhatItReplacedSmall();
    void storeLimitsRefuseTheCommit_data();
    void storeLimitsRefuseTheCommit();

private:
    QTemporaryDir settingsFolder;
};

void TranslationTest::refusals_data()
{
    QTest::addColumn<QVariantMap>("arguments");
    QTest::addColumn<QString>("error");
    QTest::newRow("dx as text") << QVariantMap { { u"dx"_qs, u"0.1"_qs } } << u"invalid_translation"_qs;
    QTest::newRow("dy as bool") << QVariantMap { { u"dy"_qs, true } } << u"invalid_translation"_qs;
    QTest::newRow("dx above 1") << QVariantMap { { u"dx"_qs, 1.000001 } } << u"invalid_translation"_qs;
    QTest::newRow("dy not finite") << QVariantMap { { u"dy"_qs, qInf() } } << u"invalid_translation"_qs;
    QTest::newRow("no ids") << QVariantMap { { u"ids"_qs, QStringList() } } << u"invalid_translation"_qs;
    QTest::newRow("unknown crs") << QVariantMap { { u"crs"_qs, u"EPSG:999999"_qs } } << u"*"_qs;
    QTest::newRow("repeated id") << QVariantMap { { u"ids"_qs, u"a a"_qs } } << u"invalid_feature"_qs;
    QTest::newRow("layer id") << QVariantMap { { u"ids"_qs, u"layer"_qs } } << u"invalid_feature"_qs;
    QTest::newRow("unknown id, no offset")
        << QVariantMap { { u"ids"_qs, u"nope"_qs }, { u"dx"_qs, 0 }, { u"dy"_qs, 0 } } << u"invalid_feature"_qs;
}

void TranslationTest::refusals()
{
    QFETCH(QVariantMap, arguments);
    QFETCH(QString, error);
    MoveFixture f;
    // Id placeholders: "a a" is a twice, "layer" the layer.
    const QString ids = arguments.value(u"ids"_qs).toString();
    if (ids == u"a a"_qs)
        arguments.insert(u"ids"_qs, QStringList { f.a, f.a });
    else if (ids == u"layer"_qs)
        arguments.insert(u"ids"_qs, QStringList { f.layer });
    else if (ids == u"nope"_qs)
        arguments.insert(u"ids"_qs, QStringList { u"nope"_qs });
    const QVariantMap before = f.access.stateSnapshot();
    const QVariantMap result = f.start(arguments);
    QVERIFY(!result.value(u"ok"_qs).toBool());
    if (error != u"*"_qs)
        QCOMPARE(result.value(u"error"_qs).toString(), error);
    QCOMPARE(f.access.stateSnapshot(), before);
    QCOMPARE(f.document.translationJob(), (QVariantMap { { u"busy"_qs, false } }));
}

void TranslationTest::moveIsOneUndoStep()
{
    MoveFixture f;
    QCOMPARE(f.start({ { u"dx"_qs, 0 }, { u"dy"_qs, 0 } }).value(u"value"_qs),
        QVariant(QVariantMap { { u"unchanged"_qs, true } }));
    QCOMPARE(f.document.translationJob(), (QVariantMap { { u"busy"_qs, false } }));

    const QVariantMap before = f.access.stateSnapshot();
    const QList<QPointF> originalA = *f.access.node(f.a).geometry;
    const QVariantMap result = f.start({});
    QVERIFY2(result.value(u"ok"_qs).toBool(), qPrintable(result.value(u"error"_qs).toString()));
    const QVariantMap value = result.value(u"value"_qs).toMap();
    QCOMPARE(value.value(u"pending"_qs), QVariant(true));
    QCOMPARE(f.document.revision(), quint64(0));
    QTRY_VERIFY(f.finished());
    const QVariantMap job = f.document.translationJob();
    QCOMPARE(job.value(u"id"_qs), value.value(u"jobId"_qs));
    QCOMPARE(job.value(u"message"_qs), QVariant(u"移动完成"_qs));
    QCOMPARE(job.value(u"count"_qs), QVariant(2));
    QVERIFY(job.value(u"bytes"_qs).toLongLong() > 0);
    QVERIFY(job.contains(u"prepareMs"_qs) && job.contains(u"attachMs"_qs));
    QCOMPARE(f.document.revision(), quint64(1));
    compareShifted(*f.access.node(f.a).geometry, originalA, { 0.01, -0.02 });
    QCOMPARE(f.access.node(f.a).bounds, pointBounds(*f.access.node(f.a).geometry));
    QCOMPARE(f.access.treeViolations(), QStringList());
    QCOMPARE(f.document.editState().value(u"undoText"_qs), QVariant(u"移动要素"_qs));

    QVERIFY(f.document.executeCommand(u"spatial.history.undo"_qs).value(u"ok"_qs).toBool());
    QVariantMap restored = f.access.stateSnapshot();
    restored.insert(u"revision"_qs, before.value(u"revision"_qs));
    QCOMPARE(restored, before);
}

void TranslationTest::editDuringTheJobRefusesTheCommit()
{
    MoveFixture f;
    PoolBlocker blocker;
    QVERIFY(f.start({}).value(u"ok"_qs).toBool());
    QVERIFY(f.document.executeCommand(u"spatial.node.rename"_qs, { { u"id"_qs, f.b }, { u"name"_qs, u"x"_qs } })
                .value(u"ok"_qs)
                .toBool());
    const QList<QPointF> geometry = *f.access.node(f.a).geometry;
    blocker.release();
    QTRY_VERIFY(f.finished());
    QCOMPARE(f.document.translationJob().value(u"error"_qs), QVariant(u"revision_conflict"_qs));
    QCOMPARE(f.document.translationJob().value(u"message"_qs), QVariant(u"移动未完成：revision_conflict"_qs));
    QCOMPARE(*f.access.node(f.a).geometry, geometry);
    QCOMPARE(f.document.editState().value(u"undoText"_qs), QVariant(u"重命名"_qs));
}

// The commit swaps in the table and index the worker prepared while nothing
// wrote them since the start, and writes the moved nodes itself when
// something did without a command (no revision change): both give the same
// document, one undo step, and undo and redo that restore each side exactly.
void TranslationTest::commitWithTouchedOrUntouchedTable_data()
{
    QTest::addColumn<bool>("touch");
    QTest::newRow("untouched: prepared table swapped in") << false;
    QTest::newRow("written meanwhile: nodes written by the commit") << true;
}

void TranslationTest::commitWithTouchedOrUntouchedTable()
{
    QFETCH(bool, touch);
    MoveFixture f;
    const QString c = f.access.addFeature(f.layer, u"c"_qs, square(100, 30));
    const QList<QPointF> originalA = *f.access.node(f.a).geometry;
    const QList<QPointF> originalB = *f.access.node(f.b).geometry;
    const QVariantMap before = f.access.stateSnapshot();
    const QRectF aroundA = f.access.node(f.a).bounds;

    PoolBlocker blocker;
    QVERIFY(f.start({}).value(u"ok"_qs).toBool());
    if (touch)
        f.access.node(c).expanded = true; // a writable lookup, as a cache fill would make
    blocker.release();
    QTRY_VERIFY(f.finished());
    QCOMPARE(f.document.translationJob().value(u"error"_qs).toString(), QString());
    QCOMPARE(f.document.revision(), quint64(1));
    compareShifted(*f.access.node(f.a).geometry, originalA, { 0.01, -0.02 });
    compareShifted(*f.access.node(f.b).geometry, originalB, { 0.01, -0.02 });
    QCOMPARE(*f.access.node(c).geometry, square(100, 30));
    QCOMPARE(f.access.treeViolations(), QStringList());
    const QRectF movedA = f.access.node(f.a).bounds;
    const auto idsIn = [&f](const QRectF &rect) {
        QStringList found;
        for (const SpatialNode &node : f.document.query(rect, {}, false, false))
            found.append(node.name);
        found.sort();
        return found;
    };
    QCOMPARE(idsIn(movedA), QStringList { u"a"_qs });
    QCOMPARE(idsIn(aroundA), QStringList());

    QVERIFY(f.document.executeCommand(u"spatial.history.undo"_qs).value(u"ok"_qs).toBool());
    QVariantMap restored = f.access.stateSnapshot();
    restored.insert(u"revision"_qs, before.value(u"revision"_qs));
    QCOMPARE(restored, before);
    QCOMPARE(f.access.treeViolations(), QStringList());
    QCOMPARE(idsIn(aroundA), QStringList { u"a"_qs });
    QCOMPARE(idsIn(movedA), QStringList());

    QVERIFY(f.document.executeCommand(u"spatial.history.redo"_qs).value(u"ok"_qs).toBool());
    compareShifted(*f.access.node(f.a).geometry, originalA, { 0.01, -0.02 });
    QCOMPARE(f.access.treeViolations(), QStringList());
    QCOMPARE(idsIn(movedA), QStringList { u"a"_qs });
}

// A move of the features the last move committed, over a table nothing
// changed since, starts without walking them again: its "bytes" must still
// be the sum over the stored nodes, and any change in between (even one made
// without a command) must bring back the full checks.
void TranslationTest::repeatedMovesOfTheSameFeatures()
{
    MoveFixture f;
    // Read through const lookups: a writable one would change the table.
    const auto stored = [&f](const QString &id) { return *f.document.lookupNode(id); };
    const auto storedBytes = [&] { return stored(f.a).residentBytes() + stored(f.b).residentBytes(); };
    const QList<QPointF> originalA = *stored(f.a).geometry;
    for (int move = 1; move <= 3; ++move) {
        const qint64 expected = storedBytes();
        QCOMPARE(f.access.lastMoveStillCurrent(), move > 1);
        QVERIFY(f.start({}).value(u"ok"_qs).toBool());
        QCOMPARE(f.document.translationJob().value(u"bytes"_qs).toLongLong(), expected);
        QTRY_VERIFY(f.finished());
        QCOMPARE(f.document.translationJob().value(u"error"_qs).toString(), QString());
        QCOMPARE(f.document.revision(), quint64(move));
    }
    QList<QPointF> expectedA = originalA;
    for (QPointF &point : expectedA)
        point = shifted(shifted(shifted(point, { 0.01, -0.02 }), { 0.01, -0.02 }), { 0.01, -0.02 });
    QCOMPARE(*stored(f.a).geometry, expectedA);

    // A renamed feature grows the estimate: counted again, not remembered.
    QVERIFY(f.document.executeCommand(u"spatial.node.rename"_qs, { { u"id"_qs, f.b }, { u"name"_qs, u"bbbbbbbb"_qs } })
                .value(u"ok"_qs)
                .toBool());
    const qint64 renamed = storedBytes();
    QVERIFY(!f.access.lastMoveStillCurrent());
    QVERIFY(f.start({}).value(u"ok"_qs).toBool());
    QCOMPARE(f.document.translationJob().value(u"bytes"_qs).toLongLong(), renamed);
    QTRY_VERIFY(f.finished());

    // Emptied behind the commands' back: the same ids are refused.
    QVERIFY(f.access.lastMoveStillCurrent());
    f.access.node(f.b).geometry = std::make_shared<const QList<QPointF>>();
    const QVariantMap refused = f.start({});
    QCOMPARE(refused.value(u"error"_qs).toString(), u"invalid_feature"_qs);
}

void TranslationTest::busyCancelAndStrayCommits()
{
    MoveFixture f;
    QCOMPARE(f.document.executeCommand(u"spatial.feature.translate.cancel"_qs).value(u"value"_qs), QVariant(true));
    PoolBlocker blocker;
    const QString jobId = f.start({}).value(u"value"_qs).toMap().value(u"jobId"_qs).toString();
    QCOMPARE(f.start({}).value(u"error"_qs).toString(), u"edit_job_busy"_qs);
    // A client's commit before the worker finished, or of another job.
    for (const QString &id : { jobId, u"other"_qs })
        QCOMPARE(f.document.executeCommand(u"spatial.feature.translate.attach"_qs, { { u"jobId"_qs, id } })
                     .value(u"error"_qs)
                     .toString(),
            u"translation_not_prepared"_qs);

    QSignalSpy changed(&f.document, &SpatialDocument::translationJobChanged);
    const QVariantMap before = f.access.stateSnapshot();
    QCOMPARE(f.document.executeCommand(u"spatial.feature.translate.cancel"_qs).value(u"value"_qs), QVariant(true));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(f.document.translationJob(), (QVariantMap { { u"busy"_qs, false } }));
    blocker.release();
    QTest::qWait(100);
    QTRY_COMPARE(translationThreadPool()->activeThreadCount(), 0);
    QTest::qWait(50);
    QCOMPARE(f.access.stateSnapshot().value(u"nodes"_qs), before.value(u"nodes"_qs));
    QCOMPARE(f.document.translationJob(), (QVariantMap { { u"busy"_qs, false } }));
}

void TranslationTest::constructedLineIsRebuilt()
{
    MoveFixture f;
    const QString id
        = f.create(f.access.addLayer(f.group, u"lines"_qs, 3), u"bezier"_qs, { 100, 30, 101, 31, 102, 30 });
    QVERIFY(!id.isEmpty());
    const SpatialNode original = f.access.node(id);
    QVERIFY(!original.construction.isEmpty());

    const QVariantMap result = f.document.executeCommand(u"spatial.feature.translate"_qs,
        { { u"ids"_qs, QStringList { id } }, { u"dx"_qs, 0.001 }, { u"dy"_qs, 0.002 }, { u"crs"_qs, mercator } });
    QVERIFY(result.value(u"ok"_qs).toBool());
    QTRY_VERIFY(f.finished());
    QCOMPARE(f.document.translationJob().value(u"error"_qs).toString(), QString());
    const SpatialNode moved = f.access.node(id);
    compareShifted(nodeControlPoints(moved), nodeControlPoints(original), { 0.001, 0.002 });
    QList<QPointF> points;
    QVariantMap construction;
    QString error;
    QVERIFY(constructLine(u"bezier"_qs, nodeControlPoints(moved), {}, points, construction, error, 0.1));
    QCOMPARE(*moved.geometry, points);
    QCOMPARE(moved.construction.value(u"tool"_qs), QVariant(u"bezier"_qs));
}

void TranslationTest::sourceFeaturesMoveWhole()
{
    MoveFixture f;
    const auto [sourceLayer, row, parts] = f.addMultiPartRow();
    const QString added = f.access.addFeature(sourceLayer, u"new"_qs, square(8, 8));
    const qint64 addedNumber = f.access.node(added).creationId;
    const qint64 generation = 0;

    QVERIFY(f.document
                .executeCommand(u"spatial.feature.translate"_qs,
                    { { u"ids"_qs, QStringList { row, added } }, { u"dx"_qs, 0.001 }, { u"dy"_qs, 0.0 },
                        { u"crs"_qs, mercator } })
                .value(u"ok"_qs)
                .toBool());
    QTRY_VERIFY(f.finished());
    QCOMPARE(f.document.translationJob().value(u"error"_qs).toString(), QString());
    const SpatialNode moved = f.access.node(row);
    QCOMPARE(moved.sourceGeometry->parts.size(), 2);
    compareShifted(moved.sourceGeometry->parts[0], square(1, 1), { 0.001, 0 });
    compareShifted(moved.sourceGeometry->parts[1], square(5, 5), { 0.001, 0 });
    QCOMPARE(*moved.geometry, moved.sourceGeometry->parts[0]);
    // The original shared geometry was left alone.
    QCOMPARE(parts->parts[1], square(5, 5));

    const SpatialNode &layer = f.access.node(sourceLayer);
    QVERIFY(layer.edits);
    QCOMPARE(layer.edits->generation, generation + 1);
    QVERIFY(layer.edits->changes.contains(2));
    QVERIFY(layer.edits->changes.contains(-addedNumber));
    QCOMPARE(f.access.node(added).sourceRow, -addedNumber);
}

namespace {

QVariant pointsValue(const QList<QPointF> &points)
{
    QVariantList list;
    for (const QPointF &point : points)
        list.append(point);
    return list;
}

// What a move or its undo and redo may change, read through const lookups
// (a writable one would change the table): the tree state, every feature's
// geometry, parts, construction and row key, and each layer's pending edits
// as readers see them.
QVariantMap movedState(const SpatialDocument &document, const SpatialDocumentTestAccess &access)
{
    QVariantMap state = access.stateSnapshot();
    state.remove(u"revision"_qs);
    const auto describe = [](const SpatialNode &node) {
        QVariantList parts;
        if (node.sourceGeometry) {
            for (const QList<QPointF> &part : node.sourceGeometry->parts)
                parts.append(pointsValue(part));
        }
        return QVariantMap { { u"geometry"_qs, node.geometry ? pointsValue(*node.geometry) : QVariant() },
            { u"parts"_qs, parts }, { u"construction"_qs, node.construction }, { u"bounds"_qs, node.bounds },
            { u"sourceRow"_qs, node.sourceRow } };
    };
    for (const QString &id : state.value(u"nodeIds"_qs).toStringList()) {
        const SpatialNode &node = *document.lookupNode(id);
        if (node.kind == SpatialNode::Feature)
            state.insert(u"feature "_qs + id, describe(node));
        if (node.kind == SpatialNode::Layer && node.edits) {
            QVariantMap changes;
            for (auto it = node.edits->changes.cbegin(); it != node.edits->changes.cend(); ++it)
                changes.insert(QString::number(it.key()), describe(*it));
            state.insert(u"edits "_qs + id, changes);
            state.insert(u"removed "_qs + id, QVariant::fromValue(node.edits->removed.values()));
        }
    }
    return state;
}

// The keys whose values differ between two states (or that only one has).
QStringList differingKeys(const QVariantMap &actual, const QVariantMap &expected)
{
    QStringList keys = actual.keys() + expected.keys();
    keys.removeDuplicates();
    QStringList differing;
    for (const QString &key : std::as_const(keys)) {
        if (actual.value(key) != expected.value(key))
            differing.append(key);
    }
    return differing;
}

} // namespace

// An undone move keeps only what it wrote and writes it again on redo: every
// state on the way back and forth equals the one first seen there, through
// moves of plain, constructed, multi-part source and added source features,
// a command between the moves, and a redo after a partial undo.
void TranslationTest::undoneMovesRedoExactly()
{
    MoveFixture f;
    const auto [sourceLayer, row, parts] = f.addMultiPartRow();
    // An undo gives every source-backed layer a new edit set, empty or not,
    // of a later generation (which the layer shows as edited).
    auto edits = std::make_shared<SourceEdits>();
    edits->generation = 1;
    f.access.node(sourceLayer).edits = edits;
    // Made by commands from here on, so that every state below is one the
    // history itself reaches.
    const QString added = f.create(sourceLayer, u"polygon"_qs, { 8, 8, 8.1, 8, 8.1, 8.1 });
    const QString curve
        = f.create(f.access.addLayer(f.group, u"lines"_qs, 3), u"bezier"_qs, { 100, 30, 101, 31, 102, 30 });
    QVERIFY(!added.isEmpty() && !curve.isEmpty());

    const auto move = [&f](const QStringList &ids, double dx) {
        const QVariantMap started = f.document.executeCommand(u"spatial.feature.translate"_qs,
            { { u"ids"_qs, ids }, { u"dx"_qs, dx }, { u"dy"_qs, -0.001 }, { u"crs"_qs, mercator } });
        return started.value(u"ok"_qs).toBool() && QTest::qWaitFor([&f] { return f.finished(); }, 20000)
            && f.document.translationJob().value(u"error"_qs).toString().isEmpty();
    };
    const auto step = [&f](const char *name) {
        return f.document.executeCommand(QString::fromLatin1(name)).value(u"ok"_qs).toBool();
    };

    QList<QVariantMap> states { movedState(f.document, f.access) };
    QVERIFY(move({ f.a, row, added, curve }, 0.002));
    states.append(movedState(f.document, f.access));
    QVERIFY(f.document.executeCommand(u"spatial.node.rename"_qs, { { u"id"_qs, f.b }, { u"name"_qs, u"x"_qs } })
                .value(u"ok"_qs)
                .toBool());
    states.append(movedState(f.document, f.access));
    QVERIFY(move({ f.a, f.b, row, added }, 0.003));
    states.append(movedState(f.document, f.access));
    QVERIFY(move({ f.a, f.b, row, added }, -0.001));
    states.append(movedState(f.document, f.access));
    for (qsizetype i = 1; i < states.size(); ++i)
        QVERIFY(states.at(i) != states.at(i - 1));
    const qint64 lastGeneration = f.document.lookupNode(sourceLayer)->edits->generation;

    const qsizetype last = states.size() - 1;
    // All the way back, all the way forth, then back two and forth one.
    const QList<std::pair<const char *, qsizetype>> walk { { "spatial.history.undo", last - 1 },
        { "spatial.history.undo", last - 2 }, { "spatial.history.undo", last - 3 }, { "spatial.history.undo", 0 },
        { "spatial.history.redo", 1 }, { "spatial.history.redo", 2 }, { "spatial.history.redo", 3 },
        { "spatial.history.redo", 4 }, { "spatial.history.undo", 3 }, { "spatial.history.undo", 2 },
        { "spatial.history.redo", 3 }, { "spatial.history.undo", 2 }, { "spatial.history.undo", 1 },
        { "spatial.history.redo", 2 }, { "spatial.history.redo", 3 }, { "spatial.history.redo", 4 } };
    qint64 generation = lastGeneration;
    for (const auto &[name, expected] : walk) {
        QVERIFY(step(name));
        // Steps 0 and 1 of the history are the two creations.
        QCOMPARE(f.access.historyCursor(), int(expected) + 2);
        QCOMPARE(differingKeys(movedState(f.document, f.access), states.at(expected)), QStringList());
        QCOMPARE(f.access.treeViolations(), QStringList());
        // The scenes never see a layer's edits go back a generation.
        const qint64 now = f.document.lookupNode(sourceLayer)->edits->generation;
        QVERIFY(now > generation);
        generation = now;
        // Undone all the way: three moves without their moved tables, and
        // the two steps after the first and second without their copies.
        // Done all the way: three moves without the tables they replaced,
        // and the three steps before them without their copies.
        if (expected == 0)
            QCOMPARE(f.access.releasedHistoryTables(), 5);
        if (expected == last)
            QCOMPARE(f.access.releasedHistoryTables(), 6);
    }
    QVERIFY(!step("spatial.history.redo"));

    // A command after an undo drops the redo steps, small or whole.
    QVERIFY(step("spatial.history.undo"));
    QVERIFY(step("spatial.history.undo"));
    QVERIFY(f.document.executeCommand(u"spatial.node.rename"_qs, { { u"id"_qs, f.a }, { u"name"_qs, u"y"_qs } })
                .value(u"ok"_qs)
                .toBool());
    QVERIFY(!step("spatial.history.redo"));
    QVERIFY(step("spatial.history.undo"));
    QCOMPARE(differingKeys(movedState(f.document, f.access), states.at(2)), QStringList());
}

// A done move lets the table it replaced go and keeps what it replaced in
// small form; its undo gives back every node and edit entry as they were,
// an entry that differs from its feature included.
void TranslationTest::doneMoveKeepsWhatItReplacedSmall()
{
    MoveFixture f;
    const auto [sourceLayer, row, parts] = f.addMultiPartRow();
    const QString other = f.access.addSourceFeature(sourceLayer, 3, square(2, 2));
    // Row 3's pending entry is not the feature as it stands (an older
    // version of it, say): it must come back as it was.
    auto edits = std::make_shared<SourceEdits>();
    SpatialNode older = f.access.node(other);
    older.name = u"older"_qs;
    edits->changes.insert(3, older);
    edits->generation = 4;
    f.access.node(sourceLayer).edits = edits;
    QVERIFY(f.document.executeCommand(u"spatial.node.rename"_qs, { { u"id"_qs, f.a }, { u"name"_qs, u"r"_qs } })
                .value(u"ok"_qs)
                .toBool());
    const QVariantMap before = movedState(f.document, f.access);
    QCOMPARE(f.access.releasedHistoryTables(), 0);

    QVERIFY(f.document
                .executeCommand(u"spatial.feature.translate"_qs,
                    { { u"ids"_qs, QStringList { f.a, row, other } }, { u"dx"_qs, 0.001 }, { u"dy"_qs, 0.002 },
                        { u"crs"_qs, mercator } })
                .value(u"ok"_qs)
                .toBool());
    QTRY_VERIFY(f.finished());
    QCOMPARE(f.document.translationJob().value(u"error"_qs).toString(), QString());
    const QVariantMap after = movedState(f.document, f.access);
    QVERIFY(after != before);
    QCOMPARE(f.document.lookupNode(sourceLayer)->edits->changes.value(3).name, f.document.lookupNode(other)->name);
    // The move's replaced table and the rename's copy of it are gone.
    QCOMPARE(f.access.releasedHistoryTables(), 2);

    QVERIFY(f.document.executeCommand(u"spatial.history.undo"_qs).value(u"ok"_qs).toBool());
    QCOMPARE(differingKeys(movedState(f.document, f.access), before), QStringList());
    QCOMPARE(f.document.lookupNode(sourceLayer)->edits->changes.value(3).name, u"older"_qs);
    QCOMPARE(f.access.treeViolations(), QStringList());
    // Undone, it holds no moved table instead.
    QCOMPARE(f.access.releasedHistoryTables(), 1);
    QVERIFY(f.document.executeCommand(u"spatial.history.undo"_qs).value(u"ok"_qs).toBool());
    QCOMPARE(f.document.lookupNode(f.a)->name, u"a"_qs);
    QVERIFY(f.document.executeCommand(u"spatial.history.redo"_qs).value(u"ok"_qs).toBool());
    QCOMPARE(differingKeys(movedState(f.document, f.access), before), QStringList());
    QVERIFY(f.document.executeCommand(u"spatial.history.redo"_qs).value(u"ok"_qs).toBool());
    QCOMPARE(differingKeys(movedState(f.document, f.access), after), QStringList());
    QCOMPARE(f.access.releasedHistoryTables(), 2);
}

// A moved source feature joins its layer's pending edits, which the project
// stores: a move that would pass the store's limits is refused at its commit
// and changes nothing, however the commit counts the growth.
void TranslationTest::storeLimitsRefuseTheCommit_data()
{
    QTest::addColumn<int>("largeRecords");
    QTest::addColumn<qsizetype>("movedChars");
    QTest::addColumn<QString>("error");
    // Each large record is 60 MiB in the store; the characters take 2 bytes.
    QTest::newRow("fits beside 240 MiB") << 4 << qsizetype(1024 * 1024) << QString();
    QTest::newRow("passes 256 MiB together") << 4 << qsizetype(10 * 1024 * 1024) << u"project_resident_byte_limit"_qs;
    QTest::newRow("one record over 64 MiB") << 0 << qsizetype(35 * 1024 * 1024) << u"project_record_limit"_qs;
}

void TranslationTest::storeLimitsRefuseTheCommit()
{
    QFETCH(int, largeRecords);
    QFETCH(qsizetype, movedChars);
    QFETCH(QString, error);
    MoveFixture f;
    const QString large(30 * 1024 * 1024, u'x');
    QStringList plain;
    for (int i = 0; i < largeRecords; ++i) {
        plain.append(f.access.addFeature(f.layer, u"large %1"_qs.arg(i), square(60 + i, 10)));
        QVERIFY(f.document
                    .executeCommand(u"spatial.feature.setAttribute"_qs,
                        { { u"id"_qs, plain.last() }, { u"key"_qs, u"备注"_qs }, { u"value"_qs, large } })
                    .value(u"ok"_qs)
                    .toBool());
    }
    const QString sourceLayer = f.access.addSourceLayer(f.group, u"S"_qs, 5, vectorSource(3));
    const QString row = f.access.addSourceFeature(sourceLayer, 2, square(1, 1));
    // As read from the source: the row's attributes are not stored until it
    // is edited.
    f.access.node(row).attributes.insert(u"备注"_qs, QString(movedChars, u'y'));
    const QList<QPointF> geometry = *f.document.lookupNode(row)->geometry;
    const quint64 revision = f.document.revision();

    QVERIFY(
        f.document
            .executeCommand(u"spatial.feature.translate"_qs,
                { { u"ids"_qs, QStringList { row } }, { u"dx"_qs, 0.001 }, { u"dy"_qs, 0.0 }, { u"crs"_qs, mercator } })
            .value(u"ok"_qs)
            .toBool());
    QTRY_VERIFY_WITH_TIMEOUT(f.finished(), 60000);
    QCOMPARE(f.document.translationJob().value(u"error"_qs).toString(), error);
    if (error.isEmpty()) {
        QCOMPARE(f.document.revision(), revision + 1);
        compareShifted(*f.document.lookupNode(row)->geometry, geometry, { 0.001, 0 });
        QVERIFY(f.document.lookupNode(sourceLayer)->edits->changes.contains(2));
        return;
    }
    QCOMPARE(f.document.translationJob().value(u"message"_qs), QVariant(u"移动未完成："_qs + error));
    QCOMPARE(f.document.revision(), revision);
    QCOMPARE(*f.document.lookupNode(row)->geometry, geometry);
    const SpatialNode &layer = *f.document.lookupNode(sourceLayer);
    QVERIFY(!layer.edits || !layer.edits->changes.contains(2));
    QCOMPARE(f.access.treeViolations(), QStringList());
}

QTEST_GUILESS_MAIN(TranslationTest)
#include "tst_translation.moc"
