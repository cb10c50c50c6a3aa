#include "spatial/export/conversionreadahead.h"

#include "spatial/cache/featurereaderror.h"
#include "spatial/cache/quietgdalerrors.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/export/conversionsource.h"

#include <cpl_conv.h>
#include <cpl_string.h>

namespace tessary::spatial {

namespace {

// A batch is handed over once it holds this many features or this much
// geometry (in WKB bytes): few hand-overs for a million points, and a batch
// of large polygons is not held back until it holds hundreds; at most a few
// thousand features wait, whatever their attributes.
constexpr std::size_t kBatchFeatures = 256;
constexpr std::size_t kBatchBytes = 1 << 20;
// How many batches may wait for the caller. A reader that found them all
// waiting goes on once half are taken, not at every batch taken.
constexpr std::size_t kReadyBatches = 4;
// A cancel is looked for after this many features or this much geometry.
constexpr std::size_t kCheckFeatures = 64;
constexpr std::size_t kCheckBytes = 1 << 16;

} // namespace

ConversionReadAhead::ConversionReadAhead(OGRLayerH layer, std::shared_ptr<SourceTaskControl> control, bool ahead)
    : m_layer(OGRLayer::FromHandle(layer))
    , m_control(std::move(control))
{
    if (!ahead)
        return;
    m_options = CPLGetThreadLocalConfigOptions();
    m_thread = std::thread([this] { read(); });
}

ConversionReadAhead::~ConversionReadAhead()
{
    if (m_thread.joinable()) {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_room.notify_all();
        m_thread.join();
    }
    CSLDestroy(m_options);
}

bool ConversionReadAhead::canceled() const
{
    return m_control
        && (m_control->canceled.load() || m_control->phase.load() == SourceTaskControl::PhaseCancelClaimed);
}

OGRFeatureUniquePtr ConversionReadAhead::next()
{
    if (!m_thread.joinable())
        return readNextFeature(m_layer, ++m_ordinal);
    while (m_position == m_current.features.size()) {
        if (m_current.failure) {
            const std::exception_ptr failure = std::exchange(m_current.failure, nullptr);
            m_ended = true;
            std::rethrow_exception(failure);
        }
        if (m_ended || m_current.last) {
            m_ended = true;
            // The reading stopped for a cancel: the layer is not complete.
            throwIfConversionCanceled(m_control);
            return nullptr;
        }
        bool roomMade = false;
        {
            std::unique_lock lock(m_mutex);
            m_filled.wait(lock, [this] { return !m_ready.empty(); });
            m_current = std::move(m_ready.front());
            m_ready.pop_front();
            roomMade = m_ready.size() == kReadyBatches / 2;
            if (!m_spent.features.empty() || !m_spent.geometries.empty())
                m_returned.push_back(std::exchange(m_spent, Spent()));
        }
        m_position = 0;
        if (roomMade)
            m_room.notify_one();
    }
    return std::move(m_current.features[m_position++]);
}

void ConversionReadAhead::giveBack(OGRFeatureUniquePtr feature, OGRGeometryUniquePtr geometry)
{
    if (!m_thread.joinable())
        return;
    if (feature)
        m_spent.features.push_back(std::move(feature));
    if (geometry) {
        // The system was put on it on this thread.
        geometry->assignSpatialReference(nullptr);
        m_spent.geometries.push_back(std::move(geometry));
    }
}

void ConversionReadAhead::read()
{
    // The caller's options (a source opened with some reads with them too)
    // and its silence: this thread's own GDAL state starts empty.
    const QuietGdalErrors quiet;
    CPLSetThreadLocalConfigOptions(m_options);
    Batch batch;
    std::size_t bytes = 0;
    qint64 ordinal = 0;
    std::vector<Spent> returned;
    // The control is looked at after a few small features or one large
    // one: its line of memory is the one the caller writes its progress
    // into after every feature.
    std::size_t sinceCheck = kCheckFeatures;
    std::size_t bytesAtCheck = 0;
    for (bool end = false; !end;) {
        if ((sinceCheck >= kCheckFeatures || bytes - bytesAtCheck >= kCheckBytes) && canceled()) {
            end = true;
        } else {
            if (sinceCheck >= kCheckFeatures || bytes - bytesAtCheck >= kCheckBytes) {
                sinceCheck = 0;
                bytesAtCheck = bytes;
            }
            ++sinceCheck;
            try {
                OGRFeatureUniquePtr feature = readNextFeature(m_layer, ++ordinal);
                if (feature) {
                    if (OGRGeometry *geometry = feature->GetGeometryRef()) {
                        bytes += geometry->WkbSize();
                        // The caller puts the target's system on it: let
                        // go of the layer's here, where it was taken, and
                        // not on the caller's thread, which would share the
                        // system's count of users with this one.
                        geometry->assignSpatialReference(nullptr);
                    }
                    batch.features.push_back(std::move(feature));
                } else {
                    end = true;
                }
            } catch (...) {
                batch.failure = std::current_exception();
                end = true;
            }
        }
        if (!end && batch.features.size() < kBatchFeatures && bytes < kBatchBytes) {
            // The caller gave up (it failed or was canceled): no batch of
            // hundreds is read to the end first.
            if (m_stop.load())
                break;
            continue;
        }
        batch.last = end;
        bool first = false;
        {
            std::unique_lock lock(m_mutex);
            if (m_ready.size() >= kReadyBatches)
                m_room.wait(lock, [this] { return m_stop || m_ready.size() <= kReadyBatches / 2; });
            if (m_stop)
                break;
            m_ready.push_back(std::move(batch));
            first = m_ready.size() == 1;
            returned.swap(m_returned);
        }
        if (first)
            m_filled.notify_one();
        // Destroyed here, outside the lock, by the thread that made them.
        returned.clear();
        batch = Batch();
        bytes = 0;
    }
    CPLSetThreadLocalConfigOptions(nullptr);
}

} // namespace tessary::spatial
