// Navigation of MapCanvas: dragging with a throw after release, animated zoom
// steps by wheel, double click and keys, and arrow-key panning.

#include "maps/canvas/mapcanvas.h"
#include "maps/canvas/mapcursors.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <cmath>

namespace {

// Turns mouse, wheel, key and direct pan calls into camera changes. A drag runs through
// startDrag(), moveDrag() and finishDrag(), and leaves a smoothed velocity that animate() uses up
// as a throw after release. zoomAt() records only the start, target and anchor of a zoom step;
// animate() then moves the camera along it. The flags m_dragging and zoomAnimating, together with
// velocity, decide which motion a tick performs. Each change of the centre or zoom passes through
// normalizeCamera() before tiles are prepared for it.
constexpr double kVelocityKeep = 0.55;
constexpr double kVelocityTake = 0.45;
// Two moves may fall in the same millisecond, which would divide by zero. With this floor, 4
// pixels in 0 ms count as 500 pixels a second.
constexpr double kShortestInterval = 0.008; // seconds
constexpr double kVelocityCap = 2200.0; // pixels a second
constexpr qint64 kThrowPause = 100; // ms without movement before release cancels the throw
constexpr double kInertiaStop = 12.0; // pixels a second
constexpr double kInertiaDecay = 6.0;
constexpr double kLongestStep = 0.05; // seconds
constexpr double kZoomDuration = 240.0; // ms
// At 224 of 240 ms the easing has covered about 99.97 % of the step, so jumping to its end does
// not show.
constexpr qint64 kZoomStepAccepted = 224; // ms into an animation
constexpr double kKeyPan = 120.0; // pixels

double length(const QPointF &p)
{
    return std::hypot(p.x(), p.y());
}

} // namespace

// Leaves a running zoom where its last tick put it, not at zoomTo. draggingChanged() is emitted
// only if a drag was active.
void MapCanvas::stop()
{
    pressedButton = 0;
    zoomAnimating = false;
    velocity = QPointF();
    animationTimer.stop();
    if (m_dragging) {
        m_dragging = false;
        setCursor(mapCursor(QStringLiteral("pan")));
        emit draggingChanged();
    }
}

// The movement is that of the map in pixels, so the centre goes the opposite way: a positive x
// shows more of the west.
void MapCanvas::panBy(const QPointF &movement)
{
    center -= movement / scale();
    normalizeCamera();
    prepareTiles();
    settleTimer.start();
    emit cameraChanged();
}

void MapCanvas::startDrag(const QPointF &position, int button)
{
    // Has to come first, as it resets the drag state and the pressed button set below.
    stop();
    emit navigationStarted();
    m_dragging = true;
    lastPanPosition = position;
    lastPanTime = clock.elapsed();
    setCursor(mapCursor(QStringLiteral("drag")));
    emit draggingChanged();
    pressedButton = button;
}

void MapCanvas::moveDrag(const QPointF &position)
{
    if (!m_dragging)
        return;
    const qint64 now = clock.elapsed();
    const QPointF d = position - lastPanPosition;
    const double dt = std::max((now - lastPanTime) / 1000.0, kShortestInterval);
    // Smoothing keeps one jerky event from deciding the throw. From rest, 10 pixels in 16 ms (625
    // pixels a second) give 281, and a second such move gives 436.
    velocity = kVelocityKeep * velocity + kVelocityTake * d / dt;
    const double speed = length(velocity);
    if (speed > kVelocityCap)
        velocity *= kVelocityCap / speed;
    lastPanTime = now;
    lastPanPosition = position;
    center -= d / scale();
    normalizeCamera();
    prepareTiles();
    settleTimer.start();
    emit cameraChanged();
}

void MapCanvas::finishDrag(bool throwAllowed)
{
    // Velocity is updated only by moves, so after holding still it is out of date and must not
    // throw the map.
    if (!throwAllowed || clock.elapsed() - lastPanTime > kThrowPause)
        velocity = QPointF();
    pressedButton = 0;
    m_dragging = false;
    setCursor(mapCursor(QStringLiteral("pan")));
    emit draggingChanged();
    // Without this the first tick would count the time since the last animation as its own step.
    lastTick = clock.elapsed();
    animationTimer.start();
    settleTimer.start();
}

void MapCanvas::beginPan(const QPointF &position)
{
    // Button 0 matches no real button, so a mouse release does not finish this pan; endPan() or
    // stop() does.
    startDrag(position, 0);
}

void MapCanvas::movePan(const QPointF &position)
{
    moveDrag(position);
}

void MapCanvas::endPan(bool inertia)
{
    if (m_dragging)
        finishDrag(inertia);
}

void MapCanvas::mousePressEvent(QMouseEvent *event)
{
    // A second button pressed during a drag is ignored, and the drag stays with the button that
    // began it.
    if (!m_dragging) {
        forceActiveFocus(Qt::MouseFocusReason);
        startDrag(event->position(), int(event->button()));
    }
    event->accept();
}

void MapCanvas::mouseMoveEvent(QMouseEvent *event)
{
    moveDrag(event->position());
    event->accept();
}

void MapCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_dragging && int(event->button()) == pressedButton)
        finishDrag(event->button() != Qt::MiddleButton);
    event->accept();
}

void MapCanvas::mouseUngrabEvent()
{
    // No release will follow a lost grab, so the drag ends here without a throw. The check spares
    // a throw already running after a normal release.
    if (m_dragging)
        stop();
}

void MapCanvas::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::MiddleButton) {
        mousePressEvent(event);
        return;
    }
    stop();
    zoomAt(event->modifiers().testFlag(Qt::ShiftModifier) ? -1.0 : 1.0, event->position());
    event->accept();
}

void MapCanvas::wheelEvent(QWheelEvent *event)
{
    event->accept();
    const double amount = event->pixelDelta().isNull() ? event->angleDelta().y() : event->pixelDelta().y();
    // Momentum events arrive after the fingers have left the touchpad and would keep zooming.
    if (amount == 0.0 || event->phase() == Qt::ScrollMomentum)
        return;
    zoomAt(amount, event->position());
}

void MapCanvas::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        emit navigationStarted();
        // A zoom still running would set the centre from its anchor at the next tick and undo the
        // key's movement.
        stop();
        center.rx() -= kKeyPan / scale();
        normalizeCamera();
        prepareTiles();
        settleTimer.start();
        emit cameraChanged();
        break;
    case Qt::Key_Up:
        emit navigationStarted();
        stop();
        panBy({ 0.0, kKeyPan });
        break;
    case Qt::Key_Right:
        emit navigationStarted();
        stop();
        panBy({ -kKeyPan, 0.0 });
        break;
    case Qt::Key_Down:
        emit navigationStarted();
        stop();
        panBy({ 0.0, -kKeyPan });
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomBy(1.0);
        break;
    case Qt::Key_Minus:
        zoomBy(-1.0);
        break;
    default:
        QQuickItem::keyPressEvent(event);
        return;
    }
    event->accept();
}

void MapCanvas::zoomBy(double steps)
{
    if (!std::isfinite(steps))
        return;
    zoomAt(steps, QPointF(width() / 2.0, height() / 2.0));
}

// Only the sign of steps counts: a wheel delta of 120 and a step of 1 both zoom one level. Steps
// arriving early in a running animation are dropped, so a burst of wheel events does not pile up.
void MapCanvas::zoomAt(double steps, const QPointF &anchor)
{
    const QPointF half(width() / 2.0, height() / 2.0);
    if (zoomAnimating && clock.elapsed() - zoomStart >= kZoomStepAccepted) {
        m_zoom = zoomTo;
        // scale() depends on the zoom, so m_zoom is set first. Solving for the centre puts the
        // anchored world point back under its pixel.
        center = zoomAnchorWorld - (zoomAnchorPixel - half) / scale();
        normalizeCamera();
        zoomAnimating = false;
        prepareTiles();
        emit cameraChanged();
    }
    if (zoomAnimating || !std::isfinite(steps) || steps == 0.0)
        return;
    emit navigationStarted();
    velocity = QPointF();
    zoomFrom = m_zoom;
    zoomTo = std::max(std::min(m_zoom + (steps > 0.0 ? 1.0 : -1.0), kMaximumZoom), minimumZoom());
    zoomStart = clock.elapsed();
    zoomAnchorPixel = anchor;
    zoomAnchorWorld = center + (anchor - half) / scale();
    zoomAnimating = true;
    lastTick = clock.elapsed();
    settleTimer.start();
    animationTimer.start();
}

void MapCanvas::animate()
{
    const qint64 now = clock.elapsed();
    const qint64 dt0 = now - lastTick;
    lastTick = now;
    if (zoomAnimating) {
        const double t = std::clamp((now - zoomStart) / kZoomDuration, 0.0, 1.0);
        // Cubic ease-out, fast at first: halfway through a step from 5 to 6 the zoom is already
        // 5.875.
        m_zoom = zoomFrom + (zoomTo - zoomFrom) * (1.0 - std::pow(1.0 - t, 3.0));
        center = zoomAnchorWorld - (zoomAnchorPixel - QPointF(width() / 2.0, height() / 2.0)) / scale();
        normalizeCamera();
        if (t >= 1.0)
            zoomAnimating = false;
        emit cameraChanged();
    } else if (!m_dragging && length(velocity) > kInertiaStop) {
        // After a stalled frame the map would leap. At 2000 pixels a second, a 300 ms gap moves it
        // 100 pixels instead of 600.
        const double dt = std::min(dt0 / 1000.0, kLongestStep);
        panBy(velocity * dt);
        // Decay by elapsed time makes the throw independent of the tick rate. From the cap of 2200
        // it falls below 12 pixels a second in about 0.87 s.
        velocity *= std::exp(-kInertiaDecay * dt);
    } else {
        velocity = QPointF();
    }
    prepareTiles();
    // Checked after the tiles are prepared, because preparing them can change fading. A fade keeps
    // the ticks coming although the camera rests.
    if (!zoomAnimating && velocity.isNull() && !fading)
        animationTimer.stop();
}
