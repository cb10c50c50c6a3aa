// The document's resource lists: the built-in entries every new document and
// every new project starts from, and their reads.

#include "spatial/document/spatialdocument.h"
#include "spatial/editing/quicktemplatecategories.h"
#include "spatial/export/vectorconversionoptions.h"
#include "spatial/symbols/builtinsymbols.h"

namespace tessary::spatial {

namespace {

// Fills the resources hash with the starting entries and gives read access to its lists. The
// built-in entries are tied together by literal ids: the quick templates name the two plain
// symbols and the basic attribute template, so an id changed in one place must change in the
// others. List reads pass through resourceList, which holds the thread check for them.
const QString symbolsKind = QStringLiteral("symbols");
const QString templatesKind = QStringLiteral("templates");
const QString defaultCategoryId = QStringLiteral("default");

// The entry has no style key, which makes it the plain form that checkSimpleSymbol handles. Width
// 2 and size 5 lie within its ranges of 1 to 12 and 3 to 20.
QVariantMap plainSymbol(const QString &id, const QString &name, const QString &color)
{
    return { { QStringLiteral("id"), id }, { QStringLiteral("name"), name }, { QStringLiteral("color"), color },
        { QStringLiteral("width"), 2 }, { QStringLiteral("size"), 5 } };
}

// No categoryId is set. mergeQuickTemplate reads a missing one as "default" when the template is
// next saved.
QVariantMap quickTemplate(const QString &id, const QString &name, const QString &tool, const QString &symbolId)
{
    return { { QStringLiteral("id"), id }, { QStringLiteral("name"), name }, { QStringLiteral("tool"), tool },
        { QStringLiteral("symbolId"), symbolId },
        { QStringLiteral("attributeTemplateId"), QStringLiteral("attributes-basic") } };
}

} // namespace

// Each insert replaces the whole list under its key, so calling this on a document in use would
// drop the user's own entries of those kinds.
void SpatialDocument::installBuiltinResources()
{
    resources.insert(QStringLiteral("attributeCategories"),
        { QVariantMap {
            { QStringLiteral("id"), defaultCategoryId }, { QStringLiteral("name"), QStringLiteral("默认分类") } } });

    QVariantList symbolList { plainSymbol(
                                  QStringLiteral("symbol-blue"), QStringLiteral("蓝色标记"), QStringLiteral("#3478ed")),
        plainSymbol(QStringLiteral("symbol-green"), QStringLiteral("绿色边界"), QStringLiteral("#139e86")) };
    resources.insert(symbolsKind, symbolList);
    resources.insert(QStringLiteral("symbolGroups"), builtinSymbolGroups());
    // Appending keeps the two plain symbols at the head of the list.
    symbolList.append(builtinSymbols());
    resources.insert(symbolsKind, symbolList);
    // Gets the whole hash, so it runs once symbols and symbolGroups are both in it. Inserting
    // either list again afterwards would discard what this call changed there.
    migrateSymbolCatalog(resources);

    resources.insert(QStringLiteral("attributes"),
        { QVariantMap { { QStringLiteral("id"), QStringLiteral("attributes-basic") },
            { QStringLiteral("name"), QStringLiteral("基础属性") },
            { QStringLiteral("fields"), QStringList { QStringLiteral("编码"), QStringLiteral("备注") } } } });

    // Point and line share the blue symbol and the polygon takes the green one. If one of these
    // symbol ids were missing, the next save of that template would fail with symbol_not_found.
    resources.insert(templatesKind,
        { quickTemplate(QStringLiteral("quick-point"), QStringLiteral("标记点"), QStringLiteral("point"),
              QStringLiteral("symbol-blue")),
            quickTemplate(QStringLiteral("quick-line"), QStringLiteral("线路"), QStringLiteral("line"),
                QStringLiteral("symbol-blue")),
            quickTemplate(QStringLiteral("quick-polygon"), QStringLiteral("区域"), QStringLiteral("polygon"),
                QStringLiteral("symbol-green")) });
}

void SpatialDocument::ensureQuickTemplateCategories()
{
    // The full qualification is needed: inside the member, the bare name would find the member
    // itself, which takes no argument.
    tessary::spatial::ensureQuickTemplateCategories(resources);
}

// Off the owner thread the hash is not touched and the result is empty. An unknown kind also gives
// an empty list, so a caller cannot tell the two apart.
QVariantList SpatialDocument::resourceList(const QString &kind) const
{
    return onOwnerThread() ? resources.value(kind) : QVariantList();
}

QVariantList SpatialDocument::symbols() const
{
    return resourceList(symbolsKind);
}

QVariantList SpatialDocument::attributeTemplates() const
{
    return resourceList(QStringLiteral("attributes"));
}

QVariantList SpatialDocument::quickTemplates() const
{
    return resourceList(templatesKind);
}

QVariantList SpatialDocument::coordinateFileFormats() const
{
    // The interface offers exactly the formats the conversion job accepts.
    return conversionFormats();
}

} // namespace tessary::spatial
