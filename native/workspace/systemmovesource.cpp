/*
 * Picks at compile time the source that watches window moves, WinSystemMoveSource on Windows and
 * QtSystemMoveSource elsewhere, and gives both inputs empty defaults, so that a subclass overrides
 * just the input it needs.
 */
#include "workspace/systemmovesource.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include "workspace/winsystemmovesource.h"
#else
#include "workspace/qtsystemmovesource.h"
#endif

SystemMoveSource::SystemMoveSource(Handlers handlers)
    : m_handlers(std::move(handlers))
{
}

SystemMoveSource::~SystemMoveSource() = default;

void SystemMoveSource::applicationEvent(QObject *, QEvent *) { }

void SystemMoveSource::nativeMessage(const QByteArray &, void *) { }

std::unique_ptr<SystemMoveSource> SystemMoveSource::create(Handlers handlers)
{
#ifdef Q_OS_WIN
    return std::make_unique<WinSystemMoveSource>(std::move(handlers));
#else
    return std::make_unique<QtSystemMoveSource>(std::move(handlers));
#endif
}
