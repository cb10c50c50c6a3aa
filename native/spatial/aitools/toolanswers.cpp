/*
 * Shapes the answers of tool calls without touching a document: it cuts pages out of lists,
 * reduces node maps to a few keys and names the query actions that a document answers.
 */
#include "spatial/aitools/toolanswers.h"

#include "common/textcut.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace tessary::spatial {

// The slice is clamped, but the offset is echoed as given. With 45 items, offset 30 and limit 30,
// the page holds 15 items, and since 60 is not below 45, nextOffset is -1. An offset beyond the
// end gives an empty page.
QVariantMap pageOfList(const QVariantList &list, qint64 offset, qint64 limit)
{
    const qint64 total = list.size();
    const qint64 from = qBound<qint64>(0, offset, total);
    const qint64 count = qBound<qint64>(0, limit, total - from);
    const qint64 next = offset + limit;
    return { { u"items"_s, list.mid(from, count) }, { u"total"_s, total }, { u"offset"_s, offset },
        { u"nextOffset"_s, next < total ? next : qint64(-1) } };
}

QVariantMap compactNodeSummary(const QVariantMap &nodeMap, const QString &parentId)
{
    static const QStringList keys { u"id"_s, u"kind"_s, u"name"_s, u"visible"_s, u"checkState"_s, u"featureCount"_s,
        u"geometryType"_s, u"fileSource"_s };
    QVariantMap summary;
    for (const QString &key : keys) {
        const auto it = nodeMap.constFind(key);
        if (it != nodeMap.cend())
            summary.insert(key, it.value());
    }
    // Replaces the copied name with the shortened one, and adds an empty name when the node has
    // none.
    summary.insert(u"name"_s, leftWithoutSplitting(nodeMap.value(u"name"_s).toString(), 512));
    summary.insert(u"parentId"_s, parentId);
    return summary;
}

// Covers the read-only tools of the table except spatial.query.routePlan.
const QStringList &documentQueryActionIds()
{
    static const QStringList ids { u"spatial.query.attributeTemplateCategories"_s,
        u"spatial.query.attributeTemplates"_s, u"spatial.query.attributeTemplate"_s, u"spatial.query.businessRecords"_s,
        u"spatial.query.businessTable"_s, u"spatial.query.businessCategories"_s, u"spatial.query.businessTables"_s,
        u"spatial.query.groups"_s, u"spatial.query.layers"_s, u"spatial.query.context"_s,
        u"spatial.query.layerFields"_s, u"spatial.query.attributes"_s, u"spatial.query.node"_s,
        u"spatial.query.uiActions"_s, u"spatial.query.symbols"_s, u"spatial.query.symbol"_s, u"spatial.query.style"_s,
        u"spatial.query.labelSettings"_s };
    return ids;
}

} // namespace tessary::spatial
