#pragma once

#include "spatial/document/spatialdocument.h"
#include "spatial/models/quicktemplateslots.h"

#include <QList>
#include <QObject>
#include <QVariantList>

namespace tessary::spatial {

// The cards of the quick draw panel: one page of the document's quick
// templates for a search, split by category into one grid model each
// (`groups`, in category order), and the recent templates. The page is
// read and split here, so a keystroke builds no script arrays: the panel
// only reads the page's total and the grids' counts, and a card hears of a
// change only when its template did (see QuickTemplateSlots). `groups`
// changes only when categories come or go, so the category blocks stay.
//
// Owns its grid models. GUI thread only, like its document.
class QuickTemplateCards : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int total READ total NOTIFY totalChanged)
    // The page's templates in order, each with its "categoryName".
    Q_PROPERTY(QVariantList items READ items NOTIFY itemsChanged)
    // Every category with its "count" of templates, as the document answers.
    Q_PROPERTY(QVariantList categories READ categories NOTIFY categoriesChanged)
    Q_PROPERTY(QList<QObject *> groups READ groups NOTIFY groupsChanged)
    Q_PROPERTY(tessary::spatial::QuickTemplateSlots *recent READ recent CONSTANT)

public:
    explicit QuickTemplateCards(QObject *parent = nullptr);

    int total() const { return matches; }
    QVariantList items() const { return pageItems; }
    QVariantList categories() const { return categoryList; }
    QList<QObject *> groups() const;
    QuickTemplateSlots *recent() const { return recentSlots; }

    // Reads the page of `limit` templates from `offset` of `document` that
    // match `search` and answers how many match. A page past the end
    // (offset > 0 and not below the answer) is not shown: the caller turns
    // back to the last page that exists. Without a document everything
    // empties. The document is an argument rather than a property, so a
    // panel that reads when its document changes never reads the old one.
    Q_INVOKABLE int read(tessary::spatial::SpatialDocument *document, const QString &search, int offset, int limit);
    // The recent grid: the templates of `ids` that still exist, in order.
    Q_INVOKABLE void readRecent(tessary::spatial::SpatialDocument *document, const QStringList &ids);

signals:
    void totalChanged();
    void itemsChanged();
    void categoriesChanged();
    void groupsChanged();

private:
    void setCategories(const QVariantList &categories);
    void setPage(const QVariantList &items, int total);

    int matches = 0;
    QVariantList pageItems;
    QVariantList categoryList;
    QList<QuickTemplateSlots *> grids;
    QuickTemplateSlots *recentSlots = nullptr;
};

} // namespace tessary::spatial
