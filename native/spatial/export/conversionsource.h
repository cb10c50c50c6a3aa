#pragma once

#include <QString>
#include <QVariantMap>
#include <gdal.h>
#include <memory>

namespace tessary {
class SqliteReadOnlyFile;
}

namespace tessary::spatial {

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

private:
    GDALDatasetH m_dataset = nullptr;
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
GDALDatasetH openConversionSource(const QString &path, ConversionDataset &dataset,
    const std::shared_ptr<SourceTaskControl> &control, bool reportReading = false);

} // namespace tessary::spatial
