#pragma once

#include "spatial/cache/sourceloader.h"

#include <QString>
#include <memory>

namespace tessary::spatial {

class SourceTaskControl;
struct SourceLoadRequest;

// The body of a load job: reads the request's source into the source cache
// below `cacheDirectory` and answers the loaded sources, or the error. Vector
// files and multi-layer sources go through the vector loader; an import name
// takes the place of the file's base name in the sources' names. Runs on a
// pool thread with its own copies and never throws. A failure's text never
// holds the database password. A workbook becomes one point source through
// the Excel import, a raster one raster source through its preparation.
SourceLoadResult runSourceLoad(
    const SourceLoadRequest &request, const QString &cacheDirectory, const std::shared_ptr<SourceTaskControl> &control);

// Opens a multi-layer source kept in a file through its importer (a drawing
// through its decoded cache); null for a file of another kind. Throws the
// importer's failure code.
std::unique_ptr<MultiLayerDataset> openMultiLayerFile(
    const QString &path, const QString &cacheRoot, const std::shared_ptr<SourceTaskControl> &control);

} // namespace tessary::spatial
