#pragma once

#include <QObject>
#include <QString>

namespace tessary::ui {

// Hands a web address to the system's browser and tells when nothing takes
// it. Qt's openUrlExternally answers true as soon as it has started
// xdg-open, which then finds no browser and gives up unseen. Here Qt's own
// service is asked first (so a handler the program registered still gets
// the address), and on a desktop that opens addresses through xdg-open the
// handler of the address's scheme is looked up as xdg-open does
// (`xdg-mime query default x-scheme-handler/<scheme>`, or $BROWSER): none
// found, like a refusal by the platform, ends in `failed`. GUI thread; the
// look-up runs as a child process and is never waited for.
class WebPageOpener : public QObject
{
    Q_OBJECT
public:
    explicit WebPageOpener(QObject *parent = nullptr);

    // Starts opening `address`; the answer comes as `failed` (or nothing).
    Q_INVOKABLE void open(const QString &address);

    // Registers the singleton WebPageOpener of Tessary.Ui 1.0.
    static void registerQmlTypes();

signals:
    // The address could not be shown; `message` is the Chinese sentence.
    void failed(const QString &address, const QString &message);
};

} // namespace tessary::ui
