#pragma once

#include <QString>
#include <QUrl>

// Where the web API requests go and how long they may take. The API root,
// the public site address (default Referer and fallback Origin) and the
// default city of the point-of-interest search are fixed; only tests move the
// root to a loopback mock and shorten the waits, through
// MapServiceTestEndpoint, and only on the thread that makes the requests.
namespace tessary::spatial {

// "https://api.tianditu.gov.cn/" unless a test endpoint is in force.
QUrl mapServiceApiRoot();
// "https://www.tianditu.gov.cn/": the site address with its trailing slash.
QString mapServiceSiteAddress();
// The city searched when a point-of-interest call names none.
QString mapServiceDefaultPoiCity();
// Deadline of one search or route request: 15,000 ms.
int mapServiceRequestDeadlineMs();
// Time of a whole administrative-region batch: 60,000 ms.
int mapServiceBatchBudgetMs();

// Test-only: while alive, requests go to `root` (a loopback mock) and, where
// given above 0, the request deadline and the batch budget are replaced.
// Restores the previous values when destroyed; may nest.
class MapServiceTestEndpoint
{
public:
    explicit MapServiceTestEndpoint(const QUrl &root, int requestDeadlineMs = 0, int batchBudgetMs = 0);
    ~MapServiceTestEndpoint();
    MapServiceTestEndpoint(const MapServiceTestEndpoint &) = delete;
    MapServiceTestEndpoint &operator=(const MapServiceTestEndpoint &) = delete;

private:
    QUrl m_previousRoot;
    int m_previousDeadlineMs = 0;
    int m_previousBudgetMs = 0;
};

} // namespace tessary::spatial
