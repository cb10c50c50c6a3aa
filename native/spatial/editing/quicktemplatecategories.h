#pragma once

#include <QHash>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>

// The categories of quick drawing templates and the two reads of the quick
// draw panel and the template manager. Categories are {"id", "name"} maps of
// the resource list "quickTemplateCategories"; templates refer to one by
// "categoryId" ("default" when missing). The category "default" always
// exists and can be neither renamed nor removed. Free functions on copies of
// the lists: a failing call leaves its outputs as they were.
namespace tessary::spatial {

// Saves a category: a new one (empty `id`) gets the id `makeId` answers,
// called only once every check passed, and goes to the end; an existing one
// keeps its place. Answers the id, or an empty text with "category_protected",
// "category_not_found", "invalid_category_name", "duplicate_name" or
// "category_limit" in `error`.
QString saveQuickTemplateCategory(QVariantList &categories, const QString &id, const QString &name,
    const std::function<QString()> &makeId, QString &error);

// Removes a category; its templates move to "default" in their order. False
// with "category_protected" or "category_not_found".
bool removeQuickTemplateCategory(QVariantList &categories, QVariantList &templates, const QString &id, QString &error);

// Puts the six default categories in place when `resources` holds no
// category list at all (a new document, or a project saved before categories
// existed) and sorts every template into one: by its legacy "category" name
// (a name no category has becomes a "legacy-" category), or by its tool.
// A category list that exists, even an empty one, is left alone.
void ensureQuickTemplateCategories(QHash<QString, QVariantList> &resources);

// A page of templates ("items", each with "categoryName"), the categories
// with their "count", "total", "allCount", "offset", "limit" and
// "locatedIndex"; options "categoryId", "search" (name and id, any letter
// case) and "locateId".
QVariantMap queryQuickTemplates(
    const QVariantList &categories, const QVariantList &templates, const QVariantMap &options, int offset, int limit);

// The stored template plus "categoryName", or an empty map.
QVariantMap quickTemplateDetails(const QVariantList &categories, const QVariantList &templates, const QString &id);

} // namespace tessary::spatial
