#include "urlrecorder.h"

#include <QDesktopServices>
#include <QQmlEngine>

UrlRecorder::UrlRecorder(QObject *parent)
    : QObject(parent)
{
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "handle");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "handle");
}

UrlRecorder::~UrlRecorder()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

void UrlRecorder::clear()
{
    m_urls.clear();
    emit urlsChanged();
}

void UrlRecorder::handle(const QUrl &url)
{
    m_urls.append(url.toString());
    emit urlsChanged();
}

void UrlRecorder::registerQmlType()
{
    qmlRegisterType<UrlRecorder>("Tessary.Test", 1, 0, "UrlRecorder");
}
