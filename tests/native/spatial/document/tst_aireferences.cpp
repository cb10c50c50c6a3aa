// The ids a context menu hands to the assistant and the context it gets for
// them: nodes, the strict form of source row references, the limits and the
// refusal off the document's thread.

#include "documentfixture.h"

#include "spatial/core/sourceedits.h"

#include <QTest>
#include <QThread>
#include <QUuid>

using namespace tessary::spatial;
using namespace Qt::StringLiterals;
using namespace tessary::spatial::test;

// Each test builds its own document through SpatialDocumentTestAccess and compares whole replies.
// The two tests cover the two halves of one path: aiReferenceIds picks the ids, and
// aiReferenceContext checks and describes them.
class AiReferencesTest : public QObject
{
    Q_OBJECT

    QTemporaryDir settingsFolder;

private slots:
    void initTestCase() { isolateSettings(settingsFolder); }

    void referenceIds()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString group = access.addGroup(QStringLiteral("G"));
        const QString first = access.addLayer(group, QStringLiteral("A"), 1);
        const QString second = access.addLayer(group, QStringLiteral("B"), 1);
        QStringList features;
        // Even numbers go to the first layer and odd ones to the second, 75 each.
        for (int i = 0; i < 150; ++i)
            features.append(access.addFeature(i % 2 ? second : first, QStringLiteral("p%1").arg(i), { { i * 0.01, 0 } }, 1));
        const QString unselected = access.addFeature(first, QStringLiteral("q"), { { 5, 5 } }, 1);
        document.selectFeatures(features, true);
        QCOMPARE(document.selectedFeatureIds().size(), 150);

        // The list stops at 101 ids, one more than aiReferenceContext accepts. A selection that is
        // too large therefore still meets the limit there and does not pass as a complete list of
        // 100.
        QCOMPARE(document.aiReferenceIds(QString()), features.mid(0, 101));
        QCOMPARE(document.aiReferenceIds(features.at(7)), features.mid(0, 101));
        // The layer filter comes before the cut: the first 101 features hold only 50 of this
        // layer, yet all 75 are returned.
        const QStringList ofSecond = document.aiReferenceIds(QString(), second);
        QCOMPARE(ofSecond.size(), 75);
        QCOMPARE(ofSecond.first(), features.at(1));
        // An id outside the selection stands alone, and the selection is ignored.
        QCOMPARE(document.aiReferenceIds(unselected), QStringList { unselected });
        // Ids are not looked up at this stage; an unknown one is refused later by
        // aiReferenceContext.
        QCOMPARE(document.aiReferenceIds(QStringLiteral("anything")), QStringList { QStringLiteral("anything") });
    }

    void referenceContext()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString group = access.addGroup(QStringLiteral("G"));
        const QString layer = access.addSourceLayer(group, QStringLiteral("道路"), 3, vectorSource(10));
        // 200 characters, to go past the 160 at which the context cuts a layer name.
        const QString drawn = access.addLayer(group, QString(200, QLatin1Char('n')), 5);
        const QString feature = access.addFeature(drawn, QStringLiteral("面 1"), square(0, 0), 5);
        // Has a count of 10 like a vector source, so row 1 below is refused for being raster and
        // not for its range.
        auto raster = std::make_shared<SpatialSource>();
        raster->count = 10;
        raster->raster = { { QStringLiteral("width"), 10 } };
        const QString rasterLayer = access.addSourceLayer(group, QStringLiteral("影像"), 0, raster);
        auto edits = std::make_shared<SourceEdits>();
        // Row 4 lies within the source's ten rows but counts as removed, so a reference to it must
        // fail.
        edits->removed.insert(4);
        access.node(layer).edits = edits;

        const QString row7 = layer + QStringLiteral("/source/7");
        // The repeated row is reported once, at its first place, which leaves three items in the
        // order given.
        const QVariantMap context = document.aiReferenceContext({ row7, group, feature, row7 });
        QVERIFY(context.value(u"ok"_s).toBool());
        QVERIFY(!QUuid::fromString(context.value(u"scope"_s).toString()).isNull());
        // 36 characters is a UUID without braces; with them it would be 38.
        QCOMPARE(context.value(u"scope"_s).toString().size(), 36);
        QCOMPARE(document.aiReferenceContext({ group }).value(u"scope"_s), context.value(u"scope"_s));
        QCOMPARE(context.value(u"revision"_s).typeId(), QMetaType::QString);
        const QVariantList items = context.value(u"items"_s).toList();
        QCOMPARE(items.size(), 3);
        // The row has no node of its own, so its name is made from the row number and its layer is
        // given beside it.
        QCOMPARE(items.at(0).toMap(),
            (QVariantMap { { u"id"_s, row7 }, { u"kind"_s, u"feature"_s }, { u"name"_s, QStringLiteral("要素 7") },
                { u"geometryType"_s, u"line"_s }, { u"layerId"_s, layer }, { u"layerName"_s, QStringLiteral("道路") } }));
        QCOMPARE(items.at(1).toMap(), (QVariantMap { { u"id"_s, group }, { u"kind"_s, u"group"_s }, { u"name"_s, u"G"_s } }));
        QCOMPARE(items.at(2).toMap().value(u"geometryType"_s).toString(), QStringLiteral("polygon"));
        QCOMPARE(items.at(2).toMap().value(u"layerName"_s).toString().size(), 160);

        // In turn: a leading zero, a row below 1, the removed row, one past the tenth, a sign, a
        // raster row, a missing layer id and an unknown id.
        for (const QString &bad : { layer + QStringLiteral("/source/07"), layer + QStringLiteral("/source/0"),
                 layer + QStringLiteral("/source/4"), layer + QStringLiteral("/source/11"),
                 layer + QStringLiteral("/source/+3"), rasterLayer + QStringLiteral("/source/1"),
                 QStringLiteral("/source/1"), QStringLiteral("nothing") }) {
            // The valid group comes first, yet the reply has no items: one bad id refuses the
            // whole request and is named in the answer.
            const QVariantMap refused = document.aiReferenceContext({ group, bad });
            QCOMPARE(refused,
                (QVariantMap { { u"ok"_s, false }, { u"error"_s, u"reference_not_found"_s }, { u"id"_s, bad } }));
        }

        QCOMPARE(document.aiReferenceContext({}).value(u"error"_s).toString(), QStringLiteral("reference_limit"));
        // The limit counts ids before repeats are dropped. 101 copies of one group are refused,
        // while 100 pass and give a single item.
        QStringList many(101, group);
        QCOMPARE(document.aiReferenceContext(many).value(u"error"_s).toString(), QStringLiteral("reference_limit"));
        many.removeLast();
        QCOMPARE(document.aiReferenceContext(many).value(u"items"_s).toList().size(), 1);

        QVariantMap offThread;
        // Filled beforehand, so that the empty list at the end must come from the call and not
        // from the initial value.
        QStringList offThreadIds { QStringLiteral("x") };
        QThread *thread = QThread::create([&] {
            offThread = document.aiReferenceContext({ group });
            offThreadIds = document.aiReferenceIds(QString());
        });
        thread->start();
        // The captured variables may be read, and the thread deleted, only once it has finished.
        thread->wait();
        delete thread;
        QCOMPARE(offThread, (QVariantMap { { u"ok"_s, false }, { u"error"_s, u"wrong_thread"_s } }));
        QCOMPARE(offThreadIds, QStringList());
    }
};

QTEST_MAIN(AiReferencesTest)
#include "tst_aireferences.moc"
