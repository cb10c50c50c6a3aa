// A layer of 100,000 line features: how long "spatial.selection.delete" holds
// the GUI thread for 20,000 and 50,000 selected features and how long their
// undo takes, and what `findNode` and `groups` cost on the first call and on
// calls repeated without a change in between.

#include "benchcommands.h"
#include "documentfixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace tessary::spatial;

namespace {

constexpr int featureCount = 100000;
constexpr double deleteTargetMs = 1000.0;
constexpr double repeatTargetMs = 5.0;

using tessary::bench::medianMilliseconds;
using tessary::bench::succeeded;

double elapsedMs(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir settingsFolder;
    tessary::spatial::test::isolateSettings(settingsFolder);

    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    const QString group = access.addGroup(QStringLiteral("道路"));
    const QString layer = access.addLayer(group, QStringLiteral("道路中线"), 3);
    QStringList ids;
    ids.reserve(featureCount);
    for (int i = 0; i < featureCount; ++i) {
        const double x = 100.0 + (i % 1000) * 0.01;
        const double y = 20.0 + (i / 1000) * 0.01;
        ids.append(access.addFeature(layer, QStringLiteral("路 %1").arg(i + 1), { { x, y }, { x + 0.005, y } }, 3));
    }

    bool ok = true;
    std::printf("features                               %d in one layer\n", featureCount);
    double delete50Ms = 0;
    double undo50Ms = 0;
    for (const int selected : { 20000, 50000 }) {
        // Spread evenly over the layer's list (every fifth, every other).
        const int step = featureCount / selected;
        QStringList selection;
        for (int i = 0; i < selected; ++i)
            selection.append(ids.at(i * step));
        ok = ok
            && succeeded(document.executeCommand(
                QStringLiteral("spatial.selection.set"), { { QStringLiteral("ids"), selection } }));
        QElapsedTimer timer;
        timer.start();
        ok = ok && succeeded(document.executeCommand(QStringLiteral("spatial.selection.delete")));
        const double deleteMs = elapsedMs(timer);
        ok = ok && document.lookupNode(layer)->children.size() == featureCount - selected;
        timer.start();
        ok = ok && succeeded(document.executeCommand(QStringLiteral("spatial.history.undo")));
        const double undoMs = elapsedMs(timer);
        ok = ok && document.lookupNode(layer)->children.size() == featureCount;
        if (!ok)
            return 2;
        std::printf("delete %6d selected features        %9.1f ms\n", selected, deleteMs);
        std::printf("undo that delete                       %9.1f ms\n", undoMs);
        delete50Ms = deleteMs;
        undo50Ms = undoMs;
    }

    const QString probe = ids.at(featureCount / 2);
    QElapsedTimer timer;
    timer.start();
    const QVariant first = document.findNode(probe);
    const double findFirstMs = elapsedMs(timer);
    const double findRepeatMs = medianMilliseconds(21, [&](int) { document.findNode(probe); });
    timer.start();
    const QVariantList groups = document.groups();
    const double groupsFirstMs = elapsedMs(timer);
    const double groupsRepeatMs = medianMilliseconds(21, [&](int) { document.groups(); });
    ok = first.toMap().value(QStringLiteral("layer")).toMap().value(QStringLiteral("features")).toList().size()
            == featureCount
        && groups.size() == 1;
    if (!ok)
        return 2;
    std::printf("findNode, first call                   %9.1f ms\n", findFirstMs);
    std::printf("findNode, repeated (median of 21)      %9.3f ms\n", findRepeatMs);
    std::printf("groups, first call                     %9.1f ms\n", groupsFirstMs);
    std::printf("groups, repeated (median of 21)        %9.3f ms\n", groupsRepeatMs);

    const bool fast = delete50Ms < deleteTargetMs && findRepeatMs < repeatTargetMs && groupsRepeatMs < repeatTargetMs;
    std::printf("%s (undo of 50,000: %.1f ms)\n",
        fast ? "delete of 50,000 under 1 s, repeated reads under 5 ms" : "SLOWER THAN THE TARGETS", undo50Ms);
    return fast ? 0 : 1;
}
