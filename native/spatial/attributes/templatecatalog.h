#pragma once

#include <QHash>
#include <QList>
#include <QStringList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <functional>

// The two catalogues of field lists: attribute templates (for layers) and
// business table definitions (for the records attached to features), each
// divided into categories, and the Chinese sentences of their error codes.
// The commands work on the document's resource lists by value: every check
// runs first, and the lists to store back come out only on success.
namespace tessary::spatial {

// The categories of a catalogue as the resource lists hold them; a document
// that has no business categories yet sees the default category alone.
QVariantList templateCategories(const QHash<QString, QVariantList> &resources, bool business);

// Carries out "spatial.attributeTemplate.save", ".remove", ".category.save",
// ".category.remove" or their "spatial.business.table." twins on `resources`.
// `nextId` makes the id of a new entry from its list's kind and is called only
// once every check has passed. On success the lists that change are put into
// `changed` (kind to new list) and the value is the entry's id, or true for a
// removal; with `validateOnly` nothing changes and the value is the
// normalised arguments. On failure an invalid value and `error`.
QVariant runCatalogCommand(const QHash<QString, QVariantList> &resources, const QString &name,
    const QVariantMap &arguments, bool validateOnly, const std::function<QString(const QString &)> &nextId,
    QHash<QString, QVariantList> &changed, QString &error);

// One page of a catalogue with its counts ("ok", "items", "directory",
// "allCount", "systemCount", "customCount", "total", "offset",
// "nextOffset"; the caller adds "revision"). Options: "categoryId",
// "geometry", "exactGeometry", "search", "name", "sourceKind"; the offset is
// at least 0 and the limit 1 to 100.
QVariantMap queryTemplateCatalog(
    const QHash<QString, QVariantList> &resources, const QVariantMap &options, int offset, int limit, bool business);

// The same pages, read from a compact copy of each catalogue's entries (the
// values a query compares, and the search text once a search asks for it)
// instead of the stored maps. The copy is made again only when the stored
// definition or category list is another list: it keeps a share of the lists
// it was made from, so a list changed in place has been detached from that
// share and is never mistaken for the one it was. One thread, like the
// document that holds it.
class TemplateCatalogIndex
{
public:
    QVariantMap query(const QHash<QString, QVariantList> &resources, const QVariantMap &options, int offset,
        int limit, bool business);
    // Makes both copies now if the lists changed since they were made, so
    // that the next query only reads them.
    void prepare(const QHash<QString, QVariantList> &resources);

private:
    struct Entry
    {
        QString nameText;
        QString categoryId;
        QString categoryName;
        QString sourceKind;
        QString geometry;
        int fieldCount = 0;
        bool hasDescription = false;
        bool hasUpdatedAt = false;
        bool system = false;
    };
    struct Catalog
    {
        bool built = false;
        QVariantList definitions;
        QVariantList categories;
        QList<Entry> entries;
        // Built on the first search, from `definitions` in the same order.
        QStringList searchTexts;
    };

    Catalog &catalogFor(const QHash<QString, QVariantList> &resources, bool business);
    static QStringList searchTexts(const Catalog &catalog, bool business);

    Catalog m_catalogs[2];
};

// The sentence the template editors show for an error code of the catalogues
// (rows of field codes counted from 1); "操作失败：" and the code for any other.
QString templateErrorMessage(const QString &code);

} // namespace tessary::spatial
