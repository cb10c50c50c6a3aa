#pragma once

#include <QCursor>
#include <QString>

// The map's own mouse cursors, drawn in code so that they look the same on
// every system and at every screen scale: "pan" (open hand), "drag" (closed
// hand), "cross", "pen", "add", "move" and "delete". "arrow" and any other
// text (kinds are case-sensitive) give the standard arrow cursor.
//
// Each drawn cursor is made once and kept for the life of the process. Call
// on the GUI thread: cursors need it.
QCursor mapCursor(const QString &kind);
