#pragma once

#include <QString>
#include <QRectF>
#include <QVariantMap>
#include <memory>

namespace tessary::spatial {

class SourceTaskControl;
struct ConversionError;

// The work of the conversion jobs of the document: the fingerprint that tells
// a changed source file, the page of its layers with their coordinate systems,
// and the conversion itself. They run on the source pool, never throw and
// answer result maps with "ok" and, on failure, "error" and a Chinese
// "message".

// SHA-256 (64 lower-case hex digits) over the canonical path, size and
// modification time of the file, its shapefile companions and a GeoPackage's
// write-ahead log; never the contents.
QString conversionSourceFingerprint(const QString &path);

// Up to `limit` layers from `offset`: "ok", "layers" (each "name", "crs",
// "crsName", "hasCrs", "count"), "total", "offset", "fingerprint" and
// "message"; "conversion_source_changed" when the file changed while read.
// A GeoJSON file is read with progress on the control (0 to 99) and stops at
// a cancel; one of 8 MB or more is described from its top level when a scan
// of its structure allows (GeoJsonOutline), without GDAL building its
// features.
QVariantMap inspectConversionSource(
    const QString &path, int offset, int limit, const std::shared_ptr<SourceTaskControl> &control);

// The failure a conversion with these options meets at its first layer
// without a coordinate system when the options name none ("sourceCrs"
// empty): that of the layer named by "layer", else of any layer of the file.
// No failure (an empty code) when every such layer has a system, one is
// named, or the file cannot be read here: the run tells why then. Opens the
// file on the calling thread, GeoJSON, KML and GPX excepted (their readers
// always give WGS 84), and reads its layers' definitions only.
ConversionError missingSourceCrs(const QVariantMap &options);

// Converts every layer of the options' "path", or the one named by "layer",
// into "format" and the target coordinate system (`targetOverride` when not
// empty, in any form GDAL and PROJ accept, else "targetCrs"), writes it into a
// private folder beside "destination" and publishes the files by rename. All
// or nothing: a failure leaves no file of the run behind. Answers "ok",
// "count", "skippedEmpty", "layerCount", "destination", "files", "targetCrs",
// "approximate", "outsideAreaVertices", "warnings" and "message", or "ok"
// false with "error" and "message". Stores progress, processed and total on
// the control and claims its phase before it publishes.
// `dataExtent` (in the source's units) stands for where every layer's data
// lies when the caller knows it better than the file (an export's whole
// layer); empty: each layer's own extent. The coordinate operation is
// chosen for it.
QVariantMap convertVectorFile(const QVariantMap &options, const std::shared_ptr<SourceTaskControl> &control,
    const QString &targetOverride, const QRectF &dataExtent = QRectF());

// The body of the conversion jobs: the inspection of the options' "path"
// (with "offset" 0 and "limit" 100 when absent), or the conversion.
QVariantMap runReprojectJob(
    const QVariantMap &options, const std::shared_ptr<SourceTaskControl> &control, bool inspectOnly);

} // namespace tessary::spatial
