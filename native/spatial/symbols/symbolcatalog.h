#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace tessary::spatial {

// What the filtered reads of a symbol library need of every symbol (id,
// name, group, geometry, source kind and the searched text), taken once
// from the library list instead of on every read. The catalogue keeps a
// shared copy of the list it was built from: any change to the document's
// list detaches it, so `refresh` sees the change and builds again, and the
// copy keeps the indexed data alive meanwhile.
//
// Owned by value by its reader; not thread-safe (the document's thread).
class SymbolCatalog
{
public:
    // Builds the catalogue again unless `symbols` still shares its data with
    // the list it was built from.
    void refresh(const QVariantList &symbols);

    // One page of the symbols that match `options` ({groupId, geometry,
    // search}; the search, trimmed, is found case-insensitively in the name
    // and the tags): {items: [{id, name, groupId, geometry, sourceKind}],
    // total, offset, nextOffset (-1 on the last page)}. `offset` and
    // `limit` must already be in range.
    QVariantMap page(const QVariantMap &options, int offset, int limit) const;

    // Position of the first symbol with this id in the list, or -1.
    qsizetype indexOf(const QString &id) const;

    // How many symbols each group id holds.
    QHash<QString, int> groupCounts() const;

private:
    struct Row
    {
        QString id;
        QString name;
        QString groupId;
        QString geometry;
        QString sourceKind;
        // The name and the tags, joined by spaces.
        QString searched;
    };

    QVariantList m_source;
    bool m_built = false;
    QList<Row> m_rows;
    QHash<QString, qsizetype> m_positions;
};

} // namespace tessary::spatial
