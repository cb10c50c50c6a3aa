#pragma once

#include "spatial/document/spatialdocument.h"

#include <QString>
#include <QVariantMap>

namespace tessary::spatial {

// The binding of a document to its project file, created by the first project
// command. The project store owns its content and grows this record; the
// document only holds it, publishes it through `projectState` and
// `projectView`, and keys geometry edit tokens by its id and path.
struct SpatialDocument::ProjectState
{
    QString id;
    // The project file; empty while no project is bound.
    QString path;
    QString name;
    // The stored map view: "camera" {longitude, latitude, zoom} and "imagery".
    QVariantMap view;
    // The project operation running in the background ("open", "create",
    // "restore", "save", "backup" ...); empty while none runs.
    QString busyOperation;

    // "bound", "name", "id" and "path".
    QVariantMap toMap() const
    {
        return { { QStringLiteral("bound"), !path.isEmpty() }, { QStringLiteral("name"), name },
            { QStringLiteral("id"), id }, { QStringLiteral("path"), path } };
    }
};

} // namespace tessary::spatial
