#pragma once

#include <QtGlobal>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <ogr_api.h>
#include <ogrsf_frmts.h>
#include <thread>
#include <vector>

namespace tessary::spatial {

class SourceTaskControl;

// The features of one source layer in reading order, for a conversion that
// converts and writes them on the calling thread. With `ahead`, a thread of
// its own reads them (parsing a large GeoJSON is most of a run) while the
// caller works on the ones before: a few batches at most wait, bounded by
// their number of features and by the size of their geometries, so memory
// stays small whatever the layer holds. Without, next() reads on the
// calling thread.
//
// The layer belongs to this object's thread from construction until the
// object is destroyed: the caller must not use it meanwhile (GDAL allows one
// thread at a time on a dataset). The thread reads with a copy of the
// caller's thread-local GDAL options and with GDAL's messages kept off the
// console, as the caller does. A cancel stops the reading after the feature
// being read; destruction stops it as well and waits for the thread.
class ConversionReadAhead
{
public:
    ConversionReadAhead(OGRLayerH layer, std::shared_ptr<SourceTaskControl> control, bool ahead);
    ~ConversionReadAhead();
    ConversionReadAhead(const ConversionReadAhead &) = delete;
    ConversionReadAhead &operator=(const ConversionReadAhead &) = delete;

    // The next feature, or null after the last one or once the run is
    // canceled (the caller's own cancellation check tells which). A record
    // the driver failed to read throws FeatureReadError (readNextFeature)
    // here, in its place in the order.
    OGRFeatureUniquePtr next();

    // Hands a feature that next() gave, and the geometry that came with it,
    // back to be destroyed where they were made. A thread that frees
    // another thread's memory in glibc contends with it for the memory's
    // arena: freed here, a million points would cost more than reading them
    // on one thread.
    void giveBack(OGRFeatureUniquePtr feature, OGRGeometryUniquePtr geometry);

private:
    struct Batch
    {
        std::vector<OGRFeatureUniquePtr> features;
        // Thrown after the features, ending the reading.
        std::exception_ptr failure;
        // No feature after these.
        bool last = false;
    };

    // What the reader thread is to destroy.
    struct Spent
    {
        std::vector<OGRFeatureUniquePtr> features;
        std::vector<OGRGeometryUniquePtr> geometries;
    };

    void read();
    bool canceled() const;

    OGRLayer *m_layer;
    std::shared_ptr<SourceTaskControl> m_control;
    qint64 m_ordinal = 0;
    // The batch being handed out, and where in it.
    Batch m_current;
    std::size_t m_position = 0;
    bool m_ended = false;

    // Given back since the last batch was taken.
    Spent m_spent;

    std::mutex m_mutex;
    // The reader waits for room, the caller for a batch.
    std::condition_variable m_room;
    std::condition_variable m_filled;
    std::deque<Batch> m_ready;
    std::vector<Spent> m_returned;
    // Set under the mutex, read without it between two features.
    std::atomic<bool> m_stop { false };
    char **m_options = nullptr;
    std::thread m_thread;
};

} // namespace tessary::spatial
