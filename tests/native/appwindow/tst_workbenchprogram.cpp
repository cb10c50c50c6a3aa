/*
 * Runs the real program in this process and works it with xdotool, checking after a step both what
 * the document stores and what the window shows. The test slot makes two projects, then hands
 * runProgramUntil a callback that waits for the restored project and goes through the steps in
 * order, since later ones use the city, selection and project name left by earlier ones. Failures
 * are gathered in a list and judged after the program has ended. Near the end the callback starts
 * this same executable with a flag; main sends that process to secondCopyRun, which prints a JSON
 * report for the first process to compare.
 */
#include "maps/canvas/mapcanvas.h"
#include "programhomes.h"
#include "programwindow.h"
#include "spatial/document/spatialdocument.h"
#include "testsupport.h"
#include "wmtsserver.h"

#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// The QML module is a static plugin, so it has to be named here to be linked in and registered
// before QML imports it.
Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using tessary::spatial::SpatialDocument;
using tessary::test::EnvOverride;
using tessary::test::TempFolder;
using tessary::test::WmtsServer;

// The workbench panels and project actions in the real program on an X
// server, driven by real input (xdotool): a clicked city's name edited in
// "对象属性" and restored by the ribbon's "撤销", its line width typed into
// "样式设置" opened from the ribbon, the project renamed and
// another one opened from "最近工程", and a second copy of the program on the
// same folders whose status bar says why its project did not open.
class TestWorkbenchProgram : public QObject
{
    Q_OBJECT

private slots:
    // One slot for the whole story, because the steps share one running program and build on each
    // other's state.
    void panelsProjectsAndSecondCopy();
};

namespace {

// Used on both sides: the test passes it to the child process and main looks for it.
constexpr char kSecondCopyFlag[] = "--second-copy";
// Read straight from the installed geopandas package, so that package has to be on the machine
// running the test.
const QString kCities
    = QStringLiteral("/usr/lib/python3/dist-packages/geopandas/datasets/naturalearth_cities/naturalearth_cities.shp");

// The folder comes from a compile-time macro and is made on demand. mkpath also creates missing
// parents and accepts a folder that already exists, so callers can ask for it before every save.
QString artifactFolder()
{
    const QString folder = QStringLiteral(TESSARY_ARTIFACT_DIR);
    QDir().mkpath(folder);
    return folder;
}

// Runs one xdotool command to its end while the program keeps handling events.
bool xdo(const QStringList &arguments)
{
    // waitForFinished would block this thread, which also runs the window, so the input just sent
    // could not be handled. qWaitFor spins the event loop instead. False means xdotool did not
    // start within 5 s, ran past 10 s, crashed or returned a non-zero code. On a timeout the
    // QProcess destructor kills what is still running.
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForStarted(5000))
        return false;
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000))
        return false;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QPoint globalCentre(QQuickItem *item)
{
    // The centre is taken in the item's own coordinates and then mapped to the screen: a 100 by 40
    // item gives (50, 20) before mapping. It is rounded because the pointer is sent to whole
    // pixels.
    return item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

bool clickAt(QPoint global)
{
    // If the move fails the click is not sent, so it cannot land wherever the pointer happened to
    // be.
    return xdo({ QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()) })
        && xdo({ QStringLiteral("click"), QStringLiteral("1") });
}

// An item that has just appeared (a ribbon row after its tab was clicked)
// is laid out in the next frame; its position before that is not where the
// user sees it.
bool click(QQuickItem *item)
{
    // A null item gives false, which lets callers pass the result of a lookup without testing it
    // first.
    if (!item || !item->window())
        return false;
    // The spy has to exist before update() asks for a frame, or a quick swap could be missed and
    // the wait would run its full 10 s.
    QSignalSpy swapped(item->window(), &QQuickWindow::frameSwapped);
    item->window()->update();
    if (!swapped.wait(10000))
        return false;
    // Visibility, size and position are read after the new frame, when the layout has settled.
    return item->isVisible() && item->width() > 0 && clickAt(globalCentre(item));
}

bool typeText(const QString &text)
{
    // The keys go to whatever holds the keyboard focus, so a field must be focused first. The
    // delay is 30 ms per keystroke, about 0.2 s for "Peking"; a text of some 330 characters would
    // reach the 10 s limit in xdo.
    return xdo({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text });
}

bool key(const QString &name)
{
    // Takes xdotool's own key names, joined with a plus for combinations, as in "ctrl+a" or
    // "Return".
    return xdo({ QStringLiteral("key"), name });
}

QImage grabItem(QQuickWindow *window, QQuickItem *item)
{
    // The picture is taken from the screen, not from the scene, so the pause gives the last change
    // time to be drawn.
    QTest::qWait(300);
    // The item's rectangle is widened to whole pixels and then moved by the window's position: an
    // item at (0, 776) in a window at (100, 50) is grabbed from (100, 826).
    const QRect area = item->mapRectToScene(item->boundingRect()).toAlignedRect();
    return window->screen()
        ->grabWindow(0, window->x() + area.x(), window->y() + area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Pixels close to the status bar's failure colour #b54738 (text edges blend
// into the white bar).
int failurePixels(const QImage &image)
{
    // A channel may be off by up to 23, so red passes from 158 to 204, green from 48 to 94 and
    // blue from 33 to 79. An edge pixel half blended with white has a red of about 218 and is not
    // counted. The comparison yields 0 or 1, which is added directly.
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            count += qAbs(qRed(pixel) - 0xb5) < 24 && qAbs(qGreen(pixel) - 0x47) < 24 && qAbs(qBlue(pixel) - 0x38) < 24;
        }
    }
    return count;
}

QString itemText(QQuickItem *item)
{
    // A missing item reads as an empty text, so polling conditions can compare the result before
    // the item exists.
    return item ? item->property("text").toString() : QString();
}

// The second copy: it restores the last project, which the first copy holds,
// and prints what its status bar shows once the restore has failed.
int secondCopyRun(char **argv)
{
    // Qt is told of one argument, the program name, so it does not see the second-copy flag.
    int programArgc = 1;
    QGuiApplication app(programArgc, argv);
    QVariantMap report;
    const int status = tessary::test::runProgramUntil(
        [&](QQuickWindow *window, qint64) {
            QQuickItem *page = tessary::test::spatialMapPage(window);
            auto *document
                = page ? qobject_cast<SpatialDocument *>(page->property("document").value<QObject *>()) : nullptr;
            // Returning false means "not yet": the page or its document may still be missing on
            // early calls.
            if (!document)
                return false;
            const QVariantMap state = document->projectState();
            // The report waits for a finished restore that left an error. If that does not come,
            // the report stays empty, and the first process treats an empty report as a failure.
            if (state.value(QStringLiteral("busy")).toBool()
                || state.value(QStringLiteral("error")).toString().isEmpty())
                return false;
            QQuickItem *bar = tessary::test::findItem(page, QStringLiteral("spatialStatusBar"));
            QQuickItem *field = bar ? tessary::test::findItem(bar, QStringLiteral("statusProject")) : nullptr;
            if (!field)
                return false;
            // The same picture is saved for people and later searched for the failure colour.
            const QImage shot = grabItem(window, bar);
            shot.save(artifactFolder() + QStringLiteral("/workbench-second-copy-status.png"));
            // What needs the project is disabled; opening another is not.
            QObject *ribbon = page->property("ribbon").value<QObject *>();
            // Collects the names of what can be used, in the order of the two loops. The first
            // process compares the list exactly, so changing the order here means changing it
            // there. An action that cannot be asked about is left out, as if disabled.
            QStringList enabled;
            for (const QString &id : { QStringLiteral("group-add"), QStringLiteral("layer-add"),
                     QStringLiteral("source-shp"), QStringLiteral("project-save"), QStringLiteral("project-backup"),
                     QStringLiteral("project-open"), QStringLiteral("project-new") }) {
                QVariant answer;
                if (ribbon
                    && QMetaObject::invokeMethod(ribbon, "actionEnabled", Q_RETURN_ARG(QVariant, answer), Q_ARG(QVariant, id))
                    && answer.toBool())
                    enabled.append(id);
            }
            // These two are buttons in the page, not ribbon actions, so their own enabled state is
            // read.
            for (const QString &name : { QStringLiteral("panelCreateGroup"), QStringLiteral("layerEmptyCreateGroup") }) {
                QQuickItem *button = tessary::test::findItem(page, name);
                if (button && button->isEnabled())
                    enabled.append(name);
            }
            // The keys are the contract with the first process, which reads them by these names.
            report = { { QStringLiteral("enabled"), enabled }, { QStringLiteral("error"), state.value(QStringLiteral("error")) },
                { QStringLiteral("bound"), state.value(QStringLiteral("bound")) },
                { QStringLiteral("text"), itemText(field) }, { QStringLiteral("visible"), field->isVisible() },
                { QStringLiteral("failurePixels"), failurePixels(shot) } };
            return true;
        },
        60000);
    // The first process parses the whole of standard output as one JSON document, so nothing else
    // may be printed there in this mode.
    fputs(QJsonDocument::fromVariant(report).toJson(QJsonDocument::Compact).constData(), stdout);
    return status;
}

// A saved project in the project home, made by a document of its own and
// let go again; it becomes the most recent project.
QString makeProject(const QString &name)
{
    // The document is local, so it is destroyed on return, before the program starts and needs the
    // project for itself.
    SpatialDocument document;
    if (!document.executeCommand(QStringLiteral("spatial.project.create"), { { QStringLiteral("name"), name } })
             .value(QStringLiteral("ok"))
             .toBool())
        return {};
    // Creating a project goes on after the command returns; it counts as saved once the document
    // is neither busy nor dirty.
    const bool saved = QTest::qWaitFor(
        [&] {
            const QVariantMap state = document.projectState();
            return !state.value(QStringLiteral("busy")).toBool() && !state.value(QStringLiteral("dirty")).toBool();
        },
        20000);
    if (!saved)
        return {};
    // The path identifies the project later on. The failure returns above give an empty string
    // instead.
    return document.projectState().value(QStringLiteral("path")).toString();
}

} // namespace

void TestWorkbenchProgram::panelsProjectsAndSecondCopy()
{
    // xdotool talks to an X server, so its input would not reach a window on another platform such
    // as offscreen.
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "this case needs a real X server");
    // Declared before the overrides that name them, so the folders are destroyed after those, in
    // reverse order of declaration.
    TempFolder config, projects, sources, tiles, homesFolder;
    tessary::test::ProgramHomes homes(homesFolder.path());
    WmtsServer server;
    QVERIFY(server.listen());
    // Whatever tile is asked for, the local server gives the same plain answer, so the map does
    // not depend on a public tile service.
    server.setScript([](const WmtsServer::Request &) { return WmtsServer::tileAnswer(0xFFE8ECEF); });
    EnvOverride configHome("TESSARY_CONFIG_HOME", config.path().toUtf8());
    EnvOverride projectHome("TESSARY_PROJECT_HOME", projects.path().toUtf8());
    EnvOverride sourceCache("TESSARY_SOURCE_CACHE", sources.path().toUtf8());
    EnvOverride mapCache("TESSARY_MAP_CACHE", tiles.path().toUtf8());
    EnvOverride tileKey("TESSARY_TDT_KEY", QByteArray("local-test-key"));
    EnvOverride base("TESSARY_MAP_BASE_URL", server.baseUrl().toString().toUtf8());

    // Two projects: the program restores the second, the first waits in
    // the recent list.
    const QString other = makeProject(QStringLiteral("道路普查"));
    const QString restored = makeProject(QStringLiteral("城市点位"));
    // Stops before the program starts, as the steps below need both paths: one to recognise the
    // restored project, the other to find its row in the recent list.
    QVERIFY(!other.isEmpty() && !restored.isEmpty());

    // QVERIFY returns from the function it stands in without a value, which does not work inside a
    // callback that returns bool. Steps add a message here instead, and the list is verified after
    // the run.
    QStringList failures;
    QVariantMap secondCopy;
    // The waits inside the callback handle events, so the callback can be entered again while it
    // is still busy. A nested call sees running and returns done, which is still false, without
    // starting the steps twice.
    bool running = false;
    bool done = false;
    // Hands the condition back, so a caller can record a failure and branch on it in one
    // expression.
    const auto check = [&](bool condition, const QString &what) {
        if (!condition)
            failures.append(what);
        return condition;
    };

    const int status = tessary::test::runProgramUntil(
        [&](QQuickWindow *window, qint64) {
            if (running || done)
                return done;
            QQuickItem *page = tessary::test::spatialMapPage(window);
            auto *document
                = page ? qobject_cast<SpatialDocument *>(page->property("document").value<QObject *>()) : nullptr;
            // Starts once the second project is open and idle; comparing the path keeps the steps
            // from beginning on some other state of the document.
            if (!document || document->projectState().value(QStringLiteral("busy")).toBool()
                || document->projectState().value(QStringLiteral("path")).toString() != restored)
                return false;
            running = true;
            // Looks the item up anew on each call, since panels and dialogs may create their items
            // late. It may return null.
            const auto item = [&](const QString &name) { return tessary::test::findItem(window->contentItem(), name); };
            // Records a failure but does not stop the run. Steps that cannot go on without the
            // condition test the result and return finish().
            const auto waitFor = [&](const std::function<bool()> &condition, const QString &what, int ms = 20000) {
                return check(QTest::qWaitFor(condition, ms), what);
            };
            auto *canvas = qobject_cast<MapCanvas *>(item(QStringLiteral("spatialMapCanvas")));
            QObject *viewState = page->property("viewState").value<QObject *>();
            // Used for the early exits and the normal end alike, so the flags are set the same way
            // on every path that ends the steps.
            const auto finish = [&] {
                done = true;
                running = false;
                return true;
            };

            // The properties panel, showing the project's default layer, makes
            // its rows ahead, hidden; the first feature clicked takes them
            // over.
            QMetaObject::invokeMethod(
                viewState, "setOption", Q_ARG(QVariant, QStringLiteral("properties")), Q_ARG(QVariant, true));
            QMetaObject::invokeMethod(viewState, "activateSidePanel", Q_ARG(QVariant, QStringLiteral("properties")));
            QQuickItem *rowList = item(QStringLiteral("propertyScroll"));
            QObject *rowsAhead = rowList ? rowList->parent()->findChild<QObject *>(QStringLiteral("propertyRowsAhead"))
                                         : nullptr;
            waitFor([&] { return rowsAhead && rowsAhead->property("done").toBool(); },
                QStringLiteral("the properties panel made no rows ahead"));
            // Guarded pointers, because the panel owns these rows: one that is destroyed turns
            // null instead of dangling.
            QList<QPointer<QQuickItem>> ahead;
            if (auto *content = rowList ? rowList->property("contentItem").value<QQuickItem *>() : nullptr) {
                for (QQuickItem *child : content->childItems()) {
                    // A row is recognised by having a finishEdit() method; other children of the
                    // scroll content are passed over.
                    if (child->metaObject()->indexOfMethod("finishEdit()") >= 0)
                        ahead.append(child);
                }
            }
            check(ahead.size() >= 5
                    && std::none_of(ahead.cbegin(), ahead.cend(), [](const auto &row) { return row->isVisible(); }),
                QStringLiteral("%1 rows made ahead, or some shown").arg(ahead.size()));

            // A city loaded through the document's commands, clicked on the map.
            const QVariantMap load = document->executeCommand(
                QStringLiteral("spatial.source.load"), { { QStringLiteral("path"), kCities } });
            if (!check(load.value(QStringLiteral("ok")).toBool(), QStringLiteral("cities not loaded")))
                return finish();
            // The command's "ok" comes back before the load is over, so the job's busy flag is
            // watched as well, for up to a minute.
            if (!waitFor([&] { return !document->sourceJob().value(QStringLiteral("busy")).toBool(); },
                    QStringLiteral("city load did not end"), 60000))
                return finish();
            // Puts the city near the middle of the canvas. The camera and the clicked coordinate
            // differ by about 0.00002 degrees at most.
            canvas->setCamera({ { QStringLiteral("longitude"), 116.3942 }, { QStringLiteral("latitude"), 39.9017 },
                { QStringLiteral("zoom"), 9.0 } });
            document->chooseTool(QStringLiteral("select"));
            QTest::qWait(500);
            // Goes from coordinate to canvas, to scene, to screen position, after the pause, so
            // that the new camera is in effect.
            const QPoint beijing = window->mapToGlobal(
                canvas->mapToScene(canvas->positionForCoordinate({ 116.394200892606, 39.9017203098627 })).toPoint());
            clickAt(beijing);
            // Exactly one feature must be selected; the steps below follow a single id.
            if (!waitFor([&] { return document->selectedFeatureCount() == 1; }, QStringLiteral("no city selected")))
                return finish();
            // Set inside the wait and kept, as the later steps click this field and read it again.
            QQuickItem *nameField = nullptr;
            waitFor(
                [&] {
                    nameField = item(QStringLiteral("propertyAttribute-name"));
                    return itemText(nameField) == QLatin1String("Beijing");
                },
                QStringLiteral("the properties panel does not show Beijing"));
            // Built after the wait, so it describes the state at the time of failure. The
            // placeholders are filled by number, not by their place in the text: the third value,
            // the start of the selection as JSON, lands at the end.
            if (itemText(nameField) != QLatin1String("Beijing"))
                failures.append(
                    QStringLiteral("name field %1 reads '%2'; panel %4 keys %5 visible %6; selection %3")
                        .arg(nameField ? QStringLiteral("found") : QStringLiteral("missing"), itemText(nameField),
                            QString::fromUtf8(QJsonDocument::fromVariant(document->selection())
                                                  .toJson(QJsonDocument::Compact)
                                                  .left(100)),
                            item(QStringLiteral("spatialPropertiesPanel")) ? QStringLiteral("found")
                                                                           : QStringLiteral("missing"),
                            item(QStringLiteral("spatialPropertiesPanel"))
                                ? item(QStringLiteral("spatialPropertiesPanel"))
                                      ->property("attributeKeys")
                                      .toStringList()
                                      .join(u',')
                                : QString(),
                            item(QStringLiteral("spatialPropertiesPanel"))
                                ? QString::number(item(QStringLiteral("spatialPropertiesPanel"))->isVisible())
                                : QString()));
            // The field's parent must be one of the hidden rows collected earlier, which shows
            // that the row was reused and not made anew.
            check(nameField && std::any_of(ahead.cbegin(), ahead.cend(),
                                   [&](const QPointer<QQuickItem> &row) { return row && row == nameField->parentItem(); }),
                QStringLiteral("the name row is not one of the rows made ahead"));
            if (QQuickItem *panel = item(QStringLiteral("spatialPropertiesPanel")))
                grabItem(window, panel).save(artifactFolder() + QStringLiteral("/workbench-properties-panel.png"));
            // The id is followed through the name, undo and style steps. With no selection
            // value(0) gives an empty string.
            const QString feature = document->selectedFeatureIds().value(0);
            // Reads the document, not the panel, so a field that merely displays the new text does
            // not pass. A missing level gives an empty map and in the end an empty name.
            const auto storedName = [&] {
                return document->findNode(feature)
                    .toMap()
                    .value(QStringLiteral("node"))
                    .toMap()
                    .value(QStringLiteral("attributes"))
                    .toMap()
                    .value(QStringLiteral("name"))
                    .toString();
            };

            // The new name, typed and committed with Enter, then the ribbon's undo.
            click(nameField);
            // Selects the old text so that typing replaces it; otherwise the new name would be
            // inserted into "Beijing".
            key(QStringLiteral("ctrl+a"));
            typeText(QStringLiteral("Peking"));
            key(QStringLiteral("Return"));
            waitFor([&] { return storedName() == QLatin1String("Peking"); },
                QStringLiteral("the new name was not written"));
            // The tab comes first because the undo button is then waited for and looked up.
            click(item(QStringLiteral("spatialRibbonTab-0")));
            waitFor([&] { return item(QStringLiteral("spatialAction-undo")) != nullptr; },
                QStringLiteral("no undo button"));
            click(item(QStringLiteral("spatialAction-undo")));
            waitFor([&] { return storedName() == QLatin1String("Beijing"); },
                QStringLiteral("undo did not restore the name"));
            // The document was checked first; this one shows that the field follows a change it
            // did not make itself.
            waitFor([&] { return itemText(nameField) == QLatin1String("Beijing"); },
                QStringLiteral("the field does not show the restored name"));
            // The city has to remain selected through the edit and the undo, as the style panel
            // takes its target from that selection.
            check(itemText(item(QStringLiteral("statusSelectionCount"))) == QStringLiteral("选择 1"),
                QStringLiteral("status bar reads ") + itemText(item(QStringLiteral("statusSelectionCount"))));

            // The quick draw panel, kept as a picture.
            QMetaObject::invokeMethod(
                viewState, "setOption", Q_ARG(QVariant, QStringLiteral("quickDraw")), Q_ARG(QVariant, true));
            QMetaObject::invokeMethod(viewState, "activateSidePanel", Q_ARG(QVariant, QStringLiteral("quickDraw")));
            QTest::qWait(300);
            // A panel that is missing or hidden is no failure here; there is just no picture.
            if (QQuickItem *panel = item(QStringLiteral("spatialQuickDrawPanel")); panel && panel->isVisible())
                grabItem(window, panel).save(artifactFolder() + QStringLiteral("/workbench-quickdraw-panel.png"));

            // "样式设置" from the ribbon's view tab: a width typed into the
            // panel is written to the clicked city at once.
            click(item(QStringLiteral("spatialRibbonTab-5")));
            waitFor(
                [&] {
                    QQuickItem *toggle = item(QStringLiteral("view-style"));
                    return toggle && toggle->isVisible();
                },
                QStringLiteral("no style toggle"));
            QTest::qWait(300);
            // The default layout has the panel open behind another tab: the
            // toggle closes it, and the second click opens it in front.
            const auto styleOpen = [&] {
                return viewState->property("openSidePanels").toStringList().contains(QStringLiteral("style"));
            };
            // With "style" in the open list the first click removes it and the second brings it
            // back in front. Without it this block is skipped and the single click below opens the
            // panel.
            if (styleOpen()) {
                click(item(QStringLiteral("view-style")));
                // Waiting for the close keeps the two clicks apart, so the second acts on a closed
                // panel.
                waitFor([&] { return !styleOpen(); }, QStringLiteral("the style toggle did not close the panel"));
            }
            click(item(QStringLiteral("view-style")));
            QQuickItem *stylePanel = nullptr;
            waitFor(
                [&] {
                    stylePanel = item(QStringLiteral("spatialStylePanel"));
                    return stylePanel && stylePanel->isVisible()
                        && stylePanel->property("targetId").toString() == feature;
                },
                QStringLiteral("the style panel does not show the selected city"));
            if (!stylePanel || stylePanel->property("targetId").toString() != feature)
                failures.append(QStringLiteral("style panel %1 visible %2 target '%3' selection '%4' feature '%5' open %6")
                        .arg(stylePanel ? QStringLiteral("found") : QStringLiteral("missing"))
                        .arg(stylePanel && stylePanel->isVisible())
                        .arg(stylePanel ? stylePanel->property("targetId").toString() : QString(),
                            stylePanel ? stylePanel->property("selectionId").toString() : QString(), feature,
                            viewState->property("openSidePanels").toStringList().join(u',')));
            // The test for an empty text matters: if both names were missing, two empty strings
            // would compare as equal.
            check(!itemText(item(QStringLiteral("sideStyleTarget"))).isEmpty()
                    && itemText(item(QStringLiteral("sideStyleTarget")))
                        == document->styleDetails(feature).value(QStringLiteral("name")).toString(),
                QStringLiteral("style target reads ") + itemText(item(QStringLiteral("sideStyleTarget"))));
            // Gives 0 when any level of the style is missing, which does not match the expected
            // 6.5.
            const auto storedWidth = [&] {
                return document->styleDetails(feature)
                    .value(QStringLiteral("symbol"))
                    .toMap()
                    .value(QStringLiteral("style"))
                    .toMap()
                    .value(QStringLiteral("width"))
                    .toDouble();
            };
            QQuickItem *widthField = item(QStringLiteral("sideStyleNumber-width"));
            // The block below uses the field directly, so it runs only when the field was found
            // and is visible.
            if (check(widthField && widthField->isVisible(), QStringLiteral("no width field in the style panel"))) {
                // Taken before any key is sent, so the later comparison shows that the typing made
                // a revision.
                const qint64 before = qint64(document->revision());
                click(widthField);
                key(QStringLiteral("ctrl+a"));
                typeText(QStringLiteral("6.5"));
                // No Enter is sent: the value has to be written while typing. Polling passes over
                // values stored on the way, such as 6, until 6.5 is there.
                waitFor([&] { return qFuzzyCompare(storedWidth(), 6.5); },
                    QStringLiteral("the typed width was not written: %1").arg(storedWidth()));
                // Writing the value must not take the user out of the field in the middle of
                // typing.
                check(widthField->hasActiveFocus(), QStringLiteral("the width field lost the focus"));
                check(qint64(document->revision()) > before, QStringLiteral("no revision for the width"));
                // Leaves the field before the panel's write error is read.
                key(QStringLiteral("Tab"));
                check(stylePanel->property("writeError").toString().isEmpty(),
                    QStringLiteral("style write error: ") + stylePanel->property("writeError").toString());
            }
            if (stylePanel)
                grabItem(window, stylePanel).save(artifactFolder() + QStringLiteral("/workbench-style-panel.png"));

            // Rename under "工程": the window title and the status bar follow.
            click(item(QStringLiteral("spatialRibbonTab-1")));
            waitFor([&] { return item(QStringLiteral("spatialAction-project-rename")) != nullptr; },
                QStringLiteral("no rename button"));
            click(item(QStringLiteral("spatialAction-project-rename")));
            // The keys that follow go to the focused item, so the dialog's input must have the
            // focus before the name is typed.
            waitFor(
                [&] {
                    QQuickItem *input = item(QStringLiteral("projectNameInput"));
                    return input && input->hasActiveFocus();
                },
                QStringLiteral("the naming dialog did not take the focus"));
            key(QStringLiteral("ctrl+a"));
            typeText(QStringLiteral("Survey 2026"));
            key(QStringLiteral("Return"));
            waitFor(
                [&] {
                    return document->projectState().value(QStringLiteral("name")).toString()
                        == QLatin1String("Survey 2026");
                },
                QStringLiteral("the project was not renamed"));
            waitFor([&] { return window->title() == QLatin1String("Survey 2026 - Tessary"); },
                QStringLiteral("window title is ") + window->title());
            waitFor(
                [&] {
                    // Compares the start alone, since the part after the dot is not the project's
                    // name.
                    return itemText(item(QStringLiteral("statusProject"))).startsWith(QStringLiteral("Survey 2026 · "));
                },
                QStringLiteral("status bar project reads ") + itemText(item(QStringLiteral("statusProject"))));

            // "最近工程": the other project, opened by its row and "打开".
            waitFor(
                [&] {
                    // The rename has to be on disk before another project is opened, so the switch
                    // starts with no unsaved changes.
                    return !document->projectState().value(QStringLiteral("dirty")).toBool()
                        && !document->projectState().value(QStringLiteral("busy")).toBool();
                },
                QStringLiteral("the rename was not saved"));
            click(item(QStringLiteral("spatialAction-project-recent")));
            QQuickItem *row = nullptr;
            waitFor(
                [&] {
                    // Rows are matched by path, so neither their order nor their shown names
                    // matter. The search stops at the first match.
                    for (int i = 0; i < 3 && !row; ++i) {
                        QQuickItem *candidate = item(QStringLiteral("recentProject-%1").arg(i));
                        if (candidate
                            && candidate->property("modelData").toMap().value(QStringLiteral("path")).toString()
                                == other)
                            row = candidate;
                    }
                    return row != nullptr;
                },
                QStringLiteral("the other project is not listed"));
            if (row) {
                // The click picks the row; the dialog's open button then acts on it.
                click(row);
                click(item(QStringLiteral("recentProjectsOpen")));
            }
            waitFor(
                [&] {
                    return document->projectState().value(QStringLiteral("path")).toString() == other
                        && !document->projectState().value(QStringLiteral("busy")).toBool();
                },
                QStringLiteral("the other project did not open"));
            waitFor([&] { return window->title() == QStringLiteral("道路普查 - Tessary"); },
                QStringLiteral("window title after the open is ") + window->title());

            // A second copy on the same folders: its restore finds the project held.
            QProcess child;
            // Starts this same executable, and main takes the flag to secondCopyRun. A QProcess
            // child inherits this process's environment, which leads it to the same folders.
            child.start(QCoreApplication::applicationFilePath(), { QLatin1String(kSecondCopyFlag) });
            if (check(child.waitForStarted(10000), QStringLiteral("the second copy did not start"))) {
                // Waiting through the event loop keeps this copy alive and holding its project
                // while the other one tries to restore it.
                waitFor([&] { return child.state() == QProcess::NotRunning; }, QStringLiteral("the second copy hung"),
                    90000);
                // Output that is not valid JSON becomes an empty map, and then the last 2000 bytes
                // of the child's error output go into the failure message.
                secondCopy = QJsonDocument::fromJson(child.readAllStandardOutput()).toVariant().toMap();
                if (secondCopy.isEmpty())
                    failures.append(QString::fromLocal8Bit(child.readAllStandardError().right(2000)));
            }
            return finish();
        },
        240000, 200);

    // Checked first, because a failed step explains the mismatches that would follow from it.
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("; "))));
    QCOMPARE(status, 0);
    // An empty report fails here, so the comparison with false on the next line cannot pass just
    // because the key is missing.
    QCOMPARE(secondCopy.value(QStringLiteral("error")).toString(), QStringLiteral("project_in_use"));
    QCOMPARE(secondCopy.value(QStringLiteral("bound")).toBool(), false);
    QCOMPARE(secondCopy.value(QStringLiteral("visible")).toBool(), true);
    QCOMPARE(secondCopy.value(QStringLiteral("text")).toString(), QStringLiteral("工程 · 打开失败"));
    // An exact match: the two ways to another project stay usable, and nothing that needs an open
    // project may appear in the list.
    QCOMPARE(secondCopy.value(QStringLiteral("enabled")).toStringList(),
        QStringList({ QStringLiteral("project-open"), QStringLiteral("project-new") }));
    // The text alone would not show its colour. Asking for more than 10 pixels keeps a few stray
    // ones from passing.
    QVERIFY2(secondCopy.value(QStringLiteral("failurePixels")).toInt() > 10,
        qPrintable(
            QStringLiteral("%1 pixels in #b54738").arg(secondCopy.value(QStringLiteral("failurePixels")).toInt())));
}

int main(int argc, char **argv)
{
    // Decided before any application object exists, as secondCopyRun creates its own and a process
    // may have just one. It also keeps the flag away from QTest, which gets the arguments of a
    // normal run.
    if (argc == 2 && qstrcmp(argv[1], kSecondCopyFlag) == 0)
        return secondCopyRun(argv);
    QGuiApplication app(argc, argv);
    TestWorkbenchProgram test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_workbenchprogram.moc"
