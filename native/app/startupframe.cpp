#include "app/startupframe.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>
#include <QWindow>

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
    m_window->installEventFilter(this);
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
    m_handedOver = true;
    m_workspace = workspace;
    if (!workspace) {
        close();
        passCloseOn();
        return;
    }
    // The frame goes once the workspace window's own picture is on screen,
    // or with the workspace window: a frame left alone on screen would keep
    // the program from ending with its last window.
    QObject::connect(workspace, &QQuickWindow::frameSwapped, this, &StartupFrame::close, Qt::QueuedConnection);
    QObject::connect(workspace, &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible)
            close();
    });
    passCloseOn();
}

bool StartupFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window.get() || event->type() != QEvent::Close || m_closing)
        return false;
    // Closed from outside: the frame stays in the workspace window's place
    // until the hand-over, and the close goes to the program.
    event->ignore();
    m_closeAsked = true;
    if (m_handedOver)
        passCloseOn();
    return true;
}

void StartupFrame::passCloseOn()
{
    if (!m_closeAsked || !m_handedOver)
        return;
    m_closeAsked = false;
    if (m_workspace)
        QMetaObject::invokeMethod(m_workspace.data(), &QWindow::close, Qt::QueuedConnection);
    else
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

void StartupFrame::close()
{
    if (!m_window)
        return;
    m_closing = true;
    m_window->close();
    m_window.reset();
    m_closing = false;
}

} // namespace tessary::app
