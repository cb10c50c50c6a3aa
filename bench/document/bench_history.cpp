// A document of 100,000 point features in four layers, edited through the
// command path: how long selecting every feature of a layer, one rename
// (which takes an undo snapshot) and one undo take, and how much memory 64
// entries of history hold beyond the document itself. Selecting all 100,000
// features at once is timed as well, for scale.

#include "benchcommands.h"
#include "documentfixture.h"
#include "processstatus.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThreadPool>
#include <algorithm>
#include <cstdio>
#include <malloc.h>

using namespace tessary::spatial;
using tessary::bench::succeeded;

namespace {

constexpr int featureCount = 100000;
constexpr int layerCount = 4;
constexpr int historySteps = 64;
constexpr double targetMs = 50.0;

qint64 residentSetBytes()
{
    // Freed blocks go back to the system first, so that the figure shows
    // what is held.
    QThreadPool::globalInstance()->waitForDone();
    malloc_trim(0);
    return std::max<qint64>(0, tessary::bench::processStatusKb("VmRSS")) * 1024;
}

double median(QList<double> times)
{
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir settingsFolder;
    tessary::spatial::test::isolateSettings(settingsFolder);

    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    QRandomGenerator random(20261213);
    const QString group = access.addGroup(QStringLiteral("调查"));
    QStringList layers;
    for (int i = 0; i < layerCount; ++i)
        layers.append(access.addLayer(group, QStringLiteral("点位 %1").arg(i + 1), 1));
    QStringList ids;
    ids.reserve(featureCount);
    for (int i = 0; i < featureCount; ++i) {
        const QPointF point(73.0 + random.bounded(62.0), 18.0 + random.bounded(35.0));
        ids.append(access.addFeature(layers.at(i % layerCount), QStringLiteral("点 %1").arg(i + 1), { point }));
    }

    const QVariantMap selectLayer { { QStringLiteral("ids"), document.lookupNode(layers.at(0))->children } };
    const QVariantMap selectEverything { { QStringLiteral("ids"), ids } };
    const QVariantMap selectNone { { QStringLiteral("ids"), QStringList() } };
    QElapsedTimer timer;
    QList<double> selectTimes;
    QList<double> selectEverythingTimes;
    QList<double> renameTimes;
    QList<double> undoTimes;
    bool ok = true;
    for (int run = 0; run < 21 && ok; ++run) {
        ok = succeeded(document.executeCommand(QStringLiteral("spatial.selection.set"), selectNone));
        timer.start();
        ok = ok && succeeded(document.executeCommand(QStringLiteral("spatial.selection.set"), selectEverything));
        selectEverythingTimes.append(timer.nsecsElapsed() / 1e6);
        ok = ok && succeeded(document.executeCommand(QStringLiteral("spatial.selection.set"), selectNone));
        timer.start();
        ok = ok && succeeded(document.executeCommand(QStringLiteral("spatial.selection.set"), selectLayer));
        selectTimes.append(timer.nsecsElapsed() / 1e6);

        const QVariantMap rename { { QStringLiteral("id"), ids.at(random.bounded(featureCount)) },
            { QStringLiteral("name"), QStringLiteral("改名 %1").arg(run) } };
        timer.start();
        ok = ok && succeeded(document.executeCommand(QStringLiteral("spatial.node.rename"), rename));
        renameTimes.append(timer.nsecsElapsed() / 1e6);

        timer.start();
        ok = ok && succeeded(document.executeCommand(QStringLiteral("spatial.history.undo")));
        undoTimes.append(timer.nsecsElapsed() / 1e6);
    }
    if (!ok)
        return 2;

    // 64 entries of history, each a rename of another feature.
    ok = succeeded(document.executeCommand(QStringLiteral("spatial.selection.set"), selectNone));
    access.resetHistory(QString());
    const qint64 rssBefore = residentSetBytes();
    for (int step = 0; step < historySteps && ok; ++step) {
        const QVariantMap rename { { QStringLiteral("id"), ids.at(step * (featureCount / historySteps)) },
            { QStringLiteral("name"), QStringLiteral("步骤 %1").arg(step) } };
        ok = succeeded(document.executeCommand(QStringLiteral("spatial.node.rename"), rename));
    }
    const qint64 rssAfter = residentSetBytes();
    if (!ok)
        return 2;
    qint64 snapshotNodes = 0;
    for (int entry = 0; entry < historySteps; ++entry)
        snapshotNodes += access.historyEntryDifferenceSize(entry);

    const double selectMs = median(selectTimes);
    const double renameMs = median(renameTimes);
    const double undoMs = median(undoTimes);
    std::printf("features                              %d in %d layers\n", featureCount, layerCount);
    std::printf(
        "select all features of one layer      %.3f ms median (%d features)\n", selectMs, featureCount / layerCount);
    std::printf("select all features of every layer    %.3f ms median (%d features)\n", median(selectEverythingTimes),
        featureCount);
    std::printf("rename one feature (with snapshot)    %.3f ms median\n", renameMs);
    std::printf("undo the rename                       %.3f ms median (%d features selected)\n", undoMs,
        featureCount / layerCount);
    std::printf("history of %d renames, RSS growth     %.2f MiB\n", historySteps,
        double(rssAfter - rssBefore) / (1024.0 * 1024.0));
    std::printf("node copies compared across entries   %lld (%.1f per entry)\n", qlonglong(snapshotNodes),
        double(snapshotNodes) / historySteps);
    const bool fast = selectMs < targetMs && renameMs < targetMs && undoMs < targetMs;
    std::printf("%s\n", fast ? "all medians under 50 ms" : "SLOWER THAN 50 ms");
    return fast ? 0 : 1;
}
