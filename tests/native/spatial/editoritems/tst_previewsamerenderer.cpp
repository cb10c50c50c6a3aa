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
// Side in pixels of both the map cut-out and the preview window, so that the two pictures can be
// compared pixel by pixel. A 48 pixel symbol in the middle leaves 36 pixels of background on each
// side.
constexpr int kCrop = 120;

// Starts at the worst value a channel can differ by, so a comparison in which no shift does better
// reports 255 and fails any small limit.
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
            // The border of two pixels keeps the shifted reads inside b: at a width of 120, x runs
            // from 2 to 117 and x + dx from 1 to 118. b must be as large as a, which callers
            // ensure beforehand.
            for (int y = 2; y < a.height() - 2; ++y) {
                for (int x = 2; x < a.width() - 2; ++x) {
                    const QColor p = a.pixelColor(x, y);
                    // The shift is added on b's side, so a best shift of 1,0 means that b's
                    // drawing lies one pixel further right than a's. Only colour is compared;
                    // alpha is ignored.
                    const QColor q = b.pixelColor(x + dx, y + dy);
                    worst = std::max({ worst, std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                        std::abs(p.blue() - q.blue()) });
                }
            }
            // Only a strictly smaller value replaces the best, so among equal shifts the first one
            // tried is reported.
            if (worst < best.maximum)
                best = { worst, { dx, dy } };
        }
    }
    return best;
}

// Pixels that are not the white background.
QList<bool> inkMask(const QImage &image)
{
    // Filled row by row, so pixel x,y has index y * width + x. Two masks can be matched index by
    // index only if their pictures have the same size.
    QList<bool> mask;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // One channel below 235 is enough, so a yellow such as #ffcc00 counts through its
            // blue. Nearly transparent pixels are left out, because their colour says nothing
            // about what is seen.
            mask.append(c.alpha() > 64 && (c.red() < 235 || c.green() < 235 || c.blue() < 235));
        }
    }
    return mask;
}

// Shared ink divided by all ink: two shapes of 100 pixels with 90 in common give 90 / 110, about
// 0.82. Two empty masks give 0 rather than 1, so blank pictures do not pass as a match. b must be
// at least as long as a.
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

// The bound of 200 is lower than the one in inkMask(): the polygon fill #e6eef8 has red 230, which
// is ink there but not here, so outlines can be found on top of the fill. Points outside the
// picture count as blank, so a ray may leave it.
bool isInk(const QImage &image, const QPointF &at)
{
    // Rounded down rather than towards zero, so that -0.3 becomes -1 and falls outside instead of
    // landing on pixel 0.
    const QPoint p(int(std::floor(at.x())), int(std::floor(at.y())));
    if (!image.rect().contains(p))
        return false;
    const QColor c = image.pixelColor(p);
    return c.red() < 200 || c.green() < 200 || c.blue() < 200;
}

// Start and end distances of the ink runs along a ray, in quarter pixels.
QList<std::pair<double, double>> inkRuns(
    const QImage &image, const QPointF &start, const QPointF &direction, double length)
{
    // Each run holds the first and the last sample that hit ink, so a length comes out up to one
    // step short: four full pixels on a horizontal ray are hit from 10 to 13.75 and measure 3.75.
    // A run hit by one sample has length 0.
    QList<std::pair<double, double>> runs;
    bool inside = false;
    // A quarter is exact in binary, so the repeated addition gathers no rounding error.
    for (double t = 0; t <= length; t += 0.25) {
        const bool ink = isInk(image, start + direction * t);
        if (ink && !inside)
            runs.append({ t, t });
        if (ink)
            runs.last().second = t;
        inside = ink;
    }
    return runs;
}

// Dash period (mean distance between run starts, whole runs only), dash
// length and stroke width across the middle of the second dash.
struct Stroke
{
    // Zeros mean that the stroke could not be measured; the tests check for a period above 0
    // because two failed measurements would otherwise agree with each other.
    double period = 0;
    double dash = 0;
    double width = 0;
    QColor colour;
};

// The ray from start to end has to run inside the stroke, along its length. One pass along it
// finds the dashes, a second pass at right angles through the second dash finds the width, and a
// third over that width picks the colour.
Stroke measureStroke(const QImage &image, const QPointF &start, const QPointF &end)
{
    const QPointF along = end - start;
    const double length = std::hypot(along.x(), along.y());
    // Scaled to length one, so that distances along the ray are pixels. start and end must differ,
    // as the length is a divisor.
    const QPointF direction = along / length;
    const QPointF normal(-direction.y(), direction.x());
    const auto runs = inkRuns(image, start, direction, length);
    Stroke stroke;
    // Without the first and last run at least two must remain to give one period, hence four. With
    // run starts at 0, 12, 24, 36 and 48, the whole runs start at 12, 24 and 36, and the period is
    // (36 - 12) / (5 - 3) = 12.
    if (runs.size() < 4)
        return stroke;
    // The first and last runs may be cut by the ends of the line.
    stroke.period = (runs.at(runs.size() - 2).first - runs.at(1).first) / double(runs.size() - 3);
    // Run 1 is the first that the start of the ray cannot have cut.
    stroke.dash = runs.at(1).second - runs.at(1).first;
    const QPointF middle = start + direction * ((runs.at(1).first + runs.at(1).second) / 2);
    // The cross ray begins 20 pixels before the dash's middle and ends 20 after it. Its first run
    // is taken as the stroke, so no other ink may lie within 20 pixels on the side where it
    // begins.
    const auto across = inkRuns(image, middle - normal * 20, normal, 40);
    if (!across.isEmpty())
        stroke.width = across.first().second - across.first().first;
    // The most covered pixel across the stroke: a diagonal line's middle
    // pixel may be partly covered.
    int darkest = 3 * 256;
    // Covers one stroke width to either side of the middle. White adds up to 765, below the
    // starting 768, so the first sample is accepted whatever its colour and the result is a real
    // pixel's colour. With a width of 0 only the middle is sampled.
    for (double t = -stroke.width; t <= stroke.width; t += 0.25) {
        const QPointF at = middle + normal * t;
        const QColor c = image.pixelColor(int(std::floor(at.x())), int(std::floor(at.y())));
        if (c.red() + c.green() + c.blue() < darkest) {
            darkest = c.red() + c.green() + c.blue();
            stroke.colour = c;
        }
    }
    return stroke;
}

} // namespace

// The tests follow one path: style a layer or feature through an editor, apply it, read the stored
// symbol back from the document, then draw it once on the map and once as a preview. Markers and
// labels are compared pixel by pixel; lines and polygons lie differently in the two pictures, so
// their strokes are measured and the figures compared. mapShot() serves all map pictures, and
// mapCrop() cuts the marker's surroundings out of one.
class TestPreviewSameRenderer : public QObject
{
    Q_OBJECT

    SourceJobEnvironment environment;

    // The map's pixels around a city after its layer's style changed.
    QImage mapCrop(SpatialDocument &document, const QString &feature)
    {
        QPointF p;
        const QImage shot = mapShot(document, feature, p);
        // Rounding to whole pixels puts the anchor at 60,60 of the cut-out to within half a pixel;
        // compare() takes up what remains with its shifts.
        return shot.copy(qRound(p.x()) - kCrop / 2, qRound(p.y()) - kCrop / 2, kCrop, kCrop);
    }

    // The map window's pixels, and where a city's anchor lies in them.
    QImage mapShot(SpatialDocument &document, const QString &feature, QPointF &anchor)
    {
        SceneTestWindow view({ 800, 600 });
        auto *scene = view.addScene<VectorScene>(&document);
        view.show();
        // The middle of the extent is the city itself for a point. The road from 116.0 to 116.8 at
        // 39.9 gives 116.4, 39.9, a point on the line, and the parcel gives a point inside its
        // fill.
        const QVariantMap extent = document.nodeExtent(feature);
        const double longitude
            = (extent.value(QStringLiteral("west")).toDouble() + extent.value(QStringLiteral("east")).toDouble()) / 2;
        const double latitude
            = (extent.value(QStringLiteral("south")).toDouble() + extent.value(QStringLiteral("north")).toDouble()) / 2;
        QSignalSpy frames(scene, &VectorScene::frameChanged);
        view.setCamera(longitude, latitude, 8);
        scene->requestPaint();
        // Runs the event loop until the scene reports a frame, for at most 20 seconds. Grabbing
        // straight after requestPaint() could catch the window before the styled feature is drawn.
        frames.wait(20000);
        QCoreApplication::processEvents();
        // Asked for after the camera is set, as the position depends on it, and before returning,
        // because the window ends with this function.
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
        // A window that never shows has no pixels to grab. The null picture returned then fails
        // the size check in markers().
        if (!QTest::qWaitForWindowExposed(&window))
            return {};
        // Cut to the fixed size in case the window was made larger than requested, so that the
        // picture still matches the map's cut-out.
        return window.grabWindow().copy(0, 0, kCrop, kCrop);
    }

private slots:
    void initTestCase()
    {
        qApp->setProperty("offlineMaps", true);
        environment.isolate();
        // The icon belongs to the system's icon theme, so its absence is reported here once
        // instead of as a failed load in the tests that use it.
        QVERIFY(QFile::exists(kAdwaitaIcon));
    }
    // Qt Test calls this after each test function and each data row, so work left by one document
    // is settled before the next begins.
    void cleanup() { settleSourceWork(); }

    void markers_data();
    void markers();
    void plainSymbolColourAndFootprint();
    void rsvgSecondOpinion();
    void labelPreviewIsTheMapsLabel();
    void linesByColourWidthAndDash_data();
    void linesByColourWidthAndDash();
    void polygonsByFillAndStroke();
};

void TestPreviewSameRenderer::markers_data()
{
    QTest::addColumn<QString>("kind");
    // The kind selects the branch in markers() and also ends up in the names of the saved
    // pictures.
    QTest::newRow("Adwaita SVG") << "svg";
    QTest::newRow("three layers") << "layers";
    QTest::newRow("red pin") << "pin";
}

void TestPreviewSameRenderer::markers()
{
    QFETCH(QString, kind);

    SpatialDocument document;
    const QString cities = importCities(document, 1);
    // The style is set on the whole layer and later read from one of its cities, so the test also
    // covers the way from layer to feature.
    const QString city = featureIds(document, cities).first();
    SpatialSymbolEditor editor;
    editor.setDocument(&document);
    QVERIFY(editor.beginTarget(cities));
    if (kind == u"svg") {
        QVERIFY2(editor.loadSvg(QUrl::fromLocalFile(kAdwaitaIcon)), qPrintable(editor.feedback()));
        editor.setValue(QStringLiteral("size"), 48);
    } else if (kind == u"layers") {
        // Values set after addLayer() are meant for the new layer, so each layer must be finished
        // before the next is added. The sizes fall from 40 through 28 to 10, which leaves part of
        // each earlier layer in view, and a missing layer would change the pixels.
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
    // Taken from the document and not from the editor, so the preview draws the symbol the map was
    // given. The next check makes sure that applying it kept the editor's style.
    const QVariantMap symbol = document.styleDetails(city).value(QStringLiteral("symbol")).toMap();
    QCOMPARE(symbol.value(QStringLiteral("style")), editor.entry().value(QStringLiteral("style")));

    const QImage map = mapCrop(document, city);
    const QImage preview = previewOf(symbol);
    // compare() reads both pictures at the same coordinates and relies on equal sizes.
    QCOMPARE(map.size(), preview.size());
    // Something was drawn at all.
    QVERIFY(inkMask(preview).count(true) > 50);
    const Difference difference = compare(map, preview);
    // Saved before the check below, because a failing QVERIFY2 leaves the function at once.
    // Setting the variable keeps the pictures of passing runs too.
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
    // Fill and stroke share one colour, so the disc has no ring of another shade and its whole
    // area can be judged as a single footprint.
    editor.setValue(QStringLiteral("shape"), QStringLiteral("circle"));
    editor.setValue(QStringLiteral("size"), 30);
    editor.setValue(QStringLiteral("fill"), QStringLiteral("#dd1133"));
    editor.setValue(QStringLiteral("stroke"), QStringLiteral("#dd1133"));
    QVERIFY(editor.applyTarget());
    const QImage map = mapCrop(document, city);
    const QImage preview = previewOf(document.styleDetails(city).value(QStringLiteral("symbol")).toMap());
    // The anchor sits at the middle of the cut-out, well inside a disc 30 pixels across, so no
    // smoothed edge reaches this pixel. The map may differ by 8 levels, a red of 213 to 229 for
    // 0xdd, while the preview must match exactly.
    const QColor centre = map.pixelColor(kCrop / 2, kCrop / 2);
    QVERIFY2(std::abs(centre.red() - 0xdd) <= 8 && std::abs(centre.green() - 0x11) <= 8
            && std::abs(centre.blue() - 0x33) <= 8,
        qPrintable(centre.name()));
    QCOMPARE(preview.pixelColor(kCrop / 2, kCrop / 2).name(), QStringLiteral("#dd1133"));
    // For discs with one centre the limit of 0.8 means about a pixel of radius: 28 against 30
    // pixels across gives 784 / 900, about 0.87, and passes; 26 against 30 gives about 0.75 and
    // fails.
    const double iou = intersectionOverUnion(inkMask(map), inkMask(preview));
    QVERIFY2(iou >= 0.8, qPrintable(QString::number(iou)));
}

void TestPreviewSameRenderer::rsvgSecondOpinion()
{
    tessary::test::TempFolder folder;
    const QString png = folder.filePath(QStringLiteral("rsvg.png"));
    // Drawn on white because inkMask() takes everything that is not nearly white as ink, and at 48
    // x 48 so that both masks have the same length and order.
    runTool(QStringLiteral("rsvg-convert"),
        { QStringLiteral("-w"), QStringLiteral("48"), QStringLiteral("-h"), QStringLiteral("48"), QStringLiteral("-b"),
            QStringLiteral("white"), QStringLiteral("-o"), png, kAdwaitaIcon });
    QImage theirs(png);
    QVERIFY(!theirs.isNull());
    QCOMPARE(theirs.size(), QSize(48, 48));

    SpatialSymbolEditor editor;
    // No document is set here: the symbol is built in the editor alone and its entry goes straight
    // to the renderer, without a window.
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
    // The map is compared with a picture of the label alone, so any marker pixels within the
    // label's rectangle would count as a difference.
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
    // The image arrives as a data URL: "data:image/png;base64," is 22 characters long, and what
    // follows is the PNG itself in base64.
    QVERIFY(label.loadFromData(
        QByteArray::fromBase64(preview.value(QStringLiteral("image")).toString().mid(22).toLatin1()), "PNG"));
    // The label's own background is see-through. compare() ignores alpha and would read such
    // pixels as black, so the label is first laid on white, like the map's background.
    QImage onWhite(label.size(), QImage::Format_ARGB32_Premultiplied);
    onWhite.fill(Qt::white);
    {
        // The inner scope ends the painter before the picture is read or saved.
        QPainter painter(&onWhite);
        painter.drawImage(0, 0, label);
    }

    QPointF anchor;
    const QImage shot = mapShot(document, city, anchor);
    // The preview gives the label's top left corner relative to the anchor. With the anchor at
    // 400,300 and an offset of 8,-9.4 the corner is 408,290.6 and the copy starts at 408,291; the
    // shifts in compare() absorb the rounding.
    const QPointF topLeft = anchor
        + QPointF(preview.value(QStringLiteral("x")).toDouble(), preview.value(QStringLiteral("y")).toDouble());
    const QImage map = shot.copy(QRect(QPoint(qRound(topLeft.x()), qRound(topLeft.y())), label.size()));
    // Two blank pictures would agree perfectly, so the label must have left some ink first.
    QVERIFY(inkMask(onWhite).count(true) > 20);
    const Difference difference = compare(map, onWhite);
    if (difference.maximum > 2 || qEnvironmentVariableIsSet("TESSARY_KEEP_PICTURES")) {
        map.save(QDir::temp().filePath(QStringLiteral("samerenderer-map-label.png")));
        onWhite.save(QDir::temp().filePath(QStringLiteral("samerenderer-preview-label.png")));
    }
    QVERIFY2(difference.maximum <= 2, qPrintable(QString::number(difference.maximum)));
}

void TestPreviewSameRenderer::linesByColourWidthAndDash_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<double>("width");
    // The two dashed rows differ only in width, by 2 pixels. That is more than the 1.5 allowed
    // below, so a drawing that used one width for both would fail a row.
    QTest::newRow("dashed, 4 px") << "dash" << 4.0;
    QTest::newRow("dashed, 2 px") << "dash" << 2.0;
    QTest::newRow("dotted, 3 px") << "dot" << 3.0;
}

void TestPreviewSameRenderer::linesByColourWidthAndDash()
{
    QFETCH(QString, shape);
    QFETCH(double, width);

    SpatialDocument document;
    const QString roads = createLayer(document, QStringLiteral("line"), QStringLiteral("道路"));
    // A road along a parallel, so that it runs straight across the window.
    const QString road = addFeature(document, roads, QStringLiteral("line"),
        { QVariant(QVariantList { 116.0, 39.9 }), QVariant(QVariantList { 116.8, 39.9 }) });
    QVERIFY(!road.isEmpty());
    SpatialSymbolEditor editor;
    editor.setDocument(&document);
    // The style goes on the feature itself this time, not on its layer.
    QVERIFY(editor.beginTarget(road));
    editor.setValue(QStringLiteral("shape"), shape);
    editor.setValue(QStringLiteral("width"), width);
    editor.setValue(QStringLiteral("stroke"), QStringLiteral("#cc3300"));
    QVERIFY(editor.applyTarget());
    const QVariantMap symbol = document.styleDetails(road).value(QStringLiteral("symbol")).toMap();

    QPointF anchor;
    const QImage map = mapShot(document, road, anchor);
    // Follows the road for 250 pixels either way from its middle. Where the ray runs past the ends
    // of the road it meets only background, which adds no runs.
    const Stroke onMap = measureStroke(map, anchor - QPointF(250, 0), anchor + QPointF(250, 0));

    // The preview's first segment is long enough at 600 x 600.
    const QImage preview = renderSymbolPreview(symbol, QSize(600, 600), QStringLiteral("light"), 1.0);
    // From 90,372 to 234,234, about 199 pixels on a slant. These fractions have to follow the
    // sample line that renderSymbolPreview() draws: if that shape changes, the ray misses the
    // stroke and the period stays 0.
    const Stroke onPreview = measureStroke(preview, QPointF(0.15 * 600, 0.62 * 600), QPointF(0.39 * 600, 0.39 * 600));

    const QString report = QStringLiteral("map period %1 dash %2 width %3 %4; preview period %5 dash %6 width %7 %8")
                               .arg(onMap.period)
                               .arg(onMap.dash)
                               .arg(onMap.width)
                               .arg(onMap.colour.name())
                               .arg(onPreview.period)
                               .arg(onPreview.dash)
                               .arg(onPreview.width)
                               .arg(onPreview.colour.name());
    QVERIFY2(onMap.period > 0 && onPreview.period > 0, qPrintable(report));
    // The period is measured between run starts and averaged, so it gets the tighter limit; dash
    // and width each hang on the two smoothed edges of one run and are allowed half a pixel more.
    QVERIFY2(std::abs(onMap.period - onPreview.period) <= 1.0, qPrintable(report));
    QVERIFY2(std::abs(onMap.dash - onPreview.dash) <= 1.5, qPrintable(report));
    QVERIFY2(std::abs(onMap.width - onPreview.width) <= 1.5, qPrintable(report));
    QVERIFY2(std::abs(onMap.colour.red() - onPreview.colour.red()) <= 2
            && std::abs(onMap.colour.green() - onPreview.colour.green()) <= 2
            && std::abs(onMap.colour.blue() - onPreview.colour.blue()) <= 2,
        qPrintable(report));
}

void TestPreviewSameRenderer::polygonsByFillAndStroke()
{
    SpatialDocument document;
    const QString parcels = createLayer(document, QStringLiteral("polygon"), QStringLiteral("地块"));
    const QString parcel = addFeature(document, parcels, QStringLiteral("polygon"),
        { QVariant(QVariantList { 116.0, 39.6 }), QVariant(QVariantList { 116.8, 39.6 }),
            QVariant(QVariantList { 116.8, 40.2 }), QVariant(QVariantList { 116.0, 40.2 }) });
    QVERIFY(!parcel.isEmpty());
    SpatialSymbolEditor editor;
    editor.setDocument(&document);
    QVERIFY(editor.beginTarget(parcel));
    // A light fill, so that only the outline counts as ink.
    editor.setValue(QStringLiteral("fill"), QStringLiteral("#e6eef8"));
    // Fully opaque, so that the pixels inside show exactly the fill colour checked below, with
    // nothing of the background mixed in.
    editor.setValue(QStringLiteral("fillOpacity"), 100);
    editor.setValue(QStringLiteral("stroke"), QStringLiteral("#112244"));
    editor.setValue(QStringLiteral("width"), 3);
    editor.setValue(QStringLiteral("outlineStyle"), QStringLiteral("dash"));
    QVERIFY(editor.applyTarget());
    const QVariantMap symbol = document.styleDetails(parcel).value(QStringLiteral("symbol")).toMap();

    QPointF anchor;
    const QImage map = mapShot(document, parcel, anchor);
    const QImage preview = renderSymbolPreview(symbol, QSize(600, 600), QStringLiteral("light"), 1.0);
    // Both points lie inside the polygon, away from the outline. The exact match also proves that
    // the fill stays above the bound in isInk(), on which the stroke measurements rest.
    QCOMPARE(map.pixelColor(anchor.toPoint()).name(), QStringLiteral("#e6eef8"));
    QCOMPARE(preview.pixelColor(300, 300).name(), QStringLiteral("#e6eef8"));
    // The top edge on the map, the first edge of the preview's polygon.
    int top = 0;
    // Walks down the anchor's column from the window's upper border to the first ink, sampling
    // pixel centres. The anchor's row bounds the walk, so it ends even if no outline is met.
    while (top < int(anchor.y()) && !isInk(map, QPointF(anchor.x() + 0.5, top + 0.5)))
        ++top;
    // The ray runs through the centre of the row below the first inked one: an outline 3 pixels
    // wide covers rows top to top + 2, and top + 1.5 is its middle.
    const Stroke onMap = measureStroke(map, QPointF(anchor.x() - 150, top + 1.5), QPointF(anchor.x() + 150, top + 1.5));
    // The edge goes from 120,180 to 348,114, about 237 pixels, and like the line's points must
    // follow the polygon that the preview draws.
    const QPointF a(0.2 * 600, 0.3 * 600);
    const QPointF b(0.58 * 600, 0.19 * 600);
    const Stroke onPreview = measureStroke(preview, a, b);
    const QString report = QStringLiteral("map period %1 width %2 %3; preview period %4 width %5 %6")
                               .arg(onMap.period)
                               .arg(onMap.width)
                               .arg(onMap.colour.name())
                               .arg(onPreview.period)
                               .arg(onPreview.width)
                               .arg(onPreview.colour.name());
    QVERIFY2(onMap.period > 0 && std::abs(onMap.period - onPreview.period) <= 1.0, qPrintable(report));
    QVERIFY2(std::abs(onMap.width - onPreview.width) <= 1.5, qPrintable(report));
    QVERIFY2(std::abs(onMap.colour.red() - onPreview.colour.red()) <= 2
            && std::abs(onMap.colour.green() - onPreview.colour.green()) <= 2
            && std::abs(onMap.colour.blue() - onPreview.colour.blue()) <= 2,
        qPrintable(report));
}

// Supplies main() with the application object that the windows and qApp need. The moc file is
// included after it because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(TestPreviewSameRenderer)
#include "tst_previewsamerenderer.moc"
