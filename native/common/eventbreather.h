#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

namespace tessary {

// Long work that must stay on the GUI thread lets the interface repaint now
// and then: once `intervalMs` have passed, events other than user input run
// for up to 2 ms. Input stays queued, so nothing the user does acts on the
// half-done work. The clock is read every 16 steps. An inactive breather
// never lets events run: small work stays one uninterrupted call.
class EventBreather
{
public:
    explicit EventBreather(bool active = true, int intervalMs = 25)
        : m_active(active)
        , m_intervalMs(intervalMs)
    {
        m_clock.start();
    }

    void step()
    {
        if (!m_active || (++m_steps & 0xf) != 0 || m_clock.elapsed() < m_intervalMs)
            return;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 2);
        m_clock.restart();
    }

private:
    const bool m_active;
    const int m_intervalMs;
    quint32 m_steps = 0;
    QElapsedTimer m_clock;
};

} // namespace tessary
