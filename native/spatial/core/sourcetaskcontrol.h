#pragma once

#include <QtGlobal>
#include <atomic>

namespace tessary::spatial {

// The cancel-and-progress record of one background job or request.
//
// Created with std::make_shared and shared between the owner (which raises
// `canceled` and reads the progress from a timer) and the worker (which polls
// `canceled` and publishes its progress), so either side may outlive the
// other. Every field is atomic and every write a sequentially consistent
// store; there is no lock.
class SourceTaskControl
{
public:
    // Cancel requested; the worker fails with "canceled" at its next check.
    std::atomic<bool> canceled { false };
    // 0..100; -1 means indeterminate.
    std::atomic<int> progress { 0 };
    // Step of the job; meaning per job. Jobs that publish a result atomically
    // use PhaseRunning, PhaseCancelClaimed and PhasePublishClaimed.
    std::atomic<int> phase { 0 };
    std::atomic<qint64> processed { 0 };
    // Items expected once known, else 0.
    std::atomic<qint64> total { 0 };
    // Set while a source file is read through the progress-reporting reader.
    std::atomic<bool> fileReading { false };
    std::atomic<qint64> readBytes { 0 };
    std::atomic<qint64> readTotal { 0 };

    static constexpr int PhaseRunning = 0;
    static constexpr int PhaseCancelClaimed = 1;
    static constexpr int PhasePublishClaimed = 2;

    bool isCanceled() const { return canceled.load(); }

    // Owner side of an atomically publishing job: claims cancellation unless
    // the worker already claimed publication. Returns false (and changes
    // nothing) when the worker is publishing; otherwise raises `canceled`.
    bool claimCancel();
    // Worker side, just before the result is renamed into place: true when the
    // worker may publish; false when the job was cancelled or the owner
    // claimed cancellation first.
    bool claimPublish();
};

} // namespace tessary::spatial
