#include "programrunner.h"
#include "spatial/symbols/symbolmodel.h"
#include "spatial/symbols/symbolrenderer.h"
#include "spatial/symbols/symbolsources.h"
#include "testsupport.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTest>
#include <cmath>

using namespace tessary::spatial;
using tessary::test::TempFolder;
using namespace Qt::StringLiterals;

namespace {

const QString redDot = u"<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\">"
                       "<circle cx=\"5\" cy=\"5\" r=\"5\" fill=\"#ff0000\"/></svg>"_s;

QVariantMap symbolOf(const QString &geometry, const QVariantMap &source, const QVariantMap &styleChanges = {})
{
    QVariantMap symbol = blankSymbol(geometry, u"general"_s);
    symbol.insert(u"name"_s, u"测试"_s);
    if (!source.isEmpty())
        symbol.insert(u"source"_s, source);
    QVariantMap style = symbol.value(u"style"_s).toMap();
    for (auto it = styleChanges.cbegin(); it != styleChanges.cend(); ++it)
        style.insert(it.key(), it.value());
    symbol.insert(u"style"_s, style);
    return symbol;
}

QVariantMap basic(const QString &shape)
{
    return { { u"kind"_s, u"basic"_s }, { u"shape"_s, shape } };
}

QImage canvas(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage draw(const QVariantMap &symbol, const QPainterPath &path, const QSize &size, const QRectF &clip = {})
{
    QImage image = canvas(size.width(), size.height());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderSymbol(painter, symbol, path, clip.isNull() ? QRectF(QPointF(0, 0), size) : clip);
    return image;
}

int inkedPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0;
    }
    return count;
}

QPainterPath line(const QList<QPointF> &points)
{
    QPainterPath path(points.first());
    for (qsizetype i = 1; i < points.size(); ++i)
        path.lineTo(points.at(i));
    return path;
}

QByteArray pngData(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class TestSymbolRenderer : public QObject
{
    Q_OBJECT

private slots:
    void extents()
    {
        QCOMPARE(symbolPixelExtent(symbolOf(u"point"_s, {})), 28.0);
        QCOMPARE(symbolPixelExtent(symbolOf(u"point"_s, {}, { { u"size"_s, 10 }, { u"width"_s, 6 } })), 16.0);
        QCOMPARE(symbolPixelExtent(symbolOf(u"point"_s, {}, { { u"offsetX"_s, -30 } })), 58.0);
        QVariantMap layered = symbolOf(u"point"_s, {});
        QVariantList layers = symbolLayers(layered);
        QVariantMap big = layers.first().toMap();
        big.insert(u"style"_s, symbolOf(u"point"_s, {}, { { u"size"_s, 90 } }).value(u"style"_s));
        big.insert(u"enabled"_s, false);
        layers.append(big);
        setSymbolLayers(layered, layers);
        QCOMPARE(symbolPixelExtent(layered), 28.0);
    }

    void layersThatDrawNothing()
    {
        const QPainterPath point = line({ { 50, 50 } });
        QVariantMap many = symbolOf(u"point"_s, {});
        setSymbolLayers(many, QVariantList(17, symbolLayers(many).first()));
        QCOMPARE(inkedPixels(draw(many, point, { 100, 100 })), 0);
        QCOMPARE(inkedPixels(draw(symbolOf(u"point"_s, {}, { { u"size"_s, 3.9 } }), point, { 100, 100 })), 0);
        QCOMPARE(inkedPixels(draw(symbolOf(u"line"_s, {}, { { u"spacing"_s, 7.9 } }), line({ { 0, 50 }, { 100, 50 } }),
                     { 100, 100 })),
            0);
        // A broken picture drops its own layer only.
        QVariantMap mixed
            = symbolOf(u"point"_s, { { u"kind"_s, u"image"_s }, { u"data"_s, u"bm90IGEgcGljdHVyZQ=="_s } });
        QVariantList layers = symbolLayers(mixed);
        layers.append(symbolLayers(symbolOf(u"point"_s, {})).first());
        setSymbolLayers(mixed, layers);
        QVERIFY(inkedPixels(draw(mixed, point, { 100, 100 })) > 100);
        QCOMPARE(inkedPixels(draw(symbolOf(u"polygon"_s, basic(u"none"_s), { { u"width"_s, 0 } }),
                     line({ { 10, 10 }, { 90, 10 }, { 90, 90 }, { 10, 90 }, { 10, 10 } }), { 100, 100 })),
            0);
        QCOMPARE(inkedPixels(draw(symbolOf(u"line"_s, basic(u"dash"_s), { { u"width"_s, 0 } }),
                     line({ { 0, 50 }, { 100, 50 } }), { 100, 100 })),
            0);
    }

    void lineShapes()
    {
        // A casing of width 0: only the outer band, 4 pixels, stroke colour.
        const QImage casing
            = draw(symbolOf(u"line"_s, basic(u"casing"_s), { { u"width"_s, 0 }, { u"stroke"_s, u"#0000ff"_s } }),
                line({ { 10, 50 }, { 90, 50 } }), { 100, 100 });
        QCOMPARE(casing.pixelColor(50, 50), QColor(0, 0, 255));
        QCOMPARE(casing.pixelColor(50, 48).alpha(), 255);
        QCOMPARE(casing.pixelColor(50, 46).alpha(), 0);
        // Dashes repeat every 16 pixels whatever the width.
        for (const double width : { 2.0, 4.0 }) {
            const QImage dashed = draw(symbolOf(u"line"_s, basic(u"dash"_s), { { u"width"_s, width } }),
                line({ { 0.5, 50.5 }, { 200.5, 50.5 } }), { 220, 100 });
            QList<int> starts;
            bool inside = false;
            for (int x = 0; x < 200; ++x) {
                const bool ink = qAlpha(dashed.pixel(x, 50)) > 128;
                if (ink && !inside)
                    starts.append(x);
                inside = ink;
            }
            QVERIFY(starts.size() >= 10);
            for (qsizetype i = 1; i < starts.size(); ++i)
                QVERIFY2(std::abs(starts.at(i) - starts.at(i - 1) - 16) <= 1, qPrintable(QString::number(width)));
            const double period = double(starts.last() - starts.first()) / (starts.size() - 1);
            QVERIFY2(std::abs(period - 16) < 0.2, qPrintable(QString::number(period)));
        }
    }

    void markersAlongLines()
    {
        const QVariantMap symbol
            = symbolOf(u"line"_s, { { u"kind"_s, u"svg"_s }, { u"name"_s, u"d.svg"_s }, { u"svg"_s, redDot } },
                { { u"width"_s, 0 }, { u"size"_s, 6 }, { u"spacing"_s, 24 } });
        QPainterPath path = line({ { 0, 20 }, { 100, 20 }, { 100, 120 } });
        path.moveTo(0, 200);
        path.lineTo(100, 200);
        const QImage image = draw(symbol, path, { 140, 240 });
        const auto red = [&](int x, int y) { return qAlpha(image.pixel(x, y)) > 200; };
        for (const int x : { 12, 36, 60, 84 })
            QVERIFY2(red(x, 20), qPrintable(QString::number(x)));
        QVERIFY(!red(24, 20));
        // Around the corner: 100 - 84 = 16 used, the next one 8 pixels down.
        QVERIFY(red(100, 28));
        QVERIFY(red(100, 52));
        // A new subpath starts again at half a spacing.
        QVERIFY(red(12, 200));
        QVERIFY(!red(4, 200));
    }

    void pointsNearTheClip()
    {
        const QVariantMap symbol = symbolOf(u"point"_s, basic(u"circle"_s), { { u"size"_s, 20 } });
        // The vertex lies 8 pixels outside the clip: its marker reaches in.
        const QImage image = draw(symbol, line({ { 108, 50 } }), { 140, 100 }, QRectF(0, 0, 100, 100));
        QVERIFY(inkedPixels(image) > 0);
        const QImage far = draw(symbol, line({ { 130, 50 } }), { 160, 100 }, QRectF(0, 0, 100, 100));
        QCOMPARE(inkedPixels(far), 0);
    }

    void imageCaps()
    {
        QPainterPath path = line({ { -100, -100 }, { 1000, 1000 } });
        const SymbolImage square = renderSymbolImage(symbolOf(u"line"_s, {}), path, QRectF(0, 0, 800, 800), 2, false);
        QCOMPARE(square.image.size(), QSize(1024, 1024));
        QVERIFY(std::abs(square.image.devicePixelRatio() - 1.28) < 1e-9);
        path = line({ { -100, 5 }, { 5000, 5 } });
        const SymbolImage strip = renderSymbolImage(symbolOf(u"line"_s, {}), path, QRectF(0, 0, 4000, 10), 1, false);
        QCOMPARE(strip.image.size(), QSize(2048, 6));
        QVERIFY(std::abs(strip.image.devicePixelRatio() - 0.512) < 1e-9);
        QVERIFY(renderSymbolImage(symbolOf(u"line"_s, {}), path, QRectF(0, 0, 10, 10), qQNaN(), false).image.isNull());
    }

    // A marker's image drawn back into its rectangle is centred on its point
    // at every ratio, below 1 too (a tile for a view zoomed in past its
    // level), where a painter would take the ratio as 1.
    void markerImagesStayCentred_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::newRow("2") << 2.0;
        QTest::newRow("1") << 1.0;
        QTest::newRow("0.6") << 0.6;
    }

    void markerImagesStayCentred()
    {
        QFETCH(double, ratio);
        const QPointF point(40.0, 30.0);
        const SymbolImage marker = renderSymbolImageForPoints(
            symbolOf(u"point"_s, basic(u"circle"_s), { { u"size"_s, 20 } }), { point }, QRectF(0, 0, 100, 100), ratio, false);
        QVERIFY(!marker.image.isNull());
        QImage target(100, 100, QImage::Format_ARGB32_Premultiplied);
        target.fill(Qt::transparent);
        {
            QPainter painter(&target);
            painter.drawImage(marker.rect(), marker.image);
        }
        double sx = 0, sy = 0, weight = 0;
        for (int y = 0; y < target.height(); ++y) {
            for (int x = 0; x < target.width(); ++x) {
                const double a = qAlpha(target.pixel(x, y));
                sx += a * (x + 0.5);
                sy += a * (y + 0.5);
                weight += a;
            }
        }
        QVERIFY(weight > 0);
        QVERIFY2(std::abs(sx / weight - point.x()) < 0.75 && std::abs(sy / weight - point.y()) < 0.75,
            qPrintable(u"centred at %1, %2"_s.arg(sx / weight).arg(sy / weight)));
        // About the marker's 20-pixel disc, not a cut or stretched one.
        QVERIFY2(std::abs(weight / 255 - M_PI * 100) < 0.25 * M_PI * 100, qPrintable(QString::number(weight / 255)));
    }

    void highlight()
    {
        const QVariantMap symbol = symbolOf(u"line"_s, {}, { { u"width"_s, 10 }, { u"stroke"_s, u"#0000ff"_s } });
        const SymbolImage image
            = renderSymbolImageForPoints(symbol, { { 10, 50.5 }, { 90, 50.5 } }, QRectF(0, 0, 100, 100), 1, true);
        QVERIFY(!image.image.isNull());
        int tall = 0;
        const int column = int(50 - image.topLeft.x());
        for (int y = 0; y < image.image.height(); ++y) {
            const QColor colour = image.image.pixelColor(column, y);
            if (colour.alpha() > 0) {
                ++tall;
                QCOMPARE(colour.red(), 255);
                QCOMPARE(colour.green(), 255);
                QCOMPARE(colour.blue(), 0);
            }
        }
        QVERIFY2(tall >= 2 && tall <= 3, qPrintable(QString::number(tall)));
    }

    void pointPaths()
    {
        const QRectF clip(0, 0, 100, 100);
        QVERIFY(renderSymbolImageForPoints(symbolOf(u"line"_s, {}), { { 1, 1 }, { qQNaN(), 2 } }, clip, 1, false)
                    .image.isNull());
        QVERIFY(renderSymbolImageForPoints(symbolOf(u"line"_s, {}), {}, clip, 1, false).image.isNull());
        // The closing edge of a polygon is drawn, a line's is not.
        const QList<QPointF> triangle { { 10, 10 }, { 90, 10 }, { 90, 90 } };
        const QVariantMap outline { { u"width"_s, 2 }, { u"fillOpacity"_s, 0 } };
        const SymbolImage polygon
            = renderSymbolImageForPoints(symbolOf(u"polygon"_s, {}, outline), triangle, clip, 1, false);
        const SymbolImage open = renderSymbolImageForPoints(symbolOf(u"line"_s, {}, outline), triangle, clip, 1, false);
        const QPointF onClosingEdge = QPointF(50, 50);
        QVERIFY(qAlpha(polygon.image.pixel((onClosingEdge - polygon.topLeft).toPoint())) > 0);
        QCOMPARE(qAlpha(open.image.pixel((onClosingEdge - open.topLeft).toPoint())), 0);
    }

    void previews()
    {
        const QVariantMap point = symbolOf(u"point"_s, basic(u"circle"_s), { { u"fill"_s, u"#ff0000"_s } });
        QCOMPARE(renderSymbolPreview(point, { 1000, 1000 }, u"plain"_s, 1).size(), QSize(800, 600));
        const QImage empty = renderSymbolPreview(point, { 0, 0 }, u"light"_s, 1);
        QCOMPARE(empty.size(), QSize(1, 1));
        QCOMPARE(renderSymbolPreview(point, { 40, 40 }, u"light"_s, 1).pixelColor(0, 0), QColor(Qt::white));
        QCOMPARE(renderSymbolPreview(point, { 40, 40 }, QString(), 1).pixelColor(0, 0), QColor(u"#fafbfe"_s));
        QCOMPARE(renderSymbolPreview(point, { 40, 40 }, u"dark"_s, 1).pixelColor(0, 0), QColor(u"#333c4d"_s));
        const QImage grid = renderSymbolPreview(point, { 45, 45 }, u"grid"_s, 1);
        QCOMPARE(grid.pixelColor(0, 7), QColor(u"#e9ecf3"_s));
        QCOMPARE(grid.pixelColor(7, 0), QColor(u"#e9ecf3"_s));
        QCOMPARE(grid.pixelColor(20, 7), QColor(u"#e9ecf3"_s));
        QCOMPARE(grid.pixelColor(7, 7), QColor(u"#fafbfe"_s));
        const QImage centred = renderSymbolPreview(point, { 60, 40 }, u"plain"_s, 1);
        QCOMPARE(centred.pixelColor(30, 20).red(), 255);
        QCOMPARE(centred.pixelColor(30, 20).green(), 0);
        QVariantMap unknown = point;
        unknown.insert(u"geometry"_s, u"text"_s);
        const QImage background = renderSymbolPreview(unknown, { 30, 30 }, u"plain"_s, 1);
        QCOMPARE(inkedPixels(background), 900);
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 30; ++x)
                QCOMPARE(background.pixelColor(x, y), QColor(u"#fafbfe"_s));
        }

        const QVariantMap scaled = scaleSymbol(symbolOf(u"point"_s, {}, { { u"size"_s, 24 }, { u"width"_s, 2 } }), 0.5);
        const QVariantMap style = scaled.value(u"layers"_s).toList().first().toMap().value(u"style"_s).toMap();
        QCOMPARE(style.value(u"size"_s).toDouble(), 12.0);
        QCOMPARE(style.value(u"width"_s).toDouble(), 1.0);
        QCOMPARE(style.value(u"spacing"_s).toDouble(), 12.0);
        QCOMPARE(scaled.value(u"style"_s).toMap(), style);
    }

    void imageSources()
    {
        QImage picture(64, 32, QImage::Format_ARGB32);
        picture.fill(Qt::green);
        const QString data = QString::fromLatin1(pngData(picture).toBase64());
        const QVariantMap symbol = symbolOf(u"point"_s,
            { { u"kind"_s, u"image"_s }, { u"name"_s, u"g.png"_s }, { u"data"_s, data } }, { { u"size"_s, 40 } });
        const QImage image = draw(symbol, line({ { 50, 50 } }), { 100, 100 });
        // Fitted into 40 x 40 keeping its aspect: 40 x 20 around the point.
        QCOMPARE(image.pixelColor(50, 50), QColor(Qt::green));
        QCOMPARE(image.pixelColor(32, 50).green(), 255);
        QCOMPARE(qAlpha(image.pixel(50, 38)), 0);
        QCOMPARE(decodeImageSource(data).size(), QSize(64, 32));
        QVERIFY(decodeImageSource(QString(1398105, u'A')).isNull());
    }

    // The SVG icons of adwaita-icon-theme: the check admits the structurally
    // plain ones, and those draw like rsvg-convert draws them.
    void adwaitaIcons()
    {
        QStringList files;
        QDirIterator it(u"/usr/share/icons/Adwaita"_s, { u"*.svg"_s }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next());
        if (files.isEmpty())
            QSKIP("adwaita-icon-theme (tools/packages/styles.txt) is not installed");
        files.sort();
        QStringList accepted;
        int refusedForClassOrStyle = 0;
        for (const QString &path : std::as_const(files)) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray svg = file.readAll();
            QString error;
            if (validateSymbolSvg(svg, error)) {
                accepted.append(path);
                QVERIFY(!svg.contains(" class=\"") && !svg.contains(" style=\""));
            } else if (svg.contains(" class=\"") || svg.contains(" style=\"")) {
                ++refusedForClassOrStyle;
            }
        }
        qInfo("%lld of %lld icons accepted, %d refused for class or style", qlonglong(accepted.size()),
            qlonglong(files.size()), refusedForClassOrStyle);
        QVERIFY(accepted.size() > files.size() * 8 / 10);
        QVERIFY(refusedForClassOrStyle > 0);

        // rsvg-convert draws every accepted icon at 24 pixels and every tenth
        // also at 16 and 48, eight at a time, in one run of the shell.
        TempFolder folder;
        const auto sizesOf = [](qsizetype i) { return i % 10 == 0 ? QList<int> { 16, 24, 48 } : QList<int> { 24 }; };
        QByteArray commands;
        for (qsizetype i = 0; i < accepted.size(); ++i) {
            for (const int size : sizesOf(i)) {
                commands += QStringLiteral("rsvg-convert -w %1 -h %1 -o '%2' '%3'\n")
                                .arg(size)
                                .arg(folder.filePath(u"%1-%2.png"_s.arg(i).arg(size)), accepted.at(i))
                                .toUtf8();
            }
        }
        const QString list = folder.writeFile(u"commands.txt"_s, commands);
        QString error;
        tessary::test::toolOutput(
            u"sh"_s, { u"-c"_s, u"xargs -P 8 -d '\\n' -n 1 sh -c < '%1'"_s.arg(list) }, &error, 600000);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        double worst = 0;
        QString worstIcon;
        for (qsizetype i = 0; i < accepted.size(); ++i) {
            QFile file(accepted.at(i));
            file.open(QIODevice::ReadOnly);
            const QString svg = QString::fromUtf8(file.readAll());
            for (const int size : sizesOf(i)) {
                const QImage expected = QImage(folder.filePath(u"%1-%2.png"_s.arg(i).arg(size)))
                                            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
                QVERIFY2(expected.size() == QSize(size, size), qPrintable(accepted.at(i)));
                const QVariantMap symbol = symbolOf(u"point"_s,
                    { { u"kind"_s, u"svg"_s }, { u"name"_s, u"i.svg"_s }, { u"svg"_s, svg } }, { { u"size"_s, size } });
                const QImage actual = draw(symbol, line({ { size / 2.0, size / 2.0 } }), { size, size });
                double total = 0;
                for (int y = 0; y < size; ++y) {
                    for (int x = 0; x < size; ++x)
                        total += std::abs(qAlpha(actual.pixel(x, y)) - qAlpha(expected.pixel(x, y)));
                }
                const double mean = total / (size * size);
                if (mean > worst) {
                    worst = mean;
                    worstIcon = accepted.at(i) + u" at "_s + QString::number(size);
                }
            }
        }
        qInfo("largest mean coverage difference %.2f of 255 (%s)", worst, qPrintable(worstIcon));
        QVERIFY2(worst < 12, qPrintable(worstIcon));
    }

    // The Natural Earth countries as solid fills on a 1920 x 960 plate
    // carrée: the covered pixels agree with gdal_rasterize.
    void countryFillsMatchGdal()
    {
        TempFolder folder;
        const QString countries = tessary::test::naturalEarthShapefile(u"naturalearth_lowres"_s);
        QString error;
        const QByteArray geojson
            = tessary::test::toolOutput(u"ogr2ogr"_s, { u"-f"_s, u"GeoJSON"_s, u"/vsistdout/"_s, countries }, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const int width = 1920;
        const int height = 960;
        const auto toPixel = [&](const QJsonValue &value) {
            const QJsonArray xy = value.toArray();
            return QPointF((xy.at(0).toDouble() + 180) * width / 360, (90 - xy.at(1).toDouble()) * height / 180);
        };
        QPainterPath path;
        path.setFillRule(Qt::OddEvenFill);
        for (const QJsonValue &feature : QJsonDocument::fromJson(geojson).object().value(u"features"_s).toArray()) {
            const QJsonObject geometry = feature.toObject().value(u"geometry"_s).toObject();
            QJsonArray polygons = geometry.value(u"coordinates"_s).toArray();
            if (geometry.value(u"type"_s).toString() == u"Polygon"_s)
                polygons = QJsonArray { polygons };
            for (const QJsonValue &polygon : std::as_const(polygons)) {
                for (const QJsonValue &ring : polygon.toArray()) {
                    const QJsonArray points = ring.toArray();
                    path.moveTo(toPixel(points.first()));
                    for (qsizetype i = 1; i < points.size(); ++i)
                        path.lineTo(toPixel(points.at(i)));
                    path.closeSubpath();
                }
            }
        }
        const QImage drawn
            = draw(symbolOf(u"polygon"_s, basic(u"solid"_s), { { u"width"_s, 0 }, { u"fill"_s, u"#000000"_s } }), path,
                { width, height });

        const QString raster = folder.filePath(u"countries.raw"_s);
        tessary::test::toolOutput(u"gdal_rasterize"_s,
            { u"-q"_s, u"-burn"_s, u"255"_s, u"-ot"_s, u"Byte"_s, u"-of"_s, u"ENVI"_s, u"-ts"_s, QString::number(width),
                QString::number(height), u"-te"_s, u"-180"_s, u"-90"_s, u"180"_s, u"90"_s, countries, raster },
            &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QFile file(raster);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray cells = file.readAll();
        QCOMPARE(cells.size(), width * height);
        qint64 differing = 0;
        qint64 covered = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const bool gdal = quint8(cells.at(y * width + x)) == 255;
                const bool ours = qAlpha(drawn.pixel(x, y)) >= 128;
                covered += gdal;
                differing += gdal != ours;
            }
        }
        qInfo("%lld of %lld covered pixels differ", differing, covered);
        QVERIFY(covered > 100000);
        QVERIFY(double(differing) / covered < 0.02);
    }
};

QTEST_MAIN(TestSymbolRenderer)
#include "tst_symbolrenderer.moc"
