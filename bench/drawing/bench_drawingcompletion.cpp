// Completing a feature on the map with the drawing overlay, in a real window
// (run under Xvfb), over 1,000,188 cached points and 10,000 drawn polygons:
// from the input event that completes the feature (the release of a point
// click, Enter after a polygon's points, the release of a circle's second
// point) to the document's commandCompleted, and the frames until the scene
// has drawn the new feature.
//
// Usage: bench_drawing_completion <points file>

#include "app/qmltypes.h"
#include "app/startup.h"
#include "spatial/document/spatialdocument.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using namespace Qt::StringLiterals;

namespace {

constexpr int runs = 40;
constexpr int polygonCount = 10000;

const char *sceneQml = R"(
import QtQuick
import Tessary.Maps 1.0
import Tessary.Spatial 1.0
import "qrc:/qt/qml/Tessary/modules/spatial/drawing"

Item {
    width: 1280
    height: 800
    property alias document: document
    property alias map: map
    property alias overlay: overlay
    MapCanvas { id: map; anchors.fill: parent }
    NativeSpatialDocument { id: document }
    VectorOverlay { id: overlay; anchors.fill: parent; document: document; mapCanvas: map }
}
)";

bool waitFor(const std::function<bool()> &done, int timeout)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeout)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

QVariantMap run(QObject *document, const QString &name, const QVariantMap &arguments)
{
    QVariantMap result;
    QMetaObject::invokeMethod(document, "executeCommand", Q_RETURN_ARG(QVariantMap, result), Q_ARG(QString, name),
        Q_ARG(QVariantMap, arguments));
    if (!result.value(QStringLiteral("ok")).toBool())
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(name), qPrintable(result.value(u"error"_s).toString()));
    return result;
}

QVariantList pair(double lon, double lat)
{
    return { lon, lat };
}

struct Figures
{
    QList<double> milliseconds;
    QList<int> frames;
};

double percentile(QList<double> values, double p)
{
    std::sort(values.begin(), values.end());
    if (values.isEmpty())
        return 0;
    const qsizetype index = std::min<qsizetype>(values.size() - 1, qsizetype(std::ceil(p * values.size())) - 1);
    return values.at(std::max<qsizetype>(0, index));
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <points file>\n", argv[0]);
        return 2;
    }
    tessary::app::setApplicationIdentity();
    tessary::app::configureSettingsStore();
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    tessary::app::installProjectServices();
    tessary::app::registerQmlTypes();
    app.setProperty("offlineMaps", true);

    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(sceneQml, QUrl(QStringLiteral("qrc:/bench/DrawingCompletion.qml")));
    auto *root = qobject_cast<QQuickItem *>(component.create());
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    QQuickWindow window;
    window.resize(1280, 800);
    root->setParentItem(window.contentItem());
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;

    QObject *document = root->property("document").value<QObject *>();
    QObject *map = root->property("map").value<QObject *>();
    QObject *overlay = root->property("overlay").value<QObject *>();
    auto *input = overlay->findChild<QQuickItem *>(QStringLiteral("vectorDrawInput"));
    auto *scene = overlay->findChild<QQuickItem *>(QStringLiteral("vectorDrawing"));
    map->setProperty("camera", QVariantMap { { u"longitude"_s, 105.0 }, { u"latitude"_s, 32.0 }, { u"zoom"_s, 5.0 } });

    QElapsedTimer clock;
    clock.start();
    run(document, QStringLiteral("spatial.source.load"), { { u"path"_s, QString::fromLocal8Bit(argv[1]) } });
    if (!waitFor([document] { return !document->property("sourceJob").toMap().value(u"busy"_s).toBool(); }, 600000))
        return 1;
    std::printf("points loaded in %.1f s\n", clock.elapsed() / 1000.0);

    QString group;
    QMetaObject::invokeMethod(document, "createGroup", Q_RETURN_ARG(QString, group), Q_ARG(QString, QStringLiteral("绘制")));
    QString polygons, points;
    QMetaObject::invokeMethod(document, "createLayer", Q_RETURN_ARG(QString, polygons), Q_ARG(QString, group),
        Q_ARG(QString, QStringLiteral("面")), Q_ARG(QString, QStringLiteral("polygon")));
    QMetaObject::invokeMethod(document, "createLayer", Q_RETURN_ARG(QString, points), Q_ARG(QString, group),
        Q_ARG(QString, QStringLiteral("点")), Q_ARG(QString, QStringLiteral("point")));

    // 10,000 small squares over the view, in batches of 500.
    clock.restart();
    for (int batch = 0; batch < polygonCount / 500; ++batch) {
        QVariantList items;
        for (int i = 0; i < 500; ++i) {
            const int n = batch * 500 + i;
            const double lon = 85.0 + (n % 100) * 0.4;
            const double lat = 20.0 + (n / 100) * 0.24;
            items.append(QVariantMap { { u"layerId"_s, polygons }, { u"tool"_s, u"polygon"_s },
                { u"coordinates"_s,
                    QVariantList { pair(lon, lat), pair(lon + 0.2, lat), pair(lon + 0.2, lat + 0.12),
                        pair(lon, lat + 0.12) } } });
        }
        run(document, QStringLiteral("spatial.feature.batchCreate"), { { u"items"_s, items } });
    }
    std::printf("%d polygons drawn in %.1f s\n", polygonCount, clock.elapsed() / 1000.0);

    auto *spatial = qobject_cast<tessary::spatial::SpatialDocument *>(document);
    if (!spatial || !input || !scene) {
        std::fprintf(stderr, "the scene is not complete\n");
        return 1;
    }
    QElapsedTimer since;
    double completedAt = -1;
    QObject::connect(spatial, &tessary::spatial::SpatialDocument::commandCompleted, &app,
        [&](const QVariantMap &record) {
            if (completedAt < 0 && record.value(QStringLiteral("command")).toString() == u"spatial.feature.create"_s)
                completedAt = since.nsecsElapsed() / 1e6;
        });
    int swapped = 0;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &app, [&swapped] { ++swapped; });

    const auto cell = [](int r) { return QPoint(180 + (r % 10) * 90, 150 + (r / 10) * 140); };
    const auto click = [&](QPoint p) {
        QTest::mousePress(&window, Qt::LeftButton, {}, p);
        QTest::mouseRelease(&window, Qt::LeftButton, {}, p);
    };

    // `prepare` places all but the completing input; `complete` sends it with
    // the clock started just before.
    const auto measure = [&](const QString &layer, const QString &tool, const std::function<void(QPoint)> &prepare,
                             const std::function<void(QPoint)> &complete) {
        Figures figures;
        QMetaObject::invokeMethod(document, "selectTreeNode", Q_ARG(QString, layer));
        QMetaObject::invokeMethod(document, "chooseTool", Q_ARG(QString, tool));
        for (int r = 0; r < runs; ++r) {
            const QPoint at = cell(r);
            prepare(at);
            QTest::qWait(60);
            const int before = scene->property("renderedFeatureCount").toInt();
            completedAt = -1;
            const int swappedBefore = swapped;
            since.restart();
            complete(at);
            waitFor([&] { return completedAt >= 0; }, 5000);
            figures.milliseconds.append(completedAt);
            waitFor([&] { return scene->property("renderedFeatureCount").toInt() > before && swapped > swappedBefore; },
                5000);
            figures.frames.append(swapped - swappedBefore);
        }
        return figures;
    };

    const Figures pointFigures = measure(points, QStringLiteral("point"), [](QPoint) {},
        [&](QPoint p) {
            QTest::mousePress(&window, Qt::LeftButton, {}, p);
            since.restart();
            QTest::mouseRelease(&window, Qt::LeftButton, {}, p);
        });
    const Figures polygonFigures = measure(polygons, QStringLiteral("polygon"),
        [&](QPoint p) {
            click(p);
            click(p + QPoint(40, 0));
            click(p + QPoint(40, 40));
        },
        [&](QPoint) { QTest::keyClick(&window, Qt::Key_Return); });
    const Figures circleFigures = measure(polygons, QStringLiteral("circle"), [&](QPoint p) { click(p); },
        [&](QPoint p) {
            QTest::mousePress(&window, Qt::LeftButton, {}, p + QPoint(30, 0));
            since.restart();
            QTest::mouseRelease(&window, Qt::LeftButton, {}, p + QPoint(30, 0));
        });

    std::printf("completion,median ms,p95 ms,max ms,median frames,max frames\n");
    const auto report = [](const char *name, const Figures &f) {
        QList<double> frames;
        for (int n : f.frames)
            frames.append(n);
        std::printf("%s,%.2f,%.2f,%.2f,%.0f,%.0f\n", name, percentile(f.milliseconds, 0.5),
            percentile(f.milliseconds, 0.95), percentile(f.milliseconds, 1.0), percentile(frames, 0.5),
            percentile(frames, 1.0));
    };
    report("point click", pointFigures);
    report("polygon Enter", polygonFigures);
    report("circle second point", circleFigures);
    return 0;
}
