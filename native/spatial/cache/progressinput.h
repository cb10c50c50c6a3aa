#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>

namespace tessary::spatial {

class SourceTaskControl;

// The "/vsitessaryread/" GDAL virtual file system: a file registered here is
// opened by GDAL under a private name, and every read GDAL makes goes through
// to the real file in chunks of at most 64 KiB, counting the bytes into the
// job's SourceTaskControl and refusing to go on once the job is cancelled
// (GDAL then sees failed opens, short reads and end-of-file, with errno
// EINTR; the caller checks the cancel flag itself). Read-only and unbuffered.
// Each open reads the real file through a descriptor of its own that is
// checked to be a regular file: a named pipe swapped in for the file fails
// the open at once instead of waiting for a writer.
//
// One process-wide registry of files guarded by one mutex; any thread may
// register, and GDAL may read on any thread.

// One registered file.
struct ProgressInputFile
{
    QByteArray realPath;
    std::shared_ptr<SourceTaskControl> control;
    int progressBase = 0;
    int progressSpan = 100;
    // Reads still report progress; written and read under the registry mutex
    // or by the one job that owns the file.
    std::atomic<bool> active { true };
    // An open found that the path named no regular file (a named pipe put in
    // its place): GDAL sees a failed open, the caller answers the refusal.
    std::atomic<bool> irregular { false };
};

// What registration hands back.
struct ProgressInput
{
    // The name to give GDAL: "/vsitessaryread/<key>", or the real path (UTF-8)
    // when the wrapper is not used.
    QByteArray openPath;
    // 32 lower-case hex digits, "/" and the file name given at registration;
    // empty without the wrapper.
    QByteArray key;
};

// With `useWrapper` false only returns the real path. Otherwise installs the
// file system once per process (throws "source_reader_unavailable" when GDAL
// refuses), resets the control's read counters, sets its progress to
// `progressBase` and registers the file. GDAL sees it under `fileName`,
// which is what a driver takes a layer's name from and may sniff the suffix
// of: "input.geojson" forces the GeoJSON reading, the file's own name keeps
// the layer names that an open of the real path gives.
ProgressInput registerProgressInput(const QString &path, const std::shared_ptr<SourceTaskControl> &control,
    bool useWrapper, int progressBase, int progressSpan,
    const QByteArray &fileName = QByteArrayLiteral("input.geojson"));
// Stops progress reporting; GDAL keeps reading through open handles.
void deactivateProgressInput(const ProgressInput &input);
// Stops progress reporting and removes the name; open handles keep working.
void unregisterProgressInput(const ProgressInput &input);
// Whether an open of the registered file found no regular file at its path.
bool progressInputMetIrregularFile(const ProgressInput &input);
// The registered file behind a "/vsitessaryread/" name, or null.
std::shared_ptr<ProgressInputFile> findProgressInput(const char *name);

} // namespace tessary::spatial
