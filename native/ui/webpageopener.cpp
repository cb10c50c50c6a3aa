/*
 * Opens web addresses and reports failure from two places: at once when the address or the desktop
 * service refuses, and on Linux later, when a child process finds no handler for the scheme. The
 * look-up runs beside the opening and only decides whether failed is emitted.
 */
#include "ui/webpageopener.h"

#include <QDesktopServices>
#include <QProcess>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QUrl>

namespace tessary::ui {

namespace {

QString failureMessage(const QString &address)
{
    return QStringLiteral("无法打开浏览器，请手动访问 ") + address;
}

} // namespace

WebPageOpener::WebPageOpener(QObject *parent)
    : QObject(parent)
{
}

void WebPageOpener::open(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    const bool web = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    // The order matters: openUrl runs only for a valid http or https address, so other schemes
    // never reach the desktop.
    if (!url.isValid() || !web || !QDesktopServices::openUrl(url)) {
        emit failed(address, failureMessage(address));
        return;
    }
#ifdef Q_OS_LINUX
    if (!qEnvironmentVariable("BROWSER").isEmpty())
        return;
    const QString lookup = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    // Without the tool nothing can be concluded, so no failure is reported.
    if (lookup.isEmpty())
        return;
    auto *process = new QProcess(this);
    process->setStandardErrorFile(QProcess::nullDevice());
    connect(process, &QProcess::errorOccurred, this, [process](QProcess::ProcessError error) {
        // A process that never started emits no finished signal, so it is released here; after a
        // crash, finished follows and does it.
        if (error == QProcess::FailedToStart)
            process->deleteLater();
    });
    connect(process, &QProcess::finished, this, [this, process, address](int code, QProcess::ExitStatus status) {
        // Empty output counts as no handler even when the exit code is 0.
        const bool handled = status == QProcess::NormalExit && code == 0 && !process->readAllStandardOutput().trimmed().isEmpty();
        if (!handled)
            emit failed(address, failureMessage(address));
        process->deleteLater();
    });
    process->start(lookup,
        { QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/") + url.scheme() });
#endif
}

void WebPageOpener::registerQmlTypes()
{
    qmlRegisterSingletonType<WebPageOpener>(
        "Tessary.Ui", 1, 0, "WebPageOpener", [](QQmlEngine *, QJSEngine *) -> QObject * { return new WebPageOpener; });
}

} // namespace tessary::ui
