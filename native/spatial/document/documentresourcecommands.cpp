// Resource commands: saving and removing symbols, attribute templates and
// quick drawing templates in the document's resource lists. Every check runs
// before the one list is written, so a failure leaves the lists as they were.
// Styled symbols and typed attribute templates have commands of their own,
// to which these entries are handed over.

#include "common/textcut.h"
#include "spatial/commands/resourceentries.h"
#include "spatial/attributes/attributetemplates.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/geometry/geometrytype.h"

#include <QColor>
#include <cmath>

namespace tessary::spatial {

namespace {

// Routes a command by its name, and a save then works on a local copy of the entry: a quick
// template is first completed from its stored version, the name is trimmed, and the checks for its
// kind run. The helpers report through a bool and a code in error, while the document methods
// report failure as an invalid QVariant. What passes goes to storeResourceEntry, which replaces
// the entry with the same id or appends it under a new one. The shared state is the resources
// hash, whose lists refer to one another by id: quick templates name a symbol, an attribute
// template and a category.
const QString symbolsKind = QStringLiteral("symbols");
const QString attributesKind = QStringLiteral("attributes");
const QString templatesKind = QStringLiteral("templates");

constexpr qsizetype maxQuickTemplates = 10000;
constexpr qsizetype maxAttributeTemplates = 10000;
constexpr qsizetype maxSymbols = 2000;
constexpr qsizetype maxQuickTemplateName = 60;

QString idOf(const QVariantMap &entry)
{
    return entry.value(QStringLiteral("id")).toString();
}

bool fail(QString &error, const char *code)
{
    error = QString::fromLatin1(code);
    return false;
}

// A quick template as it will be stored: the editor may send only the keys
// it changed, so the stored entry fills in the rest.
bool mergeQuickTemplate(const QHash<QString, QVariantList> &resources, QVariantMap &entry, QString &error)
{
    // The hash is const here, so looking up a missing kind yields an empty list and does not
    // insert one. The result is a temporary that this reference keeps alive to the end of the
    // function.
    const QVariantList &stored = resources[templatesKind];
    const QString id = idOf(entry);
    QVariantMap merged = entryById(stored, id);
    // An id is a promise that the template exists. Without this check an unknown id would be taken
    // for a new template and stored under another id.
    if (!id.isEmpty() && merged.isEmpty())
        return fail(error, "template_not_found");
    const bool isNew = merged.isEmpty();
    // Sent keys win over stored ones, even when the sent value is null or empty. With {name: A,
    // tool: line} stored and {id, tool: point} sent, the result keeps name A and takes tool point.
    for (auto it = entry.cbegin(); it != entry.cend(); ++it)
        merged.insert(it.key(), it.value());
    // A category name sent along with the entry is dropped. Only categoryId ties a template to its
    // category.
    merged.remove(QStringLiteral("categoryName"));

    // Only the check uses this trimmed copy. The merged entry still holds the name as sent until
    // applyResourceSave writes the trimmed one back.
    const QString name = merged.value(QStringLiteral("name")).toString().trimmed();
    // The size counts UTF-16 units: 31 characters outside the basic plane make 62 and are refused.
    // Line breaks or tabs at the ends are already trimmed, so only inner ones can fail here.
    if (name.isEmpty() || name.size() > maxQuickTemplateName || hasControlOrLoneSurrogate(name))
        return fail(error, "invalid_template_name");
    // Saving over a stored template adds nothing, so it still works when the list is full.
    if (isNew && stored.size() >= maxQuickTemplates)
        return fail(error, "template_limit");
    // A missing or null category means "default", while an empty string is looked up as it is. The
    // quickTemplateCategories list therefore needs an entry with the id "default" before a
    // template without a category can be saved.
    const QVariant category = merged.value(QStringLiteral("categoryId"));
    const QString categoryId
        = category.isValid() && !category.isNull() ? category.toString() : QStringLiteral("default");
    if (entryById(resources[QStringLiteral("quickTemplateCategories")], categoryId).isEmpty())
        return fail(error, "category_not_found");
    merged.insert(QStringLiteral("categoryId"), categoryId);
    entry = merged;
    return true;
}

// Whether the geometry of a symbol or attribute template suits the tool.
bool suitsTool(const QVariantMap &resource, const QString &tool)
{
    // A resource without a geometry suits every tool. Otherwise the resource's type is the
    // accepting side and goes first, the same order as canDraw uses for a layer and a tool.
    const QString geometry = resource.value(QStringLiteral("geometry")).toString();
    return geometry.isEmpty() || geometryTypeAccepts(geometryTypeForTool(geometry), geometryTypeForTool(tool));
}

// Expects the merged entry, so a partial edit is judged with its stored tool and references.
// Changing only the tool can thus fail because the stored symbol no longer suits it. An empty
// symbol or attribute template id means no reference and passes. The first failing check decides
// the error code.
bool checkQuickTemplateReferences(
    const QHash<QString, QVariantList> &resources, const QVariantMap &entry, QString &error)
{
    const QString tool = entry.value(QStringLiteral("tool")).toString();
    const QString symbolId = entry.value(QStringLiteral("symbolId")).toString();
    const QVariantMap symbol = entryById(resources[symbolsKind], symbolId);
    if (!symbolId.isEmpty() && symbol.isEmpty())
        return fail(error, "symbol_not_found");
    if (!symbol.isEmpty() && !suitsTool(symbol, tool))
        return fail(error, "incompatible_symbol_geometry");
    if (geometryTypeForTool(tool) == GeometryNone)
        return fail(error, "invalid_tool");
    const QString templateId = entry.value(QStringLiteral("attributeTemplateId")).toString();
    const QVariantMap attributeTemplate = entryById(resources[attributesKind], templateId);
    if (!templateId.isEmpty() && attributeTemplate.isEmpty())
        return fail(error, "template_not_found");
    if (!attributeTemplate.isEmpty() && !suitsTool(attributeTemplate, tool))
        return fail(error, "incompatible_template_geometry");
    return true;
}

bool inRange(const QVariant &value, double low, double high)
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    return value.isValid() && ok && std::isfinite(number) && number >= low && number <= high;
}

bool checkSimpleSymbol(const QVariantList &stored, const QVariantMap &entry, QString &error)
{
    // A plain entry must not overwrite a styled symbol: the later store replaces the whole map, so
    // the style would be lost.
    const QVariantMap existing = entryById(stored, idOf(entry));
    if (existing.contains(QStringLiteral("style")))
        return fail(error, "use_symbol_command");
    // Counted for every entry that will be appended, an id that names no
    // stored symbol included, so the library never grows past its limit.
    if (existing.isEmpty() && stored.size() >= maxSymbols)
        return fail(error, "symbol_limit");
    // Unlike quick templates, symbols are not merged with their stored version, so color, width
    // and size must be sent on every save. Width runs from 1 to 12 and size from 3 to 20.
    const QVariant color = entry.value(QStringLiteral("color"));
    if (!color.isValid() || !QColor(color.toString()).isValid() || !inRange(entry.value(QStringLiteral("width")), 1, 12)
        || !inRange(entry.value(QStringLiteral("size")), 3, 20))
        return fail(error, "invalid_symbol");
    return true;
}

// An attribute template of the older form (a list of field names), checked
// and brought into the stored form.
bool prepareSimpleTemplate(const QVariantList &stored, QVariantMap &entry, QString &error)
{
    QStringList fields;
    const QStringList given = entry.value(QStringLiteral("fields")).toStringList();
    for (const QString &name : given) {
        // Trims names, skips blanks and keeps the first of equal names in the given order; case
        // matters. The list " code", "code", "", "Code" becomes "code", "Code".
        const QString trimmed = name.trimmed();
        if (!trimmed.isEmpty() && !fields.contains(trimmed))
            fields.append(trimmed);
    }
    if (fields.isEmpty())
        return fail(error, "empty_fields");
    entry.insert(QStringLiteral("fields"), fields);

    // A stored typed template would lose its field definitions if a plain list of names replaced
    // it, so such an id is refused.
    const QVariantMap existing = entryById(stored, idOf(entry));
    if (existing.contains(QStringLiteral("fieldDefinitions")))
        return fail(error, "use_typed_template_command");
    const QVariantMap complete = completeTemplateEntry(entry);
    QVariantMap normalized;
    if (!normalizeTemplate(complete, complete, normalized, error))
        return false;
    if (existing.isEmpty() && stored.size() >= maxAttributeTemplates)
        return fail(error, "template_limit");
    // From here on the normalized map is the entry. storeResourceEntry reads id and name from it,
    // so both have to survive normalizing for the right entry to be replaced.
    entry = normalized;
    return true;
}

} // namespace

// Only removal uses the separate id; a save finds its id inside the entry. Other command names go
// on to applyStyleTemplateCommand.
QVariant SpatialDocument::applyResourceCommand(
    const QString &name, const QString &id, const QVariantMap &arguments, QString &error)
{
    if (name == QLatin1String("spatial.resource.save"))
        return applyResourceSave(arguments, error);
    if (name == QLatin1String("spatial.resource.remove"))
        return applyResourceRemove(id, arguments, error);
    return applyStyleTemplateCommand(name, id, arguments, error);
}

QVariant SpatialDocument::applyResourceSave(const QVariantMap &arguments, QString &error)
{
    const QString kind = arguments.value(QStringLiteral("kind")).toString();
    QVariantMap entry = arguments.value(QStringLiteral("entry")).toMap();

    // Styled symbols belong to the symbol library, which checks them whole.
    if (kind == symbolsKind && entry.contains(QStringLiteral("style")))
        return applySymbolCommand(QStringLiteral("spatial.symbol.save"), { { QStringLiteral("entry"), entry } }, error);
    // Must come before the name check below: an edit that sends only changed keys gets its name
    // from the stored template here, and would otherwise be refused as invalid_resource.
    if (kind == templatesKind && !mergeQuickTemplate(resources, entry, error))
        return {};
    const QString name = entry.value(QStringLiteral("name")).toString().trimmed();
    if ((kind != symbolsKind && kind != attributesKind && kind != templatesKind) || name.isEmpty()) {
        // The result of fail is not returned, since false would become a valid QVariant. Failures
        // here return an empty one.
        fail(error, "invalid_resource");
        return {};
    }
    // Stored trimmed, so that the duplicate check in storeResourceEntry does not take "Road" and
    // "Road " for two names.
    entry.insert(QStringLiteral("name"), name);

    if (kind == symbolsKind) {
        if (!checkSimpleSymbol(resources[symbolsKind], entry, error))
            return {};
    } else if (kind == attributesKind) {
        // Typed templates are handed over as they were sent, without the trimmed name, because the
        // entry is read again from the arguments.
        if (entry.contains(QStringLiteral("fieldDefinitions")))
            return applyCatalogCommand(QStringLiteral("spatial.attributeTemplate.save"),
                arguments.value(QStringLiteral("entry")).toMap(), error, false);
        if (!prepareSimpleTemplate(resources[attributesKind], entry, error))
            return {};
    } else if (!checkQuickTemplateReferences(resources, entry, error)) {
        return {};
    }
    return storeResourceEntry(kind, entry, error);
}

// One pass finds the entry to replace and looks for a name clash. The entry's own stored version
// is skipped, so saving under an unchanged name is no duplicate. Names are compared exactly:
// "River" and "river" can stand side by side. An entry that is replaced keeps its place in the
// list.
QVariant SpatialDocument::storeResourceEntry(const QString &kind, QVariantMap entry, QString &error)
{
    QVariantList list = resources.value(kind);
    const QString id = idOf(entry);
    const QString name = entry.value(QStringLiteral("name")).toString();
    qsizetype place = -1;
    for (qsizetype index = 0; index < list.size(); ++index) {
        const QVariantMap stored = list.at(index).toMap();
        // An empty id never names a stored entry: the entry is new.
        if (!id.isEmpty() && idOf(stored) == id) {
            place = index;
            continue;
        }
        if (stored.value(QStringLiteral("name")).toString() == name) {
            fail(error, "duplicate_name");
            return {};
        }
    }
    if (place >= 0) {
        list[place] = entry;
    } else {
        // An id that matched nothing is overwritten, so callers must use the returned id. The new
        // id is drawn only after the name check has passed.
        entry.insert(QStringLiteral("id"), nextId(kind));
        list.append(entry);
    }
    // The list was a copy until now, which is why the early return above changes nothing.
    resources.insert(kind, list);
    return entry.value(QStringLiteral("id")).toString();
}

QVariant SpatialDocument::applyResourceRemove(const QString &id, const QVariantMap &arguments, QString &error)
{
    const QString kind = arguments.value(QStringLiteral("kind")).toString();
    if (kind == attributesKind)
        return applyCatalogCommand(
            QStringLiteral("spatial.attributeTemplate.remove"), { { QStringLiteral("id"), id } }, error, false);
    if (kind == symbolsKind)
        return applySymbolCommand(QStringLiteral("spatial.symbol.remove"), { { QStringLiteral("id"), id } }, error);
    if (kind != templatesKind) {
        fail(error, "invalid_resource");
        return {};
    }
    QVariantList list = resources.value(kind);
    // An id that matches no template removes nothing, and the command still returns true.
    list.removeIf([&id](const QVariant &entry) { return idOf(entry.toMap()) == id; });
    resources.insert(kind, list);
    return true;
}

} // namespace tessary::spatial
