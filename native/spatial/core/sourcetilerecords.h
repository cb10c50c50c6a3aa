#pragma once

#include "spatial/core/sourceedits.h"
#include "spatial/core/spatialnode.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <utility>

// The value records the source tile scene hands to its tile and label workers
// and gets back through their futures. Plain values: a copy shares the
// implicitly shared containers and the source pointer, so a job gets its own
// request cheaply and never touches the scene.
//
// World coordinates are normalised Web-Mercator units: (0, 0) to (1, 1), x to
// the east, y to the south; at zoom z the world holds 2^z by 2^z tiles.
namespace tessary::spatial {

class SpatialSource;

// One 256-pixel map tile of one source layer, or a composite tile stacking
// the layers of `nodes` (first at the bottom).
struct SourceTileRequest
{
    // Features up to which the layer is drawn in full; above, an overview sample.
    qint64 displayThreshold = 100000;
    QList<SpatialNode> nodes;
    std::shared_ptr<const SpatialSource> source;
    SourceEdits edits;
    QString crs = QStringLiteral("EPSG:3857");
    bool allowApproximate = false;
    int z = 0;
    // The fractional map zoom the tile is shown at; negative: not tied to one.
    double viewZoom = -1.0;
    int x = 0;
    int y = 0;
    // Empty: the default symbol of the source's geometry kind.
    QVariantMap style;
    // The scene's name of the layer; in keys only while edits are pending.
    QString layerKey;
    // A key prefix computed by the scene; empty: derived from the request.
    QString cacheKey;

    // The tile's square: (x·2^-z, y·2^-z, 2^-z, 2^-z).
    QRectF worldRect() const;
    // 2^(z − viewZoom), or 1 without a view zoom: symbols keep their size on
    // screen however far the tile is magnified.
    double symbolScale() const;
};

// What a tile job answers. The image is 272 × 272 (the tile with an 8-pixel
// margin on every side), with the text entry "tessary.overview" ("1"/"0").
struct SourceTileResult
{
    QImage image;
    QString error;
    qint64 features = 0;
    qint64 milliseconds = 0;
    bool diskHit = false;
    bool overview = false;
    // The single-layer tiles rendered for this one and not yet written to
    // their tile files, each request with its image: filled only when the
    // caller takes the stores on itself (TileStoring::Later).
    QList<std::pair<SourceTileRequest, QImage>> unstored;
};

// One labelling pass over the visible map.
struct SourceLabelRequest
{
    QList<SpatialNode> nodes;
    QString crs;
    bool allowApproximate = false;
    // The visible rectangle grown by 96 pixels on every side.
    QRectF worldRect;
    double pixelsPerWorld = 1.0;
    double devicePixelRatio = 1.0;
    double scaleDenominator = 0.0;
    bool atMaximumZoom = false;
    // The label style key; empty: derived from the request.
    QString key;

    // `key`, or the digest of what decides the labels' look.
    QString styleKey() const;
    // The digest of the style key and the placement (rectangle, scale).
    QString jobKey() const;
};

struct SourceLabelItem
{
    QImage image;
    QPointF worldPosition;
    // Top-left corner of the image relative to the anchor, logical pixels.
    QPointF offset;
    QString key;
};

struct SourceLabelResult
{
    QList<SourceLabelItem> labels;
    QString error;
    double milliseconds = 0.0;
    double queryMilliseconds = 0.0;
    double rasterMilliseconds = 0.0;
    int candidates = 0;
    int rasterized = 0;
    bool memoryLimited = false;
};

// Whether the edits change what a tile shows: a generation above 0 with rows
// changed, added or removed. Edits that undo emptied again draw the source
// as it is, so its stored tiles serve again.
bool hasPendingEdits(const SourceEdits &edits);

// Sizes shared by the renderer, the planner and the paint nodes.
inline constexpr int kTileSize = 256;
inline constexpr int kTileMargin = 8;
inline constexpr int kTileImageSize = kTileSize + 2 * kTileMargin;

// The SHA-256 digest of `bytes` as 64 lower-case hexadecimal digits.
QString sha256Hex(const QByteArray &bytes);

} // namespace tessary::spatial
