// The layer tree rows model over a real document: the rows of groups, layers
// and features, the signals each kind of document change causes (never a
// reset), the expansion sync, the search, the model's own selection, and the
// paged feature rows of source-backed layers loaded from real shapefiles, and
// the row values a delegate takes role by role.

#include "modelfixture.h"

#include "spatial/core/sourceedits.h"
#include "spatial/models/spatialrowsmodel.h"

#include <QAbstractItemModelTester>
#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

using namespace tessary::spatial;
using namespace Qt::StringLiterals;
using namespace tessary::spatial::test;

namespace {

const QString ncShapefile = QStringLiteral("/usr/lib/R/site-library/sf/shape/nc.shp");

QStringList rowIds(const SpatialRowsModel &model)
{
    QStringList ids;
    for (int i = 0; i < model.rowCount(); ++i) {
        const QVariantMap data = modelData(model, i);
        ids.append(data.value(QStringLiteral("node")).toMap().value(QStringLiteral("id")).toString() + QLatin1Char(':')
            + data.value(QStringLiteral("depth")).toString());
    }
    return ids;
}

QStringList rowNames(const SpatialRowsModel &model)
{
    QStringList names;
    for (int i = 0; i < model.rowCount(); ++i)
        names.append(modelData(model, i).value(QStringLiteral("node")).toMap().value(QStringLiteral("name")).toString());
    return names;
}

// The source rows of a layer shown by the model, as row numbers.
QList<qint64> sourceRowNumbers(const SpatialRowsModel &model, const QString &layerId)
{
    QList<qint64> rows;
    const QString prefix = layerId + QStringLiteral("/source/");
    for (int i = 0; i < model.rowCount(); ++i) {
        const QString id = modelData(model, i).value(QStringLiteral("node")).toMap().value(QStringLiteral("id")).toString();
        if (id.startsWith(prefix))
            rows.append(id.mid(prefix.size()).toLongLong());
    }
    return rows;
}

QVariantMap lastRowNode(const SpatialRowsModel &model)
{
    return modelData(model, model.rowCount() - 1).value(QStringLiteral("node")).toMap();
}

// Whether the layer's asking for rows came to an end after page `after`:
// a page answered, the paging row offers "更多…" again with no read running,
// and it still does once every read the answers set going has run. Another
// read asked for by itself would show as the row reading again.
bool askingEnded(SpatialRowsModel &model, const QString &layerId, const QSignalSpy &pages, qsizetype after)
{
    const auto idle = [&] {
        const QVariantMap last = lastRowNode(model);
        return pages.size() > after && last.value(QStringLiteral("kind")).toString() == QLatin1String("more")
            && !last.value(QStringLiteral("loading")).toBool()
            && last.value(QStringLiteral("name")).toString() == QStringLiteral("更多…");
    };
    if (!QTest::qWaitFor(idle, 30000))
        return false;
    tessary::spatial::test::settleSourceWork();
    return idle() && lastRowNode(model).value(QStringLiteral("layerId")).toString() == layerId;
}

// The row values a delegate takes role by role, against the modelData map
// of the same row; answers the first that differs, or an empty text.
QString rolesDifferFromModelData(const SpatialRowsModel &model)
{
    for (int i = 0; i < model.rowCount(); ++i) {
        const QModelIndex index = model.index(i);
        const QVariantMap data = modelData(model, i);
        const QVariantMap node = data.value(u"node"_s).toMap();
        const QString kind = node.value(u"kind"_s).toString();
        const QString display = node.value(u"displayName"_s).toString();
        const QString raster = node.value(u"rasterSource"_s).toBool()
            ? node.value(u"rasterWidth"_s).toString() + u" × "_s + node.value(u"rasterHeight"_s).toString()
            : QString();
        const QList<std::pair<int, QVariant>> expected { { SpatialRowsModel::NodeIdRole, node.value(u"id"_s) },
            { SpatialRowsModel::KindRole, kind }, { SpatialRowsModel::DepthRole, data.value(u"depth"_s) },
            { SpatialRowsModel::DisplayNameRole, display.isEmpty() ? node.value(u"name"_s).toString() : display },
            { SpatialRowsModel::FeatureCountRole, node.value(u"featureCount"_s).toInt() },
            { SpatialRowsModel::ExpandedRole, node.value(u"expanded"_s).toBool() },
            { SpatialRowsModel::CheckStateRole, node.value(u"checkState"_s).toInt() },
            { SpatialRowsModel::GeometryTypeRole, node.value(u"geometryType"_s).toString() },
            { SpatialRowsModel::RasterSizeRole, raster },
            { SpatialRowsModel::SymbolRole, kind == u"feature"_s ? node.value(u"symbol"_s) : QVariant() },
            { SpatialRowsModel::LayerIdRole, node.value(u"layerId"_s).toString() } };
        for (const auto &[role, value] : expected) {
            const QVariant actual = model.data(index, role);
            if (actual.toString() != value.toString() || actual.toMap() != value.toMap())
                return u"row %1 role %2: %3 instead of %4"_s.arg(i)
                    .arg(QString::fromUtf8(model.roleNames().value(role)), actual.toString(), value.toString());
        }
    }
    return {};
}

bool pagingRowShown(const SpatialRowsModel &model)
{
    return model.rowCount() > 0 && lastRowNode(model).value(QStringLiteral("kind")).toString() == QLatin1String("more");
}

// Two groups: A (layers L1 with features a1, a2, a3 and L2 empty) and B
// (layer L3 with feature b1), all expanded.
struct Tree
{
    SpatialDocument document;
    SpatialDocumentTestAccess access { document };
    QString a, b, l1, l2, l3, a1, a2, a3, b1;

    Tree()
    {
        a = access.addGroup(QStringLiteral("Alpha"));
        b = access.addGroup(QStringLiteral("Beta"));
        l1 = access.addLayer(a, QStringLiteral("Roads"), 3);
        l2 = access.addLayer(a, QStringLiteral("Empty"), 1);
        l3 = access.addLayer(b, QStringLiteral("Wells"), 1);
        a1 = access.addFeature(l1, QStringLiteral("Main street"), square(0, 0), 3);
        a2 = access.addFeature(l1, QStringLiteral("Side road"), square(1, 0), 3);
        a3 = access.addFeature(l1, QStringLiteral("Ring"), square(2, 0), 3);
        b1 = access.addFeature(l3, QStringLiteral("Well road"), { { 3, 3 } }, 1);
    }

    QVariantMap run(const QString &name, const QVariantMap &arguments)
    {
        return document.executeCommand(name, arguments, -1);
    }
};

} // namespace

class SpatialRowsModelTest : public QObject
{
    Q_OBJECT

    ModelSourceEnvironment environment;
    const QString &countries = environment.countries;

    // Loads a file and opens its layer, as a click on its branch does.
    static QString loadOpen(SpatialDocument &document, const QString &path)
    {
        const QString layerId = loadSource(document, path);
        if (!layerId.isEmpty() && !document.lookupNode(layerId)->expanded)
            document.toggleExpanded(layerId);
        return layerId;
    }

private slots:
    void initTestCase() { environment.prepare(); }
    void cleanup() { settleSourceWork(); }

    void withoutDocumentOrGroups()
    {
        SpatialRowsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(!model.selectRow(QStringLiteral("x"), false, false));
        QCOMPARE(model.contextIds(QStringLiteral("x")), QStringList());
        QCOMPARE(model.roleNames().value(256), "modelData");
        QCOMPARE(model.roleNames().size(), 12);

        SpatialDocument document;
        model.setDocument(&document);
        QCOMPARE(model.rowCount(), 0);
        SpatialDocumentTestAccess access(document);
        const QString group = access.addGroup(QStringLiteral("G"));
        model.setDocument(nullptr);
        model.setDocument(&document);
        QCOMPARE(rowIds(model), QStringList { group + QStringLiteral(":0") });
        QCOMPARE(model.rowCount(model.index(0)), 0);
        QVERIFY(!model.data(model.index(0), Qt::DisplayRole).isValid());
    }

    void treeRows()
    {
        Tree t;
        SpatialRowsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setDocument(&t.document);
        QCOMPARE(rowIds(model),
            (QStringList { t.a + u":0"_s, t.l1 + u":1"_s, t.a1 + u":2"_s, t.a2 + u":2"_s, t.a3 + u":2"_s, t.l2 + u":1"_s, t.b + u":0"_s,
                t.l3 + u":1"_s, t.b1 + u":2"_s }));
        QCOMPARE(modelData(model, 2).value(u"node"_s).toMap().value(u"name"_s).toString(), QStringLiteral("Main street"));

        model.setLayersOnly(true);
        QCOMPARE(rowIds(model), (QStringList { t.a + u":0"_s, t.l1 + u":1"_s, t.l2 + u":1"_s, t.b + u":0"_s, t.l3 + u":1"_s }));
        model.setLayersOnly(false);

        // Attributes mode: the active layer's features, flat, as node maps.
        t.run(u"spatial.tree.select"_s, { { u"id"_s, t.l1 } });
        model.setAttributes(true);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.data(model.index(1), 256).toMap().value(u"id"_s).toString(), t.a2);
    }

    // A rename changes no row: one data change over all rows and nothing
    // else. Adding or deleting publishes one block and a change of the rows
    // kept; a reset never happens.
    void rebuildSignals()
    {
        Tree t;
        SpatialRowsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setDocument(&t.document);
        ModelSignals spy(&model);

        QVERIFY(t.document.renameNode(t.l1, QStringLiteral("Streets")));
        QCOMPARE(spy.summary(), QStringLiteral("c0-8"));
        QCOMPARE(modelData(model, 1).value(u"node"_s).toMap().value(u"name"_s).toString(), QStringLiteral("Streets"));

        spy.reset();
        const QString a4 = t.document.addFeature(t.l1, u"line"_s, { QVariantList { 5, 5 }, QVariantList { 6, 6 } }, {});
        QVERIFY(!a4.isEmpty());
        // The inserted row is read fresh: the change covers the others.
        QCOMPARE(spy.summary(), QStringLiteral("i5-5 c0-4 c6-9"));
        QCOMPARE(rowIds(model).at(5), a4 + u":2"_s);

        spy.reset();
        QVERIFY(t.run(u"spatial.layer.delete"_s, { { u"layerId"_s, t.l1 } }).value(u"ok"_s).toBool());
        QCOMPARE(spy.summary(), QStringLiteral("r1-5 c0-4"));
        QCOMPARE(rowIds(model), (QStringList { t.a + u":0"_s, t.l2 + u":1"_s, t.b + u":0"_s, t.l3 + u":1"_s, t.b1 + u":2"_s }));

        // A failed command changes nothing.
        spy.reset();
        QVERIFY(!t.run(u"spatial.node.rename"_s, { { u"id"_s, u"nope"_s }, { u"name"_s, u"x"_s } }).value(u"ok"_s).toBool());
        QCOMPARE(spy.summary(), QString());
    }

    // The cheap updates (row data only, one group's rows) leave the rows a
    // model built afresh shows, with the same data, after every step.
    void cheapUpdatesMatchAFreshModel()
    {
        Tree t;
        SpatialRowsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setDocument(&t.document);
        const auto same = [&](const char *step) {
            SpatialRowsModel fresh;
            fresh.setDocument(&t.document);
            QCOMPARE(rowIds(model), rowIds(fresh));
            for (int i = 0; i < model.rowCount(); ++i)
                QVERIFY2(modelData(model, i) == modelData(fresh, i), step);
            const QString roles = rolesDifferFromModelData(model);
            QVERIFY2(roles.isEmpty(), qPrintable(roles));
        };
        // Read every row first, so cached summaries would show if stale.
        same("start");
        QVERIFY(t.run(u"spatial.node.rename"_s, { { u"id"_s, t.a }, { u"name"_s, u"Gamma"_s } }).value(u"ok"_s).toBool());
        same("group renamed");
        QVERIFY(t.run(u"spatial.node.setVisible"_s, { { u"id"_s, t.l1 }, { u"visible"_s, false } })
                    .value(u"ok"_s)
                    .toBool());
        same("layer hidden");
        QCOMPARE(modelData(model, 0).value(u"node"_s).toMap().value(u"checkState"_s).toInt(), 1);
        const QString l4 = t.document.createLayer(t.a, u"New"_s, u"point"_s);
        QVERIFY(!l4.isEmpty());
        same("layer created in the first group");
        const QString l5 = t.document.createLayer(t.b, u"Newer"_s, u"line"_s);
        QVERIFY(!l5.isEmpty());
        same("layer created in the last group");
        const QVariantMap drawn = t.run(u"spatial.feature.create"_s,
            { { u"layerId"_s, t.l3 }, { u"tool"_s, u"point"_s }, { u"coordinates"_s, QVariantList { QVariantList { 1, 1 } } } });
        QVERIFY2(drawn.value(u"ok"_s).toBool(), qPrintable(drawn.value(u"error"_s).toString()));
        same("feature drawn in an open layer");
        t.document.toggleExpanded(t.l1);
        QVERIFY(!t.document.addFeature(t.l1, u"line"_s, { QVariantList { 5, 5 }, QVariantList { 6, 6 } }, {}).isEmpty());
        same("feature drawn in a closed layer");
        t.document.toggleExpanded(t.b);
        QVERIFY(!t.document.addFeature(t.l3, u"point"_s, QVariantList { QVariant(QVariantList { 2, 2 }) }, {}).isEmpty());
        same("feature drawn in a closed group");
        model.setSearch(u"new"_s);
        QVERIFY(t.run(u"spatial.node.rename"_s, { { u"id"_s, t.l2 }, { u"name"_s, u"Newest"_s } }).value(u"ok"_s).toBool());
        const QString l6 = t.document.createLayer(t.a, u"Other"_s, u"point"_s);
        QVERIFY(!l6.isEmpty());
        SpatialRowsModel searched;
        searched.setSearch(u"new"_s);
        searched.setDocument(&t.document);
        QCOMPARE(rowIds(model), rowIds(searched));
        QVERIFY(rowIds(model).contains(t.l2 + u":1"_s));
    }

    void expansionSync()
    {
        Tree t;
        SpatialRowsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setDocument(&t.document);
        ModelSignals spy(&model);

        t.document.toggleExpanded(t.l1);
        QCOMPARE(spy.summary(), QStringLiteral("r2-4 c1-1"));
        QCOMPARE(modelData(model, 1).value(u"node"_s).toMap().value(u"expanded"_s).toBool(), false);

        spy.reset();
        t.document.toggleExpanded(t.a);
        QCOMPARE(spy.summary(), QStringLiteral("r1-2 c0-0"));
        spy.reset();
        t.document.toggleExpanded(t.a);
        // The group's branch comes back with its collapsed layer closed.
        QCOMPARE(spy.summary(), QStringLiteral("i1-2 c0-0"));
        QCOMPARE(rowIds(model),
            (QStringList { t.a + u":0"_s, t.l1 + u":1"_s, t.l2 + u":1"_s, t.b + u":0"_s, t.l3 + u":1"_s, t.b1 + u":2"_s }));

        spy.reset();
        t.document.collapseAll();
        QCOMPARE(rowIds(model), (QStringList { t.a + u":0"_s, t.b + u":0"_s }));
        QCOMPARE(spy.resets.size(), 0);
        QCOMPARE(spy.removed.size(), 2);

        // With a search text a toggle rebuilds instead.
        model.setSearch(QStringLiteral("well"));
        spy.reset();
        t.document.toggleExpanded(t.b);
        QCOMPARE(spy.resets.size(), 0);
        QCOMPARE(spy.changed.size(), 1);
        QCOMPARE(spy.changed.at(0).at(0).toModelIndex().row(), 0);
        QCOMPARE(spy.changed.at(0).at(1).toModelIndex().row(), model.rowCount() - 1);
    }

    void search()
    {
        Tree t;
        t.document.toggleExpanded(t.l1);
        t.document.toggleExpanded(t.a);
        SpatialRowsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setDocument(&t.document);

        // A group matching in another letter case shows all its layers, the
        // collapsed one with all its features.
        model.setSearch(QStringLiteral("ALPH"));
        QCOMPARE(rowIds(model),
            (QStringList { t.a + u":0"_s, t.l1 + u":1"_s, t.a1 + u":2"_s, t.a2 + u":2"_s, t.a3 + u":2"_s, t.l2 + u":1"_s }));

        // Matching features of a collapsed layer; layers without a match go.
        model.setSearch(QStringLiteral("side"));
        QCOMPARE(rowIds(model), (QStringList { t.a + u":0"_s, t.l1 + u":1"_s, t.a2 + u":2"_s }));
        // A matching layer name shows all its features. The rows that
        // differ are written over the old ones in place and only the surplus
        // is inserted or removed after them, so a view keeps the delegates
        // in sight and gives them their new rows.
        ModelSignals spy(&model);
        model.setSearch(QStringLiteral("road"));
        QCOMPARE(rowIds(model),
            (QStringList { t.a + u":0"_s, t.l1 + u":1"_s, t.a1 + u":2"_s, t.a2 + u":2"_s, t.a3 + u":2"_s, t.b + u":0"_s,
                t.l3 + u":1"_s, t.b1 + u":2"_s }));
        QCOMPARE(spy.summary(), u"i3-7 c2-2"_s);
        spy.reset();
        model.setSearch(QStringLiteral("side"));
        QCOMPARE(spy.summary(), u"r3-7 c2-2"_s);
        model.setSearch(QStringLiteral("road"));
        model.setSearch(QStringLiteral("nothing like it"));
        QCOMPARE(model.rowCount(), 0);
        model.setSearch(QString());
        QCOMPARE(rowIds(model), (QStringList { t.a + u":0"_s, t.b + u":0"_s, t.l3 + u":1"_s, t.b1 + u":2"_s }));
    }

    // A search typed a character at a time matches only among what the
    // last keystroke showed; after every keystroke, backspace, rename and
    // mode change the rows (and their data) are those of a model that took
    // the same search at once.
    void typedSearchMatchesAFreshSearch()
    {
        Tree t;
        const QString c = t.access.addGroup(u"Ärzte Σ"_s);
        const QString l4 = t.access.addLayer(c, u"Kliniken"_s, 1);
        const QString l5 = t.access.addLayer(c, u"道路 Roadside"_s, 3);
        t.access.addFeature(l4, u"ärztehaus"_s, { { 4, 4 } }, 1);
        t.access.addFeature(l4, u"Rosenweg 𐐀"_s, { { 5, 5 } }, 1);
        t.access.addFeature(l5, u"环路 ring"_s, square(6, 0), 3);
        t.document.toggleExpanded(t.l1);
        t.document.toggleExpanded(c);
        SpatialRowsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setDocument(&t.document);
        const auto same = [&](const QString &search) {
            model.setSearch(search);
            SpatialRowsModel fresh;
            fresh.setSearch(search);
            fresh.setLayersOnly(model.layersOnly());
            fresh.setDocument(&t.document);
            const QByteArray step = (u"search \""_s + search + u'"').toUtf8();
            QVERIFY2(rowIds(model) == rowIds(fresh), step.constData());
            for (int i = 0; i < model.rowCount(); ++i)
                QVERIFY2(modelData(model, i) == modelData(fresh, i), step.constData());
        };
        // Typed, extended past a match, backspaced, retyped in other cases.
        for (const QString &search : { u"r"_s, u"ro"_s, u"roa"_s, u"road"_s, u"road "_s, u"roads"_s, u"roadsx"_s,
                 u"roads"_s, u"ro"_s, u"RO"_s, u"Ros"_s, u"rosenweg 𐐨"_s, u""_s, u"ä"_s, u"ÄR"_s, u"ärzte σ"_s,
                 u"ärzte σx"_s, u"道"_s, u"道路"_s, u"环"_s, u""_s })
            same(search);
        // A rename between keystrokes: the next one reads the names again,
        // so a name that now matches shows although the last search hid it.
        same(u"wel"_s);
        QVERIFY(t.run(u"spatial.node.rename"_s, { { u"id"_s, t.a2 }, { u"name"_s, u"Wellside"_s } })
                    .value(u"ok"_s)
                    .toBool());
        same(u"well"_s);
        QVERIFY(rowIds(model).contains(t.a2 + u":2"_s));
        model.setLayersOnly(true);
        same(u"well"_s);
        same(u"wells"_s);
        model.setLayersOnly(false);
        same(u"wells"_s);
        same(u"wel"_s);

        // Extending the search while the same rows show sends no signal:
        // the rows in sight keep their delegates and their data.
        model.setSearch(u"al"_s);
        ModelSignals spy(&model);
        model.setSearch(u"alp"_s);
        QCOMPARE(spy.summary(), QString());
        model.setSearch(u"alph"_s);
        QCOMPARE(spy.summary(), QString());
    }

    // A group's layer names are searched in one text: a match never spans
    // two names, and a term holding the separator is matched name by name.
    void layerNamesMatchOneByOne()
    {
        Tree t;
        const QString group = t.access.addGroup(u"G"_s);
        const QString nul(QChar(0));
        const QStringList names { u"Xa"_s, u"by"_s, u"a"_s + nul + u"b"_s, u"BYE"_s, QString(), u"𐐀a"_s };
        for (const QString &name : names)
            t.access.addLayer(group, name, 1);
        LayerTreeIndex index;
        QVERIFY(index.sync(&t.document));
        LayerTreeIndex::Group &entry = index.groups().last();
        index.readLayers(entry);
        QCOMPARE(entry.layers.size(), names.size());
        QList<bool> hits;
        for (const QString &term : { u"a"_s, u"ab"_s, u"ay"_s, u"xaby"_s, u"by"_s, u"Y"_s, u"a"_s + nul + u"b"_s, nul,
                 u"b"_s + nul, u"𐐨"_s, u"bye"_s, QString() }) {
            const QString folded = LayerTreeIndex::fold(term);
            LayerTreeIndex::matchLayerNames(entry, folded, hits);
            QList<bool> expected;
            for (const QString &name : names)
                expected.append(!term.isEmpty() && name.contains(term, Qt::CaseInsensitive));
            QVERIFY2(hits == expected, qPrintable(term));
        }
    }

    // The index reads ahead in slices: however the slices fall (here one
    // name run each, the deadline having passed), it ends with what reading
    // every group's layers and every layer's names at once gives, and a
    // layer left half read is finished when a search needs it.
    void indexReadAheadMatchesADirectRead()
    {
        Tree t;
        const QString big = t.access.addLayer(t.b, u"Many"_s, 1);
        for (int i = 0; i < 700; ++i)
            t.access.addFeature(big, u"Punkt %1"_s.arg(i), { { double(i), 0 } }, 1);
        const auto names = [](LayerTreeIndex &index, bool readAll) {
            QStringList result;
            for (LayerTreeIndex::Group &group : index.groups()) {
                if (readAll)
                    index.readLayers(group);
                result.append(group.id + u'=' + group.folded);
                for (LayerTreeIndex::Layer &layer : group.layers) {
                    if (readAll)
                        index.readFeatureNames(layer);
                    result.append(layer.id + u'=' + layer.folded + u'/' + layer.featureNames.join(u'|'));
                }
            }
            return result;
        };
        LayerTreeIndex direct;
        QVERIFY(direct.sync(&t.document));
        const QStringList expected = names(direct, true);
        QVERIFY(expected.join(QString()).contains(u"punkt 699"_s));

        LayerTreeIndex sliced;
        QVERIFY(sliced.sync(&t.document));
        while (sliced.readAhead(QDeadlineTimer(0))) { }
        QCOMPARE(names(sliced, false), expected);

        LayerTreeIndex halfRead;
        QVERIFY(halfRead.sync(&t.document));
        while (halfRead.readAhead(QDeadlineTimer(0))) {
            const LayerTreeIndex::Group &last = halfRead.groups().last();
            if (last.layersRead && !last.layers.last().featureNames.isEmpty())
                break;
        }
        QVERIFY(!halfRead.groups().last().layers.last().featureNamesRead);
        QCOMPARE(names(halfRead, true), expected);
        // A change drops what was read; reading ahead starts over.
        QVERIFY(t.run(u"spatial.node.rename"_s, { { u"id"_s, big }, { u"name"_s, u"Viele"_s } }).value(u"ok"_s).toBool());
        QVERIFY(sliced.sync(&t.document));
        QVERIFY(!sliced.groups().last().layersRead);
        while (sliced.readAhead(QDeadlineTimer(0))) { }
        LayerTreeIndex renamed;
        QVERIFY(renamed.sync(&t.document));
        const QStringList expectedRenamed = names(renamed, true);
        QVERIFY(expectedRenamed.join(QString()).contains(u"=viele/punkt 0|"_s));
        QCOMPARE(names(sliced, false), expectedRenamed);
    }

    // The model reads the index ahead on the event loop and keeps the
    // summaries of the last rows read, far fewer than a large tree has:
    // with the event loop running between steps, after a scroll's worth of
    // reads over every row, changes, searches and their clearing, the rows
    // and their data are those of a fresh model.
    void readAheadAndSummaryCacheFollowChanges()
    {
        Tree t;
        QStringList layers;
        for (int i = 0; i < 400; ++i)
            layers.append(t.access.addLayer(t.b, u"Layer %1"_s.arg(i), 1));
        for (int i = 0; i < 300; ++i)
            t.access.addFeature(layers.at(i % 3), u"Ort %1"_s.arg(i), { { double(i), 1 } }, 1);
        SpatialRowsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setDocument(&t.document);
        const auto same = [&](const char *step) {
            for (int pass = 0; pass < 20; ++pass)
                QCoreApplication::processEvents();
            SpatialRowsModel fresh;
            fresh.setSearch(model.search());
            fresh.setDocument(&t.document);
            QVERIFY2(rowIds(model) == rowIds(fresh), step);
            for (int i = 0; i < model.rowCount(); ++i)
                QVERIFY2(modelData(model, i) == modelData(fresh, i), step);
        };
        same("start");
        QVERIFY(model.rowCount() > 400);
        QVERIFY(t.run(u"spatial.node.rename"_s, { { u"id"_s, layers.at(5) }, { u"name"_s, u"Renamed"_s } })
                    .value(u"ok"_s)
                    .toBool());
        same("layer renamed");
        QVERIFY(t.run(u"spatial.node.setVisible"_s, { { u"id"_s, t.b }, { u"visible"_s, false } }).value(u"ok"_s).toBool());
        same("group hidden");
        model.setSearch(u"ort 29"_s);
        same("features searched");
        QVERIFY(t.run(u"spatial.node.rename"_s, { { u"id"_s, layers.at(399) }, { u"name"_s, u"Ort 29 layer"_s } })
                    .value(u"ok"_s)
                    .toBool());
        same("renamed into the search");
        model.setSearch(u"ort 299"_s);
        same("search extended");
        model.setSearch(QString());
        same("search cleared");
        QVERIFY(t.run(u"spatial.node.setVisible"_s, { { u"id"_s, t.b }, { u"visible"_s, true } }).value(u"ok"_s).toBool());
        same("group shown");
    }

    // The index folds names as a case-insensitive QString::contains
    // compares them, so matching folded texts is the same test.
    void foldedMatchingIsCaseInsensitiveContains_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("term");
        QTest::newRow("ascii") << u"Main Street"_s << u"STREET"_s;
        QTest::newRow("no match") << u"Main Street"_s << u"road"_s;
        QTest::newRow("chinese") << u"世界城市"_s << u"城市"_s;
        QTest::newRow("latin-1") << u"ÄRZTE"_s << u"ärz"_s;
        QTest::newRow("final sigma") << u"ΟΔΟΣ"_s << u"οδος"_s;
        QTest::newRow("sharp s stays one letter") << u"Straße"_s << u"STRASSE"_s;
        QTest::newRow("outside the basic plane") << u"𐐀𐐁 x"_s << u"𐐨𐐩"_s;
        QTest::newRow("lone surrogate") << (u"a"_s + QChar(0xd801) + u"b"_s) << (u"A"_s + QChar(0xd801));
        QTest::newRow("empty term") << u"anything"_s << QString();
    }

    void foldedMatchingIsCaseInsensitiveContains()
    {
        QFETCH(QString, name);
        QFETCH(QString, term);
        const bool expected = !term.isEmpty() && name.contains(term, Qt::CaseInsensitive);
        QCOMPARE(LayerTreeIndex::matches(LayerTreeIndex::fold(name), LayerTreeIndex::fold(term)), expected);
    }

    void selection()
    {
        Tree t;
        SpatialRowsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setDocument(&t.document);
        ModelSignals rows(&model);
        QSignalSpy selectionChanged(&model, &SpatialRowsModel::selectionChanged);
        QSignalSpy rejected(&model, &SpatialRowsModel::selectionRejected);

        QVERIFY(model.selectRow(t.a1, false, false));
        QCOMPARE(t.document.selectedId(), t.a1);
        QCOMPARE(model.selectedIds(), QStringList { t.a1 });
        QVERIFY(model.selectionActive());
        QVERIFY(model.selectRow(t.a3, true, false));
        QCOMPARE(model.selectedIds(), (QStringList { t.a1, t.a3 }));
        QCOMPARE(t.document.selectedFeatureIds(), (QStringList { t.a1, t.a3 }));
        // Shift from the anchor (a3) back to a1: the range adds a2.
        QVERIFY(model.selectRow(t.a1, true, true));
        QCOMPARE(model.selectedIds(), (QStringList { t.a1, t.a3, t.a2 }));
        // Ctrl on a selected id removes it.
        QVERIFY(model.selectRow(t.a3, true, false));
        QCOMPARE(model.selectedIds(), (QStringList { t.a1, t.a2 }));
        // Selection commands cause no row update.
        QCOMPARE(rows.summary(), QString());
        QCOMPARE(selectionChanged.size(), 4);

        QCOMPARE(model.contextIds(t.a2), (QStringList { t.a1, t.a2 }));
        QCOMPARE(model.contextIds(t.b1), t.document.aiReferenceIds(t.b1));

        QVERIFY(!model.selectRow(QStringLiteral("no such row"), false, false));
        QCOMPARE(selectionChanged.size(), 4);

        // A selection the model did not cause ends its own.
        t.document.selectNode(t.b1);
        QVERIFY(!model.selectionActive());
        QCOMPARE(model.selectedIds(), QStringList());
        QCOMPARE(rejected.size(), 0);
    }

    void selectionLimits()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString group = access.addGroup(QStringLiteral("G"));
        const QString layer = access.addLayer(group, QStringLiteral("P"), 1);
        QStringList features;
        for (int i = 0; i < 102; ++i)
            features.append(access.addFeature(layer, QStringLiteral("p%1").arg(i), { { i * 0.01, 0 } }, 1));
        SpatialRowsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setDocument(&document);
        QSignalSpy rejected(&model, &SpatialRowsModel::selectionRejected);

        document.selectFeatures(features.mid(0, 101), true);
        QVERIFY(!model.selectRow(features.at(0), true, false));
        QCOMPARE(rejected.takeFirst().at(0).toString(), QStringLiteral("当前选择超过 100 个对象，请先缩小选择范围。"));

        document.selectFeatures(features.mid(0, 100), true);
        QVERIFY(model.selectRow(features.at(5), true, false));
        QCOMPARE(model.selectedIds().size(), 99);
        QVERIFY(model.selectRow(features.at(5), true, false));
        QCOMPARE(model.selectedIds().size(), 100);
        QVERIFY(!model.selectRow(features.at(100), true, false));
        QCOMPARE(rejected.takeFirst().at(0).toString(), QStringLiteral("一次最多选择 100 个对象，请分批选择。"));
        QCOMPARE(model.selectedIds().size(), 100);

        // Ranges: exactly 100 ids pass, 101 do not.
        QVERIFY(model.selectRow(features.at(0), false, false));
        QVERIFY(model.selectRow(features.at(99), false, true));
        QCOMPARE(model.selectedIds().size(), 100);
        QVERIFY(model.selectRow(features.at(0), false, false));
        QVERIFY(!model.selectRow(features.at(100), false, true));
        QCOMPARE(rejected.size(), 1);
        QCOMPARE(model.selectedIds(), QStringList { features.at(0) });
    }

    void selectedIdsThatStopResolvingAreDropped()
    {
        Tree t;
        SpatialRowsModel model;
        model.setDocument(&t.document);
        QVERIFY(model.selectRow(t.a1, false, false));
        QVERIFY(model.selectRow(t.l3, true, false));
        QVERIFY(model.selectRow(t.a2, true, false));
        QCOMPARE(model.selectedIds(), (QStringList { t.a1, t.l3, t.a2 }));
        QSignalSpy selectionChanged(&model, &SpatialRowsModel::selectionChanged);
        // The selected layer row goes; the document's selection (a1, a2) stays.
        QVERIFY(t.run(u"spatial.layer.delete"_s, { { u"layerId"_s, t.l3 } }).value(u"ok"_s).toBool());
        QCOMPARE(t.document.selectedFeatureIds(), (QStringList { t.a1, t.a2 }));
        QCOMPARE(model.selectedIds(), (QStringList { t.a1, t.a2 }));
        QVERIFY(model.selectionActive());
        QCOMPARE(selectionChanged.size(), 1);
    }

    // The Natural Earth countries page in 100s behind "更多…", in the
    // shapefile's own order; "ivoire" finds what SQLite's LIKE finds.
    void sourcePages()
    {
        SpatialDocument document;
        const QString layerId = loadOpen(document, countries);
        QVERIFY(!layerId.isEmpty());
        const qint64 total = document.lookupNode(layerId)->source->count;
        const QList<qint64> expected = ogrRows(countries, QStringLiteral("countries"), QStringLiteral("1"));
        QCOMPARE(qint64(expected.size()), total);
        QVERIFY(total > 100 && total < 200);

        SpatialRowsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        ModelSignals spy(&model);
        model.setDocument(&document);
        // The first request is out: the layer shows only the paging row.
        QVERIFY(pagingRowShown(model));
        QCOMPARE(lastRowNode(model).value(u"name"_s).toString(), QStringLiteral("正在读取…"));
        QVERIFY(lastRowNode(model).value(u"loading"_s).toBool());
        QTRY_COMPARE_WITH_TIMEOUT(sourceRowNumbers(model, layerId).size(), 100, 30000);
        QCOMPARE(sourceRowNumbers(model, layerId), expected.mid(0, 100));
        QCOMPARE(lastRowNode(model).value(u"name"_s).toString(), QStringLiteral("更多…"));
        QCOMPARE(lastRowNode(model).value(u"layerId"_s).toString(), layerId);
        QVERIFY(!lastRowNode(model).value(u"loading"_s).toBool());
        QCOMPARE(rolesDifferFromModelData(model), QString());
        QVERIFY(!model.selectRow(layerId + QStringLiteral("/more"), false, false));

        model.fetchMoreSource(layerId);
        QCOMPARE(lastRowNode(model).value(u"name"_s).toString(), QStringLiteral("正在读取…"));
        // A second "more" while one runs does nothing.
        QSignalSpy pages(&document, &SpatialDocument::sourcePageReady);
        model.fetchMoreSource(layerId);
        QTRY_COMPARE_WITH_TIMEOUT(sourceRowNumbers(model, layerId).size(), int(total), 30000);
        QCOMPARE(pages.size(), 1);
        QCOMPARE(sourceRowNumbers(model, layerId), expected);
        QVERIFY(!pagingRowShown(model));
        QCOMPARE(spy.resets.size(), 0);

        model.setSearch(QStringLiteral("ivoire"));
        const QList<qint64> ivoire
            = ogrRows(countries, QStringLiteral("countries"), QStringLiteral("lower(name) LIKE '%ivoire%'"));
        QCOMPARE(ivoire.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(sourceRowNumbers(model, layerId), ivoire, 30000);
        QCOMPARE(rowNames(model).size(), 3);
        QCOMPARE(spy.resets.size(), 0);
        // A raster layer's row gives its size.
        const QString raster = loadSource(document, u"/usr/lib/R/site-library/stars/tif/lc.tif"_s);
        QVERIFY(!raster.isEmpty());
        model.setSearch(QString());
        QTRY_VERIFY_WITH_TIMEOUT(rowIds(model).contains(raster + u":1"_s), 30000);
        QCOMPARE(model.data(model.index(int(rowIds(model).indexOf(raster + u":1"_s))), SpatialRowsModel::RasterSizeRole),
            u"84 × 46"_s);
        QCOMPARE(rolesDifferFromModelData(model), QString());
        model.setSearch(QStringLiteral("ivoire"));
        QTRY_COMPARE_WITH_TIMEOUT(sourceRowNumbers(model, layerId), ivoire, 30000);

        // A source row in the model's selection is referenced in the
        // strict form and survives commands while its layer stays.
        const QString row = layerId + QStringLiteral("/source/") + QString::number(ivoire.first());
        QVERIFY(model.selectRow(row, false, false));
        QCOMPARE(model.contextIds(row), QStringList { row });
    }

    // A page whose first request the document refused: no feature rows and
    // no paging row, since nothing was answered yet.
    void refusedFirstRequest()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString group = access.addGroup(QStringLiteral("G"));
        const QString layer = access.addSourceLayer(group, QStringLiteral("层"), 1, vectorSource(250));
        SpatialRowsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setDocument(&document);
        QCOMPARE(rowIds(model), (QStringList { group + u":0"_s, layer + u":1"_s }));
        model.fetchMoreSource(layer);
        QCOMPARE(model.rowCount(), 2);
    }

    // While a search's first page is out the layer shows only "正在读取…";
    // an answer without rows removes it, and its group, unless a name matches.
    void searchWithoutMatches()
    {
        SpatialDocument document;
        const QString layerId = loadOpen(document, countries);
        SpatialRowsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setDocument(&document);
        model.setSearch(QStringLiteral("zzqq"));
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(lastRowNode(model).value(u"name"_s).toString(), QStringLiteral("正在读取…"));
        QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 0, 30000);
        settleSourceWork();
        QCOMPARE(model.rowCount(), 0);

        // The layer's own name matches: it stays, with all its rows.
        const QString name = document.lookupNode(layerId)->name;
        model.setSearch(name.left(3).toUpper());
        QTRY_COMPARE_WITH_TIMEOUT(sourceRowNumbers(model, layerId).size(), 100, 30000);
    }

    void exactlyOnePageHasNoPagingRow()
    {
        SpatialDocument document;
        const QString layerId = loadOpen(document, ncShapefile);
        QVERIFY(!layerId.isEmpty());
        SpatialRowsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setDocument(&document);
        QTRY_COMPARE_WITH_TIMEOUT(sourceRowNumbers(model, layerId).size(), 100, 30000);
        QTRY_VERIFY(!pagingRowShown(model));
        QCOMPARE(sourceRowNumbers(model, layerId), ogrRows(ncShapefile, QStringLiteral("nc"), QStringLiteral("1")));
    }

    // An edit while 200 rows show: the rows stay, followed by "正在读取…",
    // until the reload holds 200 rows again, which replace them in one step.
    void reloadKeepsRowsUntilComplete()
    {
        SpatialDocument document;
        const QString layerId = loadOpen(document, countries);
        SpatialRowsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setDocument(&document);
        QTRY_COMPARE_WITH_TIMEOUT(sourceRowNumbers(model, layerId).size(), 100, 30000);
        model.fetchMoreSource(layerId);
        QTRY_VERIFY_WITH_TIMEOUT(!lastRowNode(model).value(u"loading"_s).toBool() || !pagingRowShown(model), 30000);
        const int shown = int(sourceRowNumbers(model, layerId).size());
        QVERIFY(shown > 100);

        const QString feature = layerId + QStringLiteral("/source/3");
        QVERIFY(document.lookupNode(feature));
        const qint64 before = document.lookupNode(layerId)->edits ? document.lookupNode(layerId)->edits->generation : 0;
        ModelSignals spy(&model);
        QSignalSpy pages(&document, &SpatialDocument::sourcePageReady);
        const QVariantMap renamed = document.executeCommand(
            u"spatial.node.rename"_s, { { u"id"_s, feature }, { u"name"_s, QStringLiteral("改名的国家") } }, -1);
        QVERIFY2(renamed.value(u"ok"_s).toBool(), qPrintable(renamed.value(u"error"_s).toString()));
        QVERIFY(document.lookupNode(layerId)->edits && document.lookupNode(layerId)->edits->generation != before);
        QCOMPARE(sourceRowNumbers(model, layerId).size(), shown);
        QCOMPARE(lastRowNode(model).value(u"name"_s).toString(), QStringLiteral("正在读取…"));

        // Until the reload is whole, the rows on show stay the same.
        QTRY_VERIFY_WITH_TIMEOUT(!pagingRowShown(model) || !lastRowNode(model).value(u"loading"_s).toBool(), 30000);
        QVERIFY(pages.size() >= 2);
        QCOMPARE(sourceRowNumbers(model, layerId).size(), shown);
        QCOMPARE(spy.resets.size(), 0);
        bool renamedShown = false;
        for (int i = 0; i < model.rowCount(); ++i)
            renamedShown = renamedShown || modelData(model, i).value(u"node"_s).toMap().value(u"name"_s) == QStringLiteral("改名的国家");
        QVERIFY(renamedShown);
    }

    // A cache that fails after its first page: "more" asks again once by
    // itself, then waits for the user.
    void failingPagesAreNotAskedForWithoutEnd()
    {
        SpatialDocument document;
        const QString layerId = loadOpen(document, countries);
        SpatialRowsModel model;
        model.setDocument(&document);
        QTRY_COMPARE_WITH_TIMEOUT(sourceRowNumbers(model, layerId).size(), 100, 30000);
        settleSourceWork();

        const QString database = document.lookupNode(layerId)->source->databasePath;
        QFile file(database);
        QVERIFY(file.exists());
        QVERIFY(file.resize(4096));

        QSignalSpy pages(&document, &SpatialDocument::sourcePageReady);
        model.fetchMoreSource(layerId);
        QVERIFY(askingEnded(model, layerId, pages, 0));
        QVERIFY2(pages.size() >= 1 && pages.size() <= 2, qPrintable(QString::number(pages.size())));
        QVERIFY(!pages.last().at(1).toMap().value(u"ok"_s).toBool());
        QCOMPARE(sourceRowNumbers(model, layerId).size(), 100);
        QCOMPARE(lastRowNode(model).value(u"name"_s).toString(), QStringLiteral("更多…"));

        // The user may ask again; that too ends.
        const qsizetype asked = pages.size();
        model.fetchMoreSource(layerId);
        QVERIFY(askingEnded(model, layerId, pages, asked));
        QVERIFY(pages.size() > asked && pages.size() <= asked + 2);
    }
};

QTEST_MAIN(SpatialRowsModelTest)
#include "tst_spatialrowsmodel.moc"
