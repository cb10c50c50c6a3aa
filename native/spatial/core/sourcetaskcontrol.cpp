#include "spatial/core/sourcetaskcontrol.h"

namespace tessary::spatial {

bool SourceTaskControl::claimCancel()
{
    int expected = PhaseRunning;
    if (!phase.compare_exchange_strong(expected, PhaseCancelClaimed) && expected == PhasePublishClaimed)
        return false;
    canceled.store(true);
    return true;
}

bool SourceTaskControl::claimPublish()
{
    if (canceled.load() || phase.load() == PhaseCancelClaimed)
        return false;
    int expected = PhaseRunning;
    return phase.compare_exchange_strong(expected, PhasePublishClaimed);
}

} // namespace tessary::spatial
