#include "spatial/editing/quicktemplateindex.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tessary::spatial {

namespace {

const QString idKey = u"id"_s;
const QString nameKey = u"name"_s;
const QString categoryIdKey = u"categoryId"_s;

} // namespace

void QuickTemplateIndex::refresh(const QVariantList &categories, const QVariantList &templates)
{
    if (m_built && m_categories.isSharedWith(categories) && m_templates.isSharedWith(templates))
        return;
    m_categories = categories;
    m_templates = templates;
    m_built = true;
    m_names.clear();
    for (const QVariant &entry : std::as_const(m_categories)) {
        const QVariantMap map = entry.toMap();
        const QString id = map.value(idKey).toString();
        if (!m_names.contains(id))
            m_names.insert(id, map.value(nameKey).toString());
    }
    m_rows.clear();
    m_rows.reserve(m_templates.size());
    m_positions.clear();
    QHash<QString, int> counts;
    for (const QVariant &entry : std::as_const(m_templates)) {
        const QVariantMap map = entry.toMap();
        Row row;
        row.id = map.value(idKey).toString();
        row.categoryId = map.value(categoryIdKey).toString();
        if (row.categoryId.isEmpty())
            row.categoryId = u"default"_s;
        row.searched = map.value(nameKey).toString() + u' ' + row.id;
        ++counts[row.categoryId];
        if (!m_positions.contains(row.id))
            m_positions.insert(row.id, m_rows.size());
        m_rows.append(std::move(row));
    }
    m_counted.clear();
    for (const QVariant &entry : std::as_const(m_categories)) {
        QVariantMap map = entry.toMap();
        map.insert(u"count"_s, counts.value(map.value(idKey).toString()));
        m_counted.append(map);
    }
}

QVariantMap QuickTemplateIndex::query(const QVariantMap &options, int offset, int limit) const
{
    offset = std::max(0, offset);
    limit = std::clamp(limit, 1, 100);
    const QString filter = options.value(categoryIdKey).toString();
    const QString search = options.value(u"search"_s).toString().trimmed();
    const QString locateId = options.value(u"locateId"_s).toString();

    QVariantList items;
    items.reserve(limit);
    int matches = 0;
    int locatedIndex = -1;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const Row &row = m_rows.at(i);
        if (!filter.isEmpty() && filter != row.categoryId)
            continue;
        if (!row.searched.contains(search, Qt::CaseInsensitive))
            continue;
        const int index = matches++;
        if (locatedIndex < 0 && row.id == locateId)
            locatedIndex = index;
        if (index >= offset && items.size() < limit) {
            QVariantMap item = m_templates.at(i).toMap();
            item.insert(u"categoryName"_s, m_names.value(row.categoryId));
            items.append(item);
        }
    }
    return { { u"ok"_s, true }, { u"items"_s, items }, { u"categories"_s, m_counted }, { u"total"_s, matches },
        { u"allCount"_s, int(m_templates.size()) }, { u"offset"_s, offset }, { u"limit"_s, limit },
        { u"locatedIndex"_s, locatedIndex } };
}

QVariantMap QuickTemplateIndex::details(const QString &id) const
{
    const qsizetype position = m_positions.value(id, -1);
    if (position < 0)
        return {};
    QVariantMap map = m_templates.at(position).toMap();
    // The category as stored: a template without one has no category name.
    const QString categoryId = map.value(categoryIdKey).toString();
    const auto name = m_names.constFind(categoryId);
    map.insert(u"categoryName"_s, name == m_names.constEnd() ? QVariant() : QVariant(*name));
    return map;
}

} // namespace tessary::spatial
