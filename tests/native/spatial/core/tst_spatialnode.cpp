#include "maps/crs/displayprojection.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/core/spatialnode.h"
#include "spatial/core/spatialsource.h"
#include "testsupport.h"

#include <QTest>

using namespace tessary::spatial;

namespace {

using Points = QList<QPointF>;

std::shared_ptr<const Points> points(const Points &list)
{
    return std::make_shared<const Points>(list);
}

std::shared_ptr<const SourceGeometry> threeParts()
{
    auto geometry = std::make_shared<SourceGeometry>();
    geometry->parts = { { { 1, 1 } }, { { 2, 2 } }, { { 3, 3 } } };
    return geometry;
}

} // namespace

class TestSpatialNode : public QObject
{
    Q_OBJECT

private slots:
    void defaultNodeIsAVisibleCheckedGroup()
    {
        const SpatialNode node;
        QCOMPARE(node.kind, SpatialNode::Group);
        QVERIFY(node.visible && node.expanded && node.inheritStyle && node.symbolVisible);
        QCOMPARE(node.checkState, SpatialNode::Checked);
        QVERIFY(node.id.isEmpty() && node.children.isEmpty() && node.attributes.isEmpty());
        QVERIFY(!node.geometry && !node.source && !node.edits && !node.sourceGeometry);
        QVERIFY(node.bounds.isNull());
        QCOMPARE(node.creationId, 0);
        QCOMPARE(node.sourceRow, 0);
        QCOMPARE(node.sourcePart, 0);
    }

    void copiesAreIndependentButShareLargeMembers()
    {
        SpatialNode original;
        original.attributes.insert(QStringLiteral("a"), 1);
        original.geometry = points({ { 1, 2 } });
        SpatialNode copy = original;
        QCOMPARE(copy.geometry.get(), original.geometry.get());

        copy.attributes.insert(QStringLiteral("a"), 2);
        copy.geometry = points({ { 5, 6 } });
        QCOMPARE(original.attributes.value(QStringLiteral("a")).toInt(), 1);
        QCOMPARE(original.geometry->first(), QPointF(1, 2));
    }

    void nodeGeometry_data()
    {
        QTest::addColumn<int>("geometryType");
        QTest::addColumn<bool>("hasSourceGeometry");
        QTest::addColumn<bool>("hasGeometry");
        QTest::addColumn<int>("sourcePart");
        QTest::addColumn<QList<double>>("expectedFirstX");
        QTest::addColumn<QList<int>>("expectedStarts");

        QTest::newRow("empty line") << 3 << false << false << 0 << QList<double>() << QList<int>();
        QTest::newRow("empty polygon") << 5 << false << false << 0 << QList<double>() << QList<int> { 0 };
        QTest::newRow("local feature") << 3 << false << true << 0 << QList<double> { 9 } << QList<int>();
        QTest::newRow("part past the end") << 3 << true << true << 7 << QList<double> { 1, 2, 9 } << QList<int>();
        QTest::newRow("negative part") << 3 << true << true << -1 << QList<double> { 9, 2, 3 } << QList<int>();
        QTest::newRow("middle part") << 3 << true << true << 1 << QList<double> { 1, 9, 3 } << QList<int>();
        QTest::newRow("source only") << 1 << true << false << 0 << QList<double> { 1, 2, 3 } << QList<int>();
    }

    void nodeGeometry()
    {
        QFETCH(int, geometryType);
        QFETCH(bool, hasSourceGeometry);
        QFETCH(bool, hasGeometry);
        QFETCH(int, sourcePart);
        QFETCH(QList<double>, expectedFirstX);
        QFETCH(QList<int>, expectedStarts);

        SpatialNode node;
        node.kind = SpatialNode::Feature;
        node.geometryType = geometryType;
        node.sourcePart = sourcePart;
        if (hasSourceGeometry)
            node.sourceGeometry = threeParts();
        if (hasGeometry)
            node.geometry = points({ { 9, 9 }, { 10, 10 } });

        const SourceGeometry geometry = tessary::spatial::nodeGeometry(node, false);
        QList<double> firstX;
        for (const Points &part : geometry.parts)
            firstX.append(part.first().x());
        QCOMPARE(firstX, expectedFirstX);
        QCOMPARE(geometry.polygonStarts, expectedStarts);
        if (hasSourceGeometry)
            QCOMPARE(node.sourceGeometry->parts.at(0).first(), QPointF(1, 1));
    }

    void nodeGeometryKeepsPolygonStartsAndConvertsToWorld()
    {
        auto source = std::make_shared<SourceGeometry>();
        source->parts
            = { { { 0, 0 }, { 1, 0 }, { 1, 1 } }, { { 0.2, 0.2 } }, { { 100, 30 }, { 101, 30 }, { 101, 31 } } };
        source->polygonStarts = { 0, 2 };
        SpatialNode node;
        node.kind = SpatialNode::Feature;
        node.geometryType = 5;
        node.sourceGeometry = source;

        QCOMPARE(tessary::spatial::nodeGeometry(node, false).polygonStarts, (QList<int> { 0, 2 }));
        const SourceGeometry world = tessary::spatial::nodeGeometry(node, true);
        TESSARY_COMPARE_POINT(world.parts.at(2).at(0), lonLatToWorld(QPointF(100, 30)), 1e-15);
        TESSARY_COMPARE_NEAR(world.parts.at(0).at(0).x(), 0.5, 1e-15);
        TESSARY_COMPARE_NEAR(world.parts.at(0).at(0).y(), 0.5, 1e-15);
    }

    void residentBytesOfADefaultNode() { QCOMPARE(SpatialNode().residentBytes(), 856); }

    void residentBytesCharges_data()
    {
        QTest::addColumn<SpatialNode>("node");
        QTest::addColumn<qint64>("extra");

        SpatialNode attribute;
        attribute.attributes.insert(QStringLiteral("name"), QStringLiteral("abc"));
        QTest::newRow("string attribute") << attribute << qint64(142);

        SpatialNode named;
        named.id = QStringLiteral("feature-1");
        named.name = QStringLiteral("点");
        QTest::newRow("id and name") << named << qint64(2 * (9 + 1));

        SpatialNode child;
        child.children = { QStringLiteral("ab") };
        QTest::newRow("child id") << child << qint64(4 + 32);

        SpatialNode line;
        line.geometry = points({ { 0, 0 }, { 1, 1 }, { 2, 2 } });
        QTest::newRow("three vertices") << line << qint64(32 + 48);

        SpatialNode nested;
        nested.construction.insert(QStringLiteral("controls"), QStringList { QStringLiteral("x") });
        QTest::newRow("string list") << nested << qint64((64 + 2 + 32) + 16 + 64);

        SpatialNode records;
        records.businessRecords.insert(QStringLiteral("t"), QVariantList { 1, 2 });
        QTest::newRow("business records") << records << qint64(64 + 64 + 64);

        SpatialNode removed;
        auto edits = std::make_shared<SourceEdits>();
        edits->removed = { 1, 2, 3 };
        removed.edits = edits;
        QTest::newRow("three removed rows") << removed << qint64(144);

        SpatialNode sourced;
        auto source = std::make_shared<SpatialSource>();
        source->fields = { QVariantMap() };
        sourced.source = source;
        QTest::newRow("source") << sourced << qint64(320 + 64 + 64);
    }

    void residentBytesCharges()
    {
        QFETCH(SpatialNode, node);
        QFETCH(qint64, extra);
        QCOMPARE(node.residentBytes(), 856 + extra);
    }

    void sharedBuffersAreChargedOncePerEstimate()
    {
        const auto shared = points({ { 0, 0 }, { 1, 1 } });
        SpatialNode feature;
        feature.kind = SpatialNode::Feature;
        feature.geometry = shared;
        const qint64 featureBytes = feature.residentBytes();
        QCOMPARE(featureBytes, 856 + 32 + 32);

        SpatialNode copy = feature;
        QCOMPARE(copy.residentBytes(), featureBytes);

        // A layer whose pending changes hold two copies sharing one list.
        SpatialNode layer;
        layer.kind = SpatialNode::Layer;
        auto edits = std::make_shared<SourceEdits>();
        edits->changes.insert(1, feature);
        edits->changes.insert(2, copy);
        layer.edits = edits;
        QCOMPARE(layer.residentBytes(), 856 + (64 + featureBytes) + (64 + featureBytes - 32));
    }
};

QTEST_GUILESS_MAIN(TestSpatialNode)
#include "tst_spatialnode.moc"
