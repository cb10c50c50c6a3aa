#include "app/startup.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QQuickWindow>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TessaryPlugin)

// Starts the real program on an X server, photographs its first window once
// it is on screen and keeps the picture beside the build as a test artefact.
class TestScreenshot : public QObject
{
    Q_OBJECT

private slots:
    void firstWindowIsDrawn();
};

namespace {

QQuickWindow *firstVisibleWindow()
{
    const auto windows = QGuiApplication::topLevelWindows();
    for (QWindow *window : windows) {
        if (auto *quick = qobject_cast<QQuickWindow *>(window); quick && quick->isVisible())
            return quick;
    }
    return nullptr;
}

int distinctColours(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    }
    return int(colours.size());
}

} // namespace

void TestScreenshot::firstWindowIsDrawn()
{
    tessary::test::TempFolder config;
    tessary::test::TempFolder projects;
    tessary::test::EnvOverride configHome("TESSARY_CONFIG_HOME", config.path().toUtf8());
    tessary::test::EnvOverride projectHome("TESSARY_PROJECT_HOME", projects.path().toUtf8());
    tessary::app::configureSettingsStore();

    QImage shot;
    QString windowTitle;
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    poll.setInterval(200);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QQuickWindow *window = firstVisibleWindow();
        // Give the window a moment after it appears so that its first frame
        // has reached the X server.
        if (window && window->isExposed() && clock.elapsed() > 2500) {
            windowTitle = window->title();
            QScreen *screen = window->screen();
            shot = screen->grabWindow(0, window->x(), window->y(), window->width(), window->height()).toImage();
            poll.stop();
            window->close();
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        } else if (clock.elapsed() > 30000) {
            poll.stop();
            QCoreApplication::exit(2);
        }
    });
    poll.start();

    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    QVERIFY(app);
    const int status = tessary::app::runApplication(*app, tessary::app::rootComponentUrl());
    QCOMPARE(status, 0);
    QVERIFY2(!shot.isNull(), "no window appeared");

    const QString folder = QStringLiteral(TESSARY_ARTIFACT_DIR);
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/tessary-first-window.png");
    QVERIFY(shot.save(file));
    qInfo("screenshot kept at %s", qPrintable(file));

    QVERIFY2(windowTitle.endsWith(QStringLiteral(" - Tessary")), qPrintable(windowTitle));
    QCOMPARE(shot.size(), QSize(1240, 800));
    // A blank capture is one flat colour; the title bar, tab and page give
    // the real window many.
    QVERIFY2(distinctColours(shot) > 20, qPrintable(QString::number(distinctColours(shot))));
    // The title bar is drawn in its own grey above the lighter page.
    const QRgb bar = shot.pixel(600, 36);
    const QRgb page = shot.pixel(600, 400);
    QVERIFY(bar != page);
    // The first window shows the spatial tab's map page; without base-map
    // tiles (no key here) its own colour shows through the map.
    QCOMPARE(QColor(page).name(), QStringLiteral("#edf1f3"));
}

QTEST_MAIN(TestScreenshot)
#include "tst_screenshot.moc"
