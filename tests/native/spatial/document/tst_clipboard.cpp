#include "documentfixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace tessary::spatial;
using namespace tessary::spatial::test;

namespace {

// Two layers with two features each; b1 and a2 selected, a2 the selected
// node.
struct ClipboardFixture
{
    SpatialDocument document;
    SpatialDocumentTestAccess access { document };
    QString layerA;
    QString layerB;
    QString a1, a2, b1, b2;

    ClipboardFixture()
    {
        const QString group = access.addGroup(u"G"_qs);
        layerA = access.addLayer(group, u"A"_qs, 1);
        layerB = access.addLayer(group, u"B"_qs, 1);
        a1 = access.addFeature(layerA, u"a1"_qs, { QPointF(1, 1) });
        a2 = access.addFeature(layerA, u"a2"_qs, { QPointF(2, 2) });
        b1 = access.addFeature(layerB, u"b1"_qs, { QPointF(3, 3) });
        b2 = access.addFeature(layerB, u"b2"_qs, { QPointF(4, 4) });
    }

    void selectSome()
    {
        access.selectFeatures({ b1, a2 });
        access.setSelectedId(a2);
    }
};

} // namespace

class ClipboardTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { isolateSettings(settingsFolder); }

    void emptySelectionIsRefused_data();
    void emptySelectionIsRefused();
    void deleteIsUndoable();

private:
    QTemporaryDir settingsFolder;
};

void ClipboardTest::emptySelectionIsRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("copy") << u"spatial.selection.copy"_qs;
    QTest::newRow("cut") << u"spatial.selection.cut"_qs;
    QTest::newRow("delete") << u"spatial.selection.delete"_qs;
}

// With no feature selected, only the failure is announced; the document, its
// revision and the history stay as they are, even with a node selected.
void ClipboardTest::emptySelectionIsRefused()
{
    QFETCH(QString, name);
    ClipboardFixture f;
    f.access.setSelectedId(f.a1);
    const QVariantMap tree = f.access.stateSnapshot();
    const QVariantMap editState = f.document.editState();
    QSignalSpy completed(&f.document, &SpatialDocument::commandCompleted);
    QSignalSpy groups(&f.document, &SpatialDocument::groupsChanged);

    const QVariantMap result = f.document.executeCommand(name);
    QCOMPARE(result.value(u"error"_qs).toString(), u"empty_selection"_qs);
    QCOMPARE(f.access.stateSnapshot(), tree);
    QCOMPARE(f.document.editState(), editState);
    QCOMPARE(completed.count(), 1);
    QCOMPARE(groups.count(), 0);
}

// Deleting the selection removes the features from both layers, moves the
// selected node to the layer of the deleted one, and is undone and redone as
// one entry.
void ClipboardTest::deleteIsUndoable()
{
    ClipboardFixture f;
    f.selectSome();
    const QVariantMap before = f.access.stateSnapshot();
    QSignalSpy selectedId(&f.document, &SpatialDocument::selectedIdChanged);
    QSignalSpy selection(&f.document, &SpatialDocument::selectedFeatureIdsChanged);

    const QVariantMap result = f.document.executeCommand(u"spatial.selection.delete"_qs);
    QCOMPARE(result.value(u"value"_qs), QVariant(true));
    QCOMPARE(result.value(u"revision"_qs).toULongLong(), 1u);
    QCOMPARE(f.access.node(f.layerA).children, QStringList { f.a1 });
    QCOMPARE(f.access.node(f.layerB).children, QStringList { f.b2 });
    QCOMPARE(f.document.selectedId(), f.layerA);
    QCOMPARE(f.document.selectedFeatureIds(), QStringList());
    QCOMPARE(selectedId.count(), 1);
    QCOMPARE(selection.count(), 1);
    QCOMPARE(f.access.treeViolations(), QStringList());
    const QVariantMap after = f.access.stateSnapshot();

    const QVariantMap editState = f.document.editState();
    QCOMPARE(editState.value(u"undoText"_qs), QVariant(u"删除要素"_qs));
    QCOMPARE(editState.value(u"delete"_qs), QVariant(false));

    QVERIFY(f.document.executeCommand(u"spatial.history.undo"_qs).value(u"ok"_qs).toBool());
    QVariantMap restored = f.access.stateSnapshot();
    restored.insert(u"revision"_qs, before.value(u"revision"_qs));
    QCOMPARE(restored, before);
    QCOMPARE(f.document.selectedFeatureIds(), (QStringList { f.b1, f.a2 }));
    QCOMPARE(f.document.editState().value(u"delete"_qs), QVariant(true));

    QVERIFY(f.document.executeCommand(u"spatial.history.redo"_qs).value(u"ok"_qs).toBool());
    restored = f.access.stateSnapshot();
    restored.insert(u"revision"_qs, after.value(u"revision"_qs));
    QCOMPARE(restored, after);
}

QTEST_GUILESS_MAIN(ClipboardTest)
#include "tst_clipboard.moc"
