// The paint root of the source tile scene in a real window: textures made
// once per key and kept across paints, the per-paint upload limits with the
// deferred rest, labels above every tile, nodes reused by key.

#include "spatial/scenes/sourcetilenodes_p.h"

#include <QQuickWindow>
#include <QSGTexture>
#include <QTest>

using namespace tessary::spatial;

namespace {

TileImage image(const QString &key, int side, QRectF target = QRectF(0, 0, 10, 10))
{
    QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::red);
    return { key, picture, target, QRectF(0, 0, side, side) };
}

FrameTile tile(const TileImage &own, const QList<TileImage> &fallbacks = {})
{
    FrameTile t;
    static_cast<TileImage &>(t) = own;
    t.fallbacks = fallbacks;
    return t;
}

// The node of a band of the document's own layers, telling when it goes.
struct OwnBandMarker : QSGTransformNode
{
    explicit OwnBandMarker(int *deleted)
        : deleted(deleted)
    {
    }
    ~OwnBandMarker() override { ++*deleted; }
    int *deleted;
};

// The nodes that draw, in paint order: the tiles and own bands below the
// root's band and label holders.
QList<QSGNode *> childNodes(const QSGNode &root)
{
    QList<QSGNode *> nodes;
    for (QSGNode *child = root.firstChild(); child; child = child->nextSibling()) {
        if (dynamic_cast<SourceTileNode *>(child) || dynamic_cast<OwnBandMarker *>(child))
            nodes.append(child);
        else
            nodes += childNodes(*child);
    }
    return nodes;
}

QStringList childKeys(const QSGNode &root)
{
    QStringList keys;
    for (QSGNode *child : childNodes(root)) {
        auto *tile = dynamic_cast<SourceTileNode *>(child);
        keys.append(tile ? tile->key : QStringLiteral("(own)"));
    }
    return keys;
}

} // namespace

class SourceTileNodesTest : public QObject
{
    Q_OBJECT

    QQuickWindow window;

private slots:
    void initTestCase()
    {
        window.resize(200, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    void the33rdTextureWaitsForTheNextPaint()
    {
        SourceSceneNode root;
        QList<FrameTile> tiles;
        for (int i = 0; i < 40; ++i)
            tiles.append(tile(image(QStringLiteral("t%1").arg(i), 16)));
        SourceSceneNode::PaintReport report = root.sync(&window, tiles, {});
        QVERIFY(report.deferred);
        QCOMPARE(root.textureCount(), 32);
        QCOMPARE(childNodes(root).size(), 32);
        report = root.sync(&window, tiles, {});
        QVERIFY(!report.deferred);
        QCOMPARE(root.textureCount(), 40);
        QCOMPARE(childNodes(root).size(), 40);
        // The same plan again: every node and texture reused.
        const QList<QSGNode *> before = childNodes(root);
        report = root.sync(&window, tiles, {});
        QVERIFY(!report.deferred);
        QCOMPARE(childNodes(root), before);
        QCOMPARE(root.textureCount(), 40);
    }

    void largeUploadsAreLimited()
    {
        SourceSceneNode root;
        // 272 × 272 tiles: the 2 MiB per paint takes 7 of them.
        QList<FrameTile> tiles;
        for (int i = 0; i < 10; ++i)
            tiles.append(tile(image(QStringLiteral("big%1").arg(i), 272)));
        const SourceSceneNode::PaintReport report = root.sync(&window, tiles, {});
        QVERIFY(report.deferred);
        QCOMPARE(root.textureCount(), 7);
        // The images left out are named, for the scene to wait for them.
        QCOMPARE(report.deferredKeys,
            (QSet<QString> { QStringLiteral("big7"), QStringLiteral("big8"), QStringLiteral("big9") }));
        // A single image above 2 MiB goes when it is the first of its paint,
        // and waits when it is not.
        SourceSceneNode other;
        const FrameTile huge = tile(image(QStringLiteral("huge"), 1024));
        QVERIFY(!other.sync(&window, { huge }, {}).deferred);
        QCOMPARE(other.textureCount(), 1);
        SourceSceneNode third;
        QVERIFY(third.sync(&window, { tile(image(QStringLiteral("small"), 16)), huge }, {}).deferred);
        QCOMPARE(third.textureCount(), 1);
    }

    void fallbacksStandInAndLabelsLieAbove()
    {
        SourceSceneNode root;
        const TileImage parent = image(QStringLiteral("parent"), 16);
        // A tile without an image of its own shows its fallbacks; a tile whose
        // image is a texture shows only that image.
        FrameTile missing;
        missing.fallbacks = { parent };
        const QList<FrameTile> tiles { tile(image(QStringLiteral("own"), 16), { parent }), missing };
        const QList<TileImage> labels { image(QStringLiteral("label/a"), 8), image(QStringLiteral("label/b"), 8) };
        const SourceSceneNode::PaintReport report = root.sync(&window, tiles, labels);
        QCOMPARE(report.labels, 2);
        QCOMPARE(childKeys(root),
            QStringList({ QStringLiteral("own"), QStringLiteral("parent"), QStringLiteral("label/a"),
                QStringLiteral("label/b") }));
    }

    // Bands lie in order, bottom first: each band's tiles, the node kept for
    // a band of the document's own layers between them, the labels above
    // all; that node is kept from paint to paint and goes with its band.
    void bandsLieInOrderWithOwnLayersBetween()
    {
        SourceSceneNode root;
        auto banded = [](const QString &key, int band) {
            FrameTile t = tile(image(key, 16));
            t.band = band;
            return t;
        };
        const QList<FrameTile> tiles { banded(QStringLiteral("b0"), 0), banded(QStringLiteral("b2"), 2),
            banded(QStringLiteral("b0-next"), 0) };
        const QList<TileImage> labels { image(QStringLiteral("label/a"), 8) };
        int deleted = 0;
        QList<std::pair<int, QSGNode *>> asked;
        const auto own = [&](int band, QSGNode *old) -> QSGNode * {
            asked.append({ band, old });
            return old ? old : new OwnBandMarker(&deleted);
        };
        root.sync(&window, tiles, labels, { true, false, true }, own);
        const QStringList expected { QStringLiteral("b0"), QStringLiteral("b0-next"), QStringLiteral("(own)"),
            QStringLiteral("b2"), QStringLiteral("label/a") };
        QCOMPARE(childKeys(root), expected);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().first, 1);
        QSGNode *marker = childNodes(root).at(2);

        asked.clear();
        root.sync(&window, tiles, labels, { true, false, true }, own);
        QCOMPARE(childKeys(root), expected);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().second, marker);
        QCOMPARE(childNodes(root).at(2), marker);
        QCOMPARE(deleted, 0);

        // The own layers' band now lies at the bottom; the old one is gone.
        asked.clear();
        QList<FrameTile> moved = tiles;
        for (FrameTile &t : moved)
            t.band += 1;
        root.sync(&window, moved, labels, { false, true, true }, own);
        QCOMPARE(deleted, 1);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().first, 0);
        QCOMPARE(asked.first().second, nullptr);
        QCOMPARE(childKeys(root),
            QStringList({ QStringLiteral("(own)"), QStringLiteral("b0"), QStringLiteral("b0-next"),
                QStringLiteral("b2"), QStringLiteral("label/a") }));
        // Without a band of its own, the node goes.
        root.sync(&window, moved, labels, { true, true, true }, own);
        QCOMPARE(deleted, 2);
        QCOMPARE(childKeys(root).first(), QStringLiteral("b0"));
    }
};

QTEST_MAIN(SourceTileNodesTest)
#include "tst_sourcetilenodes.moc"
