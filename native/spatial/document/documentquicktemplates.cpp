// Quick template categories and the reads of the quick draw panel: the
// document checks the thread, hands copies of its two lists to the category
// code and stores them back only when it succeeded. The reads go through an
// index that lasts until either list changes.

#include "spatial/document/spatialdocument.h"
#include "spatial/editing/quicktemplatecategories.h"
#include "spatial/editing/quicktemplateindex.h"

namespace tessary::spatial {

namespace {

const QString categoriesKind = QStringLiteral("quickTemplateCategories");
const QString templatesKind = QStringLiteral("templates");

} // namespace

QVariant SpatialDocument::applyQuickTemplateCategoryCommand(
    const QString &name, const QVariantMap &arguments, QString &error)
{
    const QString id = arguments.value(QStringLiteral("id")).toString();
    QVariantList categories = resources.value(categoriesKind);
    if (name == QLatin1String("spatial.quickTemplate.category.save")) {
        const QString saved = saveQuickTemplateCategory(
            categories, id, arguments.value(QStringLiteral("name")).toString(),
            [this] { return nextId(QStringLiteral("quick-category")); }, error);
        if (saved.isEmpty())
            return {};
        resources.insert(categoriesKind, categories);
        return saved;
    }
    if (name == QLatin1String("spatial.quickTemplate.category.remove")) {
        QVariantList templates = resources.value(templatesKind);
        if (!removeQuickTemplateCategory(categories, templates, id, error))
            return {};
        resources.insert(categoriesKind, categories);
        resources.insert(templatesKind, templates);
        return true;
    }
    error = QStringLiteral("unknown_command");
    return {};
}

QVariantMap SpatialDocument::queryQuickTemplates(const QVariantMap &options, int offset, int limit) const
{
    if (!onOwnerThread())
        return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), QStringLiteral("wrong_thread") } };
    quickTemplateIndex.refresh(resources.value(categoriesKind), resources.value(templatesKind));
    return quickTemplateIndex.query(options, offset, limit);
}

QVariantMap SpatialDocument::quickTemplateDetails(const QString &id) const
{
    if (!onOwnerThread())
        return {};
    quickTemplateIndex.refresh(resources.value(categoriesKind), resources.value(templatesKind));
    return quickTemplateIndex.details(id);
}

} // namespace tessary::spatial
