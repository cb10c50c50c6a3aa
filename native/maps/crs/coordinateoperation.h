#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <span>

// The same typedef as PROJ's own header, so that users of this header do not
// need PROJ's include path.
typedef struct pj_ctx PJ_CONTEXT;

namespace tessary::spatial {

// A coordinate operation between two coordinate reference systems, chosen
// from PROJ's candidates by createCoordinateOperation().
//
// Every instance owns its own PROJ context, so an operation never shares PROJ
// state with another one; an instance must be used by one thread at a time.
// The chosen PROJ operation is normalised for visualisation: input and output
// are always longitude (easting) first, latitude (northing) second, in degrees
// or in the CRS's linear unit.
//
// status() describes how the operation was chosen. After a successful choice
// it has exactly "ok" (true), "approximate", "ballpark", "accuracy" (metres,
// negative when unknown), "operation" (PROJ's name), "missingGrids" and
// "message"; after a failed one "ok" (false), "error" ("crs_database_unavailable"
// or "transformation_unavailable"), "message" and, for the latter, "missingGrids".
// A new instance holds a context but no operation and an empty status.
//
// forward() and inverse() never throw: any failure (no operation, non-finite
// input, a PROJ error, a non-finite result) answers a pair of quiet NaNs.
// Their forms for many points hand PROJ the whole list in one call and give
// every point exactly what the call for that point alone would answer, bit
// for bit, failures included.
class CoordinateOperation
{
public:
    CoordinateOperation();
    ~CoordinateOperation();
    CoordinateOperation(CoordinateOperation &&other) noexcept;
    CoordinateOperation &operator=(CoordinateOperation &&other) noexcept;
    CoordinateOperation(const CoordinateOperation &) = delete;
    CoordinateOperation &operator=(const CoordinateOperation &) = delete;

    QPointF forward(const QPointF &point) const;
    QPointF inverse(const QPointF &point) const;
    // Transform `points` in place.
    void forward(std::span<QPointF> points) const;
    void inverse(std::span<QPointF> points) const;
    QVariantMap status() const;
    // Whether the chosen operation is PROJ's no-op, which hands every finite
    // point back unchanged in both directions.
    bool isIdentity() const;

private:
    struct Private;
    friend bool createCoordinateOperation(
        CoordinateOperation &, const QString &, const QString &, bool, const QRectF &);
    std::unique_ptr<Private> d;
};

// Chooses the operation from `source` to `target` (anything PROJ's
// proj_create accepts: "EPSG:4326", WKT, ...) and replaces the whole state of
// `operation` (context, PROJ object, status). Ballpark operations are admitted
// only with `allowApproximate`; a strict choice never falls back below a
// candidate whose grids are missing. Answers whether a usable operation was
// found; on false the status says why. A valid `area` (longitude and
// latitude in degrees: left west, top south, right east, bottom north) is
// where the data lies: the candidates are those whose area of use contains
// it, ranked by PROJ for it, instead of those that contain the intersection
// of the two systems' areas of use.
bool createCoordinateOperation(CoordinateOperation &operation, const QString &source, const QString &target,
    bool allowApproximate, const QRectF &area = QRectF());

// The calling thread's cached operation for (source, target, policy), created
// on a miss. Never null; a failed choice is returned (and cached) with its
// failure status. Each thread keeps at most 8 operations, the least recently
// used evicted; the returned operation must stay on the calling thread.
std::shared_ptr<CoordinateOperation> cachedCoordinateOperation(
    const QString &source, const QString &target, bool allowApproximate);

// Whether a search for the operation from `source` to `target` with
// `allowApproximate` has chosen one, or found none, in this process, so that
// createCoordinateOperation answers without searching PROJ's candidates.
// Any thread.
bool coordinateOperationChosen(const QString &source, const QString &target, bool allowApproximate);

// A new PROJ context searching only the program's "share/proj" folder when it
// holds proj.db (else PROJ's own default places), with network access and
// logging off. The caller owns it (proj_context_destroy).
PJ_CONTEXT *createProjContext();

} // namespace tessary::spatial
