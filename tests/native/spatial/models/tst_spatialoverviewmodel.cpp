// The overview of the selected node: sections and rows, the compact form,
// the limits on attributes and business tables, no reset for an unchanged
// description, the rows kept over an empty spell for the big screen's list,
// and the spatial rows of real files against GDAL's tools.

#include "modelfixture.h"

#include "spatial/core/spatialsource.h"
#include "spatial/models/heldrowsmodel.h"
#include "spatial/models/spatialoverviewmodel.h"

#include <QAbstractItemModelTester>
#include <QTest>

using namespace tessary::spatial;
using namespace tessary::spatial::test;
using namespace Qt::StringLiterals;

namespace {

// "label=value" of every row, sections as "[label]".
QStringList describe(const VariantRowsModel &model)
{
    QStringList rows;
    for (int i = 0; i < model.rowCount(); ++i) {
        const QVariantMap row = modelData(model, i);
        // A missing "section" key reads as false, so such a row is written as "label=value"; a
        // missing value leaves the text after "=" empty.
        rows.append(row.value(u"section"_s).toBool()
                ? u"["_s + row.value(u"label"_s).toString() + u"]"_s
                : row.value(u"label"_s).toString() + u"="_s + row.value(u"value"_s).toString());
    }
    return rows;
}

// Takes the first row with the label and skips section headings, which could bear the same text.
// Without a match it answers an empty string, the same as for a row whose value is empty.
QString valueOf(const SpatialOverviewModel &model, const QString &label)
{
    for (int i = 0; i < model.rowCount(); ++i) {
        const QVariantMap row = modelData(model, i);
        if (!row.value(u"section"_s).toBool() && row.value(u"label"_s).toString() == label)
            return row.value(u"value"_s).toString();
    }
    return {};
}

// Ids and names count from 0: tables(2) gives t0 "表0" and t1 "表1".
QVariantList tables(int count)
{
    QVariantList list;
    for (int i = 0; i < count; ++i)
        list.append(QVariantMap { { u"id"_s, u"t%1"_s.arg(i) }, { u"name"_s, u"表%1"_s.arg(i) } });
    return list;
}

// Group G, point layer P (field "b" labelled "开关"), feature f.
struct Scene
{
    SpatialDocument document;
    // Must stay below document: members are initialised in the order they are declared, and this
    // one is built from the document.
    SpatialDocumentTestAccess access { document };
    QString group, layer, feature;

    Scene()
    {
        group = access.addGroup(u"G"_s);
        layer = access.addLayer(group, u"P"_s, 1);
        feature = access.addFeature(layer, u"井 1"_s, { { 1, 2 } }, 1);
        // Only "b" gets a field definition, so its row shows the label "开关", while "a" and "c"
        // appear under their own names.
        access.node(layer).fields.insert(u"b"_s, QVariantMap { { u"name"_s, u"b"_s }, { u"label"_s, u"开关"_s } });
        // QVariantMap sorts by key, so the rows come out as a, b, c whatever the order here. The
        // values cover null (shown as "—"), true ("是") and false ("否").
        access.node(feature).attributes = { { u"b"_s, true }, { u"a"_s, QVariant::fromValue(nullptr) },
            { u"c"_s, false } };
    }
};

} // namespace

// Qt Test runs the private slots in declaration order, apart from initTestCase() before them all
// and cleanup() after each. Every test builds its own document and model; only the environment is
// shared.
class SpatialOverviewModelTest : public QObject
{
    Q_OBJECT

    ModelSourceEnvironment environment;

private slots:
    void initTestCase() { environment.prepare(); }
    void cleanup() { settleSourceWork(); }

    void emptyWithoutSelection()
    {
        SpatialOverviewModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QVERIFY(!model.hasSelection());
        Scene s;
        model.setDocument(&s.document);
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.featureId(), QString());
        QCOMPARE(model.layerId(), QString());

        // A layer is selected here, not a feature: the compact form gives it neither rows nor a
        // layer id.
        s.document.selectNode(s.layer);
        model.setCompact(true);
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.layerId(), QString());
        // 256 is Qt::UserRole; the whole row travels as one map under this single role.
        QCOMPARE(model.roleNames(), (QHash<int, QByteArray> { { 256, "modelData" } }));
    }

    void fullForm()
    {
        Scene s;
        s.access.node(s.layer).businessTables = tables(1);
        // Records are stored on the feature under the table's id, the table itself on the layer.
        // Twelve empty maps are enough, since the row shows just their number.
        s.access.node(s.feature).businessRecords.insert(u"t0"_s, QVariantList(12, QVariantMap()));
        SpatialOverviewModel model;
        // The tester checks the model's signals against its contents at every change and aborts
        // the run at the first contradiction.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setDocument(&s.document);
        s.document.selectNode(s.feature);
        const QString id = QString::number(s.document.lookupNode(s.feature)->creationId);
        // The symbol colour is read back from the model, so this comparison proves only that the
        // row exists and where it stands; its form is checked further down.
        QCOMPARE(describe(model),
            (QStringList { u"[核心概览]"_s, u"名称=井 1"_s, u"ID="_s + id, u"所属图层=P"_s, u"几何类型=点"_s,
                u"[业务属性]"_s, u"a=—"_s, u"开关=是"_s, u"c=否"_s, u"[空间信息]"_s,
                u"显示坐标系="_s + s.document.coordinateDisplay(), u"源坐标系=EPSG:4326"_s, u"几何部件=1"_s,
                u"顶点数=1"_s, u"符号颜色="_s + valueOf(model, u"符号颜色"_s), u"[数据概况]"_s, u"属性字段=3"_s,
                u"存储位置=临时会话"_s, u"[关联业务]"_s, u"表0=12 条记录"_s }));
        QCOMPARE(model.featureId(), s.feature);
        QCOMPARE(model.layerId(), s.layer);
        QCOMPARE(modelData(model, model.rowCount() - 1).value(u"tableId"_s).toString(), u"t0"_s);
        QVERIFY(valueOf(model, u"符号颜色"_s).startsWith(u"#"_s));

        // A group: no layer rows, no business rows.
        s.document.selectNode(s.group);
        // Only the first three rows are compared. The geometry type directly follows the name, so
        // a group has neither an ID row nor one for its layer.
        QCOMPARE(describe(model).mid(0, 3), (QStringList { u"[核心概览]"_s, u"名称=G"_s, u"几何类型=分组"_s }));
        QCOMPARE(model.layerId(), QString());
    }

    void compactForm()
    {
        Scene s;
        s.access.node(s.layer).businessTables = tables(2);
        SpatialOverviewModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setCompact(true);
        model.setDocument(&s.document);
        s.document.selectNode(s.feature);
        // The compact form lists the attributes without a heading and leaves out the core, spatial
        // and data sections. Tables without records still get a row, with a count of 0.
        QCOMPARE(describe(model),
            (QStringList { u"a=—"_s, u"开关=是"_s, u"c=否"_s, u"[业务数据]"_s, u"表0=0 条记录"_s, u"表1=0 条记录"_s }));

        // These edits reach the nodes directly and the model does not notice them; it reads them
        // when the rename below changes the document.
        s.access.node(s.feature).attributes.clear();
        s.access.node(s.layer).businessTables.clear();
        ModelSignals spy(&model);
        QVERIFY(s.document.renameNode(s.group, u"G2"_s));
        const QString id = QString::number(s.document.lookupNode(s.feature)->creationId);
        // With neither attributes nor tables the compact form falls back to name, ID and layer,
        // plus a row saying there are no attributes. Six rows become four: 4-5 are removed and 0-3
        // rewritten.
        QCOMPARE(describe(model), (QStringList { u"名称=井 1"_s, u"ID="_s + id, u"所属图层=P"_s, u"属性=暂无"_s }));
        // Written in place: the rows in common change (in one signal), the
        // rest is removed.
        QCOMPARE(spy.summary(), u"r4-5 c0-3"_s);

        // The same description again: no row signal, only changed().
        QSignalSpy changed(&model, &SpatialOverviewModel::changed);
        spy.reset();
        // The group's name appears in no row of the feature, so this rename is a document change
        // that leaves the description equal.
        QVERIFY(s.document.renameNode(s.group, u"G3"_s));
        QCOMPARE(spy.summary(), QString());
        QCOMPARE(changed.size(), 1);
    }

    void limits()
    {
        Scene s;
        QVariantMap many;
        // Keys are padded to three digits so that the map's text order is also the numeric order;
        // without it "f10" would sort before "f2" and the row checks below would fail.
        for (int i = 0; i < 300; ++i)
            many.insert(u"f%1"_s.arg(i, 3, 10, QLatin1Char('0')), i);
        s.access.node(s.feature).attributes = many;
        s.access.node(s.layer).businessTables = tables(40);
        SpatialOverviewModel model;
        model.setCompact(true);
        model.setDocument(&s.document);
        s.document.selectNode(s.feature);
        QStringList rows = describe(model);
        // 256 of the 300 attributes, one row pointing to the attribute table, one section heading
        // and 32 of the 40 tables: 290 rows.
        QCOMPARE(rows.size(), 256 + 1 + 1 + 32);
        QCOMPARE(rows.at(0), u"f000=0"_s);
        QCOMPARE(rows.at(255), u"f255=255"_s);
        QCOMPARE(rows.at(256), u"更多属性=请在属性表中查看"_s);
        QCOMPARE(rows.last(), u"表31=0 条记录"_s);

        // Drops f256 to f299 to reach the limit exactly: 256 attributes fit and must not bring the
        // "更多属性" row.
        while (many.size() > 256)
            many.remove(many.lastKey());
        s.access.node(s.feature).attributes = many;
        // Switching the form off and on makes the model describe the node again, as the direct
        // edit above does not.
        model.setCompact(false);
        model.setCompact(true);
        QVERIFY(!describe(model).contains(u"更多属性=请在属性表中查看"_s));
    }

    // The list the big screen shows: the overview's rows, kept while the
    // overview has none, and written over in place by the next ones.
    void heldRows()
    {
        Scene s;
        // A second layer whose field definitions interleave with its
        // feature's attributes and do not all have one.
        const QString other = s.access.addLayer(s.group, u"Q"_s, 1);
        const QString second = s.access.addFeature(other, u"井 2"_s, { { 3, 4 } }, 1);
        // The reference is taken once both nodes exist, so adding a node cannot move the map while
        // it is being filled.
        QVariantMap &fields = s.access.node(other).fields;
        // "a0" and "bb" are defined but the feature has no such attributes, so they must yield no
        // row and must not shift the labels of the others.
        fields.insert(u"a0"_s, QVariantMap { { u"label"_s, u"未用"_s } });
        fields.insert(u"b"_s, QVariantMap { { u"label"_s, u"乙"_s } });
        fields.insert(u"bb"_s, QVariantMap { { u"label"_s, u"未用二"_s } });
        // An empty label counts as none: the row is shown as "d=4", under the attribute's own
        // name.
        fields.insert(u"d"_s, QVariantMap { { u"label"_s, QString() } });
        fields.insert(u"e"_s, QVariantMap { { u"label"_s, u"戊"_s } });
        s.access.node(second).attributes = { { u"a"_s, 1 }, { u"b"_s, 2 }, { u"c"_s, 3 }, { u"d"_s, 4 },
            { u"e"_s, 5 }, { u"f"_s, 6 } };

        SpatialOverviewModel model;
        model.setCompact(true);
        model.setDocument(&s.document);
        // Declared after the model, so it is destroyed first, while its source still exists.
        HeldRowsModel held;
        QAbstractItemModelTester tester(&held, QAbstractItemModelTester::FailureReportingMode::Fatal);
        held.setSource(&model);
        QCOMPARE(held.rowCount(), 0);

        s.document.selectNode(s.feature);
        const QStringList first { u"a=—"_s, u"开关=是"_s, u"c=否"_s };
        QCOMPARE(describe(held), first);

        // Nothing selected: the overview empties, the held rows stay.
        ModelSignals spy(&held);
        s.document.selectFeatures({});
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(describe(held), first);
        QCOMPARE(spy.summary(), QString());
        // The same feature again: the rows are the same, nothing moves.
        s.document.selectNode(s.feature);
        QCOMPARE(spy.summary(), QString());

        // Another feature after an empty spell: written over in place.
        s.document.selectFeatures({});
        s.document.selectNode(second);
        QCOMPARE(describe(held),
            (QStringList { u"a=1"_s, u"乙=2"_s, u"c=3"_s, u"d=4"_s, u"戊=5"_s, u"f=6"_s }));
        QCOMPARE(describe(held), describe(model));
        // Three held rows become six: 3-5 are inserted and 0-2 changed in place. A removal here
        // would mean the rows had been dropped during the empty spell.
        QCOMPARE(spy.summary(), u"i3-5 c0-2"_s);

        // Without a source nothing is held.
        held.setSource(nullptr);
        QCOMPARE(held.rowCount(), 0);
        // Setting the source again takes over its present rows at once, without waiting for a
        // change in the document.
        held.setSource(&model);
        QCOMPARE(describe(held), describe(model));
    }

    void endsWithItsDocument()
    {
        // The model outlives the scene in the inner block, so it has to let go of the document
        // when that is destroyed; the calls after the block would otherwise reach a dead object.
        SpatialOverviewModel model;
        {
            Scene s;
            model.setDocument(&s.document);
            s.document.selectNode(s.feature);
            QVERIFY(model.hasSelection());
        }
        QVERIFY(!model.hasSelection());
        QCOMPARE(model.rowCount(), 0);
    }

    // Parts of multipart countries as SpatiaLite counts them, and the source
    // CRS of North Carolina's counties as gdalsrsinfo names it.
    void realFiles()
    {
        SpatialDocument document;
        const QString layerId = loadSource(document, environment.countries);
        QVERIFY(!layerId.isEmpty());
        SpatialOverviewModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setDocument(&document);

        const QString out = QString::fromUtf8(runTool(u"ogrinfo"_s,
            { u"-ro"_s, u"-q"_s, u"-dialect"_s, u"SQLite"_s, u"-sql"_s,
                u"SELECT ROWID AS fid, ST_NumGeometries(geometry) AS n FROM countries WHERE ST_NumGeometries(geometry) > 1"_s,
                environment.countries }));
        // ogrinfo prints each field on its own line, and \s+ spans the line break between fid and
        // n.
        static const QRegularExpression pair(u"fid \\(Integer\\) = (\\d+)\\s+n \\(Integer\\) = (\\d+)"_s);
        int checked = 0;
        for (auto it = pair.globalMatch(out); it.hasNext() && checked < 6; ++checked) {
            const QRegularExpressionMatch match = it.next();
            // GDAL numbers shapefile features from 0 and the source rows count from 1, so fid 2 is
            // row 3.
            const QString row = QString::number(match.captured(1).toLongLong() + 1);
            // The spy is set up before the request so that the answer cannot be missed. Its second
            // argument is the feature's id, empty on failure, when the third holds the text to
            // report.
            QSignalSpy features(&document, &SpatialDocument::sourceFeatureReady);
            const QString request = document.requestSourceFeature(layerId, row);
            QVERIFY(!request.isEmpty());
            QVERIFY(features.wait(30000));
            const QString id = features.last().at(1).toString();
            QVERIFY2(!id.isEmpty(), qPrintable(features.last().at(2).toString()));
            QVERIFY(document.executeCommand(u"spatial.tree.select"_s, { { u"id"_s, id } }, -1).value(u"ok"_s).toBool());
            QCOMPARE(valueOf(model, u"几何部件"_s), match.captured(2));
        }
        // If the tool's output stopped matching the pattern, the loop would compare nothing and
        // still pass; this demands at least three comparisons.
        QVERIFY(checked >= 3);

        const QString nc = loadSource(document, u"/usr/lib/R/site-library/sf/shape/nc.shp"_s);
        QVERIFY(!nc.isEmpty());
        document.selectNode(nc);
        const QString epsg = QString::fromUtf8(runTool(u"gdalsrsinfo"_s,
            { u"-o"_s, u"epsg"_s, u"/usr/lib/R/site-library/sf/shape/nc.shp"_s })).trimmed();
        // Fixes the tool's own answer first, so a failure here points to the file or the tool and
        // not to the model.
        QCOMPARE(epsg, u"EPSG:4267"_s);
        const QString crs = valueOf(model, u"源坐标系"_s);
        QCOMPARE(crs, document.lookupNode(nc)->source->crs);
        // The same code is written ID[...] in WKT 2 and AUTHORITY[...] in WKT 1; either form is
        // accepted.
        QVERIFY2(crs.contains(u"ID[\"EPSG\",4267]"_s) || crs.contains(u"AUTHORITY[\"EPSG\",\"4267\"]"_s),
            qPrintable(crs));
    }
};

// Supplies main(). The .moc include has to follow, because a Q_OBJECT class defined in a .cpp file
// needs its generated code in the same file.
QTEST_MAIN(SpatialOverviewModelTest)
#include "tst_spatialoverviewmodel.moc"
