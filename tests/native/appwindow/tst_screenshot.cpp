#include "app/startup.h"
#include "programhomes.h"
#include "programwindow.h"
#include "testsupport.h"

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QQuickWindow>
#include <QScreen>
#include <QSet>
#include <QTest>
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
    tessary::test::TempFolder homesFolder;
    tessary::test::ProgramHomes homes(homesFolder.path());
    tessary::test::EnvOverride configHome("TESSARY_CONFIG_HOME", config.path().toUtf8());
    tessary::test::EnvOverride projectHome("TESSARY_PROJECT_HOME", projects.path().toUtf8());

    QImage shot;
    QString windowTitle;
    // The window is taken once its first frames have reached the X server:
    // its project is named in the title and the capture shows the window's
    // parts, not one flat colour.
    const int status = tessary::test::runProgramUntil(
        [&](QQuickWindow *window, qint64) {
            windowTitle = window->title();
            QScreen *screen = window->screen();
            shot = screen->grabWindow(0, window->x(), window->y(), window->width(), window->height()).toImage();
            return windowTitle.endsWith(QStringLiteral(" - Tessary")) && shot.size() == QSize(1240, 800)
                && distinctColours(shot) > 20 && QColor(shot.pixel(600, 400)).name() == QStringLiteral("#edf1f3");
        },
        30000, 200);
    QVERIFY2(!shot.isNull(), "no window appeared");

    const QString folder = QStringLiteral(TESSARY_ARTIFACT_DIR);
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/tessary-first-window.png");
    QVERIFY(shot.save(file));
    qInfo("screenshot kept at %s", qPrintable(file));
    // 2: the window never showed all of that within the time allowed.
    QCOMPARE(status, 0);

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
