/*
 * Turns screens into still images and lets the user read one pixel from them. start takes the
 * photographs first, then builds an overlay for each; an overlay turns mouse and key events into
 * onSample, onPick and onCancel, through which the picker keeps the last colour and ends the pick.
 * Endings other than destruction pass through finishPicking, where m_active stops a second run,
 * and closeOverlays then drops the connections and windows. Sampling and painting share the
 * geometry functions at the top.
 */
#include "ui/screencolorpicker.h"

#include "ui/screencolorpicker_p.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace tessary::ui {

namespace colorpicker {

// The flip distances are the panel size plus the 22 pixel gap. In a 1920 by 1080 window with the
// pointer at (1800, 500), 1800 + 196 passes 1912, so x becomes 1604 and the panel ends 22 pixels
// left of the pointer; y stays below at 522.
QRect loupeRect(QPointF cursorPos, QSize windowSize)
{
    const int cx = int(std::lround(cursorPos.x()));
    const int cy = int(std::lround(cursorPos.y()));
    int x = cx + 22;
    int y = cy + 22;
    if (cx + 196 > windowSize.width() - 8)
        x = cx - 196;
    if (cy + 188 > windowSize.height() - 8)
        y = cy - 188;
    // The upper bound is the window size less the panel and 8 pixels. std::clamp needs it to be no
    // smaller than the lower bound, hence the inner max: in a window too small for the panel, the
    // position stays at 8.
    x = std::clamp(x, 8, std::max(8, windowSize.width() - 182));
    y = std::clamp(y, 8, std::max(8, windowSize.height() - 174));
    return QRect(QPoint(x, y), kLoupeSize);
}

std::optional<QPoint> imagePixelAt(QPointF cursorPos, const QRect &screenGeometry, QSize imageSize)
{
    // The far edges are excluded, since a pointer at exactly the screen's width would map one
    // column past the image.
    if (screenGeometry.isEmpty() || imageSize.isEmpty() || cursorPos.x() < 0 || cursorPos.y() < 0
        || cursorPos.x() >= screenGeometry.width() || cursorPos.y() >= screenGeometry.height())
        return std::nullopt;
    // Scaling by the two sizes needs no device pixel ratio: on a screen 1920 wide photographed
    // 2880 wide, x = 100.5 gives 150.75 and so column 150.
    return QPoint(int(std::floor(imageSize.width() * cursorPos.x() / screenGeometry.width())),
        int(std::floor(imageSize.height() * cursorPos.y() / screenGeometry.height())));
}

} // namespace colorpicker

namespace {

// At 4 bytes per pixel a 3840 by 2160 screen takes 33177600 bytes, so eight such screens fit and a
// ninth makes start fail.
constexpr qsizetype kMaxCaptureBytes = 268435456; // 256 MiB for all screens together

struct ScreenCapture
{
    QScreen *screen = nullptr;
    QImage image;
};

// One frameless overlay per screen and pick, showing that screen's frozen
// photograph and the magnifier; owned by the picker.
class PickerWindow : public QRasterWindow
{
public:
    std::function<void(const QColor &)> onSample;
    std::function<void(const QColor &)> onPick;
    std::function<void()> onCancel;

    PickerWindow(QScreen *screen, QImage photograph)
        : image(std::move(photograph))
        , screenGeometry(screen->geometry())
    {
        setObjectName(QStringLiteral("screen-color-overlay"));
        setTitle(QStringLiteral("屏幕取色"));
        setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setScreen(screen);
        setGeometry(screenGeometry);
        setCursor(Qt::CrossCursor);
        // With the ratio at 1 the image is handled in its raw pixels, the unit that imagePixelAt
        // returns.
        image.setDevicePixelRatio(1);
    }

    // Moves the magnifier to a global position and reports the colour there. The position is made
    // relative to the screen first: on a screen starting at (1920, 0), global (2000, 50) becomes
    // (80, 50). Off the screen it returns false, hides the magnifier and reports no sample.
    bool sampleAt(QPointF globalPos)
    {
        const QRect oldLoupe = colorpicker::loupeRect(cursorPos, size());
        cursorPos = globalPos - QPointF(screenGeometry.topLeft());
        const std::optional<QPoint> hit = colorpicker::imagePixelAt(cursorPos, screenGeometry, image.size());
        if (!hit) {
            pixel = QPoint(-1, -1);
            hovering = false;
            // The 2 pixel margin takes in the panel's antialiased border, which reaches beyond its
            // rectangle.
            update(oldLoupe.adjusted(-2, -2, 2, 2));
            return false;
        }
        pixel = *hit;
        currentColor = image.pixelColor(pixel);
        hovering = true;
        const QRect newLoupe = colorpicker::loupeRect(cursorPos, size());
        // Old and new places are repainted together, so no trace of the panel stays behind, even
        // when it flips to the other side of the pointer.
        update(oldLoupe.united(newLoupe).adjusted(-2, -2, 2, 2));
        // Last: the picker may end the pick from here and hide this overlay.
        onSample(currentColor);
        return true;
    }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::Leave) {
            const QRect loupe = colorpicker::loupeRect(cursorPos, size());
            hovering = false;
            update(loupe.adjusted(-2, -2, 2, 2));
        }
        return QRasterWindow::event(e);
    }

    void paintEvent(QPaintEvent *e) override
    {
        QPainter painter(this);
        painter.setClipRegion(e->region());
        // The photograph is stretched to the window, so device pixels land where the live screen
        // showed them.
        painter.drawImage(QRect(0, 0, width(), height()), image);
        if (!hovering)
            return;

        const QRect panel = colorpicker::loupeRect(cursorPos, size());
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QColor(QStringLiteral("#cbd3df")));
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(panel, 8, 8);

        const QRect magnified(panel.x() + 10, panel.y() + 10, 99, 99);
        // Without smoothing each of the 11 by 11 source pixels becomes a plain 9 by 9 square, as
        // 11 * 9 = 99.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // Pixels of the block outside the photograph come out as zero.
        painter.drawImage(magnified, image.copy(QRect(pixel - QPoint(5, 5), QSize(11, 11))));

        painter.setPen(QColor(0, 0, 0, 0x40));
        for (int offset = 0; offset <= 99; offset += 9) {
            painter.drawLine(magnified.x() + offset, magnified.y(), magnified.x() + offset, magnified.bottom());
            painter.drawLine(magnified.x(), magnified.y() + offset, magnified.right(), magnified.y() + offset);
        }

        // The copied block starts 5 pixels before the sampled one, so that pixel's square starts
        // at 5 * 9 = 45.
        const QRect centre(magnified.topLeft() + QPoint(45, 45), QSize(9, 9));
        painter.setBrush(Qt::NoBrush);
        // A wide white frame under a thin dark one stays visible on both light and dark colours.
        painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawRect(centre);
        painter.setPen(QPen(QColor(QStringLiteral("#17233b")), 1));
        painter.drawRect(centre);

        painter.setPen(QColor(QStringLiteral("#cbd3df")));
        painter.setBrush(currentColor);
        painter.drawRoundedRect(QRect(panel.x() + 122, panel.y() + 10, 36, 36), 6, 6);

        QFont font = painter.font();
        font.setPixelSize(13);
        painter.setFont(font);
        painter.setPen(QColor(QStringLiteral("#17233b")));
        painter.drawText(
            QRect(panel.x() + 10, panel.y() + 115, 150, 20), 0, currentColor.name(QColor::HexRgb).toUpper());
        font.setPixelSize(11);
        painter.setFont(font);
        painter.setPen(QColor(QStringLiteral("#667085")));
        painter.drawText(QRect(panel.x() + 10, panel.y() + 139, 160, 18), 0, QStringLiteral("单击取色 · Esc 取消"));
    }

    void keyPressEvent(QKeyEvent *e) override
    {
        e->accept();
        switch (e->key()) {
        case Qt::Key_Escape:
            onCancel();
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // An invalid colour asks the picker for its last sample, because the overlay with the
            // keyboard need not be the one under the pointer.
            onPick(QColor());
            break;
        default:
            break;
        }
    }

    void mousePressEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::RightButton) {
            onCancel();
            return;
        }
        // Remembered so that the release of a button pressed before this overlay appeared picks
        // nothing.
        pressed = e->button() == Qt::LeftButton;
        sampleAt(e->globalPosition());
    }

    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (e->button() != Qt::LeftButton || !pressed)
            return;
        pressed = false;
        // The colour is sampled again at the release point, so a drag picks where it ends, and one
        // ending off this screen cancels. If onSample has already ended the pick, the callback
        // that follows does nothing.
        if (sampleAt(e->globalPosition()))
            onPick(currentColor);
        else
            onCancel();
    }

    void mouseMoveEvent(QMouseEvent *e) override { sampleAt(e->globalPosition()); }

private:
    QImage image;
    QRect screenGeometry;
    QPointF cursorPos;
    QPoint pixel;
    QColor currentColor;
    bool hovering = false;
    bool pressed = false;
};

QImage grabScreen(QScreen *screen)
{
    return screen->grabWindow(0, 0, 0, -1, -1).toImage();
}

} // namespace

ScreenColorPicker::ScreenColorPicker(QObject *parent)
    : QObject(parent)
    , m_grabber(grabScreen)
{
    // These connections last as long as the picker, which is harmless because finishPicking
    // returns at once while idle. A change in the set of screens ends the pick, since the overlays
    // match only the screens present at its start.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive)
                finishPicking(QColor());
        });
        connect(app, &QGuiApplication::screenAdded, this, [this] { finishPicking(QColor()); });
        connect(app, &QGuiApplication::screenRemoved, this, [this] { finishPicking(QColor()); });
    }
}

ScreenColorPicker::~ScreenColorPicker()
{
    // Hiding the overlays may change the application's state; with `active`
    // already false that cannot come back as a signal of a dying object.
    m_active = false;
    closeOverlays();
}

void ScreenColorPicker::setScreenGrabber(ScreenGrabber grabber)
{
    // An empty function restores the default, so m_grabber can be called without a check.
    m_grabber = grabber ? std::move(grabber) : ScreenGrabber(grabScreen);
}

void ScreenColorPicker::setError(const QString &error)
{
    m_error = error;
    emit errorChanged();
}

// A running pick, or a source without a visible window, gives false with no error text; only a
// failed or oversized photograph sets one. All photographs are taken before the first overlay is
// made, otherwise later ones could show an overlay.
bool ScreenColorPicker::start(QQuickItem *source)
{
    if (m_active)
        return false;
    setError(QString());
    if (!source || !source->window() || !source->window()->isVisible())
        return false;
    m_sourceWindow = source->window();

    QList<ScreenCapture> captures;
    qsizetype totalBytes = 0;
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        QImage image = m_grabber(screen);
        totalBytes += image.sizeInBytes();
        if (image.isNull() || totalBytes > kMaxCaptureBytes) {
            m_sourceWindow.clear();
            setError(QStringLiteral("无法读取屏幕颜色，请重试。"));
            return false;
        }
        captures.append({ screen, std::move(image) });
    }
    if (captures.isEmpty()) {
        m_sourceWindow.clear();
        return false;
    }

    // White is what Enter picks if nothing has been sampled yet.
    m_sampleColor = QColor(Qt::white);
    // Set before anything is connected or shown, because finishPicking would ignore a disturbance
    // arriving while this is false.
    m_active = true;

    QWindow *sourceWindow = m_sourceWindow.data();
    m_pickConnections.append(connect(sourceWindow, &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible)
            finishPicking(QColor());
    }));
    m_pickConnections.append(connect(sourceWindow, &QObject::destroyed, this, [this] { finishPicking(QColor()); }));

    const QPoint cursor = QCursor::pos();
    PickerWindow *cursorOverlay = nullptr;
    // A list of its own for the loop below: a pick that ends during show empties m_overlays, while
    // deleteLater keeps these pointers usable for the rest of this call.
    QList<PickerWindow *> created;
    for (const ScreenCapture &capture : std::as_const(captures)) {
        auto *overlay = new PickerWindow(capture.screen, capture.image);
        // QWindow has its own setParent, which would embed the overlay in another window; the cast
        // reaches QObject's, which only sets ownership.
        static_cast<QObject *>(overlay)->setParent(this);
        overlay->setTransientParent(sourceWindow);
        overlay->onSample = [this](const QColor &color) {
            m_sampleColor = color;
            emit sampleColorChanged();
        };
        overlay->onPick = [this](const QColor &color) { finishPicking(color.isValid() ? color : m_sampleColor); };
        overlay->onCancel = [this] { finishPicking(QColor()); };
        m_overlays.append(overlay);
        created.append(overlay);
        m_pickConnections.append(
            connect(capture.screen, &QScreen::geometryChanged, this, [this] { finishPicking(QColor()); }));
        if (capture.screen->geometry().contains(cursor))
            cursorOverlay = overlay;
    }

    for (PickerWindow *overlay : std::as_const(created))
        overlay->show();
    if (!cursorOverlay)
        cursorOverlay = created.constFirst();
    // Samples at once, so the magnifier and the colour are there before the mouse first moves.
    cursorOverlay->sampleAt(QPointF(cursor));
    // Showing or sampling can end the pick already (a screen change, a
    // handler calling cancel); that end has been reported and the overlays
    // are gone.
    if (!m_active)
        return false;
    cursorOverlay->requestActivate();

    emit activeChanged();
    return true;
}

void ScreenColorPicker::cancel()
{
    finishPicking(QColor());
}

// The connections go first, so hiding windows cannot trigger them. The list is emptied before the
// loop, so a nested call finds nothing to do. Deletion is deferred because the call often comes
// from inside an overlay's own event handler.
void ScreenColorPicker::closeOverlays()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_pickConnections))
        disconnect(connection);
    m_pickConnections.clear();
    const QList<QPointer<QRasterWindow>> overlays = std::exchange(m_overlays, {});
    for (const QPointer<QRasterWindow> &overlay : overlays) {
        if (overlay) {
            overlay->hide();
            overlay->deleteLater();
        }
    }
}

void ScreenColorPicker::finishPicking(const QColor &color)
{
    if (!m_active)
        return;
    // Cleared first, so that signals raised while the overlays close cannot end the pick again.
    m_active = false;
    // Read before the overlays are hidden, as hiding them may change it. The source window gets
    // the focus back only if the program had it, not when the user has switched to another one.
    const bool applicationActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    closeOverlays();
    if (applicationActive && m_sourceWindow && m_sourceWindow->isVisible())
        m_sourceWindow->requestActivate();
    m_sourceWindow.clear();
    // Signals come last, when the overlays and source window are already let go, so a handler may
    // call start again.
    emit activeChanged();
    if (color.isValid())
        emit picked(color);
    else
        emit canceled();
}

void ScreenColorPicker::registerQmlTypes()
{
    qmlRegisterType<ScreenColorPicker>("Tessary.Ui", 1, 0, "ScreenColorPicker");
}

} // namespace tessary::ui
