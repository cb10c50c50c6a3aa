#include "urlrecorder.h"

#include <QDesktopServices>
#include <QQmlEngine>

namespace {
// The web schemes, and those a link must never get through to the system
// (caught here so a leak is recorded instead of starting a program).
constexpr const char *kSchemes[] = { "http", "https", "file", "ftp", "javascript" };
} // namespace

UrlRecorder::UrlRecorder(QObject *parent)
    : QObject(parent)
{
    for (const char *scheme : kSchemes)
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "handle");
}

UrlRecorder::~UrlRecorder()
{
    for (const char *scheme : kSchemes)
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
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
