/*
 * Serves paged searches and single lookups from rows derived once from the template list.
 * `refresh` decides between a full build and a patch of the changed stretch, then renews the
 * category list with its counts. Row i describes entry i of the held template list: both reads
 * find a position in the derived data and fetch the full map from that position, so whatever
 * alters one list has to alter the other. The reads see the state of the last `refresh`, not later
 * changes to the caller's lists.
 */
#include "spatial/editing/quicktemplateindex.h"

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace tessary::spatial {

namespace {

const QString idKey = u"id"_s;
const QString nameKey = u"name"_s;
const QString categoryIdKey = u"categoryId"_s;

} // namespace

QuickTemplateIndex::Row QuickTemplateIndex::rowOf(const QVariant &entry)
{
    const QVariantMap map = entry.toMap();
    Row row;
    row.id = map.value(idKey).toString();
    row.categoryId = map.value(categoryIdKey).toString();
    // A missing and an empty category both become "default", so such templates are counted under
    // it and found by that filter.
    if (row.categoryId.isEmpty())
        row.categoryId = u"default"_s;
    // A template named "Gate" with the id "t7" gets "Gate t7", so one substring test covers both
    // fields.
    row.searched = map.value(nameKey).toString() + u' ' + row.id;
    return row;
}

void QuickTemplateIndex::refresh(const QVariantList &categories, const QVariantList &templates)
{
    // Two lists that were never filled can also compare as shared; `m_built` makes the first call
    // build in any case.
    const bool categoriesKept = m_built && m_categories.isSharedWith(categories);
    if (categoriesKept && m_templates.isSharedWith(templates))
        return;
    if (categoriesKept)
        updateTemplates(templates);
    else
        build(categories, templates);
    // Rebuilt after a change of the templates alone too, because the counts move even when the
    // categories do not.
    m_counted.clear();
    m_counted.reserve(m_categories.size());
    for (const QVariant &entry : std::as_const(m_categories)) {
        QVariantMap map = entry.toMap();
        // A category without templates has no entry in the hash, or one that fell to zero; both
        // give 0.
        map.insert(u"count"_s, m_counts.value(map.value(idKey).toString()));
        m_counted.append(map);
    }
}

void QuickTemplateIndex::build(const QVariantList &categories, const QVariantList &templates)
{
    m_categories = categories;
    m_templates = templates;
    m_built = true;
    m_names.clear();
    for (const QVariant &entry : std::as_const(m_categories)) {
        const QVariantMap map = entry.toMap();
        const QString id = map.value(idKey).toString();
        // The first category with a given id supplies the name; later duplicates are ignored.
        if (!m_names.contains(id))
            m_names.insert(id, map.value(nameKey).toString());
    }
    m_rows.clear();
    m_rows.reserve(m_templates.size());
    m_counts.clear();
    for (const QVariant &entry : std::as_const(m_templates)) {
        m_rows.append(rowOf(entry));
        ++m_counts[m_rows.constLast().categoryId];
    }
    indexPositions();
}

void QuickTemplateIndex::indexPositions()
{
    m_positions.clear();
    m_positions.reserve(m_rows.size());
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        // With duplicate ids the first row wins, which is also the one `query` reports as located.
        if (!m_positions.contains(m_rows.at(i).id))
            m_positions.insert(m_rows.at(i).id, i);
    }
}

void QuickTemplateIndex::updateTemplates(const QVariantList &templates)
{
    // A save replaces or appends one entry and a removal drops one; every
    // other entry still shares its map with the list indexed before. Only
    // the entries between the shared head and the shared tail are read.
    const auto same = [](const QVariant &a, const QVariant &b) {
        // Compares the data pointers, not the contents: an equal map that was created anew counts
        // as changed and is merely read again.
        return a.metaType() == b.metaType() && a.toMap().isSharedWith(b.toMap());
    };
    // The old list stays alive in `old` during the comparison, while `m_templates` already holds
    // the new one.
    const QVariantList old = std::exchange(m_templates, templates);
    const qsizetype shorter = std::min(old.size(), templates.size());
    qsizetype head = 0;
    while (head < shorter && same(old.at(head), templates.at(head)))
        ++head;
    qsizetype tail = 0;
    // The bound keeps head and tail from overlapping in the shorter list. Dropping the third of
    // five entries gives head 2 and tail 2, so removed is 1 and added is 0.
    while (tail < shorter - head && same(old.at(old.size() - 1 - tail), templates.at(templates.size() - 1 - tail)))
        ++tail;
    const qsizetype removed = old.size() - tail - head;
    const qsizetype added = templates.size() - tail - head;

    bool sameIds = removed == added;
    // The outgoing rows are uncounted first, while `m_rows` still holds their old categories.
    for (qsizetype i = head; i < head + removed; ++i)
        --m_counts[m_rows.at(i).categoryId];
    QList<Row> rows;
    rows.reserve(added);
    for (qsizetype i = head; i < head + added; ++i) {
        rows.append(rowOf(templates.at(i)));
        ++m_counts[rows.constLast().categoryId];
        // `sameIds` starts false when the lengths differ, and the short circuit then keeps
        // `m_rows.at(i)` from being read past its end, as it would be for an appended entry.
        sameIds = sameIds && rows.constLast().id == m_rows.at(i).id;
    }
    // The same ids at the same places leave `m_positions` valid, so only the rows are replaced.
    if (sameIds) {
        for (qsizetype i = 0; i < added; ++i)
            m_rows[head + i] = std::move(rows[i]);
        return;
    }
    m_rows.remove(head, removed);
    // Empty rows open the gap in one move of the tail; the loop then fills them.
    m_rows.insert(head, added, Row());
    for (qsizetype i = 0; i < added; ++i)
        m_rows[head + i] = std::move(rows[i]);
    // Appended entries only add ids; anything else may move the first
    // position of an id.
    if (tail == 0 && removed == 0) {
        // Ids already known keep their earlier position, which is still the first.
        for (qsizetype i = head; i < m_rows.size(); ++i) {
            if (!m_positions.contains(m_rows.at(i).id))
                m_positions.insert(m_rows.at(i).id, i);
        }
    } else {
        indexPositions();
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
        // An empty search text is contained in every string, so it filters nothing out.
        if (!row.searched.contains(search, Qt::CaseInsensitive))
            continue;
        // Counting goes on past the page, so `total` covers all matches. The located index is also
        // a place among the matches: 37 with a limit of 10 lies on the page at offset 30.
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
    // An unknown category gives an invalid variant here, whereas `query` gives an empty string.
    map.insert(u"categoryName"_s, name == m_names.constEnd() ? QVariant() : QVariant(*name));
    return map;
}

} // namespace tessary::spatial
