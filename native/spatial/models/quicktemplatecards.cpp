/*
 * Sorts a page of queried quick templates into one grid of slots per category, and keeps recently
 * used ones in a grid of their own. read runs the query, then brings the category grids up to date
 * before dealing out the items, because setPage fills only grids that exist by then. The lists and
 * the total are compared with the previous ones, so their change signals go out only on a
 * difference.
 */
#include "spatial/models/quicktemplatecards.h"

#include <QHash>
#include <QSet>

using namespace Qt::StringLiterals;

namespace tessary::spatial {

namespace {

const QString idKey = u"id"_s;
const QString categoryIdKey = u"categoryId"_s;

} // namespace

// Grids are created with this object as parent, which deletes those still present along with
// itself.
QuickTemplateCards::QuickTemplateCards(QObject *parent)
    : QObject(parent)
    , recentSlots(new QuickTemplateSlots({}, this))
{
}

QList<QObject *> QuickTemplateCards::groups() const
{
    QList<QObject *> list;
    list.reserve(grids.size());
    for (QuickTemplateSlots *grid : grids)
        list.append(grid);
    return list;
}

int QuickTemplateCards::read(SpatialDocument *document, const QString &search, int offset, int limit)
{
    if (!document) {
        setCategories({});
        setPage({}, 0);
        return 0;
    }
    const QVariantMap page = document->queryQuickTemplates({ { u"search"_s, search } }, offset, limit);
    const int count = page.value(u"total"_s).toInt();
    // An offset past the last match, such as 20 of 20, leaves the shown cards alone and only
    // reports the count. Offset 0 goes on even without matches, so an empty result clears the
    // cards.
    if (offset > 0 && offset >= count)
        return count;
    setCategories(page.value(u"categories"_s).toList());
    setPage(page.value(u"items"_s).toList(), count);
    return count;
}

void QuickTemplateCards::readRecent(SpatialDocument *document, const QStringList &ids)
{
    QVariantList entries;
    if (document) {
        for (const QString &id : ids) {
            const QVariantMap entry = document->quickTemplateDetails(id);
            // Details without an id are left out, so there may be fewer recent cards than ids; the
            // order of the ids is kept.
            if (!entry.value(idKey).toString().isEmpty())
                entries.append(entry);
        }
    }
    recentSlots->setEntries(entries);
}

void QuickTemplateCards::setCategories(const QVariantList &categories)
{
    if (categories == categoryList)
        return;
    categoryList = categories;
    // One grid per category id, the first of a repeated one; a grid whose
    // category stays keeps its cards.
    QHash<QString, QuickTemplateSlots *> previous;
    for (QuickTemplateSlots *grid : std::as_const(grids))
        previous.insert(grid->categoryId(), grid);
    QList<QuickTemplateSlots *> next;
    QSet<QString> seen;
    for (const QVariant &entry : categories) {
        const QVariantMap category = entry.toMap();
        const QString id = category.value(idKey).toString();
        if (seen.contains(id))
            continue;
        seen.insert(id);
        // Taking a reused grid out of `previous` leaves only the grids of vanished categories
        // there, which are deleted at the end.
        QuickTemplateSlots *grid = previous.take(id);
        if (!grid)
            grid = new QuickTemplateSlots(id, this);
        grid->setName(category.value(u"name"_s).toString());
        next.append(grid);
    }
    // This compares the grids and their order, not their names: a renamed category changes the
    // category list but does not regroup.
    const bool regrouped = next != grids;
    grids = next;
    emit categoriesChanged();
    if (regrouped)
        emit groupsChanged();
    // The view has let go of the grids of removed categories by now.
    for (QuickTemplateSlots *grid : std::as_const(previous))
        grid->deleteLater();
}

void QuickTemplateCards::setPage(const QVariantList &items, int total)
{
    QHash<QString, QVariantList> byCategory;
    // An item whose category has no grid appears on no card, though it stays in the page's item
    // list.
    for (const QVariant &item : items)
        byCategory[item.toMap().value(categoryIdKey).toString()].append(item);
    // A category without items on this page gets an empty list, which replaces its entries from
    // the page before.
    for (QuickTemplateSlots *grid : std::as_const(grids))
        grid->setEntries(byCategory.value(grid->categoryId()));
    if (items != pageItems) {
        pageItems = items;
        emit itemsChanged();
    }
    if (total != matches) {
        matches = total;
        emit totalChanged();
    }
}

} // namespace tessary::spatial
