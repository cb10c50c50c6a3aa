/*
 * Drives a files tab in a real window: two files are imported, a library group gets one tag, the
 * tag is dragged onto a card, and composed text is sent to the tag input. Workspace commands go
 * through run(), which joins the immediate answer and the later commandFinished signal into one
 * result map. The steps build on each other, since the tag needs the group's id and the drag needs
 * the chip and both cards on screen. During the drag a timer callback samples the screen and
 * releases the button, leaving its findings in locals that the test body checks afterwards.
 */
#include "app/qmltypes.h"
#include "app/startup.h"
#include "programwindow.h"
#include "testsupport.h"
#include "workspace/tabdragcontroller.h"
#include "xinput.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QProcess>
#include <QJSValue>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <memory>

// The QML module is linked statically; without this reference the linker could drop the plugin and
// the QML import would fail at run time.
Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using namespace tessary::test;

// A files tab on a real X server: the grid and the list as the user sees
// them, a tag dragged from the tag library onto a card with real X pointer
// events, the cards turning yellow under the pointer and grey elsewhere while
// the drag runs, and the tag input under input-method composition.
class TestFilesWindows : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this slot by its name before the test functions, so the homes and the QML
    // types are in place before an engine is made.
    void initTestCase();
    void tagDragColoursAndTagsTheCard();

private:
    // A revision of -1 is sent when the caller has none to name; adding the tag passes the one
    // read from the preferences.
    QVariantMap run(QObject *workspace, const QString &name, const QVariantMap &args, qint64 revision = -1);

    // Declared before the overrides, so that destruction in reverse order restores the variables
    // before the folder they point into goes.
    std::unique_ptr<TempFolder> m_folder;
    std::unique_ptr<EnvOverride> m_configHome;
    std::unique_ptr<EnvOverride> m_filesHome;
    std::unique_ptr<EnvOverride> m_projectHome;
};

namespace {

// Searches anew from the content item on each call, so polling it finds items that QML creates
// later.
QQuickItem *itemNamed(QQuickWindow *window, const QString &name)
{
    return findItem(window->contentItem(), name);
}

// Reads the state again on each poll and gives up with false after 30 seconds. A state without a
// "busy" entry counts as idle, because an invalid QVariant converts to false.
bool waitIdle(QObject *workspace)
{
    return QTest::qWaitFor(
        [&] { return !workspace->property("state").toMap().value(QStringLiteral("busy")).toBool(); }, 30000);
}

// Uses scene coordinates directly as image pixels, so the shot must start at the window's top left
// corner and have one pixel per scene unit. For an unscaled card at scene (200, 100), local (3,
// 117) reads pixel (203, 217).
QRgb pixelAt(const QImage &shot, QQuickItem *item, QPointF local)
{
    const QPointF scene = item->mapToScene(local);
    return shot.pixel(scene.toPoint());
}

} // namespace

QVariantMap TestFilesWindows::run(QObject *workspace, const QString &name, const QVariantMap &args, qint64 revision)
{
    // The spy exists before the call, so a command that finishes inside executeCommand is still
    // recorded.
    QSignalSpy finished(workspace, SIGNAL(commandFinished(QVariantMap)));
    QVariantMap answer;
    QMetaObject::invokeMethod(workspace, "executeCommand", Q_RETURN_ARG(QVariantMap, answer), Q_ARG(QString, name),
        Q_ARG(QVariantMap, args), Q_ARG(qint64, revision));
    // A refused command is returned at once, without waiting for a finish signal. If the call by
    // name fails, the answer stays empty and takes the same way out.
    if (!answer.value(QStringLiteral("ok")).toBool())
        return answer;
    // The timeout answer has the same "ok" and "error" keys as a refusal, so callers need only one
    // check.
    if (!QTest::qWaitFor([&] { return !finished.isEmpty(); }, 30000))
        return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), QStringLiteral("timeout") } };
    // The signal and the busy flag are separate; the flag gets time to clear so that the next
    // command does not meet a workspace still at work.
    waitIdle(workspace);
    return finished.first().first().toMap();
}

void TestFilesWindows::initTestCase()
{
    // The drag is driven by xdotool and X pointer events. A failure here makes Qt Test skip the
    // test functions.
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "these cases need a real X server");
    m_folder = std::make_unique<TempFolder>();
    // The overrides come before the set-up calls below, so settings and files read from then on
    // resolve inside the temporary folder.
    m_configHome = std::make_unique<EnvOverride>("TESSARY_CONFIG_HOME", m_folder->filePath(QStringLiteral("config")).toUtf8());
    m_filesHome = std::make_unique<EnvOverride>("TESSARY_FILES_HOME", m_folder->filePath(QStringLiteral("files")).toUtf8());
    m_projectHome = std::make_unique<EnvOverride>("TESSARY_PROJECT_HOME", m_folder->filePath(QStringLiteral("projects")).toUtf8());
    tessary::app::setApplicationIdentity();
    tessary::app::configureSettingsStore();
    tessary::app::configureQuickScene();
    tessary::app::registerQmlTypes();
}

void TestFilesWindows::tagDragColoursAndTagsTheCard()
{
    // The bridge and the engine are declared before the root, so the shell is destroyed first and
    // does not outlive what it was created with.
    TabDragController bridge;
    QQmlEngine engine;
    QString error;
    std::unique_ptr<QObject> root = createShellRoot(&engine, &bridge, error);
    QVERIFY2(root, qPrintable(error));
    QObject *session = callQml(root.get(), "newSession", { QStringLiteral("files"), true });
    QVERIFY(session);
    auto *window = qobject_cast<QQuickWindow *>(
        callQml(root.get(), "createWindow", { QVariant::fromValue(session), QVariant() }));
    QVERIFY(window);
    window->setPosition(0, 0);
    window->resize(1400, 900);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Exposure of the window does not mean the tab's QML is complete, so the view is polled for
    // before its workspace is used.
    QTRY_VERIFY(itemNamed(window, QStringLiteral("files-workspace-view")));
    auto *workspace = session->property("fileWorkspace").value<QObject *>();
    QVERIFY(workspace);
    QVERIFY(waitIdle(workspace));

    // Two real files in the independent files, a group with one tag.
    const QStringList sources { QStringLiteral("/usr/share/doc/libtasn1-doc/libtasn1.pdf"),
        QStringLiteral("/usr/lib/python3/dist-packages/geopandas/datasets/naturalearth_cities/naturalearth_cities.shp") };
    QVariantMap result = run(workspace, QStringLiteral("files.import"),
        { { QStringLiteral("directory"), QStringLiteral("tessary-files:/") }, { QStringLiteral("sources"), sources } });
    QVERIFY2(result.value(QStringLiteral("ok")).toBool(), qPrintable(result.value(QStringLiteral("error")).toString()));
    // An empty list gives an empty string here. The folder of the first imported path is opened
    // next, so that the new files appear as cards.
    const QString imported = result.value(QStringLiteral("importedPaths")).toStringList().value(0);
    bool navigated = false;
    QMetaObject::invokeMethod(workspace, "navigate", Q_RETURN_ARG(bool, navigated),
        Q_ARG(QString, QFileInfo(imported).absolutePath()));
    QVERIFY(navigated);
    QVERIFY(waitIdle(workspace));
    result = run(workspace, QStringLiteral("files.library.edit"),
        { { QStringLiteral("action"), QStringLiteral("create") }, { QStringLiteral("groupId"), QString() },
            { QStringLiteral("title"), QStringLiteral("拖放组") }, { QStringLiteral("tags"), QVariantList() },
            { QStringLiteral("color"), QStringLiteral("#008000") } });
    QVERIFY2(result.value(QStringLiteral("ok")).toBool(), qPrintable(result.value(QStringLiteral("error")).toString()));
    QString groupId;
    // The lambda runs again on each poll and writes groupId when the title turns up; the id is
    // taken from the preferences, not from the command's result.
    QTRY_VERIFY([&] {
        const QVariantList groups
            = workspace->property("preferences").toMap().value(QStringLiteral("groups")).toList();
        for (const QVariant &group : groups) {
            if (group.toMap().value(QStringLiteral("title")).toString() == QStringLiteral("拖放组"))
                groupId = group.toMap().value(QStringLiteral("id")).toString();
        }
        return !groupId.isEmpty();
    }());
    // Read only after the group has appeared, so the edit below names a revision that already
    // contains it.
    const qint64 revision = workspace->property("preferences").toMap().value(QStringLiteral("revision")).toLongLong();
    result = run(workspace, QStringLiteral("files.library.edit"),
        { { QStringLiteral("action"), QStringLiteral("add") }, { QStringLiteral("groupId"), groupId },
            { QStringLiteral("title"), QString() },
            { QStringLiteral("tags"),
                QVariantList { QVariantMap { { QStringLiteral("title"), QStringLiteral("拖放") },
                    { QStringLiteral("color"), QStringLiteral("#0866e6") },
                    { QStringLiteral("textColor"), QStringLiteral("#ffffff") } } } },
            { QStringLiteral("color"), QStringLiteral("#f5f7fa") } },
        revision);
    QVERIFY2(result.value(QStringLiteral("ok")).toBool(), qPrintable(result.value(QStringLiteral("error")).toString()));

    QQuickItem *chip = nullptr;
    QQuickItem *target = nullptr;
    QQuickItem *other = nullptr;
    // Each lookup runs only if the one before it succeeded, and every poll starts again at the
    // chip; once this passes, all three pointers are set.
    QTRY_VERIFY((chip = itemNamed(window, QStringLiteral("files-library-tag-拖放")))
        && (target = itemNamed(window, QStringLiteral("files-card-libtasn1.pdf")))
        && (other = itemNamed(window, QStringLiteral("files-card-naturalearth_cities.shp"))));
    // Finding the items does not show that they have been painted, so the screenshot waits a
    // little longer.
    QTest::qWait(500);
    const QString artifacts = QStringLiteral(TESSARY_ARTIFACT_DIR);
    QDir().mkpath(artifacts);
    grabScreen(window).save(artifacts + QStringLiteral("/files-grid.png"));
    session->setProperty("fileLayout",
        QVariantMap { { QStringLiteral("mode"), QStringLiteral("list") }, { QStringLiteral("zoom"), 90 },
            { QStringLiteral("sidebar"), true } });
    QTest::qWait(500);
    grabScreen(window).save(artifacts + QStringLiteral("/files-list.png"));
    session->setProperty("fileLayout",
        QVariantMap { { QStringLiteral("mode"), QStringLiteral("grid") }, { QStringLiteral("zoom"), 90 },
            { QStringLiteral("sidebar"), true } });
    // The cards are looked up again because a change of layout may have replaced the items found
    // earlier.
    QTRY_VERIFY((target = itemNamed(window, QStringLiteral("files-card-libtasn1.pdf")))
        && (other = itemNamed(window, QStringLiteral("files-card-naturalearth_cities.shp"))));
    QTest::qWait(300);

    // The drag runs its own event loop; what is seen during it is taken by a
    // timer inside that loop, which then lets the button go.
    QRgb underPointer = 0;
    QRgb elsewhere = 0;
    bool sampled = false;
    QTimer sampler;
    sampler.setInterval(100);
    // Kept as a plain point, so the callback steers to the same place on every tick.
    const QPoint targetCentre = globalCentre(target);
    int moves = 0;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        // The timer starts before the button is pressed, so ticks before the drag, and any after
        // the sample, must do nothing.
        if (sampled || !workspace->property("tagDragActive").toBool())
            return;
        if (!target->property("tagDropHovered").toBool()) {
            // The pointer moves on by itself: the test's own steps wait
            // below the drag's loop.
            const QPoint step = targetCentre + QPoint(moves % 2, 0);
            // The target alternates between the centre and one pixel to its right (0, 1, 0, ...),
            // because moving to the place where the pointer already is would produce no motion
            // event.
            ++moves;
            QProcess::startDetached(QStringLiteral("xdotool"),
                { QStringLiteral("mousemove"), QString::number(step.x()), QString::number(step.y()) });
            return;
        }
        // Set before the grab, so a tick delivered meanwhile returns at once instead of sampling
        // twice.
        sampled = true;
        const QImage shot = grabScreen(window);
        shot.save(artifacts + QStringLiteral("/files-tag-drag.png"));
        // Inside the card under the pointer, clear of the dragged chip.
        underPointer = pixelAt(shot, target, QPointF(3, target->height() - 3));
        // The same corner offset as on the target, so the two samples differ by the card's state
        // and not by the place read.
        elsewhere = pixelAt(shot, other, QPointF(3, other->height() - 3));
        // Released only after both pixels are read, since the drop ends the drag colours. The
        // process is detached so that the drag's loop stays free to receive the release.
        QProcess::startDetached(QStringLiteral("xdotool"), { QStringLiteral("mouseup"), QStringLiteral("1") });
    });
    sampler.start();
    // Made before the press, because the drop's command may finish before pressAndMove returns.
    QSignalSpy finished(workspace, SIGNAL(commandFinished(QVariantMap)));
    // Presses four pixels inside the chip's left edge: for a chip 60 wide, 30 - 4 = 26 pixels left
    // of its centre.
    pressAndMove(globalCentre(chip) - QPoint(int(chip->width() / 2) - 4, 0), targetCentre);
    QTRY_VERIFY_WITH_TIMEOUT(sampled, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 15000);
    // On a mismatch the message gives the colour actually read.
    QVERIFY2(sameColour(underPointer, qRgb(0xf7, 0xcf, 0x00)), qPrintable(colourName(underPointer)));
    QVERIFY2(sameColour(elsewhere, qRgb(0xd3, 0xd3, 0xd3)), qPrintable(colourName(elsewhere)));
    // The spy has been listening since before the press, so its first entry must be the command
    // started by the drop.
    const QVariantMap applied = finished.first().first().toMap();
    QCOMPARE(applied.value(QStringLiteral("command")).toString(), QStringLiteral("files.tags.apply"));
    QVERIFY(applied.value(QStringLiteral("ok")).toBool());
    QVERIFY(waitIdle(workspace));
    QTRY_VERIFY(itemNamed(window, QStringLiteral("files-card-tag-拖放")));


    // The tags dialog's input commits typed names on a separator, but never
    // while an input method is composing.
    QObject *view = itemNamed(window, QStringLiteral("files-workspace-view"));
    QVERIFY(view);
    QVariant madeDialogs;
    // QML functions take and return QVariant, so the return and the arguments are declared as
    // QVariant for the call by name to match.
    QMetaObject::invokeMethod(view, "useDialogs", Q_RETURN_ARG(QVariant, madeDialogs));
    QObject *dialogs = madeDialogs.value<QObject *>();
    QVERIFY(dialogs);
    QMetaObject::invokeMethod(dialogs, "show", Q_ARG(QVariant, QStringLiteral("tags")), Q_ARG(QVariant, QVariant()),
        Q_ARG(QVariant, QVariant()));
    QQuickItem *query = nullptr;
    // The pointer is assigned first and its focus read only when it is not null.
    QTRY_VERIFY((query = itemNamed(window, QStringLiteral("fileEntryTags-query"))) && query->hasActiveFocus());
    QObject *input = itemNamed(window, QStringLiteral("fileEntryTags"));
    QVERIFY(input);
    const auto titles = [&] { return input->property("titles").toStringList(); };
    // The text is preedit only, with an empty commit string, so the field is composing although a
    // separator is already visible.
    QInputMethodEvent composing(QStringLiteral("甲，"), {});
    QCoreApplication::sendEvent(query, &composing);
    QVERIFY(query->property("inputMethodComposing").toBool());
    // Gives deferred handlers time to run; otherwise the empty list below could merely mean that
    // nothing had been processed yet.
    QTest::qWait(100);
    QCOMPARE(titles(), QStringList());
    // A commit string with no preedit ends the composition. The two names then become two titles,
    // and the query is left empty.
    QInputMethodEvent committed;
    committed.setCommitString(QStringLiteral("甲，乙"));
    QCoreApplication::sendEvent(query, &committed);
    // Once composed, the text with its separator is committed as a whole.
    QTRY_COMPARE(titles(), (QStringList { QStringLiteral("甲"), QStringLiteral("乙") }));
    QCOMPARE(query->property("text").toString(), QString());

    // The short wait lets the event loop handle the close before the locals are destroyed.
    QMetaObject::invokeMethod(window, "close");
    QTest::qWait(50);
}

QTEST_MAIN(TestFilesWindows)
#include "tst_fileswindows.moc"
