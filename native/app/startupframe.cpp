#include "app/startupframe.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>

namespace tessary::app {

namespace {

// The workspace window's first size and colour.
constexpr int kWidth = 1240;
constexpr int kHeight = 800;
constexpr QRgb kColour = 0xf7f9fc;

} // namespace

StartupFrame::StartupFrame() = default;

StartupFrame::~StartupFrame() = default;

void StartupFrame::show(int waitMs)
{
    m_window = std::make_unique<QQuickWindow>();
    m_window->setFlags(Qt::Window | Qt::FramelessWindowHint);
    m_window->setColor(QColor(kColour));
    m_window->setTitle(QStringLiteral("Tessary"));
    m_window->resize(kWidth, kHeight);
    QEventLoop loop;
    QObject::connect(m_window.get(), &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
    m_window->show();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

bool StartupFrame::isShown() const
{
    return m_window && m_window->isVisible();
}

QPoint StartupFrame::position() const
{
    return m_window ? m_window->position() : QPoint();
}

void StartupFrame::handOver()
{
    if (!m_window)
        return;
    QQuickWindow *workspace = nullptr;
    const auto windows = QGuiApplication::topLevelWindows();
    for (QWindow *candidate : windows) {
        auto *quick = qobject_cast<QQuickWindow *>(candidate);
        if (quick && quick != m_window.get() && quick->isVisible())
            workspace = quick;
    }
    if (!workspace) {
        close();
        return;
    }
    // The frame goes once the workspace window's own picture is on screen.
    QObject::connect(workspace, &QQuickWindow::frameSwapped, this, &StartupFrame::close, Qt::QueuedConnection);
}

void StartupFrame::close()
{
    if (!m_window)
        return;
    m_window->close();
    m_window.reset();
}

} // namespace tessary::app
