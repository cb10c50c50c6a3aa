#pragma once

#include <QString>
#include <QVariantMap>
#include <memory>

namespace tessary::spatial {

class SpatialSource;

// The map a layer's `source` column stores: the 18 persistent fields of the
// source. Where the rows live (database path, project table) is never stored:
// it follows from where the record is read.
QVariantMap sourceToProjectRecord(const SpatialSource &source);

// The source of a layer read back from its record; null for an empty record
// (a layer without a source). A vector source then reads its rows from the
// tables of `prefix` in the project file at `projectPath`; a raster source
// keeps both empty.
std::shared_ptr<SpatialSource> sourceFromProjectRecord(
    const QVariantMap &record, const QString &projectPath, const QString &prefix);

} // namespace tessary::spatial
