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
// to the document's lists detaches them, so `refresh` sees the change and
// builds again.
//
// Owned by value by its reader; not thread-safe (the document's thread).
class QuickTemplateIndex
{
public:
    // Builds the index again unless both lists still share their data with
    // the ones it was built from.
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

    QVariantList m_categories;
    QVariantList m_templates;
    bool m_built = false;
    QList<Row> m_rows;
    QHash<QString, qsizetype> m_positions;
    QHash<QString, QString> m_names;
    QVariantList m_counted;
};

} // namespace tessary::spatial
