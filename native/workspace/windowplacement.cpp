#include "workspace/windowplacement.h"

#include "workspace/tabdragcontroller.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QScreen>
#include <algorithm>

namespace tessary::workspace {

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

    const int width = std::max(minimum.width(), std::min(area.width() - frame.left() - frame.right(), current.width()));
    const int height
        = std::max(minimum.height(), std::min(area.height() - frame.top() - frame.bottom(), current.height()));

    // A window that still does not fit keeps its frame's left and top edges on
    // the area's left and top edges.
    const int lowestX = area.x() + frame.left();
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
    return std::any_of(
        m_hosts.cbegin(), m_hosts.cend(), [window](const HostEntry &entry) { return entry.host.data() == window; });
}

void WindowPlacement::registerQmlTypes()
{
    qmlRegisterType<TabDragController>("Tessary.Workspace", 1, 0, "WindowDragTracker");
    qmlRegisterSingletonType<WindowPlacement>("Tessary.Workspace", 1, 0, "WindowPlacement",
        [](QQmlEngine *, QJSEngine *) -> QObject * { return new WindowPlacement; });
}

} // namespace tessary::workspace
