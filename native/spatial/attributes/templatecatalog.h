#pragma once

#include <QHash>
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

// The sentence the template editors show for an error code of the catalogues
// (rows of field codes counted from 1); "操作失败：" and the code for any other.
QString templateErrorMessage(const QString &code);

} // namespace tessary::spatial
