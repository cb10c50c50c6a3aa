/*
 * Fits windows into the available area of their screen and keeps a table of modal popups with
 * their host windows. ensureVisible does the geometry for QML, for prepare and for an
 * application-wide event filter, which calls it on Show and on the first Expose that follows. That
 * filter is installed once and has a WindowPlacement of its own, apart from the QML singleton
 * whose table prepare, release and hasModal share.
 */
#include "workspace/windowplacement.h"

#include "workspace/tabdragcontroller.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QScreen>
#include <algorithm>

namespace tessary::workspace {

namespace {

// The type must match exactly, so popups, tool tips and splash screens stay where they are put, as
// do child windows.
bool isPlacedWindow(const QWindow *window)
{
    if (!window->isTopLevel())
        return false;
    const Qt::WindowType type = window->type();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Tool;
}

// Places each top-level window as it is shown and again on its first
// expose after that, when the frame the window manager added (or the place
// it chose) is known. A frameless window has no frame to learn: one moved
// in between (a panel dragged out follows the pointer) is where its mover
// wants it and is left there.
class ShownWindowGuard : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if ((type != QEvent::Show && type != QEvent::Expose) || !watched->isWindowType())
            return false;
        auto *window = static_cast<QWindow *>(watched);
        if (!isPlacedWindow(window))
            return false;
        if (type == QEvent::Show) {
            m_placement.ensureVisible(window);
            // The keys are raw pointers, so an entry must go with its window or a new window at
            // the same address could match it. A window shown twice before its expose is connected
            // only once.
            if (!m_awaitingExpose.contains(window))
                connect(window, &QObject::destroyed, this, [this, window] { m_awaitingExpose.remove(window); });
            // Taken after ensureVisible, so that the correction just requested is not itself meant
            // to count as a move.
            m_awaitingExpose.insert(window, window->geometry());
        } else if (window->isExposed()) {
            const auto shown = m_awaitingExpose.constFind(window);
            if (shown == m_awaitingExpose.cend())
                return false;
            const bool moved = *shown != window->geometry();
            // Ends the wait, so later exposes change nothing until the window is shown again.
            m_awaitingExpose.erase(shown);
            disconnect(window, &QObject::destroyed, this, nullptr);
            if (!moved || !window->flags().testFlag(Qt::FramelessWindowHint))
                m_placement.ensureVisible(window);
        }
        return false;
    }

private:
    WindowPlacement m_placement;
    QHash<QWindow *, QRect> m_awaitingExpose;
};

} // namespace

WindowPlacement::WindowPlacement(QObject *parent)
    : QObject(parent)
{
}

void WindowPlacement::ensureVisible(QWindow *window)
{
    if (!window || window->visibility() != QWindow::Windowed)
        return;
    QScreen *screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;

    const QSize minimum = window->minimumSize();
    const QMargins frame = window->frameMargins();
    const QRect area = screen->availableGeometry();
    const QRect current = window->geometry();
    if (area.isEmpty())
        return;

    // The minimum size wins over the area: with an area 1920 wide and frame edges of 8, a width of
    // 2000 becomes 1904, but a minimum of 1950 makes it 1950.
    const int width = std::max(minimum.width(), std::min(area.width() - frame.left() - frame.right(), current.width()));
    const int height
        = std::max(minimum.height(), std::min(area.height() - frame.top() - frame.bottom(), current.height()));

    // A window that still does not fit keeps its frame's left and top edges on
    // the area's left and top edges.
    const int lowestX = area.x() + frame.left();
    // Keeps the bounds in order, as std::clamp requires: for a width of 1950 in that area at x 0,
    // 1920 - 8 - 1950 is -38, so the lowest value, 8, is used.
    const int highestX = std::max(lowestX, area.x() + area.width() - frame.right() - width);
    const int lowestY = area.y() + frame.top();
    const int highestY = std::max(lowestY, area.y() + area.height() - frame.bottom() - height);

    const QRect target(
        std::clamp(current.x(), lowestX, highestX), std::clamp(current.y(), lowestY, highestY), width, height);
    if (target != current)
        window->setGeometry(target);
}

void WindowPlacement::prepare(QObject *popup, QWindow *window)
{
    if (!popup || !window)
        return;
    // Drops the earlier entry together with its destroyed connection; otherwise each repeated call
    // would add another connection for the same popup.
    release(popup);
    const QMetaObject::Connection connection
        = connect(popup, &QObject::destroyed, this, [this, popup] { m_hosts.remove(popup); });
    m_hosts.insert(popup, HostEntry { window, connection });
    ensureVisible(window);
}

void WindowPlacement::release(QObject *popup)
{
    const auto it = m_hosts.find(popup);
    if (it == m_hosts.end())
        return;
    disconnect(it->destroyedConnection);
    m_hosts.erase(it);
}

bool WindowPlacement::hasModal(QWindow *window) const
{
    if (!window)
        return false;
    // A host that was destroyed leaves a null QPointer in its entry, which cannot equal the
    // non-null window asked about.
    return std::any_of(
        m_hosts.cbegin(), m_hosts.cend(), [window](const HostEntry &entry) { return entry.host.data() == window; });
}

void WindowPlacement::keepShownWindowsOnScreen()
{
    // The guard is a child of the application object and dies with it; the QPointer then reads
    // null, so a later application object can get a new guard.
    static QPointer<ShownWindowGuard> guard;
    if (guard || !qGuiApp)
        return;
    guard = new ShownWindowGuard(qGuiApp);
    qGuiApp->installEventFilter(guard);
}

void WindowPlacement::registerQmlTypes()
{
    qmlRegisterType<TabDragController>("Tessary.Workspace", 1, 0, "WindowDragTracker");
    qmlRegisterSingletonType<WindowPlacement>("Tessary.Workspace", 1, 0, "WindowPlacement",
        [](QQmlEngine *, QJSEngine *) -> QObject * { return new WindowPlacement; });
}

} // namespace tessary::workspace
