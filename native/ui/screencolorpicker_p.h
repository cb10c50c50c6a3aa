#pragma once

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <optional>

// Geometry of the eyedropper overlays, shared by the overlay windows and their
// tests.
namespace tessary::ui::colorpicker {

// Size of the magnifier panel in window pixels.
inline constexpr QSize kLoupeSize { 174, 166 };

// The magnifier panel beside a pointer at `cursorPos` (window coordinates):
// below right of the pointer, flipped to the left or above near the window's
// edges, and kept 8 pixels inside the window when the window is large enough.
QRect loupeRect(QPointF cursorPos, QSize windowSize);

// The photograph's pixel under `cursorPos`, given relative to the top-left of
// a screen of `screenGeometry` (device-independent pixels) photographed as an
// image of `imageSize` device pixels; none when the position lies off the
// screen or either size is empty.
std::optional<QPoint> imagePixelAt(QPointF cursorPos, const QRect &screenGeometry, QSize imageSize);

} // namespace tessary::ui::colorpicker
