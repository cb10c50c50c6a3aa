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
// geometry (in WKB bytes): few enough hand-overs for a million points, and
// a batch of large polygons is not held back until it holds dozens.
constexpr std::size_t kBatchFeatures = 64;
constexpr std::size_t kBatchBytes = 1 << 20;
// How many batches may wait for the caller.
constexpr std::size_t kReadyBatches = 4;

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
        m_changed.notify_all();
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
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_ready.empty(); });
        m_current = std::move(m_ready.front());
        m_ready.pop_front();
        m_position = 0;
        lock.unlock();
        m_changed.notify_all();
    }
    return std::move(m_current.features[m_position++]);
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
    for (bool end = false; !end;) {
        if (canceled()) {
            end = true;
        } else {
            try {
                OGRFeatureUniquePtr feature = readNextFeature(m_layer, ++ordinal);
                if (feature) {
                    if (const OGRGeometry *geometry = feature->GetGeometryRef())
                        bytes += geometry->WkbSize();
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
            // dozens is read to the end first.
            if (m_stop.load())
                break;
            continue;
        }
        batch.last = end;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stop || m_ready.size() < kReadyBatches; });
            if (m_stop)
                break;
            m_ready.push_back(std::move(batch));
        }
        m_changed.notify_all();
        batch = Batch();
        bytes = 0;
    }
    CPLSetThreadLocalConfigOptions(nullptr);
}

} // namespace tessary::spatial
