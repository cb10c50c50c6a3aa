#pragma once

#include "spatial/core/nodetable.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace tessary::spatial {

// The value copy of a document's persistent state: what a save writes and,
// once written, the base that the next save compares against.
//
// Containers, the node table's shards and node vertex buffers are implicitly
// shared with the document, so taking a snapshot on the GUI thread copies no
// node and the copy can travel to the project thread.
struct ProjectSnapshot
{
    QString id;
    QString name;
    qint64 revision = 0;
    qint64 nextId = 0;
    // Groups, layers, and the features of every layer without a source
    // (`collectProjectNodes`). Sharing shards with the document's table, a
    // saved snapshot kept as the next base costs little beside the document.
    NodeTable nodes;
    QStringList groupIds;
    QHash<QString, QVariantList> resources;
    QVariantMap settings;
    // Bytes of the resident columns as the file holds them after this
    // snapshot was opened or saved; -1 when unknown. Lets an incremental save
    // keep the resident byte limit of opening without reading every row.
    qint64 residentBytes = -1;
};

} // namespace tessary::spatial
