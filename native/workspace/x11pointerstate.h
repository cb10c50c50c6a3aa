#pragma once

#include <QPoint>
#include <optional>

class QWindow;

// What the X server itself knows of the pointer button and the Escape key.
// During a move run by the window manager the program sees no input at all:
// the manager holds the pointer and the keyboard, and the button release goes
// to it. Asking the server directly is the only way to learn that the button
// is still down, or that the user pressed Escape. GUI thread only.
struct X11PointerState
{
    bool leftHeld = false;
    bool escapeHeld = false;
    // Where the server has the top-left corner of the window asked about, in
    // root coordinates. The window manager's move of a window may reach the
    // program as a Move event only once it ends; the server knows at once.
    std::optional<QPoint> windowPosition;

    // The state now, with the position of `window` when one is given, or
    // nothing when the program does not run on an X server (another platform
    // plugin, or a build without X11 support).
    static std::optional<X11PointerState> query(QWindow *window = nullptr);
};
