// Speed of the symbol renderer, the label engine and the symbol library's
// save, on real inputs: the Natural Earth countries (python3-geopandas) and
// their names, and an SVG icon of adwaita-icon-theme.
//
// Usage: bench_styles <countries.geojson> <icon.svg>
// Prints one "key value" line per figure.

#include "spatial/document/spatialdocument.h"
#include "spatial/labels/labellayout.h"
#include "spatial/labels/labelsettings.h"
#include "spatial/symbols/symbollibrary.h"
#include "spatial/symbols/symbolmodel.h"
#include "spatial/symbols/symbolrenderer.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <QtConcurrent>
#include <algorithm>
#include <atomic>
#include <cstdio>

using namespace tessary::spatial;
using namespace Qt::StringLiterals;

namespace {

// Takes the list by value because sorting reorders it, so the caller's samples keep their order.
// An even count gives the upper of the two middle values: of 1, 2, 3 and 4 it returns 3. An empty
// list gives 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// Starts from a blank point symbol and replaces its source whole, but only the size within its
// style. QVariantMap::value() returns a copy, so the style has to be read out, changed and
// inserted again.
QVariantMap pointSymbol(const QVariantMap &source, double size)
{
    QVariantMap symbol = blankSymbol(u"point"_s, u"general"_s);
    symbol.insert(u"name"_s, u"bench"_s);
    symbol.insert(u"source"_s, source);
    QVariantMap style = symbol.value(u"style"_s).toMap();
    style.insert(u"size"_s, size);
    symbol.insert(u"style"_s, style);
    return symbol;
}

// Markers per second of one thread: one renderSymbol call per feature on a
// 256 x 256 tile, features spread over it.
double markersPerSecond(const QVariantMap &symbol, int features)
{
    QImage tile(256, 256, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF clip(0, 0, 256, 256);
    QElapsedTimer timer;
    timer.start();
    // 37 and 91 are odd, so the positions repeat only after 256 features: i = 1 lands at (37, 91),
    // i = 7 at (3, 125) and i = 256 at (0, 0) again. Longer runs draw over earlier markers on the
    // same tile.
    for (int i = 0; i < features; ++i) {
        QPainterPath path;
        path.moveTo((i * 37) % 256, (i * 91) % 256);
        renderSymbol(painter, symbol, path, clip);
    }
    // The timer starts after the tile and painter are ready, so the rate covers path building and
    // drawing but not the setup.
    return features / (timer.nsecsElapsed() / 1e9);
}

// The path is in pixels of the size given to countries(), not in degrees, so drawing needs no
// further transform.
struct Country
{
    QString name;
    QPainterPath path;
};

// Builds one path per feature, in file order, holding the rings of all its polygons, so a country
// of many islands is still a single renderSymbol call.
QList<Country> countries(const QString &path, const QSizeF &size)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QList<Country> list;
    for (const QJsonValue &feature : QJsonDocument::fromJson(file.readAll()).object().value(u"features"_s).toArray()) {
        const QJsonObject object = feature.toObject();
        const QJsonObject geometry = object.value(u"geometry"_s).toObject();
        // GeoJSON nests a MultiPolygon's coordinates one level deeper than a Polygon's, and the
        // loops below walk polygon, then ring, then point.
        QJsonArray polygons = geometry.value(u"coordinates"_s).toArray();
        if (geometry.value(u"type"_s).toString() == u"Polygon"_s)
            polygons = QJsonArray { polygons };
        Country country;
        country.name = object.value(u"properties"_s).toObject().value(u"name"_s).toString();
        // With odd-even filling an inner ring cuts a hole whichever way its points run.
        country.path.setFillRule(Qt::OddEvenFill);
        for (const QJsonValue &polygon : std::as_const(polygons)) {
            for (const QJsonValue &ring : polygon.toArray()) {
                const QJsonArray points = ring.toArray();
                for (qsizetype i = 0; i < points.size(); ++i) {
                    const QJsonArray xy = points.at(i).toArray();
                    // Longitude and latitude scale linearly, and y is flipped because image rows
                    // grow downwards. At 1920 x 1080, longitude 90 and latitude 45 give x = 270 *
                    // 1920 / 360 = 1440 and y = 45 * 1080 / 180 = 270.
                    const QPointF p((xy.at(0).toDouble() + 180) * size.width() / 360,
                        (90 - xy.at(1).toDouble()) * size.height() / 180);
                    // A ring's first point must be a moveTo, or a line would join it to the ring
                    // before.
                    i == 0 ? country.path.moveTo(p) : country.path.lineTo(p);
                }
                country.path.closeSubpath();
            }
        }
        list.append(country);
    }
    return list;
}

} // namespace

// The sections run one after another on the GUI thread, apart from the label workers. The
// countries are parsed once and serve both the fills and the label names. A missing argument
// returns 2, while a failed save is only printed and the program still returns 0.
int main(int argc, char **argv)
{
    // Created before argc is tested because Qt removes the options it handles itself, such as
    // -platform, from argc and argv.
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_styles <countries.geojson> <icon.svg>\n");
        return 2;
    }
    QFile iconFile(QString::fromLocal8Bit(argv[2]));
    iconFile.open(QIODevice::ReadOnly);
    const QString svg = QString::fromUtf8(iconFile.readAll());

    // Markers.
    const QVariantMap basic = pointSymbol({ { u"kind"_s, u"basic"_s }, { u"shape"_s, u"circle"_s } }, 12);
    // The test picture is encoded to PNG in memory and carried in the symbol as base64 text, so
    // this case needs no image file. Base64 is plain ASCII, so fromLatin1 loses nothing.
    QImage picture(32, 32, QImage::Format_ARGB32);
    picture.fill(QColor(u"#3478ed"_s));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    const QVariantMap image = pointSymbol(
        { { u"kind"_s, u"image"_s }, { u"name"_s, u"b.png"_s }, { u"data"_s, QString::fromLatin1(png.toBase64()) } },
        16);
    const QVariantMap vector
        = pointSymbol({ { u"kind"_s, u"svg"_s }, { u"name"_s, u"i.svg"_s }, { u"svg"_s, svg } }, 16);
    markersPerSecond(image, 10); // warms the thread's picture cache
    std::printf("basic_markers_per_s %.0f\n", markersPerSecond(basic, 60000));
    std::printf("image_markers_per_s %.0f\n", markersPerSecond(image, 40000));
    std::printf("svg_markers_per_s %.0f\n", markersPerSecond(vector, 40000));

    // The countries at 1920 x 1080, one fill kind at a time.
    const QList<Country> world = countries(QString::fromLocal8Bit(argv[1]), QSizeF(1920, 1080));
    for (const QString &shape : { u"solid"_s, u"hatch"_s, u"dots"_s }) {
        QVariantMap fill = blankSymbol(u"polygon"_s, u"general"_s);
        fill.insert(u"source"_s, QVariantMap { { u"kind"_s, u"basic"_s }, { u"shape"_s, shape } });
        QList<double> runs;
        // Each run gets a fresh white frame, made before the timer starts, so neither the
        // allocation nor the clearing is counted. The figure is the third smallest of the five
        // runs.
        for (int run = 0; run < 5; ++run) {
            QImage frame(1920, 1080, QImage::Format_ARGB32_Premultiplied);
            frame.fill(Qt::white);
            QPainter painter(&frame);
            painter.setRenderHint(QPainter::Antialiasing);
            QElapsedTimer timer;
            timer.start();
            for (const Country &country : world)
                renderSymbol(painter, fill, country.path, QRectF(0, 0, 1920, 1080));
            runs.append(timer.nsecsElapsed() / 1e6);
        }
        std::printf(
            "countries_%s_ms %.1f (%lld countries)\n", qPrintable(shape), median(runs), qlonglong(world.size()));
    }

    // Labels: one layout and one image per name, 14 pt, 2 px halo, ratio 2.
    QVariantMap settings = defaultLabelSettings();
    settings.insert(u"enabled"_s, true);
    QStringList names;
    for (const Country &country : world)
        names.append(country.name);
    QList<double> layouts;
    QList<double> images;
    // The samples of all three rounds go into one list per figure, so 100 names would give 300
    // samples and the median would be the 151st smallest.
    for (int round = 0; round < 3; ++round) {
        for (const QString &name : std::as_const(names)) {
            QElapsedTimer timer;
            timer.start();
            const LabelLayout layout = layoutLabel(settings, { name }, 2);
            layouts.append(timer.nsecsElapsed() / 1e6);
            // Restarting here keeps the layout's time out of the image's figure.
            timer.restart();
            renderLabelImage(settings, layout);
            images.append(timer.nsecsElapsed() / 1e6);
        }
    }
    std::printf("layoutLabel_median_ms %.3f\n", median(layouts));
    std::printf("renderLabelImage_median_ms %.3f\n", median(images));

    // 10,000 labels on four workers while a 16 ms GUI timer runs.
    QStringList many;
    // Cycles through the names and appends the number of the pass, which keeps repeats of a name
    // apart. With 200 names, entry 450 is name 50 followed by "2".
    while (many.size() < 10000)
        many.append(names.at(many.size() % names.size()) + QString::number(many.size() / names.size()));
    // A pool of its own fixes the worker count at four, whatever the global pool's limit is on
    // this machine.
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    double worstLate = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer tick;
    tick.setInterval(16);
    // Lateness is the gap since the previous tick minus the 16 ms interval, so a gap of 25 ms
    // counts as 9. Early ticks give a negative value, which the maximum starting at 0 ignores.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        worstLate = std::max(worstLate, sinceTick.nsecsElapsed() / 1e6 - 16);
        sinceTick.restart();
    });
    tick.start();
    QElapsedTimer all;
    all.start();
    // map() works on the list in place and the workers read settings by reference, so both must
    // stay alive and unchanged until the future finishes.
    QFuture<void> done
        = QtConcurrent::map(&pool, many, [&settings](const QString &name) { renderLabel(settings, { name }, 2); });
    // Waiting on the future directly would block this thread and the timer could not fire. Pumping
    // events keeps the ticks coming until the last label is done.
    while (!done.isFinished())
        app.processEvents(QEventLoop::AllEvents, 5);
    std::printf("labels_10000_on_4_workers_ms %.0f\n", all.nsecsElapsed() / 1e6);
    std::printf("gui_timer_worst_late_ms %.1f\n", worstLate);
    tick.stop();

    // Saving one symbol into a library of 2000.
    SpatialDocument document;
    QVariantList symbols = document.resourceLists().value(u"symbols"_s);
    // The list begins with the symbols the document already has and is filled up to 1999, leaving
    // room for the one saved below. Odd positions become lines and even ones polygons.
    while (symbols.size() < 1999) {
        QVariantMap symbol = blankSymbol(symbols.size() % 2 ? u"line"_s : u"polygon"_s, u"general"_s);
        symbol.insert(u"id"_s, newSymbolId());
        symbol.insert(u"name"_s, u"符号%1"_s.arg(symbols.size()));
        symbols.append(symbol);
    }
    QVariantList groups = document.resourceLists().value(u"symbolGroups"_s);
    QVariantMap pack { { u"version"_s, 1 }, { u"groups"_s, QVariantList {} }, { u"symbols"_s, QVariantList {} } };
    // Only the added symbols are passed on: mid() skips those already in the document. If it
    // started with 60, the pack would hold the other 1939.
    document.executeCommand(u"spatial.symbol.import"_s,
        { { u"pack"_s,
            QVariantMap { { u"version"_s, 1 }, { u"groups"_s, groups },
                { u"symbols"_s, symbols.mid(document.resourceLists().value(u"symbols"_s).size()) } } } });
    QVariantMap entry = blankSymbol(u"point"_s, u"general"_s);
    entry.insert(u"name"_s, u"保存"_s);
    const QString id
        = document.executeCommand(u"spatial.symbol.save"_s, { { u"entry"_s, entry } }).value(u"value"_s).toString();
    // The first save, which is not timed, returns the symbol's id. Putting it into the entry makes
    // all the timed saves carry that same id.
    entry.insert(u"id"_s, id);
    QList<double> saves;
    // The size runs from 10 to 24, so no two of these saves carry the same entry. A failed save
    // still counts as a sample, and its error is printed among the figures.
    for (int i = 0; i < 15; ++i) {
        QVariantMap style = entry.value(u"style"_s).toMap();
        style.insert(u"size"_s, 10 + i);
        entry.insert(u"style"_s, style);
        QElapsedTimer timer;
        timer.start();
        const QVariantMap result = document.executeCommand(u"spatial.symbol.save"_s, { { u"entry"_s, entry } });
        saves.append(timer.nsecsElapsed() / 1e6);
        if (!result.value(u"ok"_s).toBool())
            std::printf("save failed: %s\n", qPrintable(result.value(u"error"_s).toString()));
    }
    // Read back from the document after the saves, so it shows the library size the timings really
    // apply to.
    std::printf("library_symbols %lld\n", qlonglong(document.resourceLists().value(u"symbols"_s).size()));
    std::printf("symbol_save_2000_median_ms %.1f\n", median(saves));
    return 0;
}
