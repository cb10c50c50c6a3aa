#pragma once

#include "workspace/systemmovesource.h"

// The system move loop as Windows reports it: WM_MOVING while a top-level
// window of the program moves, WM_CANCELMODE or Escape to cancel, and
// WM_EXITSIZEMOVE when the loop returns. Built on Windows only.
class WinSystemMoveSource : public SystemMoveSource
{
public:
    explicit WinSystemMoveSource(Handlers handlers);

    void nativeMessage(const QByteArray &eventType, void *message) override;
};
