#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRasterWindow>
#include <QString>
#include <QWindow>
#include <functional>

class QQuickItem;
class QScreen;

namespace tessary::ui {

// The screen eyedropper. `start` photographs every screen once and covers each
// with a frameless overlay showing the frozen photograph and a magnifier
// beside the pointer; a click or Enter picks the colour under the pointer,
// Escape, a right click or anything that disturbs the screens or the source
// window cancels. Colours come from the frozen photographs, never the live
// screen. Each pick ends with exactly one of `picked` or `canceled`, after
// `activeChanged`. Failures are reported in `error`, never thrown. GUI thread.
class ScreenColorPicker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive NOTIFY activeChanged)
    Q_PROPERTY(QColor sampleColor READ sampleColor NOTIFY sampleColorChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
public:
    // Photographs one whole screen; a null image means it could not.
    using ScreenGrabber = std::function<QImage(QScreen *)>;

    explicit ScreenColorPicker(QObject *parent = nullptr);
    ~ScreenColorPicker() override;

    bool isActive() const { return m_active; }
    QColor sampleColor() const { return m_sampleColor; }
    QString error() const { return m_error; }

    // Begins picking from the window of `source`; true when the overlays are up.
    Q_INVOKABLE bool start(QQuickItem *source);
    // Ends a running pick without a colour; does nothing while idle.
    Q_INVOKABLE void cancel();

    // Replaces how screens are photographed (QScreen::grabWindow by default),
    // so that tests can hand in known photographs.
    void setScreenGrabber(ScreenGrabber grabber);

    // Registers the creatable ScreenColorPicker of Tessary.Ui 1.0.
    static void registerQmlTypes();

signals:
    void activeChanged();
    void sampleColorChanged();
    void errorChanged();
    void picked(QColor color);
    void canceled();

private:
    void finishPicking(const QColor &color);
    void closeOverlays();
    void setError(const QString &error);

    bool m_active = false;
    QColor m_sampleColor;
    QString m_error;
    QPointer<QWindow> m_sourceWindow;
    QList<QPointer<QRasterWindow>> m_overlays;
    QList<QMetaObject::Connection> m_pickConnections;
    ScreenGrabber m_grabber;
};

} // namespace tessary::ui
