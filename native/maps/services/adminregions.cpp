/*
 * Fetches a named region or its direct children and builds a list of items that is either complete
 * or not returned at all. The first request yields the roster, which is checked in full before
 * further requests are made; after that, each child that came without a boundary costs one more
 * request by its code. One clock runs across all requests, and running totals of bytes and
 * vertices end the batch as soon as a limit is passed.
 */
#include "maps/services/adminregions.h"

#include "maps/services/adminboundary.h"
#include "maps/services/mapserviceendpoint.h"
#include "maps/services/resultkeys_p.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <algorithm>

namespace tessary::spatial {

namespace {

// Bounds the requests as well as the items: one for the roster and at most one for each child.
constexpr qsizetype kMaxRegions = 100;
// Counted in UTF-8 over the boundary texts of the whole batch, not for each region.
constexpr qint64 kMaxBoundaryBytes = 32 * 1024 * 1024;
// Counts only the outer rings that become coordinates; holes and smaller polygons are held down by
// the byte limit alone.
constexpr qsizetype kMaxVertices = 200000;
constexpr qsizetype kMaxSummaryBytes = 28672;
// In UTF-16 units, measured after trimming.
constexpr int kMaxNameLength = 40;

QVariantMap limitFailure(const QString &message)
{
    return mapServiceFailure(key("tianditu_admin_limit"), message);
}

// Carries the same error code that request() looks for in a single call's answer; only the message
// tells that the batch as a whole ran out.
QVariantMap batchTimeout()
{
    return mapServiceFailure(key("tianditu_timeout"), QStringLiteral("行政区划整批请求超过 60 秒，本次未写入。"));
}

QString trimmedText(const QVariantMap &record, const char *name)
{
    return record.value(key(name)).toString().trimmed();
}

// One call's budget: every request gets the rest of the batch time, at most
// one request's deadline, and a batch that ran out fails even when its last
// request succeeded.
class BudgetedRequests
{
public:
    explicit BudgetedRequests(const MapServiceCancelTest &cancel)
        : m_cancel(cancel)
    {
        // The clock starts with construction, so the object is made only once the arguments have
        // been accepted.
        m_timer.start();
    }

    QVariantMap request(const QString &keyword, int childLevel)
    {
        // With a budget of 60 s and 58 s gone, the next request gets at most 2 s. With nothing
        // left, no request is sent.
        const qint64 rest = mapServiceBatchBudgetMs() - m_timer.elapsed();
        if (rest <= 0)
            return batchTimeout();
        const int deadline = int(std::min<qint64>(rest, mapServiceRequestDeadlineMs()));
        const QVariantMap answer = tiandituAdministrativeCall(keyword, childLevel, deadline, m_cancel);
        // A request cut short by the rest of the batch time ran out of the
        // batch's time, not of its own, even if its timer fired a little early.
        const bool batchDeadline
            = deadline == rest && answer.value(QStringLiteral("error")).toString() == QLatin1String("tianditu_timeout");
        if (batchDeadline || m_timer.elapsed() >= mapServiceBatchBudgetMs())
            return batchTimeout();
        return answer;
    }

private:
    QElapsedTimer m_timer;
    MapServiceCancelTest m_cancel;
};

// Missing or mistyped levels turn into empty values, so a malformed answer reads as "no district"
// and is refused by the callers' size checks.
QVariantList districts(const QVariantMap &answer)
{
    return answer.value(key("data")).toMap().value(key("district")).toList();
}

} // namespace

QVariantMap runTiandituAdminTool(const QVariantMap &arguments, const MapServiceCancelTest &cancel)
{
    const QString name = arguments.value(key("name")).toString().trimmed();
    const QString scope = arguments.contains(key("scope")) ? arguments.value(key("scope")).toString() : key("children");
    const bool hasExpected = arguments.contains(key("expectedCount"));
    // Anything that does not convert to a number becomes 0 and fails the range check below, but
    // only when the argument was given at all.
    const int expected = arguments.value(key("expectedCount")).toInt();
    if (name.isEmpty() || name.size() > kMaxNameLength || (scope != key("self") && scope != key("children"))
        || (hasExpected && (expected < 1 || expected > kMaxRegions)))
        return mapServiceFailure(
            key("invalid_admin_request"), QStringLiteral("请指定区域名称、self/children 范围和有效数量。"));
    const bool children = scope == key("children");

    BudgetedRequests requests(cancel);
    // Level 1 brings the direct children along with the region, level 0 the region alone.
    const QVariantMap first = requests.request(name, children ? 1 : 0);
    if (!first.value(key("ok")).toBool())
        return first;
    const QVariantList found = districts(first);
    if (found.size() != 1)
        return mapServiceFailure(key("tianditu_admin_ambiguous"),
            QStringLiteral("区域未找到或存在多个匹配，请使用更具体的名称或 gb 编码。"));
    const QVariantMap parent = found.first().toMap();
    // For "self" the roster is the region itself, so both scopes go through the same checks and
    // the same loop from here on.
    const QVariantList roster = children ? parent.value(key("children")).toList() : found;

    if (roster.isEmpty())
        return mapServiceFailure(key("tianditu_admin_no_children"),
            QStringLiteral("该区域未返回直属下级区划；需要本级边界时使用 scope=self。"));
    if (roster.size() > kMaxRegions)
        return limitFailure(QStringLiteral("行政区划单批最多 100 个区域。"));
    if (hasExpected && expected != roster.size())
        return mapServiceFailure(key("tianditu_admin_count_mismatch"),
            QStringLiteral("要求 %1 个区域，服务返回 %2 个；整批未写入。").arg(expected).arg(roster.size()));

    // The codes serve as keys further down: they are the keywords of the detail requests and
    // identify the items in the result. So each must be present and unique. The parent's own code
    // is refused only among children, because for "self" the single entry is the parent.
    const QString parentCode = trimmedText(parent, "gb");
    QSet<QString> seen;
    for (const QVariant &value : roster) {
        const QVariantMap record = value.toMap();
        const QString code = trimmedText(record, "gb");
        if (code.isEmpty() || trimmedText(record, "name").isEmpty() || seen.contains(code)
            || (children && code == parentCode))
            return mapServiceFailure(key("tianditu_admin_invalid_roster"),
                QStringLiteral("下级名单缺少名称/编码、编码重复或包含父级；整批未写入。"));
        seen.insert(code);
    }

    qint64 boundaryBytes = 0;
    qsizetype vertices = 0;
    QVariantList items;
    QVariantList summaries;
    for (const QVariant &value : roster) {
        // Needed here besides the test inside the requests, as regions that already carry a
        // boundary make no request.
        if (cancel && cancel())
            return mapServiceCancelled();
        QVariantMap record = value.toMap();
        const QString code = trimmedText(record, "gb");
        // For "self" a missing boundary is not asked for again, since the first request was
        // already for that region; it fails as incomplete further down.
        if (trimmedText(record, "boundary").isEmpty() && children) {
            const QVariantMap detail = requests.request(code, 0);
            if (!detail.value(key("ok")).toBool())
                return detail;
            const QVariantList detailRecords = districts(detail);
            // The answer must be exactly the region asked for, or another region's outline would
            // be filed under this code.
            if (detailRecords.size() != 1 || trimmedText(detailRecords.first().toMap(), "gb") != code)
                return mapServiceFailure(
                    key("tianditu_admin_incomplete"), QStringLiteral("区界详情缺失或与请求编码不一致：") + code);
            // The whole record is replaced, so the name, level and centre of the item also come
            // from the detail.
            record = detailRecords.first().toMap();
        }
        const QString boundaryText = record.value(key("boundary")).toString();
        // Added up before parsing, so a text that breaks the limit is never parsed.
        boundaryBytes += boundaryText.toUtf8().size();
        if (boundaryBytes > kMaxBoundaryBytes)
            return limitFailure(QStringLiteral("整批区界超过 32 MiB，本次未写入。"));

        const AdminBoundary boundary = readAdminBoundary(boundaryText);
        // The index is -1 for an outline without rings, and the check below must test that before
        // it takes the polygon at that index.
        const qsizetype largest = boundary.largestPolygon();
        const QString regionName = record.value(key("name")).toString();
        if (!boundary.valid || largest < 0 || boundary.polygons.at(largest).first().size() < 3
            || regionName.trimmed().isEmpty())
            return mapServiceFailure(
                key("tianditu_admin_incomplete"), QStringLiteral("区域缺少有效边界或名称：") + code);
        const QList<QPointF> &ring = boundary.polygons.at(largest).first();
        vertices += ring.size();
        if (vertices > kMaxVertices)
            return limitFailure(QStringLiteral("整批区界超过 200000 个顶点，本次未写入。"));

        QVariantList coordinates;
        coordinates.reserve(ring.size());
        for (const QPointF &point : ring)
            coordinates.append(QVariant(QVariantList { point.x(), point.y() }));
        // A record without a centre is no failure: its item then holds invalid values for
        // longitude and latitude.
        const QVariantMap center = record.value(key("center")).toMap();
        items.append(QVariantMap { { key("name"), record.value(key("name")) }, { key("adminCode"), code },
            { key("coordinates"), coordinates }, { key("level"), record.value(key("level")) },
            { key("longitude"), center.value(key("lng")) }, { key("latitude"), center.value(key("lat")) },
            { key("boundary"), boundaryText } });
        summaries.append(QVariantMap { { key("name"), record.value(key("name")) }, { key("adminCode"), code } });
    }

    // Measured as compact JSON because names and codes vary in length: 100 regions leave about 286
    // bytes for each entry. Coordinates and outlines are not part of this sum.
    const QByteArray summary = QJsonDocument(QJsonArray::fromVariantList(summaries)).toJson(QJsonDocument::Compact);
    if (summary.size() > kMaxSummaryBytes)
        return limitFailure(QStringLiteral("区划名称和编码摘要超过工具结果预算，本次未写入。"));
    return { { key("ok"), true }, { key("items"), items }, { key("name"), name }, { key("scope"), scope },
        { key("regionCount"), int(items.size()) }, { key("regions"), summaries }, { key("provider"), key("tianditu") } };
}

} // namespace tessary::spatial
