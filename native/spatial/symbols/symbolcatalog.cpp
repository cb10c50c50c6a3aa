/*
 * Flattens a symbol list into plain rows, so that filtered paging, id lookup and group counting
 * need not unpack variant maps on each read. `refresh` fills the rows and the id index; `page`,
 * `indexOf` and `groupCounts` then read that state alone, so `refresh` has to run first and again
 * after a list change. Legacy entries are upgraded on the way in.
 */
#include "spatial/symbols/symbolcatalog.h"

#include "spatial/symbols/symbollibrary.h"

using namespace Qt::StringLiterals;

namespace tessary::spatial {

namespace {

// `layers` is tested first because a multi-layer symbol also carries a top-level `source`, which
// would otherwise be reported as its kind.
QString sourceKindOf(const QVariantMap &symbol)
{
    if (symbol.contains(u"layers"_s))
        return u"composite"_s;
    return symbol.value(u"source"_s).toMap().value(u"kind"_s).toString();
}

} // namespace

void SymbolCatalog::refresh(const QVariantList &symbols)
{
    if (m_built && m_source.isSharedWith(symbols))
        return;
    m_source = symbols;
    m_built = true;
    m_rows.clear();
    m_rows.reserve(symbols.size());
    m_positions.clear();
    m_positions.reserve(symbols.size());
    for (const QVariant &entry : std::as_const(m_source)) {
        const QVariantMap symbol = upgradeSymbolEntry(entry.toMap());
        Row row;
        row.id = symbol.value(u"id"_s).toString();
        row.name = symbol.value(u"name"_s).toString();
        row.groupId = symbol.value(u"groupId"_s).toString();
        row.geometry = symbol.value(u"geometry"_s).toString();
        row.sourceKind = sourceKindOf(symbol);
        // Name "Well" with tags "water" and "blue" gives "Well water blue", so a search for "well
        // water" matches across the join.
        row.searched = row.name + u' ' + symbol.value(u"tags"_s).toStringList().join(u' ');
        m_rows.append(std::move(row));
    }
    // Where an id occurs twice, the first symbol is the one found.
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i)
        m_positions.insert(m_rows.at(i).id, i);
}

QVariantMap SymbolCatalog::page(const QVariantMap &options, int offset, int limit) const
{
    const QString groupId = options.value(u"groupId"_s).toString();
    const QString geometry = options.value(u"geometry"_s).toString();
    const QString search = options.value(u"search"_s).toString().trimmed();
    QVariantList items;
    items.reserve(limit);
    int total = 0;
    for (const Row &row : m_rows) {
        if (!groupId.isEmpty() && row.groupId != groupId)
            continue;
        if (!geometry.isEmpty() && row.geometry != geometry)
            continue;
        if (!search.isEmpty() && !row.searched.contains(search, Qt::CaseInsensitive))
            continue;
        if (total >= offset && items.size() < limit) {
            items.append(QVariantMap { { u"id"_s, row.id }, { u"name"_s, row.name }, { u"groupId"_s, row.groupId },
                { u"geometry"_s, row.geometry }, { u"sourceKind"_s, row.sourceKind } });
        }
        // Counted past the page's end too, so `total` covers the whole match.
        ++total;
    }
    // Offset 20 with 10 items of 35 gives 30; offset 30 with 5 items gives 35, which is not below
    // 35, so -1.
    const qint64 next = offset + items.size();
    return { { u"items"_s, items }, { u"total"_s, total }, { u"offset"_s, offset },
        { u"nextOffset"_s, next < total ? next : -1 } };
}

qsizetype SymbolCatalog::indexOf(const QString &id) const
{
    return m_positions.value(id, -1);
}

QHash<QString, int> SymbolCatalog::groupCounts() const
{
    QHash<QString, int> counts;
    for (const Row &row : m_rows)
        ++counts[row.groupId];
    return counts;
}

} // namespace tessary::spatial
