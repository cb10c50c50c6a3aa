// The read side of the symbol library for the symbol manager, the style
// panels and the assistant: filtered pages, single symbols, groups with
// their counts, and the export of the whole library as a pack file. Every
// symbol handed out is in the current form; nothing here changes the
// document.

#include "common/localpathcheck.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/symbols/symbollibrary.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace tessary::spatial {

namespace {

constexpr int pageSize = 100;
constexpr int pageSearchLimit = 2000;

} // namespace

const SymbolCatalog &SpatialDocument::indexedSymbols() const
{
    symbolCatalog.refresh(resources.value(u"symbols"_s));
    return symbolCatalog;
}

QVariantMap SpatialDocument::querySymbols(const QVariantMap &options, int offset, int limit) const
{
    if (!onOwnerThread())
        return {};
    offset = std::max(offset, 0);
    limit = std::min(std::max(limit, 1), pageSize);
    QVariantMap page = indexedSymbols().page(options, offset, limit);
    page.insert(u"revision"_s, revisionNumber);
    return page;
}

int SpatialDocument::symbolPageOffset(const QString &id, const QVariantMap &options) const
{
    if (!onOwnerThread())
        return 0;
    for (int page = 0; page < pageSearchLimit; page += pageSize) {
        const QVariantMap result = querySymbols(options, page, pageSize);
        for (const QVariant &item : result.value(u"items"_s).toList()) {
            if (item.toMap().value(u"id"_s).toString() == id)
                return page;
        }
        if (result.value(u"nextOffset"_s).toLongLong() < 0)
            break;
    }
    return 0;
}

QVariantMap SpatialDocument::symbolDetails(const QString &id) const
{
    if (!onOwnerThread())
        return {};
    const qsizetype index = indexedSymbols().indexOf(id);
    return index < 0 ? QVariantMap() : upgradeSymbolEntry(resources.value(u"symbols"_s).at(index).toMap());
}

QVariantList SpatialDocument::symbolGroups() const
{
    if (!onOwnerThread())
        return {};
    const QHash<QString, int> counts = indexedSymbols().groupCounts();
    QVariantList groups;
    for (const QVariant &entry : resources.value(u"symbolGroups"_s)) {
        QVariantMap group = entry.toMap();
        group.insert(u"count"_s, counts.value(group.value(u"id"_s).toString()));
        groups.append(group);
    }
    return groups;
}

QVariantMap SpatialDocument::exportSymbols(const QUrl &destination) const
{
    if (!onOwnerThread())
        return { { u"ok"_s, false }, { u"error"_s, u"wrong_thread"_s } };
    QJsonArray symbols;
    for (const QVariant &entry : resources.value(u"symbols"_s))
        symbols.append(QJsonObject::fromVariantMap(upgradeSymbolEntry(entry.toMap())));
    const QJsonArray groups = QJsonArray::fromVariantList(resources.value(u"symbolGroups"_s));
    // QJsonObject orders its keys, which gives "groups", "symbols", "version".
    const QJsonObject pack { { u"groups"_s, groups }, { u"symbols"_s, symbols }, { u"version"_s, 1 } };
    const QByteArray bytes = QJsonDocument(pack).toJson(QJsonDocument::Compact);
    const QVariantMap failure { { u"ok"_s, false }, { u"error"_s, u"symbol_file_error"_s } };
    // The pack goes to a temporary file beside the target, which replaces the
    // target only when every byte was written: the target must be a regular
    // file or nothing, and its path must reach the file calls as given.
    if (!destination.isLocalFile() || !isRegularFileTarget(destination.toLocalFile()))
        return failure;
    QSaveFile file(destination.toLocalFile());
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return failure;
    return { { u"ok"_s, true }, { u"count"_s, symbols.size() }, { u"revision"_s, revisionNumber } };
}

} // namespace tessary::spatial
