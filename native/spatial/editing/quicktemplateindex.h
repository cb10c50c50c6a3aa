#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace tessary::spatial {

// The two reads of the quick draw panel and the template manager (a page of
// templates, one template) over what they need of every template, taken
// once from the lists instead of on every read: its id, its category and
// the searched text, the category names and the counts per category. The
// index keeps shared copies of the two lists it was built from: any change
// to the document's lists detaches them, so `refresh` sees the change. A
// change of the templates alone (a save or a removal) reads only the entries
// that no longer share their data with the indexed ones: reading all 5,000
// again after each save took the panel's next read about 10 ms.
//
// Owned by value by its reader; not thread-safe (the document's thread).
class QuickTemplateIndex
{
public:
    // Follows the lists unless both still share their data with the ones
    // indexed: the changed templates only, or everything when the
    // categories changed.
    void refresh(const QVariantList &categories, const QVariantList &templates);

    // See queryQuickTemplates (quicktemplatecategories.h).
    QVariantMap query(const QVariantMap &options, int offset, int limit) const;

    // See quickTemplateDetails (quicktemplatecategories.h).
    QVariantMap details(const QString &id) const;

private:
    struct Row
    {
        QString id;
        // "default" for a template without a category.
        QString categoryId;
        // The name and the id, joined by a space.
        QString searched;
    };

    static Row rowOf(const QVariant &entry);
    void build(const QVariantList &categories, const QVariantList &templates);
    void updateTemplates(const QVariantList &templates);
    // The first position of every id.
    void indexPositions();

    QVariantList m_categories;
    QVariantList m_templates;
    bool m_built = false;
    QList<Row> m_rows;
    QHash<QString, qsizetype> m_positions;
    QHash<QString, QString> m_names;
    QHash<QString, int> m_counts;
    QVariantList m_counted;
};

} // namespace tessary::spatial
