// The label commands through executeCommand: the 1-500 bound of a batch,
// duplicate targets, all-or-nothing checks, and the two reads the label
// editor opens with (layerLabelDetails, featureLabelDetails).
#include "documentfixture.h"

#include "common/processconstants.h"
#include "spatial/labels/labelsettings.h"

#include <QTest>

using namespace tessary::spatial;
using namespace tessary::spatial::test;
using tessary::reservedNameField;

namespace {

// Group G with the polygon layer Parcels (fields name and "area") holding
// the features a, b and c, listed in that order.
struct LabelFixture
{
    SpatialDocument document;
    SpatialDocumentTestAccess access { document };
    QString layer, a, b, c;

    LabelFixture()
    {
        const QString group = access.addGroup(u"G"_qs);
        layer = access.addLayer(group, u"Parcels"_qs, 5);
        access.node(layer).fields = {
            { reservedNameField,
                QVariantMap { { u"name"_qs, reservedNameField }, { u"label"_qs, u"名称"_qs },
                    { u"type"_qs, u"String"_qs }, { u"length"_qs, 255 } } },
            { u"area"_qs,
                QVariantMap { { u"name"_qs, u"area"_qs }, { u"label"_qs, u"area"_qs }, { u"type"_qs, u"Double"_qs } } },
        };
        a = access.addFeature(layer, u"a"_qs, square(0, 0));
        b = access.addFeature(layer, u"b"_qs, square(1, 1));
        c = access.addFeature(layer, u"c"_qs, square(2, 2));
        access.node(layer).children = { a, b, c };
        for (const QString &id : { a, b, c })
            access.node(id).attributes = { { reservedNameField, access.node(id).name }, { u"area"_qs, 1.5 } };
    }

    QVariantMap run(const QString &name, const QVariantMap &arguments)
    {
        return document.executeCommand(name, arguments);
    }
};

QString errorOf(const QVariantMap &result)
{
    return result.value(u"error"_qs).toString();
}

// Labels shown from the field `field`.
QVariantMap labelsFrom(const QString &field)
{
    QVariantMap settings = defaultLabelSettings();
    settings.insert(u"enabled"_qs, true);
    settings.insert(u"field"_qs, field);
    settings.insert(u"regions"_qs, QStringList { u"["_qs + field + u"]"_qs, QString(), QString(), QString() });
    return settings;
}

QVariantMap item(const QString &id, const QVariantMap &settings)
{
    return { { u"id"_qs, id }, { u"settings"_qs, settings } };
}

QStringList fieldKeysOf(const QVariantMap &details)
{
    QStringList keys;
    for (const QVariant &field : details.value(u"fields"_qs).toList())
        keys.append(field.toMap().value(u"key"_qs).toString());
    return keys;
}

} // namespace

class LabelCommandsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir settingsFolder;

private slots:
    void initTestCase() { isolateSettings(settingsFolder); }

    // A batch holds 1 to 500 items: 0 and 501 are refused whole, 500 pass.
    void batchBound()
    {
        LabelFixture f;
        const QVariantMap area = labelsFrom(u"attr:area"_qs);
        QCOMPARE(errorOf(f.run(u"spatial.feature.batchLabels"_qs, { { u"items"_qs, QVariantList() } })),
            u"label_batch_limit:1-500"_qs);

        QStringList ids { f.a, f.b, f.c };
        while (ids.size() < 501)
            ids.append(f.access.addFeature(f.layer, QString::number(ids.size()), square(ids.size(), 0)));
        QVariantList items;
        for (const QString &id : std::as_const(ids))
            items.append(item(id, area));
        const quint64 before = f.document.revision();
        QCOMPARE(errorOf(f.run(u"spatial.feature.batchLabels"_qs, { { u"items"_qs, items } })),
            u"label_batch_limit:1-500"_qs);
        QCOMPARE(f.document.revision(), before);
        QVERIFY(f.access.node(ids.first()).labels.isEmpty());

        items.removeLast();
        const QVariantMap done = f.run(u"spatial.feature.batchLabels"_qs, { { u"items"_qs, items } });
        QVERIFY2(done.value(u"ok"_qs).toBool(), qPrintable(errorOf(done)));
        QCOMPARE(done.value(u"value"_qs).toMap().value(u"updated"_qs).toInt(), 500);
        QCOMPARE(f.access.node(ids.at(499)).labels, area);
        QVERIFY(f.access.node(ids.at(500)).labels.isEmpty());
    }

    // One bad item refuses the whole batch: a repeated id, a missing
    // feature, or settings naming a field the feature does not have. Nothing
    // is stored and the revision stays.
    void allOrNothing_data()
    {
        QTest::addColumn<QString>("second");
        QTest::addColumn<QVariantMap>("settings");
        QTest::addColumn<QString>("error");
        const QVariantMap area = labelsFrom(u"attr:area"_qs);
        QTest::newRow("duplicate id") << u"a"_qs << area << u"duplicate_label_target"_qs;
        QTest::newRow("missing feature") << u"feature-none"_qs << area << u"feature_not_found"_qs;
        QTest::newRow("unknown field") << u"c"_qs << labelsFrom(u"attr:nope"_qs) << u"标注字段已不存在"_qs;
    }
    void allOrNothing()
    {
        QFETCH(QString, second);
        QFETCH(QVariantMap, settings);
        QFETCH(QString, error);
        LabelFixture f;
        const QString secondId = second == QLatin1String("a") ? f.a : second == QLatin1String("c") ? f.c : second;
        const quint64 before = f.document.revision();
        const QVariantList items { item(f.a, labelsFrom(u"attr:area"_qs)), item(f.b, labelsFrom(u"id"_qs)),
            item(secondId, settings) };
        const QVariantMap result = f.run(u"spatial.feature.batchLabels"_qs, { { u"items"_qs, items } });
        QVERIFY(!result.value(u"ok"_qs).toBool());
        QVERIFY2(errorOf(result).contains(error), qPrintable(errorOf(result)));
        QCOMPARE(f.document.revision(), before);
        for (const QString &id : { f.a, f.b, f.c })
            QVERIFY(f.access.node(id).labels.isEmpty());
    }

    // The layer's read: its fields as label keys (the name field shown as
    // 名称), the settings in force (the defaults until set), and the first
    // three features as samples; a feature's read falls back from its own
    // settings to its layer's and then to the defaults.
    void labelDetails()
    {
        LabelFixture f;
        QVERIFY(f.document.layerLabelDetails(f.a).isEmpty());
        QVERIFY(f.document.featureLabelDetails(f.layer).isEmpty());
        QVERIFY(f.document.featureLabelDetails(u"feature-none"_qs).isEmpty());

        QVariantMap layer = f.document.layerLabelDetails(f.layer);
        QCOMPARE(layer.value(u"settings"_qs).toMap(), defaultLabelSettings());
        const QStringList layerKeys = fieldKeysOf(layer);
        QVERIFY2(layerKeys.contains(u"attr:area"_qs) && layerKeys.contains(u"attr:"_qs + reservedNameField),
            qPrintable(layerKeys.join(u',')));
        for (const QVariant &field : layer.value(u"fields"_qs).toList()) {
            const QVariantMap map = field.toMap();
            if (map.value(u"key"_qs) == QVariant(u"attr:"_qs + reservedNameField))
                QCOMPARE(map.value(u"displayName"_qs).toString(), u"名称"_qs);
        }
        QStringList samples;
        for (const QVariant &sample : layer.value(u"samples"_qs).toList())
            samples.append(sample.toMap().value(u"name"_qs).toString());
        QCOMPARE(samples, (QStringList { u"a"_qs, u"b"_qs, u"c"_qs }));

        QVariantMap feature = f.document.featureLabelDetails(f.b);
        QCOMPARE(feature.value(u"settings"_qs).toMap(), defaultLabelSettings());
        QCOMPARE(fieldKeysOf(feature).value(0), u"id"_qs);
        QVERIFY(fieldKeysOf(feature).contains(u"attr:area"_qs));

        // The layer's settings: refused when they name a field the layer
        // lacks, then stored and read back by the layer and its features.
        QCOMPARE(errorOf(f.run(u"spatial.layer.labels"_qs,
                     { { u"layerId"_qs, f.layer }, { u"settings"_qs, labelsFrom(u"attr:nope"_qs) } })),
            u"标注字段已不存在"_qs);
        const QVariantMap onLayer = labelsFrom(u"attr:area"_qs);
        QVERIFY(f.run(u"spatial.layer.labels"_qs, { { u"layerId"_qs, f.layer }, { u"settings"_qs, onLayer } })
                    .value(u"ok"_qs)
                    .toBool());
        QCOMPARE(f.document.layerLabelDetails(f.layer).value(u"settings"_qs).toMap(), onLayer);
        QCOMPARE(f.document.featureLabelDetails(f.b).value(u"settings"_qs).toMap(), onLayer);

        // A feature's own settings win over the layer's.
        const QVariantMap own = labelsFrom(u"id"_qs);
        const QVariantMap single = f.run(u"spatial.feature.labels"_qs, item(f.b, own));
        QVERIFY2(single.value(u"ok"_qs).toBool(), qPrintable(errorOf(single)));
        QCOMPARE(f.document.featureLabelDetails(f.b).value(u"settings"_qs).toMap(), own);
        QCOMPARE(f.document.featureLabelDetails(f.c).value(u"settings"_qs).toMap(), onLayer);
        feature = f.document.featureLabelDetails(f.b);
        QCOMPARE(feature.value(u"feature"_qs).toMap().value(u"id"_qs).toString(), f.b);
        QCOMPARE(feature.value(u"layer"_qs).toMap().value(u"id"_qs).toString(), f.layer);
    }
};

QTEST_GUILESS_MAIN(LabelCommandsTest)
#include "tst_labelcommands.moc"
