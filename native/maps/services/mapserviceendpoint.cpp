/*
 * Serves the API root and the two waits from one thread-local record, which a test endpoint saves
 * and overwrites when built and writes back when destroyed. An empty root in the record stands for
 * the public service.
 */
#include "maps/services/mapserviceendpoint.h"

namespace tessary::spatial {

namespace {

constexpr int kRequestDeadlineMs = 15000;
constexpr int kBatchBudgetMs = 60000;

// The requests run on their caller's thread; a test endpoint set on one
// thread is never seen by another.
struct Endpoint
{
    QUrl root;
    int requestDeadlineMs = kRequestDeadlineMs;
    int batchBudgetMs = kBatchBudgetMs;
};

Endpoint &endpoint()
{
    thread_local Endpoint current;
    return current;
}

} // namespace

QUrl mapServiceApiRoot()
{
    const QUrl &root = endpoint().root;
    return root.isEmpty() ? QUrl(QStringLiteral("https://api.tianditu.gov.cn/")) : root;
}

QString mapServiceSiteAddress()
{
    return QStringLiteral("https://www.tianditu.gov.cn/");
}

QString mapServiceDefaultPoiCity()
{
    return QStringLiteral("北京市");
}

int mapServiceRequestDeadlineMs()
{
    return endpoint().requestDeadlineMs;
}

int mapServiceBatchBudgetMs()
{
    return endpoint().batchBudgetMs;
}

MapServiceTestEndpoint::MapServiceTestEndpoint(const QUrl &root, int requestDeadlineMs, int batchBudgetMs)
    : m_previousRoot(endpoint().root)
    , m_previousDeadlineMs(endpoint().requestDeadlineMs)
    , m_previousBudgetMs(endpoint().batchBudgetMs)
{
    endpoint().root = root;
    // A wait of 0 or less keeps the value in force, so a nested endpoint inherits the outer one's
    // shortened wait, not the default.
    if (requestDeadlineMs > 0)
        endpoint().requestDeadlineMs = requestDeadlineMs;
    if (batchBudgetMs > 0)
        endpoint().batchBudgetMs = batchBudgetMs;
}

MapServiceTestEndpoint::~MapServiceTestEndpoint()
{
    // This writes the record of the destroying thread, so endpoints must end on the thread that
    // built them, innermost first.
    endpoint().root = m_previousRoot;
    endpoint().requestDeadlineMs = m_previousDeadlineMs;
    endpoint().batchBudgetMs = m_previousBudgetMs;
}

} // namespace tessary::spatial
