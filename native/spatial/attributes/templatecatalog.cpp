/*
 * Edits and lists two catalogues, attribute templates and business tables, each with its own
 * categories. An edit command leaves the stored lists alone: it checks the request, works on
 * copies and hands back whole replacement lists for the kinds it changed. Listing goes through an
 * index that keeps a digest of the definitions and is built again when the stored lists are no
 * longer the ones it was built from. A last function turns error codes into texts for the user.
 */
#include "spatial/attributes/templatecatalog.h"

#include "common/textcut.h"
#include "spatial/attributes/attributetemplates.h"
#include "spatial/commands/resourceentries.h"

#include <QSet>
#include <algorithm>

namespace tessary::spatial {

namespace {

// The user texts at the end of the file repeat these three numbers, so a change here needs one
// there. The first two limit new entries only, and each catalogue is counted by itself.
constexpr qsizetype maxDefinitions = 10000;
constexpr qsizetype maxCategories = 256;
constexpr qsizetype maxCategoryName = 30;

// Also the category of a definition that stores no "categoryId".
const QString defaultCategoryId = QStringLiteral("default");

QString idOf(const QVariant &entry)
{
    return entry.toMap().value(QStringLiteral("id")).toString();
}

// The invalid QVariant is the mark of failure; a successful command answers a map, an id or true.
QVariant fail(QString &error, const char *code)
{
    error = QString::fromLatin1(code);
    return {};
}

} // namespace

QVariantList templateCategories(const QHash<QString, QVariantList> &resources, bool business)
{
    if (!business)
        return resources.value(QStringLiteral("attributeCategories"));
    // Only a missing list falls back to the default category; a stored list is answered as it is,
    // even when empty.
    const auto it = resources.constFind(QStringLiteral("businessCategories"));
    if (it != resources.cend())
        return it.value();
    // One list for every call, so that a catalogue index sees it unchanged.
    static const QVariantList defaultOnly {
        QVariantMap { { QStringLiteral("id"), defaultCategoryId }, { QStringLiteral("name"), QStringLiteral("默认分类") } }
    };
    return defaultOnly;
}

QVariant runCatalogCommand(const QHash<QString, QVariantList> &resources, const QString &name,
    const QVariantMap &arguments, bool validateOnly, const std::function<QString(const QString &)> &nextId,
    QHash<QString, QVariantList> &changed, QString &error)
{
    const QString id = arguments.value(QStringLiteral("id")).toString();
    // The command name selects the list and the action: "spatial.business.table.category.save" is
    // a save in "businessCategories". A name that does not end in ".save" is handled as a removal.
    const bool business = name.startsWith(QLatin1String("spatial.business.table."));
    const bool category = name.contains(QLatin1String(".category."));
    const bool save = name.endsWith(QLatin1String(".save"));
    const QString definitionKind = business ? QStringLiteral("businessTables") : QStringLiteral("attributes");
    const QString kind = !category ? definitionKind
        : business                 ? QStringLiteral("businessCategories")
                                   : QStringLiteral("attributeCategories");
    // Read through templateCategories, so the first business category saved is appended after the
    // default one and both are stored.
    QVariantList list = category ? templateCategories(resources, business) : resources.value(kind);

    const QVariantMap existing = entryById(list, id);
    // An empty id makes a new entry on a save; a removal of it would remove
    // nothing and still count as a change.
    if ((!id.isEmpty() || !save) && existing.isEmpty())
        return fail(error, category ? "category_not_found" : "template_not_found");
    // Applies to saves as well as removals, so the default category can be neither renamed nor
    // deleted.
    if (category && id == defaultCategoryId)
        return fail(error, "category_protected");

    if (save) {
        QVariantMap output;
        if (!category) {
            const QString categoryId = arguments.value(QStringLiteral("categoryId")).toString();
            if (entryById(templateCategories(resources, business), categoryId).isEmpty())
                return fail(error, "category_not_found");
            // Only a new entry is held to the limit; a full catalogue can still be edited.
            if (existing.isEmpty() && list.size() >= maxDefinitions)
                return fail(error, "template_limit");
            QVariantMap definition = arguments;
            // A business table stores no geometry. It borrows one for the normalising step, and
            // the key is taken off the result again.
            if (business)
                definition.insert(QStringLiteral("geometry"), QStringLiteral("point"));
            if (!normalizeTemplate(definition, existing, output, error))
                return {};
            if (business)
                output.remove(QStringLiteral("geometry"));
        } else {
            const QString categoryName = arguments.value(QStringLiteral("name")).toString().trimmed();
            // The length is measured after trimming and in UTF-16 units, so a character outside
            // the basic plane counts as two.
            if (categoryName.isEmpty() || categoryName.size() > maxCategoryName
                || hasControlOrLoneSurrogate(categoryName))
                return fail(error, "invalid_category_name");
            if (existing.isEmpty() && list.size() >= maxCategories)
                return fail(error, "category_limit");
            output = { { QStringLiteral("id"), id }, { QStringLiteral("name"), categoryName } };
        }
        const QString outputName = output.value(QStringLiteral("name")).toString();
        qsizetype place = -1;
        // Names are unique within the whole list, not per category, and case is ignored: "Roads"
        // blocks "roads". The entry being saved is skipped, so it can keep its own name, and its
        // position is noted for the replacement below.
        for (qsizetype index = 0; index < list.size(); ++index) {
            const QVariantMap stored = list.at(index).toMap();
            if (!id.isEmpty() && idOf(stored) == id) {
                place = index;
                continue;
            }
            if (stored.value(QStringLiteral("name")).toString().compare(outputName, Qt::CaseInsensitive) == 0)
                return fail(error, "duplicate_name");
        }
        // A trial run ends here, after all the checks, without drawing an id or reporting a
        // change. A new entry comes back with an empty "id".
        if (validateOnly) {
            output.remove(QStringLiteral("updatedAt"));
            output.insert(QStringLiteral("id"), id);
            return output;
        }
        // An edited entry keeps its place in the list. A new id is drawn only after the checks, so
        // a refused save uses none up.
        if (place >= 0) {
            list[place] = output;
        } else {
            output.insert(QStringLiteral("id"), nextId(kind));
            list.append(output);
        }
        changed.insert(kind, list);
        return output.value(QStringLiteral("id")).toString();
    }

    // The checks on existence and on the default category have already run, so a trial removal has
    // nothing left to test.
    if (validateOnly)
        return QVariantMap { { QStringLiteral("id"), id } };
    // Collects the ids of the definitions that go away, one or a whole category's, so that
    // references to them can be cleared below.
    QSet<QString> removed;
    if (!category) {
        removed.insert(id);
    } else {
        QVariantList definitions = resources.value(definitionKind);
        // Removing a category removes the definitions in it. Those without a "categoryId" count as
        // being in the default category, which cannot be removed, so they are never caught here.
        definitions.removeIf([&](const QVariant &entry) {
            const QVariantMap map = entry.toMap();
            if (map.value(QStringLiteral("categoryId"), defaultCategoryId).toString() != id)
                return false;
            removed.insert(idOf(map));
            return true;
        });
        changed.insert(definitionKind, definitions);
    }
    list.removeIf([&id](const QVariant &entry) { return idOf(entry) == id; });
    changed.insert(kind, list);
    // Entries of "templates" refer to attribute templates by id. Left alone, the reference would
    // name a definition that is gone, so it is emptied and the entry itself stays.
    if (!business) {
        QVariantList templates = resources.value(QStringLiteral("templates"));
        bool touched = false;
        for (QVariant &entry : templates) {
            QVariantMap map = entry.toMap();
            if (removed.contains(map.value(QStringLiteral("attributeTemplateId")).toString())) {
                map.insert(QStringLiteral("attributeTemplateId"), QString());
                entry = map;
                touched = true;
            }
        }
        // The list is reported only when a reference was cleared, so an unrelated removal does not
        // count as a change to it.
        if (touched)
            changed.insert(QStringLiteral("templates"), templates);
    }
    return true;
}

QVariantMap queryTemplateCatalog(
    const QHash<QString, QVariantList> &resources, const QVariantMap &options, int offset, int limit, bool business)
{
    // This index lives for one call and is built each time; a caller that queries repeatedly gains
    // from keeping its own.
    TemplateCatalogIndex index;
    return index.query(resources, options, offset, limit, business);
}

TemplateCatalogIndex::Catalog &TemplateCatalogIndex::catalogFor(
    const QHash<QString, QVariantList> &resources, bool business)
{
    Catalog &catalog = m_catalogs[business ? 1 : 0];
    const QVariantList definitions
        = resources.value(business ? QStringLiteral("businessTables") : QStringLiteral("attributes"));
    const QVariantList categories = templateCategories(resources, business);
    // Compares the lists' storage, not their contents, so the check costs the same for any size.
    // An edited list has other storage and leads to a rebuild; so does an equal list that was
    // built separately.
    if (catalog.built && catalog.definitions.isSharedWith(definitions)
        && catalog.categories.isSharedWith(categories))
        return catalog;

    QHash<QString, QString> categoryNames;
    for (const QVariant &category : categories) {
        const QVariantMap map = category.toMap();
        categoryNames.insert(map.value(QStringLiteral("id")).toString(), map.value(QStringLiteral("name")).toString());
    }
    QList<Entry> entries;
    entries.reserve(definitions.size());
    QString lastCategoryId;
    QString lastCategoryName;
    for (const QVariant &value : definitions) {
        // One walk over each stored map, read in place: this runs over every
        // definition (10,000 at most) when the manager opens after a change.
        const bool isMap = value.metaType() == QMetaType::fromType<QVariantMap>();
        const QVariantMap converted = isMap ? QVariantMap() : value.toMap();
        // The reference avoids copying the stored map. For a value of another kind it points to
        // the converted copy, which therefore has to live as long as the reference.
        const QVariantMap &map = isMap ? *static_cast<const QVariantMap *>(value.constData()) : converted;
        Entry entry;
        bool hasCategory = false;
        bool hasSource = false;
        const QVariant *id = nullptr;
        for (auto it = map.cbegin(), end = map.cend(); it != end; ++it) {
            const QString &key = it.key();
            if (key == u"id") {
                id = &it.value();
            } else if (key == u"name") {
                entry.nameText = it.value().toString();
            } else if (key == u"categoryId") {
                entry.categoryId = it.value().toString();
                hasCategory = true;
            } else if (key == u"sourceKind") {
                entry.sourceKind = it.value().toString();
                hasSource = true;
            } else if (key == u"geometry") {
                entry.geometry = it.value().toString();
            } else if (key == u"fields") {
                // The count comes from the "fields" name list, not from "fieldDefinitions".
                entry.fieldCount = int(it.value().toStringList().size());
            } else if (key == u"description") {
                entry.hasDescription = true;
            } else if (key == u"updatedAt") {
                entry.hasUpdatedAt = true;
            }
        }
        // The flag tells a missing key from a stored empty one; only the missing one becomes the
        // default category.
        if (!hasCategory)
            entry.categoryId = defaultCategoryId;
        // Definitions of one category mostly follow each other.
        if (entry.categoryId != lastCategoryId) {
            lastCategoryId = entry.categoryId;
            lastCategoryName = categoryNames.value(entry.categoryId);
        }
        entry.categoryName = lastCategoryName;
        if (!hasSource) {
            // A definition that does not state its source is a system one only under this id;
            // others are custom.
            entry.sourceKind = id && id->toString() == QLatin1String("attributes-basic") ? QStringLiteral("system")
                                                                                         : QStringLiteral("custom");
        }
        entry.system = entry.sourceKind == QLatin1String("system");
        entries.append(std::move(entry));
    }
    // Keeping copies of the lists holds on to their storage. A later edit of the stored list must
    // then detach to new storage, which is what the sharing test above detects.
    catalog.definitions = definitions;
    catalog.categories = categories;
    catalog.entries = std::move(entries);
    // Emptied so that the next search notices the differing size and builds the texts for the new
    // entries.
    catalog.searchTexts.clear();
    catalog.built = true;
    return catalog;
}

void TemplateCatalogIndex::prepare(const QHash<QString, QVariantList> &resources)
{
    // Building both catalogues ahead spares the first query that work. The search texts are still
    // left to the first search.
    catalogFor(resources, false);
    catalogFor(resources, true);
}

QStringList TemplateCatalogIndex::searchTexts(const Catalog &catalog, bool business)
{
    // What a search looks in: the name, the category's name, the description
    // and, for attribute templates, every field's name and label, one space
    // apart.
    QStringList texts;
    // The texts line up with the entries by index, and the query relies on that. As the parts are
    // joined by spaces, a search can match across two of them: the name "Road" in the category
    // "Main" is found by "road main".
    texts.reserve(catalog.entries.size());
    for (qsizetype index = 0; index < catalog.entries.size(); ++index) {
        const Entry &entry = catalog.entries.at(index);
        const QVariantMap map = catalog.definitions.at(index).toMap();
        QString text = entry.nameText + u' ' + entry.categoryName + u' '
            + map.value(QStringLiteral("description")).toString();
        if (!business) {
            text += u' ' + map.value(QStringLiteral("fields")).toStringList().join(u' ');
            for (const QVariant &field : map.value(QStringLiteral("fieldDefinitions")).toList()) {
                const QVariantMap fieldMap = field.toMap();
                text += u' ' + fieldMap.value(QStringLiteral("name")).toString() + u' '
                    + fieldMap.value(QStringLiteral("label")).toString();
            }
        }
        texts.append(text);
    }
    return texts;
}

QVariantMap TemplateCatalogIndex::query(
    const QHash<QString, QVariantList> &resources, const QVariantMap &options, int offset, int limit, bool business)
{
    // Out-of-range paging is corrected, not refused: an offset of -5 becomes 0, a limit of 0
    // becomes 1 and one of 500 becomes 100.
    offset = std::max(offset, 0);
    limit = std::clamp(limit, 1, 100);
    const QString categoryOption = options.value(QStringLiteral("categoryId")).toString();
    const QString geometryOption = options.value(QStringLiteral("geometry")).toString();
    const bool exactGeometry = options.value(QStringLiteral("exactGeometry")).toBool();
    const QString search = options.value(QStringLiteral("search")).toString().trimmed();
    const QString nameOption = options.value(QStringLiteral("name")).toString().trimmed();
    const QString sourceOption = options.value(QStringLiteral("sourceKind")).toString();

    Catalog &built = catalogFor(resources, business);
    // Built on the first search only, since it reads the definitions in full again. Without a
    // search the texts are not looked at.
    if (!search.isEmpty() && built.searchTexts.size() != built.entries.size())
        built.searchTexts = searchTexts(built, business);
    // Read through a const reference from here: a non-const walk over the
    // kept lists would detach them from the stored ones, and the next query
    // would build the index again.
    const Catalog &catalog = built;

    QVariantList items;
    // Counted by runs of one category, which definitions mostly form, and
    // added to the table when the category changes.
    QHash<QString, qint64> directoryCounts;
    // Points into the index's entries, which do not change during the walk.
    const QString *runCategory = nullptr;
    qint64 runCount = 0;
    const auto endRun = [&] {
        // The test also covers the start, when no category has been set and the pointer is null.
        // With runs of 3 in A, 2 in B and 1 in A, the table ends with A 4 and B 2.
        if (runCount > 0)
            directoryCounts[*runCategory] += runCount;
        runCount = 0;
    };
    qint64 allCount = 0, systemCount = 0, customCount = 0, total = 0;
    for (qsizetype index = 0; index < catalog.entries.size(); ++index) {
        const Entry &entry = catalog.entries.at(index);
        if (!business) {
            // An exact match with an empty option finds only definitions without a geometry.
            // Otherwise an empty option lets all through, and a definition without a geometry fits
            // any option.
            if (exactGeometry
                    ? entry.geometry != geometryOption
                    : (!geometryOption.isEmpty() && !entry.geometry.isEmpty() && entry.geometry != geometryOption))
                continue;
        }
        if (!nameOption.isEmpty() && entry.nameText.compare(nameOption, Qt::CaseInsensitive) != 0)
            continue;
        if (!search.isEmpty() && !catalog.searchTexts.at(index).contains(search, Qt::CaseInsensitive))
            continue;
        // The counts are taken after the geometry, name and search filters but before those for
        // category and source. Choosing a category therefore changes the rows and "total", while
        // the numbers beside the categories stay put.
        ++allCount;
        if (entry.system) {
            ++systemCount;
        } else {
            ++customCount;
            // Only custom definitions enter the category counts; system ones appear in
            // "systemCount" alone.
            if (!runCategory || *runCategory != entry.categoryId) {
                endRun();
                runCategory = &entry.categoryId;
            }
            ++runCount;
        }
        if (!categoryOption.isEmpty() && categoryOption != entry.categoryId)
            continue;
        if (!sourceOption.isEmpty() && sourceOption != entry.sourceKind)
            continue;
        // The match number starts at 0, so an offset of 20 with a limit of 10 takes matches 20 to
        // 29. The walk goes on after the page is full, because "total" and the counts need the
        // remaining entries.
        const qint64 match = total++;
        if (match < offset || items.size() >= limit)
            continue;
        // The stored values themselves, read again for the page's rows only.
        const QVariantMap map = catalog.definitions.at(index).toMap();
        QVariantMap item { { QStringLiteral("id"), map.value(QStringLiteral("id")) },
            { QStringLiteral("name"), map.value(QStringLiteral("name")) },
            { QStringLiteral("categoryId"), entry.categoryId }, { QStringLiteral("fieldCount"), entry.fieldCount },
            { QStringLiteral("categoryName"), entry.categoryName },
            { QStringLiteral("sourceKind"), entry.sourceKind } };
        if (!business)
            item.insert(QStringLiteral("geometry"), entry.geometry);
        // The flags spare the lookups for definitions with neither key. A key that is not stored
        // is left out of the row, not sent empty.
        if (entry.hasDescription || entry.hasUpdatedAt) {
            for (const char *key : { "description", "updatedAt" }) {
                const auto found = map.constFind(QLatin1String(key));
                if (found != map.cend())
                    item.insert(QLatin1String(key), found.value());
            }
        }
        items.append(item);
    }
    // The last run is still open when the walk ends; without this call its category would show too
    // few.
    endRun();
    QVariantList directory;
    for (const QVariant &category : catalog.categories) {
        QVariantMap map = category.toMap();
        // A category without counted definitions gets 0. Definitions whose category is not in the
        // list have no row here but are still in the overall counts.
        map.insert(QStringLiteral("count"), directoryCounts.value(map.value(QStringLiteral("id")).toString()));
        directory.append(map);
    }
    // "nextOffset" is -1 when nothing follows. With a total of 35, offset 20 and 10 rows it is 30;
    // from offset 30 the 5 remaining rows reach 35 and it is -1, as it is for an offset past the
    // end.
    return { { QStringLiteral("ok"), true }, { QStringLiteral("items"), items },
        { QStringLiteral("directory"), directory }, { QStringLiteral("allCount"), allCount },
        { QStringLiteral("systemCount"), systemCount }, { QStringLiteral("customCount"), customCount },
        { QStringLiteral("total"), total }, { QStringLiteral("offset"), offset },
        { QStringLiteral("nextOffset"), offset + items.size() < total ? qint64(offset + items.size()) : qint64(-1) } };
}

QString templateErrorMessage(const QString &code)
{
    if (code.startsWith(QLatin1String("invalid_template_field:"))) {
        const QStringList parts = code.split(u':');
        // Codes count rows from 0 and users from 1: "invalid_template_field:2:label" is reported
        // for row 3. A key that is not in the table leaves the text after the row number empty.
        const int row = parts.value(1).toInt() + 1;
        static const QHash<QString, QString> keys {
            { QStringLiteral("name"), QStringLiteral("字段名称须唯一，以字母或下划线开头，仅含字母、数字、下划线") },
            { QStringLiteral("label"), QStringLiteral("请填写字段注释（最多 80 字）") },
            { QStringLiteral("type"), QStringLiteral("请选择有效字段类型") },
            { QStringLiteral("length"), QStringLiteral("文本长度须为 1–65535 的整数") },
            { QStringLiteral("defaultValue"), QStringLiteral("默认值不符合字段类型或长度") },
        };
        return QStringLiteral("第 %1 行：%2").arg(row).arg(keys.value(parts.value(2)));
    }
    static const QHash<QString, QString> codes {
        { QStringLiteral("revision_conflict"), QStringLiteral("文档已更改，请返回列表重新打开后再保存。当前草稿已保留。") },
        { QStringLiteral("invalid_template_name"), QStringLiteral("请填写模板名称（最多 60 字，不含换行等控制字符）") },
        { QStringLiteral("invalid_template_description"), QStringLiteral("模板说明不能超过 500 字") },
        { QStringLiteral("duplicate_name"), QStringLiteral("名称已存在") },
        { QStringLiteral("invalid_template_geometry"), QStringLiteral("请选择点、线或面类型") },
        { QStringLiteral("invalid_template_field_count"), QStringLiteral("模板须包含 1–256 个字段") },
        { QStringLiteral("category_not_found"), QStringLiteral("分类已不存在，请重新选择") },
        { QStringLiteral("template_not_found"), QStringLiteral("模板已不存在，请返回列表") },
        { QStringLiteral("category_protected"), QStringLiteral("默认分类不能重命名或删除") },
        { QStringLiteral("invalid_category_name"), QStringLiteral("请填写分类名称（最多 30 字，不含换行等控制字符）") },
        { QStringLiteral("category_limit"), QStringLiteral("分类数量已达到 256 个上限") },
        { QStringLiteral("template_limit"), QStringLiteral("模板数量已达到 10000 个上限") },
        { QStringLiteral("incompatible_template_geometry"), QStringLiteral("模板几何类型与图层不匹配") },
        { QStringLiteral("invalid_field_value"), QStringLiteral("已有字段值不符合模板类型，未应用任何修改") },
    };
    // The whole code has to match. One without a text is shown as it is behind a general failure
    // message, so a new code remains visible to the user.
    const auto it = codes.constFind(code);
    return it != codes.cend() ? it.value() : QStringLiteral("操作失败：") + code;
}

} // namespace tessary::spatial
