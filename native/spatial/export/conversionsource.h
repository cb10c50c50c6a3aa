#pragma once

#include <QString>
#include <QVariantMap>
#include <gdal.h>
#include <memory>

namespace tessary {
class SqliteReadOnlyFile;
}

namespace tessary::spatial {

class GeoJsonSkeletonLayer;
class SourceTaskControl;
struct ProgressInput;

// What the inspection and the run of a vector file conversion share: the
// failure they throw, the cancellation check and the opening of the source.

// A failure of the conversion: a lower snake case machine code ("canceled",
// "conversion_...") and the Chinese sentence the user reads. Thrown inside the
// conversion, answered as a result map by its entry points.
struct ConversionError
{
    QString code;
    QString message;
};

// {"ok": false, "error": code, "message": message}.
QVariantMap conversionFailure(const ConversionError &error);

// The failure of a layer that names no coordinate system converted without
// one given for it: "conversion_source_crs_required", its sentence naming
// the layer.
ConversionError sourceCrsRequired(const QString &layerName);

// The failure of the first layer of `dataset` (of the one named `selected`
// when that is not empty) that names no coordinate system, or one that
// places it nowhere (see placingReferenceWkt); an empty code when every
// such layer names a real one. Reads the layers' definitions only.
ConversionError firstLayerWithoutCrs(GDALDatasetH dataset, const QString &selected);

// Throws "canceled" when the owner raised the cancel flag or claimed the
// phase for cancellation; reads both atomically and changes nothing. A null
// control never cancels.
void throwIfConversionCanceled(const std::shared_ptr<SourceTaskControl> &control);

// A file of GDAL's memory file system holding `text`, named `fileName` in a
// folder of its own (GDAL names a GeoJSON layer after its file); removed when
// this goes. GDAL reads the text where it is: this must outlive the dataset
// opened on it.
class GdalMemoryFile
{
public:
    GdalMemoryFile(QByteArray text, const QString &fileName);
    ~GdalMemoryFile();
    GdalMemoryFile(const GdalMemoryFile &) = delete;
    GdalMemoryFile &operator=(const GdalMemoryFile &) = delete;

    // Empty when GDAL did not take the file.
    const QByteArray &path() const { return m_path; }

private:
    QByteArray m_text;
    QByteArray m_path;
};

// Owns an open GDAL dataset and closes it on every way out, and with it the
// name of the progress-reporting reader it was opened through, if any.
class ConversionDataset
{
public:
    ConversionDataset();
    ~ConversionDataset();
    ConversionDataset(const ConversionDataset &) = delete;
    ConversionDataset &operator=(const ConversionDataset &) = delete;

    GDALDatasetH get() const { return m_dataset; }
    // The dataset's layer `index` as the conversion reads it: a GeoJSON
    // source read through its skeleton gives the layer that puts its
    // coordinates back.
    OGRLayerH layer(int index) const;
    // Whether the source is read through its skeleton.
    bool readsSkeleton() const { return bool(m_skeletonLayer); }
    void reset(GDALDatasetH dataset)
    {
        close();
        m_dataset = dataset;
    }
    void close();
    // Kept registered until the dataset is closed: the driver may read on.
    void holdInput(const ProgressInput &input);
    // Keeps SQLite from writing the database at `path` until the dataset is
    // closed (GDAL's close would copy its log into it).
    void holdReadOnly(const QString &path);
    // The skeleton's file and the layer over the dataset's one layer, kept
    // until the dataset is closed.
    void holdSkeleton(std::unique_ptr<GdalMemoryFile> file, std::unique_ptr<GeoJsonSkeletonLayer> layer);

private:
    GDALDatasetH m_dataset = nullptr;
    std::unique_ptr<GdalMemoryFile> m_skeletonFile;
    std::unique_ptr<GeoJsonSkeletonLayer> m_skeletonLayer;
    std::unique_ptr<ProgressInput> m_input;
    std::unique_ptr<SqliteReadOnlyFile> m_readOnly;
};

// Opens `path` read-only as a vector file of one of the readable drivers into
// `dataset`, a GeoPackage without writing it or the files beside it
// (SqliteReadOnlyFile), its log's committed transactions included, into
// `dataset` (which owns it before the layer count is tested, so it is closed
// also when this throws). Throws "not_regular_file" before anything is opened
// when the file or a companion of it is a named pipe, a socket or a device
// node; "canceled" when the job was cancelled while the file was opened (a
// CancelableOpen of the caller's ends an open that waits on a pipe);
// "conversion_open_failed" or "conversion_no_layers".
// With `reportReading`, a GeoJSON file (which GDAL reads to its end before
// it can tell a single layer's name or system) is opened through the
// progress-reporting reader: the control's progress follows the bytes read,
// from 0 up to 99, and a cancel ends the read at its next chunk.
// With `skeleton`, a large GeoJSON file is read through its skeleton where
// the scan allows (openGeoJsonSkeleton), else as any other.
GDALDatasetH openConversionSource(const QString &path, ConversionDataset &dataset,
    const std::shared_ptr<SourceTaskControl> &control, bool reportReading = false, bool skeleton = false);

// Opens the GeoJSON file `path` (a regular file; the caller checked it)
// through its skeleton into `dataset`: GDAL reads the file with its
// coordinates left out, and dataset.layer(0) reads them from the file. False
// with nothing held when the scan was unsure, the skeleton would hold more
// than `maximumText` bytes, or GDAL did not take it as one layer;
// "canceled" is thrown for a cancel during the scan.
bool openGeoJsonSkeleton(const QString &path, ConversionDataset &dataset,
    const std::shared_ptr<SourceTaskControl> &control, qint64 maximumText);

} // namespace tessary::spatial
