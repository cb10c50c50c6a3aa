/*
 * Turns the labelled features of a request's layers into small positioned images for one view. The
 * job walks the layers from last to first and passes features to one step that projects the
 * geometry, picks an anchor, composes the text, tests for collisions and rasterizes. Labels
 * accepted earlier block later ones, so visiting order is priority. Running counters end the pass
 * early below the highest zoom. Thread-local caches keyed by style and text spare repeated labels
 * their layout and drawing.
 */
#include "spatial/render/sourcelabelrender.h"

#include "common/datastreamversion.h"
#include "maps/crs/displayprojection.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/labels/labellayout.h"
#include "spatial/labels/labeltext.h"
#include "spatial/query/sourcepagereads.h"
#include "spatial/query/sourcespatialqueries.h"
#include "spatial/render/sourcetilerender.h"

#include <QCache>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QIODevice>
#include <QPolygonF>
#include <cmath>

namespace tessary::spatial {

namespace {

// The four limits on counts and points hold below the highest zoom; the image memory limit holds
// at every zoom.
constexpr int kMaxCandidates = 2000;
constexpr int kMaxComposed = 1000;
constexpr qint64 kMaxVertices = 200000;
constexpr qint64 kMaxFeaturePoints = 20000;
constexpr qint64 kMaxImageBytes = 33554432;
// Charged for a label on top of its pixels, so that many tiny images still add up against the
// limit.
constexpr qint64 kBytesPerLabel = 80;

// A drawn label without its place: the offset is relative to the anchor, so one image serves
// wherever the same text and style recur.
struct CachedLabelImage
{
    QImage image;
    // Top-left of the image relative to the anchor, logical pixels.
    QPointF offset;
};

// The caches of the worker thread, made on its first job and gone with it.
QCache<QString, CachedLabelImage> &labelImageCache()
{
    // The cost of an entry is its image's byte count, which makes this a limit of 16 MiB.
    thread_local QCache<QString, CachedLabelImage> cache(16777216);
    return cache;
}

// Boxes are kept apart from images so that a label refused before drawing, or whose image was
// evicted, can be tested again without a layout.
QCache<QString, QRectF> &labelBoxCache()
{
    thread_local QCache<QString, QRectF> cache(8192);
    return cache;
}

// The map streams its entries sorted by key, so equal settings give equal digests. The pixel ratio
// is included because the rendered pixels depend on it.
QByteArray labelStyleDigest(const QVariantMap &settings, double devicePixelRatio)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    prepareDataStream(stream);
    stream << settings << devicePixelRatio;
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// The list is streamed with its count and string lengths, so the lines "ab", "c" and "a", "bc" get
// different keys.
QString labelImageKey(const QByteArray &styleDigest, const QStringList &lines)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    prepareDataStream(stream);
    stream << styleDigest << lines;
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

double polylineLength(const QList<QPointF> &points)
{
    double length = 0.0;
    for (qsizetype i = 1; i < points.size(); ++i)
        length += std::hypot(points[i].x() - points[i - 1].x(), points[i].y() - points[i - 1].y());
    return length;
}

// State of a single pass. The counters and placed boxes are not reset, so an object is good for
// one call of run().
class LabelJob
{
public:
    LabelJob(const SourceLabelRequest &request, const std::shared_ptr<SourceTaskControl> &control)
        : request(request)
        , control(control)
    {
    }

    SourceLabelResult run();

private:
    bool canceled() const { return control && control->canceled.load(); }
    // Cancellation and the memory limit stop the pass at any zoom; the count limits are waived at
    // the highest zoom.
    bool goOn() const
    {
        if (canceled() || result.memoryLimited)
            return false;
        return request.atMaximumZoom
            || (examined < kMaxCandidates && composed < kMaxComposed && vertices < kMaxVertices);
    }
    // Returns whether visiting should go on, not whether the feature got a label.
    bool featureStep(const SpatialNode &layer, const QByteArray &layerDigest, SpatialNode node,
        const SourceGeometry &geometry);

    // Held by reference: the request must outlive the job.
    const SourceLabelRequest &request;
    std::shared_ptr<SourceTaskControl> control;
    DisplayProjection projection;
    bool webMercator = true;
    // The requested world rectangle in logical pixels, with its top-left at the origin.
    QRectF labelArea;
    int examined = 0;
    int composed = 0;
    qint64 vertices = 0;
    qint64 imageBytes = 0;
    // Boxes of accepted labels, filled below the highest zoom, where labels compete for room.
    QList<QRectF> placed;
    SourceLabelResult result;
    // Time spent inside featureStep, subtracted from the layer's time to leave that of the query.
    qint64 featureNanos = 0;
    // Set when cancellation is noticed amid a geometry, to end the layer loops too.
    bool stopped = false;
};

SourceLabelResult LabelJob::run()
{
    QElapsedTimer timer;
    timer.start();
    QString error;
    if (!projection.setCrs(request.crs, request.allowApproximate, &error)) {
        result.error = error;
        return result;
    }
    webMercator = projection.isWebMercator();
    labelArea = QRectF(0, 0, request.worldRect.width() * request.pixelsPerWorld,
        request.worldRect.height() * request.pixelsPerWorld);
    const QRectF sourceRect = displayRectToSourceRect(projection, request.worldRect);
    const double scale = request.scaleDenominator;

    for (qsizetype l = request.nodes.size() - 1; l >= 0 && !stopped; --l) {
        if (!goOn())
            break;
        const SpatialNode &layer = request.nodes.at(l);
        if (!layer.source)
            continue;
        const SourceEdits edits = layer.edits ? *layer.edits : SourceEdits();
        const QByteArray layerDigest = labelStyleDigest(layer.labels, request.devicePixelRatio);
        QElapsedTimer layerTimer;
        layerTimer.start();
        const qint64 featureBefore = featureNanos;
        const auto visitor = [&](SpatialNode node, SourceGeometry geometry) {
            return featureStep(layer, layerDigest, std::move(node), geometry);
        };
        bool ok = true;
        // At the highest zoom the features in the rectangle are visited without a candidate limit.
        // Below it the query gets what is left of the limit: after 600 examined features, 1400
        // remain for this layer.
        if (labelVisibleAtScale(layer.labels, scale)) {
            if (request.atMaximumZoom)
                ok = visitSourceFeatures(*layer.source, edits, sourceRect, control, visitor, error);
            else
                ok = collectLabelCandidates(
                    *layer.source, edits, sourceRect, control, kMaxCandidates - examined, visitor, error);
        } else {
            // The layer's own labels are out of scale here, but an edited row may carry label
            // settings that are visible, so the edits are searched alone.
            for (auto it = edits.changes.cbegin(); it != edits.changes.cend() && !stopped; ++it) {
                if (!goOn())
                    break;
                const SpatialNode &row = it.value();
                if (edits.removed.contains(it.key()) || !row.visible || !labelVisibleAtScale(row.labels, scale))
                    continue;
                const QRectF bounds(lonLatToWorld(row.bounds.topLeft()), lonLatToWorld(row.bounds.bottomRight()));
                // Normalized because world y runs against latitude. The tiny growth lets a point
                // feature through: its box has no size, and QRectF::intersects rejects such a box.
                if (!bounds.normalized().adjusted(-1e-12, -1e-12, 1e-12, 1e-12).intersects(sourceRect))
                    continue;
                SourceGeometry geometry;
                // An edit that left the geometry alone takes it from the source, while the label
                // settings still come from the edited row.
                if (row.geometry) {
                    geometry = nodeGeometry(row, true);
                } else {
                    const SpatialNode read = readSourceFeature(*layer.source, it.key(), error);
                    if (!error.isEmpty()) {
                        ok = false;
                        break;
                    }
                    geometry = nodeGeometry(read, true);
                }
                if (!featureStep(layer, layerDigest, row, geometry))
                    break;
            }
        }
        result.queryMilliseconds += double(layerTimer.nsecsElapsed() - (featureNanos - featureBefore)) / 1e6;
        if (!ok) {
            // Cancellation ends the pass without being reported as an error. Labels finished
            // before a failure stay in the result.
            if (error != QLatin1String("canceled"))
                result.error = error;
            break;
        }
    }
    result.candidates = examined;
    result.milliseconds = double(timer.nsecsElapsed()) / 1e6;
    return result;
}

bool LabelJob::featureStep(
    const SpatialNode &layer, const QByteArray &layerDigest, SpatialNode node, const SourceGeometry &geometry)
{
    QElapsedTimer timer;
    timer.start();
    // The exits go through here so that the time is counted and the limits are checked again;
    // done(true) merely skips the feature.
    const auto done = [&](bool goOnAfter) {
        featureNanos += timer.nsecsElapsed();
        return goOnAfter && goOn();
    };
    // Source rows count from 1: with a first id of 100, row 3 gets id 102.
    if (node.sourceRow > 0)
        node.creationId = layer.sourceFirstId + node.sourceRow - 1;
    ++examined;
    // A feature's own settings replace the layer's as a whole; the two are not merged.
    const bool ownSettings = !node.labels.isEmpty();
    const QVariantMap &settings = ownSettings ? node.labels : layer.labels;
    if (!node.visible || !labelVisibleAtScale(settings, request.scaleDenominator))
        return done(true);
    const QByteArray digest = ownSettings ? labelStyleDigest(settings, request.devicePixelRatio) : layerDigest;
    const qint64 points = geometry.pointCount();
    if (points == 0)
        return done(true);
    // An oversized feature is skipped without ending the pass. At 195,000 vertices one of 8,000
    // points is passed over, while a later one of 4,000 still fits.
    if (!request.atMaximumZoom && (points > kMaxFeaturePoints || vertices + points > kMaxVertices))
        return done(true);
    vertices += points;

    QList<QList<QPointF>> pieces;
    qint64 counter = 0;
    for (const QList<QPointF> &part : geometry.parts) {
        QList<QPointF> piece;
        piece.reserve(part.size());
        for (const QPointF &point : part) {
            if (++counter % 1024 == 0 && canceled()) {
                stopped = true;
                return done(false);
            }
            // Source points are Web Mercator world positions; for another projection they go back
            // to degrees first.
            const QPointF world = webMercator ? point : projection.toWorld(worldToLonLat(point));
            // One point that cannot be projected discards its whole part; the other parts remain
            // usable.
            if (!isFinitePoint(world)) {
                piece.clear();
                break;
            }
            piece.append((world - request.worldRect.topLeft()) * request.pixelsPerWorld);
        }
        if (!piece.isEmpty())
            pieces.append(piece);
        if (canceled()) {
            stopped = true;
            return done(false);
        }
    }

    const int type = node.geometryType ? node.geometryType : layer.geometryType;
    QPointF anchor(qQNaN(), qQNaN());
    // Here the pieces are judged together as the rings of one shape. Other types judge each piece
    // alone and take the anchor of the longest one.
    if (type == 5) {
        QList<QPolygonF> rings;
        for (const QList<QPointF> &piece : std::as_const(pieces))
            rings.append(QPolygonF(piece));
        anchor = polygonLabelPoint(rings, labelArea, [this] { return canceled(); });
    } else {
        // Starts below zero so that a single point, whose length is 0, can win. On a tie the
        // earlier piece stays.
        double best = -1.0;
        for (const QList<QPointF> &piece : std::as_const(pieces)) {
            const QPointF candidate = request.atMaximumZoom ? visibleLabelAnchor(type, piece, labelArea)
                                                            : labelAnchorPoint(type, piece);
            if (!isFinitePoint(candidate) || !labelArea.contains(candidate))
                continue;
            const double length = polylineLength(piece);
            if (length > best) {
                best = length;
                anchor = candidate;
            }
        }
    }
    if (!isFinitePoint(anchor))
        return done(true);
    // Checked before the text is composed, so a feature anchored under a placed label does not use
    // up the composing limit.
    if (!request.atMaximumZoom) {
        for (const QRectF &rect : std::as_const(placed)) {
            if (rect.contains(anchor))
                return done(true);
        }
    }
    QString error;
    const QStringList lines = composeLabelText(settings, node, error);
    // Text that cannot be composed costs the feature its label but does not fail the job.
    if (!error.isEmpty() || canceled())
        return done(true);
    ++composed;
    const QString key = labelImageKey(digest, lines);
    const double ratio = request.devicePixelRatio;

    QRectF box;
    LabelLayout layout;
    bool laidOut = false;
    if (const CachedLabelImage *cached = labelImageCache().object(key)) {
        box = QRectF(anchor + cached->offset, cached->image.deviceIndependentSize());
    } else if (const QRectF *cachedBox = labelBoxCache().object(key)) {
        box = cachedBox->translated(anchor);
    } else {
        layout = layoutLabel(settings, lines, ratio);
        laidOut = true;
        if (layout.imageSize.isEmpty())
            return done(true);
        // The layout measures in device pixels: an image of 200 by 40 at ratio 2 covers 100 by 20
        // logical pixels.
        const QRectF relative(layout.origin, QSizeF(layout.imageSize) / ratio);
        labelBoxCache().insert(key, new QRectF(relative), 1);
        box = relative.translated(anchor);
    }
    if (!box.intersects(labelArea))
        return done(true);
    if (!request.atMaximumZoom) {
        for (const QRectF &rect : std::as_const(placed)) {
            // With a placed box ending at x = 100, one on the same line starting at 101 is refused
            // and one starting at 102 is accepted.
            if (rect.adjusted(-2, -2, 2, 2).intersects(box))
                return done(true);
        }
    }

    QElapsedTimer rasterTimer;
    rasterTimer.start();
    QImage image;
    QPointF offset;
    // Drawing waits until the place is settled, so a refused label costs a layout at worst.
    if (const CachedLabelImage *cached = labelImageCache().object(key)) {
        image = cached->image;
        offset = cached->offset;
    } else {
        // The box came from the box cache, or the image has left its cache, so the layout has yet
        // to be made.
        if (!laidOut)
            layout = layoutLabel(settings, lines, ratio);
        const LabelImage rendered = renderLabelImage(settings, layout);
        image = rendered.image;
        offset = rendered.origin;
        ++result.rasterized;
        // The cache may drop an oversized entry at once; the local image shares the pixels and
        // stays valid.
        if (!image.isNull())
            labelImageCache().insert(key, new CachedLabelImage { image, offset }, qMax<qsizetype>(1, image.sizeInBytes()));
    }
    result.rasterMilliseconds += double(rasterTimer.nsecsElapsed()) / 1e6;
    if (image.isNull())
        return done(true);
    // The label that would pass the limit is left out and the pass ends, keeping the labels before
    // it.
    if (imageBytes + image.sizeInBytes() + kBytesPerLabel > kMaxImageBytes) {
        result.memoryLimited = true;
        return done(false);
    }
    imageBytes += image.sizeInBytes() + kBytesPerLabel;
    if (!request.atMaximumZoom)
        placed.append(box);
    // The anchor goes back to world units while the offset stays in logical pixels, so the label
    // keeps its size when the view zooms.
    result.labels.append(
        SourceLabelItem { image, request.worldRect.topLeft() + anchor / request.pixelsPerWorld, offset, key });
    return done(true);
}

} // namespace

SourceLabelResult renderSourceLabels(const SourceLabelRequest &request, const std::shared_ptr<SourceTaskControl> &control)
{
    LabelJob job(request, control);
    return job.run();
}

} // namespace tessary::spatial
