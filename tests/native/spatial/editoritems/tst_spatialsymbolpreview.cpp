// The symbol thumbnail item in a real window: what it draws for a library
// symbol and a symbol map, its scale clamp, backgrounds and size bound, its
// redraw after the library changes, and the empty cases.

#include "../editors/editorfixture.h"
#include "spatial/editoritems/spatialsymbolpreview.h"
#include "spatial/editors/spatialsymboleditor.h"
#include "spatial/symbols/builtinsymbols.h"
#include "spatial/symbols/symbolrenderer.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

using namespace tessary::spatial;
using namespace tessary::spatial::test;

// Checks the symbol thumbnail item by rendering it in one shown window that the tests share. A
// test makes items under the window's content item, sets their properties and grabs a frame,
// because the grab runs the polish that brings the preview image up to date. It then compares that
// image with a direct call of the symbol renderer, or probes single pixels of the image and of the
// grabbed window. Items are deleted after each test function or data row, while the window stays
// until the end.
class TestSpatialSymbolPreview : public QObject
{
    Q_OBJECT

    SourceJobEnvironment environment;
    std::unique_ptr<QQuickWindow> window;

    // The item sits at the window's origin unless the caller moves it, so its coordinates match
    // those of the window. It belongs to the content item that cleanup() empties; callers must not
    // delete it.
    SpatialSymbolPreview *makeItem(double width, double height)
    {
        auto *item = new SpatialSymbolPreview(window->contentItem());
        item->setSize(QSizeF(width, height));
        return item;
    }
    // Runs a polish and a frame, as the scene graph would.
    QImage frame() { return window->grabWindow(); }

private slots:
    void initTestCase()
    {
        environment.isolate();
        window = std::make_unique<QQuickWindow>();
        // Must stay larger than the 1000 by 700 item of largeItemsAreBounded(), which also probes
        // a point outside that item at (1050, 750).
        window->resize(1100, 800);
        window->show();
        // A failure here makes Qt Test skip the test functions, so none runs without a shown
        // window.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void cleanupTestCase() { window.reset(); }
    void cleanup() { qDeleteAll(window->contentItem()->childItems()); }

    void scaleIsClamped();
    void librarySymbolWinsOverTheMap();
    void backgrounds_data();
    void backgrounds();
    void largeItemsAreBounded();
    void libraryChangesRedraw();
    void emptyCases();
};

void TestSpatialSymbolPreview::scaleIsClamped()
{
    SpatialSymbolPreview *item = makeItem(80, 60);
    QSignalSpy changed(item, &SpatialSymbolPreview::changed);
    item->setPreviewScale(3);
    QCOMPARE(item->previewScale(), 1.5);
    QCOMPARE(changed.count(), 1);
    // 2 clamps to the 1.5 already held, so no signal follows: the comparison is made on the
    // clamped value.
    item->setPreviewScale(2);
    QCOMPARE(changed.count(), 1);
    item->setPreviewScale(0.5);
    QCOMPARE(item->previewScale(), 0.75);
    // Moves off the lower bound first, so that the fall from 1.0 to 0.75 on NaN is a visible
    // change and gives the fourth signal.
    item->setPreviewScale(1.0);
    item->setPreviewScale(std::nan(""));
    QCOMPARE(item->previewScale(), 0.75);
    QCOMPARE(changed.count(), 4);
}

void TestSpatialSymbolPreview::librarySymbolWinsOverTheMap()
{
    // The document dies at the end of this function but the item only in cleanup(), so the item
    // has to outlive its document.
    SpatialDocument document;
    SpatialSymbolPreview *item = makeItem(96, 72);
    item->setDocument(&document);
    const QVariantMap blue = builtinMarker(QStringLiteral("pin-blue"));
    item->setSymbol(blue);
    item->setSymbolId(QStringLiteral("p-pin-red"));
    frame();
    const QVariantMap red = document.symbolDetails(QStringLiteral("p-pin-red"));
    QVERIFY(!red.isEmpty());
    QCOMPARE(item->previewImage(), renderSymbolPreview(red, QSize(96, 72), QStringLiteral("grid"), 1.0));
    // Clearing the id brings back the map set earlier, which the item kept while the id took
    // precedence.
    item->setSymbolId(QString());
    frame();
    QCOMPARE(item->previewImage(), renderSymbolPreview(blue, QSize(96, 72), QStringLiteral("grid"), 1.0));
    item->setPreviewScale(1.5);
    item->setBackground(QStringLiteral("dark"));
    frame();
    QCOMPARE(item->previewImage(), renderSymbolPreview(blue, QSize(96, 72), QStringLiteral("dark"), 1.5));
}

void TestSpatialSymbolPreview::backgrounds_data()
{
    QTest::addColumn<QString>("background");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<bool>("grid");

    QTest::newRow("plain") << "plain" << QColor(QStringLiteral("#fafbfe")) << false;
    QTest::newRow("grid") << "grid" << QColor(QStringLiteral("#fafbfe")) << true;
    QTest::newRow("dark") << "dark" << QColor(QStringLiteral("#333c4d")) << false;
    QTest::newRow("light") << "light" << QColor(Qt::white) << false;
}

void TestSpatialSymbolPreview::backgrounds()
{
    QFETCH(QString, background);
    QFETCH(QColor, fill);
    QFETCH(bool, grid);

    SpatialSymbolPreview *item = makeItem(120, 90);
    item->setBackground(background);
    item->setSymbol(defaultGeometryStyle(QStringLiteral("polygon")));
    const QImage shot = frame();
    const QImage image = item->previewImage();
    QCOMPARE(image.size(), QSize(120, 90));
    QCOMPARE(image.pixelColor(5, 5), fill);
    // Compared with the flag in both directions: the grid row must show the line colour at x = 20,
    // and the other rows must not.
    QCOMPARE(image.pixelColor(20, 5) == QColor(QStringLiteral("#e9ecf3")), grid);
    // The window shows the texture where the item stands.
    QCOMPARE(shot.pixelColor(5, 5), fill);
}

void TestSpatialSymbolPreview::largeItemsAreBounded()
{
    SpatialSymbolPreview *item = makeItem(1000, 700);
    item->setBackground(QStringLiteral("dark"));
    item->setSymbol(defaultGeometryStyle(QStringLiteral("line")));
    const QImage shot = frame();
    // Each side is capped on its own: 1000 becomes 800 and 700 becomes 600. Keeping the
    // proportions would have given 800 by 560.
    QCOMPARE(item->previewImage().size(), QSize(800, 600));
    // Stretched over the whole item.
    QCOMPARE(shot.pixelColor(995, 695), QColor(QStringLiteral("#333c4d")));
    QCOMPARE(shot.pixelColor(1050, 750) == QColor(QStringLiteral("#333c4d")), false);

    // An empty item still yields a picture of one pixel, not a null image.
    item->setSize(QSizeF(0, 0));
    frame();
    QCOMPARE(item->previewImage().size(), QSize(1, 1));
}

void TestSpatialSymbolPreview::libraryChangesRedraw()
{
    SpatialDocument document;
    QList<SpatialSymbolPreview *> cards;
    for (int i = 0; i < 3; ++i) {
        SpatialSymbolPreview *card = makeItem(64, 64);
        card->setPosition(QPointF(i * 70, 0));
        card->setDocument(&document);
        card->setSymbolId(QStringLiteral("p-circle"));
        cards.append(card);
    }
    frame();
    // A shared copy that keeps the old pixels and cache key for both comparisons below.
    const QImage before = cards.first()->previewImage();
    QVERIFY(!before.isNull());

    // A change that leaves the symbol alone keeps the pictures as drawn.
    QVERIFY(document
                .executeCommand(
                    QStringLiteral("spatial.group.create"), { { QStringLiteral("name"), QStringLiteral("分组") } })
                .value(QStringLiteral("ok"))
                .toBool());
    frame();
    // Equal keys prove that the image was not replaced; comparing pixels would also pass after a
    // needless redraw.
    QCOMPARE(cards.first()->previewImage().cacheKey(), before.cacheKey());

    SpatialSymbolEditor editor;
    editor.setDocument(&document);
    QVERIFY(editor.begin(QStringLiteral("p-circle")));
    editor.setValue(QStringLiteral("fill"), QStringLiteral("#ff0000"));
    QVERIFY(editor.save());
    frame();
    // One save must reach all the cards that show the symbol, not just the first.
    for (SpatialSymbolPreview *card : cards) {
        QVERIFY(card->previewImage() != before);
        QCOMPARE(card->previewImage(),
            renderSymbolPreview(
                document.symbolDetails(QStringLiteral("p-circle")), QSize(64, 64), QStringLiteral("grid"), 1.0));
    }
}

void TestSpatialSymbolPreview::emptyCases()
{
    auto document = std::make_unique<SpatialDocument>();
    SpatialSymbolPreview *item = makeItem(64, 64);
    item->setDocument(document.get());
    item->setSymbolId(QStringLiteral("no-such-symbol"));
    frame();
    QVERIFY(item->previewImage().isNull());
    // A valid id first gives a picture, so the null image after the document's end cannot be left
    // over from the unknown id.
    item->setSymbolId(QStringLiteral("p-circle"));
    frame();
    QVERIFY(!item->previewImage().isNull());
    document.reset();
    // Requests the polish explicitly, so the check does not depend on the document's destruction
    // scheduling one.
    item->polish();
    frame();
    QVERIFY(item->previewImage().isNull());
    item->setSymbolId(QString());
    frame();
    QVERIFY(item->previewImage().isNull());
}

QTEST_MAIN(TestSpatialSymbolPreview)
#include "tst_spatialsymbolpreview.moc"
