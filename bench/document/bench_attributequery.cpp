// The attribute query of a layer of 100,000 features held in the document,
// as the attribute table and the assistant ask it: a page of 100 sorted by a
// text field, the unique values of a field, and pages under the assistant's
// byte budget, whose answers are measured in the compact JSON they count.

#include "documentfixture.h"
#include "medianmilliseconds.h"
#include "spatial/core/compactjson.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace tessary::spatial;
using tessary::bench::medianCpuMilliseconds;
using tessary::bench::medianMilliseconds;

namespace {

constexpr int featureCount = 100000;
constexpr int budget = 28672;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir settingsFolder;
    tessary::spatial::test::isolateSettings(settingsFolder);

    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    QRandomGenerator random(20261214);
    static const QStringList districts { QStringLiteral("玄武区"), QStringLiteral("秦淮区"), QStringLiteral("建邺区"),
        QStringLiteral("鼓楼区"), QStringLiteral("浦口区"), QStringLiteral("栖霞区"), QStringLiteral("雨花台区"),
        QStringLiteral("江宁区"), QStringLiteral("六合区"), QStringLiteral("溧水区"), QStringLiteral("高淳区") };
    const QString layerId = access.addLayer(access.addGroup(QStringLiteral("调查")), QStringLiteral("地块"), 1);
    for (int i = 0; i < featureCount; ++i) {
        const QPointF point(118.4 + random.bounded(0.8), 31.6 + random.bounded(0.8));
        const QString id = access.addFeature(layerId, QStringLiteral("地块 %1").arg(i + 1), { point });
        QVariantMap &attributes = access.node(id).attributes;
        attributes.insert(QStringLiteral("owner"), QStringLiteral("权利人%1").arg(random.bounded(50000)));
        attributes.insert(QStringLiteral("district"), districts.at(random.bounded(int(districts.size()))));
        attributes.insert(QStringLiteral("area"), random.bounded(10000.0));
        attributes.insert(QStringLiteral("code"), qint64(random.bounded(1000000)));
    }

    const QVariantMap sorted { { QStringLiteral("sortField"), QStringLiteral("attr:owner") } };
    bool ok = document.queryAttributes(layerId, sorted, 0, 100).value(QStringLiteral("ok")).toBool();
    const double pageMs = medianMilliseconds(21, [&](int run) {
        ok = ok && document.queryAttributes(layerId, sorted, run * 100, 100).value(QStringLiteral("ok")).toBool();
    });

    const double pageCpuMs = medianCpuMilliseconds(21, [&](int run) {
        ok = ok && document.queryAttributes(layerId, sorted, run * 100, 100).value(QStringLiteral("ok")).toBool();
    });

    int uniqueCount = 0;
    const double uniqueMs = medianMilliseconds(21, [&](int) {
        const QVariantMap answer
            = document.queryAttributes(layerId, { { QStringLiteral("uniqueField"), QStringLiteral("attr:district") } });
        uniqueCount = int(answer.value(QStringLiteral("values")).toList().size());
    });

    const double uniqueCpuMs = medianCpuMilliseconds(21, [&](int) {
        document.queryAttributes(layerId, { { QStringLiteral("uniqueField"), QStringLiteral("attr:district") } });
    });

    qint64 largest = 0;
    int budgetRows = 0;
    const QVariantMap assistant { { QStringLiteral("maxResponseBytes"), budget },
        { QStringLiteral("includeDisplayCells"), false }, { QStringLiteral("sortField"), QStringLiteral("attr:area") },
        { QStringLiteral("descending"), true } };
    const double budgetMs = medianMilliseconds(11, [&](int run) {
        const QVariantMap answer = document.queryAttributes(layerId, assistant, run * 1000, 1000);
        ok = ok && answer.value(QStringLiteral("ok")).toBool();
        largest = std::max(largest, compactJsonSize(answer));
        budgetRows = int(answer.value(QStringLiteral("items")).toList().size());
    });

    std::printf("features                               %d in one layer\n", featureCount);
    std::printf("page of 100 sorted by text, median     %.3f ms (%.3f ms of CPU time)\n", pageMs, pageCpuMs);
    std::printf("unique values of a field, median       %.3f ms (%.3f ms of CPU time; %d values)\n", uniqueMs,
        uniqueCpuMs, uniqueCount);
    std::printf("page under a %d-byte budget, median %.3f ms (%d rows, largest answer %lld bytes)\n", budget,
        budgetMs, budgetRows, static_cast<long long>(largest));
    const bool withinBudget = ok && largest <= budget;
    const bool fast = pageMs < 50.0 && uniqueMs < 100.0;
    std::printf("%s; %s\n", fast ? "page under 50 ms and unique values under 100 ms" : "SLOWER THAN THE TARGETS",
        withinBudget ? "every answer within the budget" : "BUDGET EXCEEDED");
    return fast && withinBudget ? 0 : 1;
}
