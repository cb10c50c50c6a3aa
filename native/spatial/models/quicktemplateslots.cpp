#include "spatial/models/quicktemplateslots.h"

#include <utility>

namespace tessary::spatial {

QuickTemplateSlots::QuickTemplateSlots(QString categoryId, QObject *parent)
    : VariantRowsModel(parent)
    , id(std::move(categoryId))
{
}

void QuickTemplateSlots::setName(const QString &name)
{
    if (name == categoryName)
        return;
    categoryName = name;
    emit nameChanged();
}

void QuickTemplateSlots::setEntries(const QVariantList &entries)
{
    const QVariantList before = this->entries();
    // Rows past the templates keep what they held, hidden: a card hidden
    // and shown again with the same template (a search typed and cleared)
    // is told nothing either time, and a symbol preview it holds stays.
    QVariantList next = entries;
    if (rows.size() > next.size())
        next.append(rows.mid(next.size()));
    const int count = int(entries.size());
    const bool grew = count > shown;
    // A grid that shrinks hides its cards before they change, and one that
    // grows gives its cards their templates before showing them: no card is
    // ever shown with a template not on the page.
    if (!grew && count != shown) {
        shown = count;
        emit countChanged();
    }
    replaceRows(next);
    if (grew) {
        shown = count;
        emit countChanged();
    }
    if (before != entries)
        emit entriesChanged();
}

} // namespace tessary::spatial
