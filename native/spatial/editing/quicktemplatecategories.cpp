/*
 * Keeps the list of template categories and the category each template refers to in step. Saving
 * and removing run all their checks before the first write, so a refused call changes neither
 * list. Seeding fills in a starting list once and gives every template a category id. The two
 * reads build a search index from the lists they are handed and ask it for the answer. Entries are
 * variant maps, so a change is made on a copy that must be stored back.
 */
#include "spatial/editing/quicktemplatecategories.h"

#include "common/textcut.h"
#include "spatial/editing/quicktemplateindex.h"

#include <QCryptographicHash>
#include <algorithm>

namespace tessary::spatial {

namespace {

// The category that takes templates whose own category is removed or cannot be made, which is why
// saving and removing both refuse this id.
const QString defaultId = QStringLiteral("default");
const QString idKey = QStringLiteral("id");
const QString nameKey = QStringLiteral("name");
const QString categoryIdKey = QStringLiteral("categoryId");
const QString categoriesKind = QStringLiteral("quickTemplateCategories");
const QString templatesKind = QStringLiteral("templates");
// Counts all entries, the default categories included.
constexpr qsizetype maxCategories = 256;
// Counted in UTF-16 units, as QString does, so a character outside the basic plane takes two.
constexpr qsizetype maxCategoryName = 30;

QVariantMap category(const QString &id, const QString &name)
{
    return { { idKey, id }, { nameKey, name } };
}

qsizetype indexOfCategory(const QVariantList &categories, const QString &id)
{
    for (qsizetype i = 0; i < categories.size(); ++i) {
        if (categories.at(i).toMap().value(idKey).toString() == id)
            return i;
    }
    return -1;
}

// Each id answered here must be among the categories that ensureQuickTemplateCategories puts in
// place, or templates would refer to nothing. An unknown or empty tool gives "other".
QString toolCategory(const QString &tool)
{
    if (tool == QLatin1String("point") || tool == QLatin1String("text"))
        return QStringLiteral("facilities");
    if (tool == QLatin1String("line") || tool == QLatin1String("curve"))
        return QStringLiteral("inspection");
    if (tool == QLatin1String("polygon"))
        return QStringLiteral("emergency");
    return QStringLiteral("other");
}

} // namespace

QString saveQuickTemplateCategory(QVariantList &categories, const QString &id, const QString &requestedName,
    const std::function<QString()> &makeId, QString &error)
{
    if (id == defaultId) {
        error = QStringLiteral("category_protected");
        return {};
    }
    // An empty id asks for a new category and skips the search; -1 is an error only when an id was
    // given.
    const qsizetype index = id.isEmpty() ? -1 : indexOfCategory(categories, id);
    if (!id.isEmpty() && index < 0) {
        error = QStringLiteral("category_not_found");
        return {};
    }
    // Trimmed before the checks, so that a name of blanks counts as empty and outer blanks do not
    // use up the 30 units.
    const QString name = requestedName.trimmed();
    if (name.isEmpty() || name.size() > maxCategoryName || hasControlOrLoneSurrogate(name)) {
        error = QStringLiteral("invalid_category_name");
        return {};
    }
    for (const QVariant &entry : std::as_const(categories)) {
        const QVariantMap map = entry.toMap();
        // The category's own entry is skipped, so it can be saved under its present name or with
        // other letter case. "Roads" and "roads" in two categories do clash.
        if (map.value(idKey).toString() != id
            && map.value(nameKey).toString().compare(name, Qt::CaseInsensitive) == 0) {
            error = QStringLiteral("duplicate_name");
            return {};
        }
    }
    // Stops additions only: with 256 entries a rename still works, and with 255 one more fits.
    if (index < 0 && categories.size() >= maxCategories) {
        error = QStringLiteral("category_limit");
        return {};
    }
    if (index >= 0) {
        categories[index] = category(id, name);
        return id;
    }
    const QString newId = makeId();
    categories.append(category(newId, name));
    return newId;
}

bool removeQuickTemplateCategory(QVariantList &categories, QVariantList &templates, const QString &id, QString &error)
{
    if (id == defaultId) {
        error = QStringLiteral("category_protected");
        return false;
    }
    // Unlike in saving, an empty id is an error here, as there is nothing to remove.
    const qsizetype index = id.isEmpty() ? -1 : indexOfCategory(categories, id);
    if (index < 0) {
        error = QStringLiteral("category_not_found");
        return false;
    }
    categories.removeAt(index);
    for (QVariant &entry : templates) {
        QVariantMap map = entry.toMap();
        if (map.value(categoryIdKey).toString() != id)
            continue;
        // Changes the id in the map copy; the list sees it only through the assignment that
        // follows.
        map.insert(categoryIdKey, defaultId);
        entry = map;
    }
    return true;
}

void ensureQuickTemplateCategories(QHash<QString, QVariantList> &resources)
{
    // The list is written at the end of the first run, so later calls stop here and default
    // categories the user removed do not come back.
    if (resources.contains(categoriesKind))
        return;
    QVariantList categories { category(defaultId, QStringLiteral("未分类")),
        category(QStringLiteral("emergency"), QStringLiteral("应急处置")),
        category(QStringLiteral("inspection"), QStringLiteral("城市巡检")),
        category(QStringLiteral("planning"), QStringLiteral("规划标绘")),
        category(QStringLiteral("facilities"), QStringLiteral("公共设施")),
        category(QStringLiteral("other"), QStringLiteral("其他模板")) };
    // Finds a legacy name's category by exact text, including letter case. It grows as legacy
    // categories are added below.
    QHash<QString, QString> idByName;
    for (const QVariant &entry : std::as_const(categories)) {
        const QVariantMap map = entry.toMap();
        idByName.insert(map.value(nameKey).toString(), map.value(idKey).toString());
    }

    QVariantList templates = resources.value(templatesKind);
    for (QVariant &entry : templates) {
        QVariantMap map = entry.toMap();
        const QString legacy = map.value(QStringLiteral("category")).toString().trimmed();
        QString id;
        // Without a legacy name the tool decides: a template drawn with "line" goes to
        // "inspection".
        if (legacy.isEmpty()) {
            id = toolCategory(map.value(QStringLiteral("tool")).toString());
        } else if (idByName.contains(legacy)) {
            id = idByName.value(legacy);
        } else if (categories.size() < maxCategories) {
            // Hashing makes the id depend on the name alone, so the same name gives the same id in
            // every project. The id is always 71 characters long, 7 for the prefix and 64 hex
            // digits, whatever the name contains.
            id = QStringLiteral("legacy-")
                + QString::fromLatin1(QCryptographicHash::hash(legacy.toUtf8(), QCryptographicHash::Sha256).toHex());
            categories.append(category(id, legacy));
            // Lets the next template with this name join the category instead of adding it again.
            idByName.insert(legacy, id);
        } else {
            // The list is full, so the template goes to the default category; its legacy name
            // stays in the map.
            id = defaultId;
        }
        map.insert(categoryIdKey, id);
        entry = map;
    }
    // Both lists are stored only after the loop, so the templates never refer to a category that
    // `resources` does not hold yet.
    resources.insert(categoriesKind, categories);
    resources.insert(templatesKind, templates);
}

QVariantMap queryQuickTemplates(
    const QVariantList &categories, const QVariantList &templates, const QVariantMap &options, int offset, int limit)
{
    // The index lives for this one call and starts out empty, so it must be refreshed before it is
    // queried. Each call therefore indexes the lists again.
    QuickTemplateIndex index;
    index.refresh(categories, templates);
    return index.query(options, offset, limit);
}

QVariantMap quickTemplateDetails(const QVariantList &categories, const QVariantList &templates, const QString &id)
{
    QuickTemplateIndex index;
    index.refresh(categories, templates);
    return index.details(id);
}

} // namespace tessary::spatial
