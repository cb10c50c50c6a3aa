// Speed of the style editors on real data: the Natural Earth cities drawn
// into a document, the label editor's keystroke and cached preview, a mixed
// selection of 500 features begun and applied, style values on 16 layers,
// the style input plan, 100 symbol preview cards, and a large picture loaded.
//
// Usage: bench_styleeditors <cities.geojson> <photo.jpg>
// Prints one "key value" line per figure.

#include "../common/medianmilliseconds.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/editoritems/spatialsymbolpreview.h"
#include "spatial/editors/spatiallabeleditor.h"
#include "spatial/editors/spatialsymboleditor.h"
#include "spatial/symbols/symbolmodel.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>
#include <QUrl>
#include <cstdio>

using namespace tessary::spatial;
using tessary::bench::medianMilliseconds;

namespace {

// Five decimals of a millisecond keep very short calls from printing as zero. The flush puts each
// figure out at once, so those already measured survive when a later step ends the program through
// qFatal.
void print(const char *key, double value)
{
    std::printf("%s %.5f\n", key, value);
    std::fflush(stdout);
}

// Runs one document command and ends the program when the answer is not ok, so callers can read
// the answer's value without checking it.
QVariantMap run(SpatialDocument &document, const QString &name, const QVariantMap &arguments)
{
    const QVariantMap answer = document.executeCommand(name, arguments);
    if (!answer.value(QStringLiteral("ok")).toBool())
        qFatal("%s: %s", qPrintable(name), qPrintable(answer.value(QStringLiteral("error")).toString()));
    return answer;
}

// 250 cities as points and 250 short lines beside them, in one group.
QStringList loadMixed(SpatialDocument &document, const QString &path, QString &pointLayer)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    const QJsonArray features = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("features")).toArray();
    QVariantList points;
    QVariantList lines;
    for (int i = 0; i < 250; ++i) {
        // A file with fewer than 250 cities is used again from its start: with 100 features, i =
        // 100 takes feature 0 once more.
        const QJsonObject feature = features.at(i % features.size()).toObject();
        const QVariantList xy
            = feature.value(QStringLiteral("geometry")).toObject().value(QStringLiteral("coordinates")).toArray().toVariantList();
        const QVariantMap properties = feature.value(QStringLiteral("properties")).toObject().toVariantMap();
        points.append(QVariantMap { { QStringLiteral("coordinates"), xy },
            { QStringLiteral("name"), properties.value(QStringLiteral("name")) }, { QStringLiteral("attributes"), properties } });
        const double x = xy.value(0).toDouble();
        const double y = xy.value(1).toDouble();
        // Each line starts at its city and ends half a unit further on both axes, so a city at
        // (10, 20) gives (10, 20) to (10.5, 20.5). The coordinates are a list of two points, not
        // four numbers in a row.
        lines.append(QVariantMap { { QStringLiteral("coordinates"),
            QVariantList { QVariant(QVariantList { x, y }), QVariant(QVariantList { x + 0.5, y + 0.5 }) } } });
    }
    const QVariantMap first = run(document, QStringLiteral("spatial.external.import"),
        { { QStringLiteral("groupName"), QStringLiteral("城市") }, { QStringLiteral("layerName"), QStringLiteral("cities") },
            { QStringLiteral("geometryType"), QStringLiteral("point") }, { QStringLiteral("items"), points } });
    const QVariantMap second = run(document, QStringLiteral("spatial.external.import"),
        { { QStringLiteral("groupName"), QStringLiteral("城市") }, { QStringLiteral("layerName"), QStringLiteral("roads") },
            { QStringLiteral("geometryType"), QStringLiteral("line") }, { QStringLiteral("items"), lines } });
    pointLayer = first.value(QStringLiteral("value")).toMap().value(QStringLiteral("layerId")).toString();
    const QString lineLayer = second.value(QStringLiteral("value")).toMap().value(QStringLiteral("layerId")).toString();
    // The ids come back with all points first and then all lines; pointLayer hands the point
    // layer's id to the caller as well.
    return document.lookupNode(pointLayer)->children + document.lookupNode(lineLayer)->children;
}

} // namespace

// The parts share one document and their order matters. loadMixed comes first because the label,
// selection and style dialog parts use the ids it returns, and the first frame of the cards is
// taken before the library is changed.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_styleeditors <cities.geojson> <photo.jpg>\n");
        return 2;
    }
    SpatialDocument document;
    QString cities;
    const QStringList mixed = loadMixed(document, QString::fromLocal8Bit(argv[1]), cities);

    // A label keystroke: the setter and the three reads of the dialog's
    // bindings, then the same read again from the cache.
    SpatialLabelEditor labels;
    labels.setDocument(&document);
    labels.begin(cities);
    labels.setValue(QStringLiteral("enabled"), true);
    labels.setValue(QStringLiteral("field"), QStringLiteral("attr:name"));
    // The size runs from 12 to 31 and then starts again, so every keystroke differs from the one
    // before it and the first read after it cannot reuse the last preview.
    print("label_keystroke_ms", medianMilliseconds(200, [&](int i) {
        labels.setValue(QStringLiteral("size"), 12 + i % 20);
        for (int read = 0; read < 3; ++read)
            labels.preview();
    }));
    // One untimed read makes sure that the timed ones ask for a preview that is already there.
    labels.preview();
    print("label_cached_preview_ms", medianMilliseconds(2000, [&](int) { labels.preview(); }));

    // 500 selected features of two kinds.
    run(document, QStringLiteral("spatial.selection.set"), { { QStringLiteral("ids"), mixed } });
    SpatialSymbolEditor selection;
    selection.setDocument(&document);
    print("begin_selection_500_ms", medianMilliseconds(5, [&](int) { selection.beginSelection(); }));
    QList<double> applies;
    // Beginning the selection and setting the stroke stay outside the timer, so the figure holds
    // applyTarget alone. The colour alternates, #332211 for even rounds and #112233 for odd ones,
    // so each round has a real change to apply.
    for (int i = 0; i < 5; ++i) {
        selection.beginSelection();
        selection.setValue(QStringLiteral("stroke"), i % 2 ? QStringLiteral("#112233") : QStringLiteral("#332211"));
        QElapsedTimer applyTimer;
        applyTimer.start();
        if (!selection.applyTarget())
            qFatal("applyTarget: %s", qPrintable(selection.feedback()));
        applies.append(double(applyTimer.nsecsElapsed()) / 1e6);
    }
    print("apply_target_500_ms", tessary::bench::percentile(applies, 0.5));

    // Style values on the top layer of a 16-layer symbol.
    SpatialSymbolEditor layered;
    layered.setDocument(&document);
    layered.beginImport(QStringLiteral("point"));
    // Adds layers until the editor refuses another, so the count named in the figure's key comes
    // from the editor's own limit and not from a number here.
    while (layered.addLayer(true)) {
    }
    // Sizes go from 10 to 49 and start over, so no call sets the value that is already there.
    print("set_value_16_layers_ms",
        medianMilliseconds(500, [&](int i) { layered.setValue(QStringLiteral("size"), 10 + i % 40); }));

    // The style dialog's plan for a changed colour and shape.
    SpatialSymbolEditor dialog;
    dialog.setDocument(&document);
    dialog.beginTarget(document.lookupNode(cities)->children.first());
    // These maps are copies, so the changed style has to be put back into the symbol below;
    // without that the plan would be asked for the unchanged style.
    QVariantMap symbol = dialog.entry();
    QVariantMap style = symbol.value(QStringLiteral("style")).toMap();
    style.insert(QStringLiteral("fill"), QStringLiteral("#abcdef"));
    style.insert(QStringLiteral("size"), 31.0);
    symbol.insert(QStringLiteral("style"), style);
    const QVariantMap prepared { { QStringLiteral("symbol"), symbol }, { QStringLiteral("shown"), true } };
    print("style_input_plan_ms", medianMilliseconds(50, [&](int) { dialog.styleInputPlan(prepared); }));

    // 100 library cards in a window: the first polish, then the polish after
    // a change of the library.
    QQuickWindow window;
    window.resize(1000, 800);
    QList<SpatialSymbolPreview *> cards;
    const QVariantList library = document.symbols();
    for (int i = 0; i < 100; ++i) {
        auto *card = new SpatialSymbolPreview(window.contentItem());
        card->setSize(QSizeF(96, 72));
        // Ten columns 100 apart and ten rows 76 apart fill 1000 by 760, which fits the window, so
        // every card is inside the grabbed frame. Card 37 sits in column 7, row 3, at (700, 228).
        card->setPosition(QPointF((i % 10) * 100, (i / 10) * 76));
        card->setDocument(&document);
        // The library's symbols repeat when it has fewer than 100.
        card->setSymbolId(library.at(i % library.size()).toMap().value(QStringLiteral("id")).toString());
        cards.append(card);
    }
    window.show();
    QElapsedTimer timer;
    timer.start();
    // grabWindow polishes, renders and reads the picture back before it returns, so the timer
    // covers a whole frame without waiting for the event loop. The readback is part of the figure.
    window.grabWindow();
    print("cards_100_first_frame_ms", double(timer.nsecsElapsed()) / 1e6);
    SpatialSymbolEditor library0;
    library0.setDocument(&document);
    QList<double> redraws;
    for (int i = 0; i < 5; ++i) {
        library0.begin(QStringLiteral("p-circle"));
        // A new size each round, 20 to 24, gives every save something to change. The timer starts
        // only after the save, so the figure holds the redraw and not the saving.
        library0.setValue(QStringLiteral("size"), 20 + i);
        library0.save();
        timer.start();
        window.grabWindow();
        redraws.append(double(timer.nsecsElapsed()) / 1e6);
    }
    print("cards_100_after_groups_changed_ms", tessary::bench::percentile(redraws, 0.5));

    // A large picture read, decoded and re-encoded on the GUI thread.
    SpatialSymbolEditor picture;
    // This editor is given no document; the picture goes into a fresh import draft.
    picture.beginImport(QStringLiteral("point"));
    const QUrl photo = QUrl::fromLocalFile(QString::fromLocal8Bit(argv[2]));
    // The size in the key is true only when the photo given on the command line is that large. The
    // median of three drops a slow first read from disk.
    print("load_image_8mib_ms", medianMilliseconds(3, [&](int) {
        if (!picture.loadImage(photo))
            qFatal("loadImage: %s", qPrintable(picture.feedback()));
    }));
    return 0;
}
