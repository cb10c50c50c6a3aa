#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>

namespace tessary::spatial {

class SourceTaskControl;

// Counts GDAL's warnings and errors on the calling thread while it lives and
// keeps the first five messages (512 characters each); GDAL still records
// the last error, so CPLGetLastErrorType works meanwhile. Installed for one
// normalisation and removed on every way out.
class GdalWarningCollector
{
public:
    GdalWarningCollector();
    ~GdalWarningCollector();
    GdalWarningCollector(const GdalWarningCollector &) = delete;
    GdalWarningCollector &operator=(const GdalWarningCollector &) = delete;

    int count = 0;
    QStringList messages;
};

// Writes the decoded drawing in `folder` ("drawing.dxf", or on the legacy
// route the copy "input.dwg" read by GDAL's CAD driver) into "drawing.gpkg"
// there: one table "cad_<n>" per drawing layer in the order the layers are
// met, model-space entities only, 2D simple geometries with their attributes
// and style string, curves as one segment per degree. Answers the manifest
// entries of the normalisation ("layers", "decodedFeatures",
// "paperSpaceSkipped", "unsupportedGeometry", "readerWarnings",
// "warningExamples", "legacyFallback", "paperSpaceFilterGuaranteed",
// "decoder"). Throws the failure code; the caller removes the folder.
QVariantMap normalize(
    const QString &folder, const QString &tag, const std::shared_ptr<SourceTaskControl> &control, bool legacy);

} // namespace tessary::spatial
