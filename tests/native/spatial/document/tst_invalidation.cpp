#include "documentfixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace tessary::spatial;
using namespace tessary::spatial::test;

namespace {

struct Emitted
{
    QString layerId;
    qulonglong generation = 0;
    QList<QRectF> bounds;
};

// Records what the invalidation tells the scenes, in order.
class SceneLog : public QObject
{
public:
    explicit SceneLog(SpatialDocument &document)
    {
        connect(&document, &SpatialDocument::sourceFeaturesChanged, this,
            [this](const QString &layerId, qulonglong generation, const QList<QRectF> &bounds) {
                features.append({ layerId, generation, bounds });
                order.append(u"features"_qs);
            });
        connect(&document, &SpatialDocument::sourceDataChanged, this, [this] {
            ++data;
            order.append(u"data"_qs);
        });
        connect(&document, &SpatialDocument::groupsChanged, this, [this] { order.append(u"groups"_qs); });
        connect(&document, &SpatialDocument::commandCompleted, this, [this] { order.append(u"completed"_qs); });
    }
    QList<Emitted> features;
    int data = 0;
    QStringList order;
};

// A document with a source state and one vector source-backed line layer of
// 100 rows, two of them taken into the document as they are in the source.
struct SourceFixture
{
    SpatialDocument document;
    SpatialDocumentTestAccess access { document };
    QString group;
    QString layer;
    QString row5;
    QString row9;

    SourceFixture()
    {
        access.sourceState();
        group = access.addGroup(u"G"_qs);
        layer = access.addSourceLayer(group, u"roads"_qs, 3, vectorSource(100));
        row5 = adopt(5, { QPointF(1, 1), QPointF(2, 2) });
        row9 = adopt(9, { QPointF(5, 5), QPointF(6, 7) });
    }

    QString adopt(qint64 row, const QList<QPointF> &points)
    {
        const QString id = access.addSourceFeature(layer, row, points);
        access.sourceState().adoptedFeatures.insert(id, access.node(id));
        return id;
    }

    // What a move does to a feature: a new vertex list (and, here, stale
    // bounds the invalidation must recompute).
    void move(const QString &id, const QList<QPointF> &points)
    {
        access.node(id).geometry = std::make_shared<const QList<QPointF>>(points);
    }

    const SourceEdits &edits() { return *access.node(layer).edits; }
};

QRectF box(double left, double top, double right, double bottom)
{
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

} // namespace

class InvalidationTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { isolateSettings(settingsFolder); }

    void documentsWithoutSourceLayers_data();
    void documentsWithoutSourceLayers();
    void createdFeatureLifeCycle();
    void movedSourceFeatureDeleted();
    void renameMarksNoArea();
    void unchangedFeaturesAreSkipped();
    void dirtyListIsCapped();
    void skippedCommands_data();
    void skippedCommands();
    void boundsCoverEveryPart();
    void publishedEditsStayAsTheyWere();
    void throughTheDispatcher();

private:
    QTemporaryDir settingsFolder;
};

void InvalidationTest::documentsWithoutSourceLayers_data()
{
    QTest::addColumn<bool>("sourceState");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("dataSignals");

    QTest::newRow("no source state, layer style") << false << u"spatial.layer.style"_qs << 0;
    QTest::newRow("layer style") << true << u"spatial.layer.style"_qs << 1;
    QTest::newRow("visibility") << true << u"spatial.node.setVisible"_qs << 1;
    QTest::newRow("group delete") << true << u"spatial.group.delete"_qs << 1;
    QTest::newRow("feature style") << true << u"spatial.features.style"_qs << 1;
    QTest::newRow("attribute of a document feature") << true << u"spatial.feature.setAttribute"_qs << 0;
}

// Layers without a source are not examined; only the commands that change
// how layers draw ask the source scenes to redraw.
void InvalidationTest::documentsWithoutSourceLayers()
{
    QFETCH(bool, sourceState);
    QFETCH(QString, name);
    QFETCH(int, dataSignals);

    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    if (sourceState)
        access.sourceState();
    const QString layer = access.addLayer(access.addGroup(u"G"_qs), u"points"_qs, 1);
    const QString feature = access.addFeature(layer, u"a"_qs, { QPointF(1, 1) });
    access.node(feature).attributes.insert(u"k"_qs, 1);
    SceneLog log(document);

    access.invalidateAfterCommand(name);
    QCOMPARE(log.features.size(), 0);
    QCOMPARE(log.data, dataSignals);
    QCOMPARE(access.node(feature).sourceRow, 0);
}

// A feature drawn in a source-backed layer gets the negative of its
// creation number as its row and enters the changes; deleted again, it
// leaves them without a removed row.
void InvalidationTest::createdFeatureLifeCycle()
{
    SourceFixture f;
    const QString drawn = f.access.addFeature(f.layer, u"new"_qs, { QPointF(10, 10), QPointF(12, 11) });
    const qint64 creation = f.access.node(drawn).creationId;
    f.access.node(drawn).bounds = QRectF(); // the invalidation works the bounds out itself
    SceneLog log(f.document);

    f.access.invalidateAfterCommand(u"spatial.feature.create"_qs);
    QCOMPARE(f.access.node(drawn).sourceRow, -creation);
    QCOMPARE(f.edits().changes.keys(), QList<qint64> { -creation });
    QCOMPARE(f.edits().changes.value(-creation).sourceRow, -creation);
    QVERIFY(f.edits().removed.isEmpty());
    QCOMPARE(log.features.size(), 1);
    QCOMPARE(log.features.at(0).layerId, f.layer);
    QCOMPARE(log.features.at(0).generation, 1u);
    QCOMPARE(log.features.at(0).bounds, QList<QRectF> { box(10, 10, 12, 11) });
    QCOMPARE(log.order, (QStringList { u"features"_qs, u"data"_qs }));
    QVERIFY(f.access.inSecondaryGrid(drawn));

    f.access.removeNode(drawn);
    f.access.invalidateAfterCommand(u"spatial.selection.delete"_qs);
    QVERIFY(f.edits().changes.isEmpty());
    QVERIFY(f.edits().removed.isEmpty());
    QCOMPARE(log.features.size(), 2);
    QCOMPARE(log.features.at(1).generation, 2u);
    QCOMPARE(log.features.at(1).bounds, QList<QRectF> { box(10, 10, 12, 11) });
}

// Moving a source feature reports where it was and where it is; deleting it
// afterwards removes its row and reports where it had been moved to.
void InvalidationTest::movedSourceFeatureDeleted()
{
    SourceFixture f;
    SceneLog log(f.document);
    f.move(f.row5, { QPointF(20, 20), QPointF(21, 23) });
    f.access.invalidateAfterCommand(u"spatial.feature.move"_qs);
    QCOMPARE(log.features.size(), 1);
    QCOMPARE(log.features.at(0).generation, 1u);
    QCOMPARE(log.features.at(0).bounds, (QList<QRectF> { box(1, 1, 2, 2), box(20, 20, 21, 23) }));
    QCOMPARE(f.edits().changes.value(5).bounds, box(20, 20, 21, 23));
    QCOMPARE(f.access.node(f.row5).sourceRow, 5);

    f.access.removeNode(f.row5);
    f.access.invalidateAfterCommand(u"spatial.selection.delete"_qs);
    QCOMPARE(log.features.size(), 2);
    QCOMPARE(log.features.at(1).generation, 2u);
    QCOMPARE(log.features.at(1).bounds, QList<QRectF> { box(20, 20, 21, 23) });
    QCOMPARE(f.edits().removed, QSet<qint64> { 5 });
    QVERIFY(!f.edits().changes.contains(5));

    // The removed row stays removed; nothing more is reported for it.
    f.access.invalidateAfterCommand(u"spatial.node.rename"_qs);
    QCOMPARE(log.features.size(), 2);
}

void InvalidationTest::renameMarksNoArea()
{
    SourceFixture f;
    SceneLog log(f.document);
    f.access.node(f.row9).name = u"九"_qs;
    f.access.node(f.row9).attributes.insert(u"KVR_NAME"_qs, u"九"_qs);
    f.access.invalidateAfterCommand(u"spatial.node.rename"_qs);
    QCOMPARE(log.features.size(), 1);
    QCOMPARE(log.features.at(0).generation, 1u);
    QCOMPARE(log.features.at(0).bounds, QList<QRectF>());
    QCOMPARE(f.edits().changes.value(9).name, u"九"_qs);
}

// Features that look as they did when taken in, or as their stored change,
// cost nothing and make no signal.
void InvalidationTest::unchangedFeaturesAreSkipped()
{
    SourceFixture f;
    SceneLog log(f.document);
    // Equal coordinates in a new list count as a change: lists are compared
    // by identity, never point by point.
    f.move(f.row5, { QPointF(1, 1), QPointF(2, 2) });
    f.access.invalidateAfterCommand(u"spatial.feature.updateGeometry"_qs);
    QCOMPARE(log.features.size(), 1);

    // Now only changes of other members that readers see count.
    f.access.node(f.row5).expanded = false;
    f.access.node(f.row5).checkState = 1;
    f.access.node(f.row9).construction.insert(u"tool"_qs, u"line"_qs);
    f.access.invalidateAfterCommand(u"spatial.feature.setAttribute"_qs);
    QCOMPARE(log.features.size(), 1);
    QCOMPARE(log.data, 1);
    QCOMPARE(f.edits().generation, 1);
}

// 200 features drawn at once: the 128th rectangle grows to hold the rest.
void InvalidationTest::dirtyListIsCapped()
{
    SourceFixture f;
    QList<QRectF> drawn;
    for (int i = 0; i < 200; ++i) {
        const double x = i * 0.5;
        f.access.addFeature(f.layer, u"f%1"_qs.arg(i), { QPointF(x, -i), QPointF(x + 0.25, -i + 1) });
        drawn.append(box(x, -i, x + 0.25, -i + 1));
    }
    SceneLog log(f.document);
    f.access.invalidateAfterCommand(u"spatial.feature.batchCreate"_qs);

    QCOMPARE(log.features.size(), 1);
    const QList<QRectF> &bounds = log.features.at(0).bounds;
    QCOMPARE(bounds.size(), 128);
    QCOMPARE(bounds.mid(0, 127), drawn.mid(0, 127));
    QCOMPARE(bounds.last(), box(127 * 0.5, -199, 199 * 0.5 + 0.25, -126));
    QCOMPARE(f.edits().changes.size(), 200);
}

void InvalidationTest::skippedCommands_data()
{
    QTest::addColumn<QString>("name");
    for (const QString &name : { u"spatial.feature.translate.attach"_qs, u"spatial.history.undo"_qs,
             u"spatial.source.attach"_qs, u"spatial.source.styles.attach"_qs, u"spatial.project.open"_qs,
             u"spatial.tree.toggle"_qs, u"spatial.selection.region.attach"_qs, u"spatial.node.select"_qs,
             u"spatial.tool.choose"_qs, u"spatial.selection.set"_qs })
        QTest::newRow(qPrintable(name)) << name;
}

// These commands commit their own edits or change nothing the readers see:
// a pending difference stays unrecorded.
void InvalidationTest::skippedCommands()
{
    QFETCH(QString, name);
    SourceFixture f;
    const QString drawn = f.access.addFeature(f.layer, u"new"_qs, { QPointF(10, 10) });
    f.move(f.row5, { QPointF(3, 3), QPointF(4, 4) });
    SceneLog log(f.document);

    f.access.invalidateAfterCommand(name);
    QCOMPARE(log.order, QStringList());
    QVERIFY(!f.access.node(f.layer).edits);
    QCOMPARE(f.access.node(drawn).sourceRow, 0);
}

// The bounds of an edited part of a multi-part source feature hold every
// part, and the feature is filed again under them.
void InvalidationTest::boundsCoverEveryPart()
{
    SourceFixture f;
    auto parts = std::make_shared<SourceGeometry>();
    parts->parts = { { QPointF(1, 1), QPointF(2, 2) }, { QPointF(30, 40), QPointF(31, 41) } };
    SpatialNode &feature = f.access.node(f.row5);
    feature.sourceGeometry = parts;
    f.access.sourceState().adoptedFeatures.insert(f.row5, feature);
    feature.sourcePart = 1;
    f.move(f.row5, { QPointF(-5, -6), QPointF(31, 41) });

    SceneLog log(f.document);
    f.access.invalidateAfterCommand(u"spatial.feature.updateGeometry"_qs);
    QCOMPARE(f.access.node(f.row5).bounds, box(-5, -6, 31, 41));
    QCOMPARE(log.features.at(0).bounds.last(), box(-5, -6, 31, 41));
    QVERIFY(f.access.inSecondaryGrid(f.row5));
    QCOMPARE(f.access.treeViolations(), QStringList());
}

// Workers may hold a published edit set: a later change installs a new one
// and leaves the old one as it was.
void InvalidationTest::publishedEditsStayAsTheyWere()
{
    SourceFixture f;
    f.move(f.row5, { QPointF(3, 3), QPointF(4, 4) });
    f.access.invalidateAfterCommand(u"spatial.feature.move"_qs);
    const std::shared_ptr<const SourceEdits> published = f.access.node(f.layer).edits;

    f.move(f.row9, { QPointF(8, 8), QPointF(9, 9) });
    f.access.removeNode(f.row5);
    f.access.invalidateAfterCommand(u"spatial.selection.delete"_qs);

    QVERIFY(f.access.node(f.layer).edits != published);
    QCOMPARE(published->generation, 1);
    QCOMPARE(published->changes.keys(), QList<qint64> { 5 });
    QVERIFY(published->removed.isEmpty());
    QCOMPARE(f.edits().changes.keys(), QList<qint64> { 9 });
    QCOMPARE(f.edits().removed, QSet<qint64> { 5 });
}

// Real commands: the invalidation runs once per change, after the revision
// moved and before the dispatcher's own signals; a failed command leaves the
// pending edits alone.
void InvalidationTest::throughTheDispatcher()
{
    SourceFixture f;
    SceneLog log(f.document);
    const QVariantMap failed = f.document.executeCommand(
        u"spatial.node.rename"_qs, { { u"id"_qs, u"missing"_qs }, { u"name"_qs, u"x"_qs } });
    QVERIFY(!failed.value(u"ok"_qs).toBool());
    QCOMPARE(log.order, QStringList { u"completed"_qs });

    log.order.clear();
    QVERIFY(f.document.executeCommand(u"spatial.selection.set"_qs, { { u"ids"_qs, QStringList { f.row9 } } })
                .value(u"ok"_qs)
                .toBool());
    const QVariantMap deleted = f.document.executeCommand(u"spatial.selection.delete"_qs);
    QVERIFY(deleted.value(u"ok"_qs).toBool());
    QCOMPARE(log.order,
        (QStringList { u"groups"_qs, u"completed"_qs, u"features"_qs, u"data"_qs, u"groups"_qs, u"completed"_qs }));
    QCOMPARE(log.features.at(0).bounds, QList<QRectF> { box(5, 5, 6, 7) });
    QCOMPARE(f.edits().removed, QSet<qint64> { 9 });
}

QTEST_GUILESS_MAIN(InvalidationTest)
#include "tst_invalidation.moc"
