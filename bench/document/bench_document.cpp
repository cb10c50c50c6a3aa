// A document of 100,000 point features spread over China: how fast the map
// query and the layer-tree search answer, and how much memory the document
// holds per feature.

#include "benchcommands.h"
#include "documentfixture.h"
#include "medianmilliseconds.h"
#include "processstatus.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace tessary::spatial;
using tessary::bench::medianMilliseconds;

namespace {

constexpr int featureCount = 100000;
constexpr int layerCount = 4;

qint64 residentSetBytes()
{
    return std::max<qint64>(0, tessary::bench::processStatusKb("VmRSS")) * 1024;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir settingsFolder;
    tessary::spatial::test::isolateSettings(settingsFolder);

    const qint64 rssBefore = residentSetBytes();
    auto document = std::make_unique<SpatialDocument>();
    SpatialDocumentTestAccess access(*document);
    QRandomGenerator random(20261213);
    const QString group = access.addGroup(QStringLiteral("调查"));
    QStringList layers;
    for (int i = 0; i < layerCount; ++i)
        layers.append(access.addLayer(group, QStringLiteral("点位 %1").arg(i + 1), 1));
    for (int i = 0; i < featureCount; ++i) {
        const QPointF point(73.0 + random.bounded(62.0), 18.0 + random.bounded(35.0));
        access.addFeature(layers.at(i % layerCount), QStringLiteral("点 %1").arg(i + 1), { point });
    }
    const qint64 rssAfter = residentSetBytes();

    qint64 resident = 0;
    for (const QString &groupId : document->rootGroupIds()) {
        resident += document->lookupNode(groupId)->residentBytes();
        for (const QString &layerId : document->lookupNode(groupId)->children) {
            const SpatialNode *layer = document->lookupNode(layerId);
            resident += layer->residentBytes();
            for (const QString &featureId : layer->children)
                resident += document->lookupNode(featureId)->residentBytes();
        }
    }

    qsizetype found = 0;
    const double queryMs = medianMilliseconds(201, [&](int) {
        const double west = 73.0 + random.bounded(61.0);
        const double south = 18.0 + random.bounded(34.0);
        found += document->query(QRectF(west, south, 1.0, 1.0), {}, true, false).size();
    });
    qsizetype rows = 0;
    const double searchMs = medianMilliseconds(
        21, [&](int run) { rows += document->filteredRows(QStringLiteral("点 %1").arg(4242 + run)).size(); });

    // The first search after a change builds the document's name index.
    const double firstSearchMs = medianMilliseconds(5, [&](int run) {
        emit document->groupsChanged();
        document->filteredRows(QStringLiteral("点 %1").arg(777 + run));
    });

    const qint64 rssEnd = residentSetBytes();

    std::printf("features                          %d in %d layers\n", featureCount, layerCount);
    std::printf("query of a 1 degree box, median   %.3f ms (%.0f features per answer)\n", queryMs, double(found) / 201);
    std::printf("filteredRows with search, median  %.3f ms (%.0f rows per answer)\n", searchMs, double(rows) / 21);
    std::printf("first search after a change       %.3f ms\n", firstSearchMs);
    std::printf("residentBytes per feature         %.0f bytes\n", double(resident) / featureCount);
    std::printf("process RSS growth per feature    %.0f bytes\n", double(rssAfter - rssBefore) / featureCount);
    std::printf("... with query and search caches  %.0f bytes\n", double(rssEnd - rssBefore) / featureCount);
    const bool fast = queryMs < 10.0 && searchMs < 10.0;
    std::printf("%s\n", fast ? "both medians under 10 ms" : "SLOWER THAN 10 ms");
    return fast ? 0 : 1;
}
