// The symbol thumbnail draws the map's own pixels: cities styled through the
// symbol editor (an Adwaita SVG, a three-layer symbol, a red pin) are drawn by
// the vector scene in a real window, and the same symbols by
// SpatialSymbolPreview at previewScale 1 in another; both on the same white
// background, the marker pixels agree within 2 levels per channel. A plain
// basic symbol, which the scene draws from its own batches, agrees in colour
// and footprint; rsvg-convert gives a second opinion on the SVG's shape.

#include "../editors/editorfixture.h"
#include "scenetestwindow.h"
#include "spatial/editoritems/spatialsymbolpreview.h"
#include "spatial/editors/spatiallabeleditor.h"
#include "spatial/editors/spatialsymboleditor.h"
#include "spatial/scenes/vectorscene.h"
#include "spatial/symbols/symbolrenderer.h"

#include <QPainter>
#include <QQuickWindow>
#include <QTest>

using namespace tessary::spatial;
using namespace tessary::spatial::test;

namespace {

const QString kAdwaitaIcon = QStringLiteral("/usr/share/icons/Adwaita/scalable/places/folder-music-symbolic.svg");
constexpr int kCrop = 120;

struct Difference
{
    int maximum = 255;
    QPoint shift;
};

// The largest channel difference between two equally sized pictures, over
// the best of the shifts of up to one pixel (the two items may place the
// symbol's half pixel differently).
Difference compare(const QImage &a, const QImage &b)
{
    Difference best;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            int worst = 0;
            for (int y = 2; y < a.height() - 2; ++y) {
                for (int x = 2; x < a.width() - 2; ++x) {
                    const QColor p = a.pixelColor(x, y);
                    const QColor q = b.pixelColor(x + dx, y + dy);
                    worst = std::max({ worst, std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                        std::abs(p.blue() - q.blue()) });
                }
            }
            if (worst < best.maximum)
                best = { worst, { dx, dy } };
        }
    }
    return best;
}

// Pixels that are not the white background.
QList<bool> inkMask(const QImage &image)
{
    QList<bool> mask;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            mask.append(c.alpha() > 64 && (c.red() < 235 || c.green() < 235 || c.blue() < 235));
        }
    }
    return mask;
}

double intersectionOverUnion(const QList<bool> &a, const QList<bool> &b)
{
    int both = 0;
    int either = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        both += a.at(i) && b.at(i);
        either += a.at(i) || b.at(i);
    }
    return either ? double(both) / either : 0.0;
}

} // namespace

class TestPreviewSameRenderer : public QObject
{
    Q_OBJECT

    SourceJobEnvironment environment;

    // The map's pixels around a city after its layer's style changed.
    QImage mapCrop(SpatialDocument &document, const QString &feature)
    {
        QPointF p;
        const QImage shot = mapShot(document, feature, p);
        return shot.copy(qRound(p.x()) - kCrop / 2, qRound(p.y()) - kCrop / 2, kCrop, kCrop);
    }

    // The map window's pixels, and where a city's anchor lies in them.
    QImage mapShot(SpatialDocument &document, const QString &feature, QPointF &anchor)
    {
        SceneTestWindow view({ 800, 600 });
        auto *scene = view.addScene<VectorScene>(&document);
        view.show();
        const QVariantMap extent = document.nodeExtent(feature);
        const double longitude
            = (extent.value(QStringLiteral("west")).toDouble() + extent.value(QStringLiteral("east")).toDouble()) / 2;
        const double latitude
            = (extent.value(QStringLiteral("south")).toDouble() + extent.value(QStringLiteral("north")).toDouble()) / 2;
        QSignalSpy frames(scene, &VectorScene::frameChanged);
        view.setCamera(longitude, latitude, 8);
        scene->requestPaint();
        frames.wait(3000);
        QCoreApplication::processEvents();
        anchor = view.canvas->positionForCoordinate({ longitude, latitude });
        return view.grab();
    }

    // The thumbnail of the same symbol on the same background.
    QImage previewOf(const QVariantMap &symbol)
    {
        QQuickWindow window;
        window.resize(kCrop, kCrop);
        window.setColor(Qt::white);
        auto *item = new SpatialSymbolPreview(window.contentItem());
        item->setSize(QSizeF(kCrop, kCrop));
        item->setBackground(QStringLiteral("light"));
        item->setSymbol(symbol);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return {};
        return window.grabWindow().copy(0, 0, kCrop, kCrop);
    }

private slots:
    void initTestCase()
    {
        qApp->setProperty("offlineMaps", true);
        environment.isolate();
        QVERIFY(QFile::exists(kAdwaitaIcon));
    }
    void cleanup() { settleSourceWork(); }

    void markers_data();
    void markers();
    void plainSymbolColourAndFootprint();
    void rsvgSecondOpinion();
    void labelPreviewIsTheMapsLabel();
};

void TestPreviewSameRenderer::markers_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("Adwaita SVG") << "svg";
    QTest::newRow("three layers") << "layers";
    QTest::newRow("red pin") << "pin";
}

void TestPreviewSameRenderer::markers()
{
    QFETCH(QString, kind);

    SpatialDocument document;
    const QString cities = importCities(document, 1);
    const QString city = featureIds(document, cities).first();
    SpatialSymbolEditor editor;
    editor.setDocument(&document);
    QVERIFY(editor.beginTarget(cities));
    if (kind == u"svg") {
        QVERIFY2(editor.loadSvg(QUrl::fromLocalFile(kAdwaitaIcon)), qPrintable(editor.feedback()));
        editor.setValue(QStringLiteral("size"), 48);
    } else if (kind == u"layers") {
        editor.setValue(QStringLiteral("shape"), QStringLiteral("square"));
        editor.setValue(QStringLiteral("size"), 40);
        editor.setValue(QStringLiteral("fill"), QStringLiteral("#2255cc"));
        QVERIFY(editor.addLayer());
        editor.setValue(QStringLiteral("shape"), QStringLiteral("diamond"));
        editor.setValue(QStringLiteral("size"), 28);
        editor.setValue(QStringLiteral("fill"), QStringLiteral("#ffcc00"));
        QVERIFY(editor.addLayer());
        editor.setValue(QStringLiteral("shape"), QStringLiteral("circle"));
        editor.setValue(QStringLiteral("size"), 10);
        editor.setValue(QStringLiteral("fill"), QStringLiteral("#cc2200"));
        QCOMPARE(editor.layers().size(), 3);
    } else {
        editor.setValue(QStringLiteral("shape"), QStringLiteral("pin-red"));
    }
    QVERIFY2(editor.applyTarget(), qPrintable(editor.feedback()));
    const QVariantMap symbol = document.styleDetails(city).value(QStringLiteral("symbol")).toMap();
    QCOMPARE(symbol.value(QStringLiteral("style")), editor.entry().value(QStringLiteral("style")));

    const QImage map = mapCrop(document, city);
    const QImage preview = previewOf(symbol);
    QCOMPARE(map.size(), preview.size());
    // Something was drawn at all.
    QVERIFY(inkMask(preview).count(true) > 50);
    const Difference difference = compare(map, preview);
    if (difference.maximum > 2 || qEnvironmentVariableIsSet("TESSARY_KEEP_PICTURES")) {
        map.save(QDir::temp().filePath(QStringLiteral("samerenderer-map-%1.png").arg(kind)));
        preview.save(QDir::temp().filePath(QStringLiteral("samerenderer-preview-%1.png").arg(kind)));
    }
    QVERIFY2(difference.maximum <= 2,
        qPrintable(QStringLiteral("largest difference %1 at shift %2,%3")
                       .arg(difference.maximum)
                       .arg(difference.shift.x())
                       .arg(difference.shift.y())));
}

void TestPreviewSameRenderer::plainSymbolColourAndFootprint()
{
    SpatialDocument document;
    const QString cities = importCities(document, 1);
    const QString city = featureIds(document, cities).first();
    SpatialSymbolEditor editor;
    editor.setDocument(&document);
    QVERIFY(editor.beginTarget(cities));
    editor.setValue(QStringLiteral("shape"), QStringLiteral("circle"));
    editor.setValue(QStringLiteral("size"), 30);
    editor.setValue(QStringLiteral("fill"), QStringLiteral("#dd1133"));
    editor.setValue(QStringLiteral("stroke"), QStringLiteral("#dd1133"));
    QVERIFY(editor.applyTarget());
    const QImage map = mapCrop(document, city);
    const QImage preview = previewOf(document.styleDetails(city).value(QStringLiteral("symbol")).toMap());
    const QColor centre = map.pixelColor(kCrop / 2, kCrop / 2);
    QVERIFY2(std::abs(centre.red() - 0xdd) <= 8 && std::abs(centre.green() - 0x11) <= 8
            && std::abs(centre.blue() - 0x33) <= 8,
        qPrintable(centre.name()));
    QCOMPARE(preview.pixelColor(kCrop / 2, kCrop / 2).name(), QStringLiteral("#dd1133"));
    const double iou = intersectionOverUnion(inkMask(map), inkMask(preview));
    QVERIFY2(iou >= 0.8, qPrintable(QString::number(iou)));
}

void TestPreviewSameRenderer::rsvgSecondOpinion()
{
    tessary::test::TempFolder folder;
    const QString png = folder.filePath(QStringLiteral("rsvg.png"));
    runTool(QStringLiteral("rsvg-convert"),
        { QStringLiteral("-w"), QStringLiteral("48"), QStringLiteral("-h"), QStringLiteral("48"), QStringLiteral("-b"),
            QStringLiteral("white"), QStringLiteral("-o"), png, kAdwaitaIcon });
    QImage theirs(png);
    QVERIFY(!theirs.isNull());
    QCOMPARE(theirs.size(), QSize(48, 48));

    SpatialSymbolEditor editor;
    QVERIFY(editor.beginImport(QStringLiteral("point")));
    QVERIFY(editor.loadSvg(QUrl::fromLocalFile(kAdwaitaIcon)));
    editor.setValue(QStringLiteral("size"), 48);
    const QImage ours = renderSymbolPreview(editor.entry(), QSize(48, 48), QStringLiteral("light"), 1.0);
    const double iou = intersectionOverUnion(inkMask(ours), inkMask(theirs.convertToFormat(QImage::Format_ARGB32)));
    QVERIFY2(iou >= 0.9, qPrintable(QString::number(iou)));
}

void TestPreviewSameRenderer::labelPreviewIsTheMapsLabel()
{
    SpatialDocument document;
    const QString cities = importCities(document, 1);
    const QString city = featureIds(document, cities).first();
    // The marker is drawn fully transparent, so only the label shows.
    SpatialSymbolEditor symbols;
    symbols.setDocument(&document);
    QVERIFY(symbols.beginTarget(cities));
    symbols.setValue(QStringLiteral("opacity"), 0);
    QVERIFY(symbols.applyTarget());

    SpatialLabelEditor labels;
    labels.setDocument(&document);
    QVERIFY(labels.begin(cities));
    labels.setValue(QStringLiteral("enabled"), true);
    labels.setValue(QStringLiteral("field"), QStringLiteral("attr:name"));
    labels.setValue(QStringLiteral("position"), QStringLiteral("right"));
    labels.setValue(QStringLiteral("color"), QStringLiteral("#aa2200"));
    QVERIFY2(labels.save(), qPrintable(labels.feedback()));
    const QVariantMap preview = labels.preview();
    QCOMPARE(preview.value(QStringLiteral("message")).toString(), QString());
    QImage label;
    QVERIFY(label.loadFromData(
        QByteArray::fromBase64(preview.value(QStringLiteral("image")).toString().mid(22).toLatin1()), "PNG"));
    QImage onWhite(label.size(), QImage::Format_ARGB32_Premultiplied);
    onWhite.fill(Qt::white);
    {
        QPainter painter(&onWhite);
        painter.drawImage(0, 0, label);
    }

    QPointF anchor;
    const QImage shot = mapShot(document, city, anchor);
    const QPointF topLeft = anchor
        + QPointF(preview.value(QStringLiteral("x")).toDouble(), preview.value(QStringLiteral("y")).toDouble());
    const QImage map = shot.copy(QRect(QPoint(qRound(topLeft.x()), qRound(topLeft.y())), label.size()));
    QVERIFY(inkMask(onWhite).count(true) > 20);
    const Difference difference = compare(map, onWhite);
    if (difference.maximum > 2 || qEnvironmentVariableIsSet("TESSARY_KEEP_PICTURES")) {
        map.save(QDir::temp().filePath(QStringLiteral("samerenderer-map-label.png")));
        onWhite.save(QDir::temp().filePath(QStringLiteral("samerenderer-preview-label.png")));
    }
    QVERIFY2(difference.maximum <= 2, qPrintable(QString::number(difference.maximum)));
}

QTEST_MAIN(TestPreviewSameRenderer)
#include "tst_previewsamerenderer.moc"
