// The coordinate dialogs on a real document, offscreen: the GUI work of
// opening the coordinate manager (the session's first opening and a later
// one), of a click on a catalogue system (availability and preview) and of
// each keystroke of a catalogue search, each up to the next frame; then a
// file conversion through the conversion dialog to a GeoPackage in
// EPSG:4549, timed to its end, with the longest GUI stall while it runs, and
// a cancel, timed from the click to the job's end.
//
// Usage: bench_coordinates <points.shp> <output folder>

#include "app/qmltypes.h"
#include "app/startup.h"
#include "eventloop.h"
#include "quickscene.h"
#include "spatial/document/spatialdocument.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cstdio>
#include <memory>

Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using tessary::bench::Heartbeat;
using tessary::bench::maximum;
using tessary::bench::median;
using tessary::bench::spin;
using tessary::bench::untilFrame;

namespace {

const char kScene[] = R"(
import QtQuick
import QtQuick.Controls
import "qrc:/qt/qml/Tessary/modules/spatial/model"
import "qrc:/qt/qml/Tessary/modules/spatial/ui"
ApplicationWindow {
    width: 1400
    height: 900
    visible: true
    property alias document: document
    property alias managers: managers
    property alias fileDialog: fileDialog
    SpatialDocument { id: document }
    SpatialManagers { id: managers; document: document; mapCenter: Qt.point(118.78, 32.06) }
    SpatialCoordinateFileDialog { id: fileDialog; document: document }
}
)";

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc != 3) {
        fprintf(stderr, "usage: bench_coordinates <points.shp> <output folder>\n");
        return 2;
    }
    const QString points = QString::fromLocal8Bit(argv[1]);
    const QDir out(QString::fromLocal8Bit(argv[2]));
    tessary::app::setApplicationIdentity();
    tessary::app::configureGdalData(QCoreApplication::applicationDirPath());
    tessary::app::installProjectServices();
    tessary::app::configureQuickScene();
    tessary::app::registerQmlTypes();

    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(kScene, QUrl(QStringLiteral("qrc:/bench/coordinates.qml")));
    std::unique_ptr<QObject> root(component.create());
    if (!root) {
        fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    spin([&] { return window->isExposed(); }, 5000);
    tessary::bench::runEventLoop(300);
    QObject *document = tessary::bench::objectProperty(root.get(), "document");
    QObject *managers = tessary::bench::objectProperty(root.get(), "managers");
    QObject *fileDialog = tessary::bench::objectProperty(root.get(), "fileDialog");

    // Opening the manager: the first opening creates the panel.
    QList<double> openings;
    for (int run = 0; run < 3; ++run) {
        openings.append(untilFrame(window, [&] {
            QMetaObject::invokeMethod(managers, "openManager", Q_ARG(QVariant, QStringLiteral("coordinates")));
        }));
        QMetaObject::invokeMethod(managers, "close");
        tessary::bench::runEventLoop(200);
    }
    printf("manager opening: first %.1f ms, later %.1f ms (target 100 ms)\n", openings[0], median(openings.mid(1)));

    QMetaObject::invokeMethod(managers, "openManager", Q_ARG(QVariant, QStringLiteral("coordinates")));
    tessary::bench::runEventLoop(200);
    QObject *panel
        = tessary::bench::objectProperty(tessary::bench::objectProperty(managers, "coordinatePanel"), "item");
    QObject *settings = tessary::bench::objectProperty(panel, "settings");
    QList<double> clicks;
    for (const char *crs :
        { "EPSG:4549", "EPSG:4490", "EPSG:32650", "EPSG:2385", "EPSG:4326", "EPSG:3857", "EPSG:4525", "EPSG:21480" }) {
        clicks.append(untilFrame(window, [&] { settings->setProperty("crs", QString::fromLatin1(crs)); }));
    }
    printf("CRS click (availability and preview, to the frame): median %.1f ms, max %.1f ms (target 16 ms)\n",
        median(clicks), maximum(clicks));
    printf("  each:");
    for (double click : std::as_const(clicks))
        printf(" %.1f", click);
    printf("\n");
    // The same systems clicked again: the operations were chosen before.
    QList<double> again;
    for (const char *crs :
        { "EPSG:4549", "EPSG:4490", "EPSG:32650", "EPSG:2385", "EPSG:4326", "EPSG:3857", "EPSG:4525", "EPSG:21480" }) {
        again.append(untilFrame(window, [&] { settings->setProperty("crs", QString::fromLatin1(crs)); }));
    }
    printf("  the same systems clicked again: median %.1f ms, max %.1f ms\n", median(again), maximum(again));
    // Systems no search has chosen an operation for yet: strict choices are
    // never prepared ahead. The click to its frame, and to the frame that
    // shows the system's availability once its search has ended.
    const auto searching
        = [&] { return settings->property("availability").toMap().value(QStringLiteral("pending")).toBool(); };
    settings->setProperty("allowApproximate", false);
    spin([&] { return !searching(); }, 10000);
    QList<double> fresh;
    QList<double> freshWork;
    QList<double> shown;
    for (const char *crs :
        { "EPSG:4547", "EPSG:2385", "EPSG:32649", "EPSG:4491", "EPSG:2327", "EPSG:32651", "EPSG:4214", "EPSG:4610" }) {
        QElapsedTimer clock;
        clock.start();
        const qint64 cpu = Heartbeat::threadCpuNanoseconds();
        fresh.append(untilFrame(window, [&] { settings->setProperty("crs", QString::fromLatin1(crs)); }));
        freshWork.append((Heartbeat::threadCpuNanoseconds() - cpu) / 1e6);
        if (searching()) {
            spin([&] { return !searching(); }, 10000);
            untilFrame(window, [] {});
        }
        shown.append(clock.nsecsElapsed() / 1e6);
    }
    printf("CRS click, system not yet prepared (to the frame): median %.1f ms, max %.1f ms (target 16 ms), "
           "of which GUI thread work median %.1f ms, max %.1f ms; its availability shown after: median %.1f ms, "
           "max %.1f ms\n",
        median(fresh), maximum(fresh), median(freshWork), maximum(freshWork), median(shown), maximum(shown));
    settings->setProperty("allowApproximate", true);
    // Of which the document's map preview alone (the display projection and
    // the centre's transform that the pane asks for):
    auto *spatial = qobject_cast<tessary::spatial::SpatialDocument *>(document);
    QList<double> previews;
    for (const char *crs :
        { "EPSG:4549", "EPSG:4490", "EPSG:32650", "EPSG:2385", "EPSG:4326", "EPSG:3857", "EPSG:4525", "EPSG:21480" }) {
        QElapsedTimer clock;
        clock.start();
        spatial->calculateCoordinate(QStringLiteral("mapPreview"),
            { { QStringLiteral("target"), QString::fromLatin1(crs) }, { QStringLiteral("longitude"), 118.78 },
                { QStringLiteral("latitude"), 32.06 }, { QStringLiteral("allowApproximate"), true } });
        previews.append(clock.nsecsElapsed() / 1e6);
    }
    printf("  of which the document's mapPreview alone: median %.1f ms, max %.1f ms\n", median(previews),
        maximum(previews));
    printf("  each:");
    for (double preview : std::as_const(previews))
        printf(" %.1f", preview);
    printf("\n");

    QObject *search = tessary::bench::childNamed(settings, QStringLiteral("coordinateSearch"));
    QList<double> keys;
    const QString typed = QStringLiteral("cgcs2000 带号 39");
    for (int length = 1; length <= typed.size(); ++length)
        keys.append(untilFrame(window, [&] { search->setProperty("text", typed.left(length)); }));
    for (int length = typed.size() - 1; length >= 0; --length)
        keys.append(untilFrame(window, [&] { search->setProperty("text", typed.left(length)); }));
    printf("catalogue search keystroke (to the frame): median %.1f ms, max %.1f ms (target 16 ms)\n", median(keys),
        maximum(keys));
    QMetaObject::invokeMethod(managers, "close");

    // The conversion through the dialog.
    QMetaObject::invokeMethod(fileDialog, "open");
    tessary::bench::runEventLoop(100);
    tessary::bench::childNamed(
        fileDialog->property("contentItem").value<QObject *>(), QStringLiteral("coordinateFileSourcePath"))
        ->setProperty("text", points);
    if (!spin([&] { return fileDialog->property("preview").toMap().contains(QStringLiteral("fingerprint")); }, 60000)) {
        fprintf(stderr, "the inspection did not end: %s\n", qPrintable(fileDialog->property("message").toString()));
        return 1;
    }
    QObject *target = tessary::bench::childNamed(
        fileDialog->property("contentItem").value<QObject *>(), QStringLiteral("coordinateFileTargetPicker"));
    QMetaObject::invokeMethod(target, "select", Q_ARG(QVariant, QStringLiteral("EPSG:4549")));
    QObject *destination = tessary::bench::childNamed(
        fileDialog->property("contentItem").value<QObject *>(), QStringLiteral("coordinateFileDestination"));
    const auto converting = [&] { return fileDialog->property("converting").toBool(); };

    const QString result = out.filePath(QStringLiteral("points-4549.gpkg"));
    QFile::remove(result);
    destination->setProperty("text", result);
    // Ticks of 4 ms: the conversion is timed against ogr2ogr's, and a 1 ms
    // tick costs the GUI thread about as much processor as the conversion.
    Heartbeat heartbeat(4);
    // When the longest stall happened, from the start of the conversion.
    qint64 stallAt = 0;
    qint64 longestSeen = 0;
    QObject::connect(&heartbeat.timer, &QTimer::timeout, [&] {
        if (heartbeat.longest > longestSeen) {
            longestSeen = heartbeat.longest;
            stallAt = heartbeat.clock.elapsed();
        }
    });
    heartbeat.start();
    QElapsedTimer clock;
    clock.start();
    QMetaObject::invokeMethod(fileDialog, "startConversion");
    const double start = clock.nsecsElapsed() / 1e6;
    spin([&] { return !converting(); }, 600000);
    const double seconds = clock.nsecsElapsed() / 1e9;
    const double stall = heartbeat.stop();
    printf("conversion to GeoPackage in EPSG:4549 through the dialog: %.2f s; longest GUI stall %.1f ms (target 16 ms),"
           " of which the start command %.1f ms; the longest ended %.2f s after the start\n",
        seconds, stall, start, stallAt / 1e3);
    printf(
        "  %s\n", qPrintable(fileDialog->property("message").toString().replace(QLatin1Char('\n'), QLatin1Char(' '))));

    const QString cancelled = out.filePath(QStringLiteral("cancelled.gpkg"));
    destination->setProperty("text", cancelled);
    QMetaObject::invokeMethod(fileDialog, "startConversion");
    spin(
        [&] {
            return document->property("sourceJob").toMap().value(QStringLiteral("processed")).toLongLong() > 100000;
        },
        60000);
    clock.restart();
    const QString jobId = fileDialog->property("jobId").toString();
    // What "取消转换" sends.
    spatial->executeCommand(QStringLiteral("spatial.source.cancel"), { { QStringLiteral("jobId"), jobId } });
    spin([&] { return !converting(); }, 60000);
    printf("cancel to the job's end: %.1f ms (target 500 ms); %s; result file %s\n", clock.nsecsElapsed() / 1e6,
        qPrintable(fileDialog->property("message").toString()),
        QFileInfo::exists(cancelled) ? "left behind" : "absent");
    return 0;
}
