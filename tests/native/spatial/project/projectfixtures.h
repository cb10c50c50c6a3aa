#pragma once

#include "spatial/core/spatialnode.h"
#include "spatial/project/projectsnapshot.h"

#include <QString>

namespace tessary::test {

// Builds small but complete projects in code: every kind of node, every blob
// column, business records, fields, resources and settings.
spatial::SpatialNode makeGroup(const QString &id, const QString &name, qint64 creationId);
spatial::SpatialNode makeLayer(const QString &id, const QString &groupId, int geometryType, qint64 creationId);
spatial::SpatialNode makeFeature(
    const QString &id, const QString &layerId, int geometryType, const QList<QPointF> &points, qint64 creationId);

// Appends a feature to the snapshot and to its layer's children.
void addFeature(spatial::ProjectSnapshot &snapshot, const spatial::SpatialNode &feature);

// One group with a line layer (fields, styles, labels, business tables) and a
// polygon layer, features with attributes, business records, labels and
// several parts, resources and settings.
spatial::ProjectSnapshot sampleSnapshot();

// `layers` plain layers in one group with `featuresPerLayer` line features
// each, attributes included.
spatial::ProjectSnapshot largeSnapshot(int layers, int featuresPerLayer);

// Every difference between two snapshots that a save and an open must keep,
// one line each; empty when they agree.
QStringList snapshotDifferences(const spatial::ProjectSnapshot &expected, const spatial::ProjectSnapshot &actual);

} // namespace tessary::test
