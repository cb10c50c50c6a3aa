#pragma once

#include "spatial/core/spatialnode.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace tessary::spatial {

// The value copy of a document's persistent state: what a save writes and,
// once written, the base that the next save compares against.
//
// Containers and node vertex buffers are implicitly shared with the document,
// so taking a snapshot on the GUI thread costs no coordinate copies and the
// copy can travel to the project thread.
struct ProjectSnapshot
{
    QString id;
    QString name;
    qint64 revision = 0;
    qint64 nextId = 0;
    // Groups, layers, and the features of every layer without a source.
    QHash<QString, SpatialNode> nodes;
    QStringList groupIds;
    QHash<QString, QVariantList> resources;
    QVariantMap settings;
    // Bytes of the resident columns as the file holds them after this
    // snapshot was opened or saved; -1 when unknown. Lets an incremental save
    // keep the resident byte limit of opening without reading every row.
    qint64 residentBytes = -1;
};

} // namespace tessary::spatial
