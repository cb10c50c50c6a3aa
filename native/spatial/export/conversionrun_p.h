#pragma once

#include "maps/crs/coordinateoperation.h"
#include "spatial/cache/packedrtree.h"
#include "spatial/export/conversiongeometry.h"
#include "spatial/export/driverwritecheck.h"
#include "spatial/rewrite/sourceshapefileexport.h"

#include <QByteArrayList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <gdal.h>
#include <memory>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#include <type_traits>

namespace tessary::spatial {

class SourceTaskControl;

struct SpatialReferenceRelease
{
    void operator()(OGRSpatialReferenceH reference) const { OSRRelease(reference); }
};
using SpatialReferenceHandle = std::unique_ptr<std::remove_pointer_t<OGRSpatialReferenceH>, SpatialReferenceRelease>;

struct GeometryDestroy
{
    void operator()(OGRGeometryH geometry) const { OGR_G_DestroyGeometry(geometry); }
};
using GeometryHandle = std::unique_ptr<std::remove_pointer_t<OGRGeometryH>, GeometryDestroy>;

// The coordinate operations of one source layer: source to target, and source
// to its own geographic system for the position checks.
struct ConversionLayerOperations
{
    CoordinateOperation main;
    CoordinateOperation check;
    bool approximate = false;
};

// The spatial index of one GeoPackage layer, filled after the rows: the
// index's insert trigger is taken off while the rows go in (one R*Tree
// insertion per row cost four times the rest of the writing), the boxes of
// the rows written are kept, and once the dataset is closed the tree is
// packed from them and the trigger put back as it was.
struct DeferredGeoPackageIndex
{
    QString table; // the R*Tree, "rtree_<layer>_<column>"
    QByteArray insertTrigger; // the trigger's own CREATE statement
    std::vector<PackedRtreeRow> boxes;
};

// "图层“roads”的第 3 个要素（FID 2）：", put before a sentence about one
// feature of a source layer; `ordinal` counts from 1 in reading order.
QString conversionFeatureLabel(const QString &layer, qint64 ordinal, GIntBig fid);

// Puts the feature before the sentence of a failure about its coordinates
// ("conversion_invalid_coordinate"), as "图层“roads”的第 3 个要素（FID 2）：…";
// `ordinal` counts from 1 in reading order. Other failures stay as they are.
void nameConversionFeature(ConversionError &error, const QString &layer, qint64 ordinal, GIntBig fid);

// The state of one conversion run while its layers are written: what was
// chosen before the first layer, and the counters and flags that the result
// and its warnings report.
struct ConversionRun
{
    std::shared_ptr<SourceTaskControl> control;
    QString formatId;
    // The one source layer to convert, or empty for all of them.
    QString selectedLayer;
    bool allowApproximate = true;
    // Progress is a percentage only when one layer is converted.
    bool singleLayer = false;
    // Whether each layer's features are read on a thread of their own while
    // the ones before are converted and written (ConversionReadAhead).
    bool readAhead = false;
    // The target as the coordinate operations take it (an id or WKT).
    QString targetText;
    QString sourceDriver;
    GDALDatasetH output = nullptr;
    OGRSpatialReferenceH targetReference = nullptr;
    ConversionTarget target;

    qint64 featuresRead = 0;
    qint64 skippedEmpty = 0;
    qint64 outsideArea = 0;
    int layersWritten = 0;
    bool approximate = false;
    // Where the data lies in the source's units when the caller knows
    // (an export of a whole layer); empty: each layer's own extent.
    QRectF dataExtent;
    bool linearised = false;
    bool zSeen = false;
    bool mSeen = false;
    std::vector<DeferredGeoPackageIndex> deferredIndexes;

    // A Shapefile output's columns, read once for the checks of its values.
    struct ShapefileColumn
    {
        OGRFieldType type = OFTString;
        int width = 0;
        int precision = 0;
    };
    std::vector<ShapefileColumn> shapefileColumns;
    // The numbers among them, whose every value is checked.
    std::vector<int> shapefileNumberColumns;
    QStringList shapefileNames;
    // The numbers of the Shapefile output kept with fewer digits.
    DbfDigitLosses digitLosses;
    // What the output driver warned of while the layers were written.
    DriverValueNotes driverNotes;
    // Numbers of a field that the output format cannot hold (NaN and the
    // infinities in GeoJSON, NaN in a GeoPackage), written without them.
    struct UnheldNumbers
    {
        QString field;
        qint64 count = 0;
        QString firstLayer;
        qint64 firstOrdinal = 0;
    };
    std::vector<UnheldNumbers> unheldNumbers;

    // Writes one source layer into the output (skipping it when another
    // layer is selected). Throws ConversionError.
    void convertLayer(OGRLayerH layer, const QString &sourceCrs);

    // The pieces of a run that the snapshot export's direct GeoPackage
    // writer shares, so that both write the same file.

    // Reads `targetText` into `reference` (traditional axis order) and sets
    // targetReference and target from it, `catalogueEntry` first.
    void setTarget(SpatialReferenceHandle &reference, const QVariantMap &catalogueEntry);
    // Whether the operation from the system `sourceText` into the target
    // may depend on where the data lies (the systems' datums differ).
    bool areaChoosesOperation(const QString &sourceText) const;
    // The operations of a layer named `layerName` in the system `sourceText`,
    // chosen for its data's `extent` (in that system's units; invalid:
    // unknown, the systems' areas of use decide).
    void prepareLayerOperations(ConversionLayerOperations &operations, const QString &sourceText,
        const QString &layerName, const QRectF &extent = QRectF()) const;
    // The linear form of `geometry` transformed into the target (a linear
    // geometry in place); notes the curves, Z and M values it had.
    GeometryHandle convertGeometry(GeometryHandle geometry, const ConversionLayerOperations &operations);
    // Refuses the first feature of `layer` (named `name`) whose box reaches
    // beyond Web Mercator's latitudes, its points being longitude and
    // latitude; returns when there is none, the layer read from its start.
    void refuseBeyondWebMercator(OGRLayerH layer, const QString &name) const;
    // The name of the next output layer written from the layer `sourceName`.
    QByteArray outputLayerName(const QByteArray &sourceName) const;
    // Adds `field` as the output layer's field number `index` under `name`
    // (the field's name as read, fieldNamesAsRead), as this format keeps it
    // (KML as text), or throws when the format would change it.
    void addOutputField(OGRLayerH output, OGRFieldDefnH field, int index, const QByteArray &name);
    // Reads the columns of the Shapefile layer `output` for the value checks.
    void prepareShapefileChecks(OGRLayerH output);
    // Refuses a number of the Shapefile feature `feature`, the layer's
    // `ordinal`-th (from 1), that its DBF column cannot hold or would give
    // back changed, naming the field and the feature; `decimalsCut` becomes
    // true where the driver will cut decimals off a number without changing
    // it. A number written with fewer significant digits is counted.
    void checkShapefileNumbers(OGRFeatureH feature, qint64 ordinal, bool &decimalsCut);
    // Refuses a text of the feature longer than a DBF column holds, named
    // as above. The driver cuts such a text with a warning, which fails
    // the write: asked when it did, or before the write where a cut of
    // decimals lets a warning through.
    void checkShapefileTexts(OGRFeatureH feature, qint64 ordinal) const;
    // Counts the values of the real `columns` of the output feature
    // `feature` (the `ordinal`-th, from 1, of the source layer `layer`) that
    // the output format cannot hold; true when there was one.
    bool noteUnheldNumbers(OGRFeatureH feature, const std::vector<int> &columns, const QString &layer, qint64 ordinal);
    // One sentence for each field with such values.
    QStringList unheldNumberSentences() const;
    // "第 <ordinal> 个要素的字段“<name of the column>”".
    QString shapefileValueName(qint64 ordinal, int column) const;
    // Counts a layer whose features are all written.
    void finishLayer(const ConversionLayerOperations &operations);
    // The success map once `files` are published for `destination`.
    QVariantMap successResult(const QString &destination, const QStringList &files) const;
};

class ConversionOutput;

// The thread's GDAL options an output format is written with (undone by the
// caller's ThreadConfigOptionsGuard).
void setConversionDriverOptions(const QString &formatId);
// The dataset creation options of an output format. Throws ConversionError.
QByteArrayList conversionCreationOptions(const QString &formatId);
// The path GDAL creates the output file `path` of an output format with:
// for drivers that do not check their writes, through the checked handler
// (see checkedOutputGdalPath). Throws ConversionError.
QByteArray conversionOutputGdalPath(const QString &formatId, const QString &path);
// The layer creation options of an output format for a layer written from
// the layer `sourceName`.
QByteArrayList conversionLayerOptions(const QString &format, const QByteArray &sourceName);
// Creates the spatial index of a GeoPackage layer that has no rows yet, so
// that each row enters it as it is written. GDAL would otherwise build it
// for all rows at once when the file closes: seconds for a million rows
// that a cancel would have to wait for, with the progress standing still.
// The index, its triggers and its extension row are GDAL's own. True when
// the layer has no geometry column or the index was made.
bool createGeoPackageSpatialIndex(GDALDatasetH dataset, OGRLayerH layer);

// Takes the insert trigger of the layer's spatial index off (see
// DeferredGeoPackageIndex); false when the index has none to take.
bool deferGeoPackageIndexInserts(GDALDatasetH dataset, OGRLayerH layer, DeferredGeoPackageIndex &deferred);

// Packs the deferred trees into the closed GeoPackage at `path` and puts their
// triggers back, in one transaction. Throws SQLite's message or "canceled".
void fillDeferredGeoPackageIndexes(
    const QString &path, std::vector<DeferredGeoPackageIndex> &indexes, const SourceTaskControl *control);
// Writes the target's WKT beside a DXF drawing, which cannot hold it, into
// the output's private folder. Throws ConversionError.
void writeDxfProjection(const ConversionRun &run, const ConversionOutput &output, const QString &destination);
// The suffixes of the files an output format publishes beside its file under
// the same base name (a DXF's PRJ), which the destination must not hold yet.
QStringList conversionCompanionSuffixes(const QString &formatId);

// Adds the DBF end mark once to the table of a Shapefile written with
// "DBF_EOF_CHAR=NO" (see addDbfEndMark). Throws ConversionError.
void addShapefileEndMark(const ConversionOutput &output, const QString &destination);

// The commit point: a last cancellation check, then the claim of the control's
// phase for publication (unless the owner claimed it first). Throws
// ConversionError "canceled".
void claimConversionPublication(const std::shared_ptr<SourceTaskControl> &control);

} // namespace tessary::spatial
