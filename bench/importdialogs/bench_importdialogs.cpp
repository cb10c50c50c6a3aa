// The import dialogs on a real document, offscreen: the GUI work of opening
// the data-source dialog and of each keystroke in its path field, up to the
// next frame; a million-point shapefile loaded through the dialog with its
// progress window open, timed to the end with the longest GUI stall, beside
// the same load through executeCommand; a 100-layer catalogue page and a
// 20-row preview of a 256-column workbook, each from the end of its job to
// its frame, and scrolled both ways frame by frame.
//
// Usage: bench_importdialogs <points.shp> <layers.gdb> <wide.xlsx>
//        bench_importdialogs --load dialog|command <points.shp>   (one load, to
//        compare whole runs of the two ways side by side)

#include "app/qmltypes.h"
#include "app/startup.h"
#include "eventloop.h"
#include "quickscene.h"
#include "spatial/document/spatialdocument.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJSValue>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using tessary::bench::Heartbeat;
using tessary::bench::maximum;
using tessary::bench::median;
using tessary::bench::spin;
using tessary::bench::untilFrame;
using tessary::spatial::SpatialDocument;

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
    property alias sourceDialog: sourceDialog
    SpatialDocument { id: document }
    SpatialSourceDialog { id: sourceDialog; document: document }
}
)";

bool busy(SpatialDocument *document)
{
    return document->sourceJob().value(QStringLiteral("busy")).toBool();
}

// From the end of the document's running job to the next frame.
double jobEndToFrame(QQuickWindow *window, SpatialDocument *document)
{
    QElapsedTimer clock;
    bool ended = false;
    bool swapped = false;
    const auto jobs = QObject::connect(document, &SpatialDocument::sourceJobChanged, window, [&] {
        if (!ended && !busy(document)) {
            ended = true;
            clock.start();
        }
    });
    const auto frames = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { swapped = ended; });
    spin([&] { return swapped; }, 120000);
    QObject::disconnect(jobs);
    QObject::disconnect(frames);
    return clock.isValid() ? clock.nsecsElapsed() / 1e6 : -1;
}

// What the data-source dialog sends to load its file (name, name field,
// encoding, coordinate system, styles), for `path`.
QVariantMap loadArguments(QObject *dialog, const QString &path)
{
    QObject *pane = tessary::bench::objectProperty(dialog, "vectorPane");
    return { { QStringLiteral("groupId"), QString() }, { QStringLiteral("encoding"), pane->property("encodingValue") },
        { QStringLiteral("crs"), pane->property("crs").toString().trimmed() },
        { QStringLiteral("allowApproximate"), pane->property("allowApproximate") },
        { QStringLiteral("name"), pane->property("importName").toString().trimmed() },
        { QStringLiteral("nameField"), pane->property("nameField") },
        { QStringLiteral("styles"), pane->property("styles").value<QJSValue>().toVariant() },
        { QStringLiteral("path"), path } };
}

// Frames of a flickable scrolled in steps to its end and back, on one axis,
// each to its frame; `work` receives the processor time the GUI thread spent
// on each (the offscreen window draws on that thread), which a loaded
// machine does not stretch.
QList<double> scroll(QQuickWindow *window, QObject *flickable, const char *position, double extent, double step,
    QList<double> *work = nullptr)
{
    QList<double> frames;
    const auto frame = [&](double at) {
        const qint64 cpu = Heartbeat::threadCpuNanoseconds();
        frames.append(untilFrame(window, [&] { flickable->setProperty(position, at); }));
        if (work)
            work->append((Heartbeat::threadCpuNanoseconds() - cpu) / 1e6);
    };
    for (double at = step; at <= extent; at += step)
        frame(at);
    for (double at = extent - step; at >= 0; at -= step)
        frame(at);
    return frames;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // "--load dialog|command <points.shp>": one load of the file, through the
    // dialog or through executeCommand with what the dialog would send, after
    // the same opening and inspection; whole runs of the two are compared as
    // processes beside each other.
    const bool loadOnce = argc == 4 && qstrcmp(argv[1], "--load") == 0;
    if (argc != 4 || (loadOnce && qstrcmp(argv[2], "dialog") != 0 && qstrcmp(argv[2], "command") != 0)) {
        fprintf(stderr,
            "usage: bench_importdialogs <points.shp> <layers.gdb> <wide.xlsx>\n"
            "       bench_importdialogs --load dialog|command <points.shp>\n");
        return 2;
    }
    const QString points = QString::fromLocal8Bit(argv[loadOnce ? 3 : 1]);
    const QString gdb = QString::fromLocal8Bit(argv[2]);
    const QString wide = QString::fromLocal8Bit(argv[3]);
    tessary::app::setApplicationIdentity();
    tessary::app::configureGdalData(QCoreApplication::applicationDirPath());
    tessary::app::installProjectServices();
    tessary::app::configureQuickScene();
    tessary::app::registerQmlTypes();

    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(kScene, QUrl(QStringLiteral("qrc:/bench/importdialogs.qml")));
    std::unique_ptr<QObject> root(component.create());
    if (!root) {
        fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    spin([&] { return window->isExposed(); }, 5000);
    tessary::bench::runEventLoop(300);
    auto *document = qobject_cast<SpatialDocument *>(tessary::bench::objectProperty(root.get(), "document"));
    QObject *dialog = tessary::bench::objectProperty(root.get(), "sourceDialog");

    if (loadOnce) {
        QMetaObject::invokeMethod(
            dialog, "openImport", Q_ARG(QVariant, QStringLiteral("shp")), Q_ARG(QVariant, points));
        if (!spin([&] { return dialog->property("previewReady").toBool() && !busy(document); }, 60000)) {
            fprintf(stderr, "the inspection did not end: %s\n", qPrintable(dialog->property("errorText").toString()));
            return 1;
        }
        QElapsedTimer clock;
        clock.start();
        const bool throughDialog = qstrcmp(argv[2], "dialog") == 0;
        if (throughDialog)
            QMetaObject::invokeMethod(dialog, "startImport");
        else
            document->executeCommand(QStringLiteral("spatial.source.load"), loadArguments(dialog, points));
        if (!busy(document) || !spin([&] { return !busy(document); }, 600000)) {
            fprintf(stderr, "the load did not run to its end\n");
            return 1;
        }
        const QString error = document->sourceJob().value(QStringLiteral("error")).toString();
        printf("load through %s: %.2f s%s%s\n", throughDialog ? "the dialog" : "executeCommand",
            clock.nsecsElapsed() / 1e9, error.isEmpty() ? "" : ", error ", qPrintable(error));
        return error.isEmpty() ? 0 : 1;
    }

    QList<double> openings;
    for (int run = 0; run < 3; ++run) {
        openings.append(untilFrame(window, [&] {
            QMetaObject::invokeMethod(
                dialog, "openImport", Q_ARG(QVariant, QStringLiteral("shp")), Q_ARG(QVariant, QString()));
        }));
        QMetaObject::invokeMethod(dialog, "close");
        tessary::bench::runEventLoop(200);
    }
    printf("data-source dialog opening: first %.1f ms, later %.1f ms (target 100 ms)\n", openings[0],
        median(openings.mid(1)));

    QMetaObject::invokeMethod(dialog, "openImport", Q_ARG(QVariant, QStringLiteral("shp")), Q_ARG(QVariant, QString()));
    tessary::bench::runEventLoop(300);
    QObject *path = tessary::bench::childNamed(
        tessary::bench::objectProperty(dialog, "contentItem"), QStringLiteral("sourcePathInput"));
    QList<double> keys;
    for (int length = 1; length <= points.size(); ++length)
        keys.append(untilFrame(window, [&] { path->setProperty("text", points.left(length)); }));
    printf("path keystroke (to the frame): median %.1f ms, max %.1f ms (target 16 ms)\n", median(keys), maximum(keys));
    if (!spin([&] { return dialog->property("previewReady").toBool(); }, 60000)) {
        fprintf(stderr, "the inspection did not end: %s\n", qPrintable(dialog->property("errorText").toString()));
        return 1;
    }

    // Loads through the dialog, its progress window open, and through
    // executeCommand, in turns, four of each; every load reads its own copy
    // of the file, so that none finds another's cache. Each is timed to its
    // end with the longest GUI stall (and the most processor time the GUI
    // thread spent within one stall: on a loaded machine a stall is also the
    // thread waiting for a core).
    const auto copyPoints = [&](int n) {
        const QString copy = QDir(QString::fromLocal8Bit(qgetenv("TESSARY_SOURCE_CACHE")))
                                 .filePath(QStringLiteral("../copy-%1").arg(n));
        QDir().mkpath(copy);
        QString copied;
        for (const char *suffix : { "shp", "shx", "dbf", "prj", "cpg" }) {
            const QString from = points.left(points.size() - 3) + QLatin1String(suffix);
            const QString to = copy + QStringLiteral("/points.") + QLatin1String(suffix);
            if (QFile::exists(from) && QFile::copy(from, to)) {
                // Written out before any load is timed, so that neither
                // load shares the machine with the writing of the other's
                // copy.
                const int fd = ::open(QFile::encodeName(to).constData(), O_RDONLY);
                if (fd >= 0) {
                    ::fsync(fd);
                    ::close(fd);
                }
            }
            if (QLatin1String(suffix) == QLatin1String("shp"))
                copied = to;
        }
        return copied;
    };
    struct Load
    {
        double seconds = 0;
        double stall = 0;
        double busy = 0;
        double guiCpu = 0;
        double startMs = 0;
        QString message;
    };
    const auto timedLoad = [&](const std::function<bool()> &start) {
        Load load;
        Heartbeat heartbeat;
        heartbeat.start();
        const qint64 cpu = Heartbeat::threadCpuNanoseconds();
        QElapsedTimer clock;
        clock.start();
        if (!start())
            return load;
        load.startMs = clock.nsecsElapsed() / 1e6;
        spin([&] { return !busy(document); }, 600000);
        load.seconds = clock.nsecsElapsed() / 1e9;
        load.stall = heartbeat.stop();
        load.busy = heartbeat.busiest();
        load.guiCpu = (Heartbeat::threadCpuNanoseconds() - cpu) / 1e9;
        load.message = document->sourceJob().value(QStringLiteral("message")).toString();
        return load;
    };
    QList<double> ratios;
    double dialogStall = 0, dialogBusy = 0, commandStall = 0, commandBusy = 0;
    bool progressShown = true;
    const auto closeProgress = [&] {
        QMetaObject::invokeMethod(tessary::bench::objectProperty(dialog, "loadProgress"), "close");
        tessary::bench::runEventLoop(200);
    };
    const auto dialogReady = [&](const QString &file) {
        QMetaObject::invokeMethod(dialog, "openImport", Q_ARG(QVariant, QStringLiteral("shp")), Q_ARG(QVariant, file));
        if (spin([&] { return dialog->property("previewReady").toBool() && !busy(document); }, 60000))
            return true;
        fprintf(stderr, "the inspection did not end: %s\n", qPrintable(dialog->property("errorText").toString()));
        return false;
    };
    // Two pairs with the dialog first, two with the command first.
    for (int pair = 0; pair < 4; ++pair) {
        if (pair > 0)
            closeProgress();
        // Copies written just before: both loads read a file the system has
        // in memory.
        const QString dialogFile = copyPoints(2 * pair);
        if (!dialogReady(dialogFile))
            return 1;
        // The command gets what the dialog sends for its path.
        const QVariantMap arguments = loadArguments(dialog, copyPoints(2 * pair + 1));
        const auto command = [&] {
            return timedLoad([&] {
                const QVariantMap answer = document->executeCommand(QStringLiteral("spatial.source.load"), arguments);
                if (!answer.value(QStringLiteral("ok")).toBool())
                    fprintf(stderr, "load refused: %s\n", qPrintable(answer.value(QStringLiteral("error")).toString()));
                return answer.value(QStringLiteral("ok")).toBool();
            });
        };
        Load viaDialog;
        Load viaCommand;
        if (pair % 2 == 1) {
            // The command's load closes the dialog, which then reads its
            // file again.
            viaCommand = command();
            closeProgress();
            if (!dialogReady(dialogFile))
                return 1;
        }
        viaDialog = timedLoad([&] { return QMetaObject::invokeMethod(dialog, "startImport"); });
        progressShown = progressShown
            && (tessary::bench::objectProperty(dialog, "loadProgress")->property("visible").toBool()
                || document->sourceJob().value(QStringLiteral("error")).toString().isEmpty());
        if (pair % 2 == 0)
            viaCommand = command();
        if (viaCommand.seconds <= 0)
            return 1;
        printf("million points, pair %d: through the dialog %.2f s (GUI thread %.2f s of processor time, the start "
               "%.1f ms; %s), through executeCommand %.2f s (GUI thread %.2f s, the start %.1f ms; %s)\n",
            pair + 1, viaDialog.seconds, viaDialog.guiCpu, viaDialog.startMs, qPrintable(viaDialog.message),
            viaCommand.seconds, viaCommand.guiCpu, viaCommand.startMs, qPrintable(viaCommand.message));
        ratios.append(viaDialog.seconds / viaCommand.seconds);
        dialogStall = std::max(dialogStall, viaDialog.stall);
        dialogBusy = std::max(dialogBusy, viaDialog.busy);
        commandStall = std::max(commandStall, viaCommand.stall);
        commandBusy = std::max(commandBusy, viaCommand.busy);
    }
    printf("million points: dialog / command median %.2f (target at most 1.0); longest GUI stall through the dialog "
           "%.1f ms, of which GUI work %.1f ms (target 16 ms); through executeCommand %.1f ms, GUI work %.1f ms; "
           "progress window %s\n",
        median(ratios), dialogStall, dialogBusy, commandStall, commandBusy,
        progressShown ? "followed the loads" : "missing");
    QMetaObject::invokeMethod(tessary::bench::objectProperty(dialog, "loadProgress"), "close");
    tessary::bench::runEventLoop(200);

    // A 100-layer catalogue page.
    QObject *gdbDialog = tessary::bench::objectProperty(dialog, "gdbDialog");
    QMetaObject::invokeMethod(dialog, "openImport", Q_ARG(QVariant, QStringLiteral("gdb")), Q_ARG(QVariant, gdb));
    spin([&] { return busy(document); }, 10000);
    const double page = jobEndToFrame(window, document);
    spin([&] { return gdbDialog->property("previewReady").toBool() && !busy(document); }, 60000);
    QObject *list = tessary::bench::childNamed(
        tessary::bench::objectProperty(gdbDialog, "contentItem"), QStringLiteral("gdbLayerList"));
    const double listHeight = list->property("contentHeight").toDouble() - list->property("height").toDouble();
    const QList<double> listFrames = scroll(window, list, "contentY", std::max(0.0, listHeight), 54);
    printf("100-layer catalogue page, job end to frame: %.1f ms (target 100 ms); scrolling down and up: median %.1f ms,"
           " max %.1f ms (target 16 ms), %lld rows built for %d layers\n",
        page, median(listFrames), maximum(listFrames),
        static_cast<long long>(
            qobject_cast<QQuickItem *>(tessary::bench::objectProperty(list, "contentItem"))->childItems().size()),
        gdbDialog->property("rows").value<QObject *>()->property("count").toInt());
    QMetaObject::invokeMethod(gdbDialog, "close");
    tessary::bench::runEventLoop(200);

    // A 20-row preview of a 256-column sheet.
    QObject *excel = tessary::bench::objectProperty(dialog, "excelDialog");
    QMetaObject::invokeMethod(dialog, "openImport", Q_ARG(QVariant, QStringLiteral("excel")), Q_ARG(QVariant, wide));
    spin([&] { return busy(document); }, 10000);
    const double sheet = jobEndToFrame(window, document);
    spin([&] { return excel->property("ready").toBool(); }, 120000);
    QObject *table = tessary::bench::childNamed(
        tessary::bench::objectProperty(excel, "contentItem"), QStringLiteral("excelPreviewTable"));
    const double tableWidth = table->property("contentWidth").toDouble() - table->property("width").toDouble();
    QList<double> sidewaysWork;
    const QList<double> sideways = scroll(window, table, "contentX", std::max(0.0, tableWidth), 160, &sidewaysWork);
    printf("256-column preview, job end to frame: %.1f ms (target 100 ms; the first reading builds the workbook "
           "cache); scrolling sideways and back: median %.1f ms, max %.1f ms, GUI work per frame max %.1f ms "
           "(target 16 ms)\n",
        sheet, median(sideways), maximum(sideways), maximum(sidewaysWork));
    // A second reading of the same sheet, from the cache.
    QMetaObject::invokeMethod(excel, "changed", Q_ARG(QVariant, false), Q_ARG(QVariant, 20));
    spin([&] { return busy(document); }, 10000);
    printf("next 20 rows of the cached sheet, job end to frame: %.1f ms\n", jobEndToFrame(window, document));
    return 0;
}
