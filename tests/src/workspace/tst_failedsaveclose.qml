import QtQuick
import QtQuick.Controls
import QtTest
import "../app"
import "qrc:/qt/qml/Tessary/app"

// A close held by a project whose last save failed: the window says so and
// lets the user save again, close without the unsaved changes, or stay.
TestCase {
    id: testCase
    name: "FailedSaveClose"
    when: windowShown

    // A document whose saves keep failing until the user gives the changes up.
    component FailingDocument: QtObject {
        property var commands: []
        property var projectState: ({ bound: true, name: "道路工程", busy: false, dirty: true,
                                      error: "project_revision_conflict" })
        property var projectView: ({})
        property bool canClose: false
        property int discards: 0
        // How often the window has asked whether the project can close.
        property int closeChecks: 0
        signal projectOpened()

        function executeCommand(name, args) {
            commands = commands.concat([name])
            return { ok: true }
        }
        function projectCanClose() {
            closeChecks += 1
            return canClose
        }
        function discardUnsavedProject() {
            discards += 1
            canClose = true
        }
    }

    ShellFixture {
        id: fixture
        sessionComponent: Component {
            TabSession {
                spatialDocument: FailingDocument {}
            }
        }
    }

    // A mark on the clock of the window's close-wait ticks (100 ms): once it
    // has fired, a tick that was still due has run, however late a loaded
    // machine runs them.
    Timer {
        id: tickMark
        interval: 300
    }

    SignalSpy {
        id: tickMarkSpy
        target: tickMark
        signalName: "triggered"
    }

    property var root: null
    property var window: null

    function init() {
        root = fixture.createRoot(testCase, false)
        window = root.windows[0]
    }

    function cleanup() {
        fixture.dispose(root)
        root = null
        window = null
        wait(0)
    }

    function dialogOf(target) {
        return findChild(target, "projectSaveFailedDialog")
    }

    function button(dialog, name) {
        return findChild(dialog.footer, name)
    }

    function test_windowCloseOffersRetryAndDiscard() {
        const second = root.createWindow(root.newSession("spatial", true))
        const document = second.currentSession.spatialDocument
        second.close()
        compare(second.waitingProjectClose, true)
        const dialog = dialogOf(second)
        tryCompare(dialog, "opened", true, 10000)
        const text = findChild(dialog.contentItem, "projectSaveFailedText").text
        verify(text.indexOf("道路工程") >= 0, text)
        verify(text.indexOf("工程文件已被其他程序修改") >= 0, text)

        // Saving again keeps the close waiting; a new failure is offered again.
        mouseClick(button(dialog, "projectSaveRetry"))
        compare(document.commands.filter(name => name === "spatial.project.save").length, 1)
        tryCompare(dialog, "opened", false, 10000)
        tryCompare(dialog, "opened", true, 10000)
        verify(root.windows.indexOf(second) >= 0)

        mouseClick(button(dialog, "projectSaveDiscard"))
        compare(document.discards, 1)
        tryVerify(() => root.windows.indexOf(second) < 0, 10000)
    }

    function test_tabCloseCanBeCalledOff() {
        window.addSession(root.newSession("spatial", true))
        window.addSession(root.newSession("business", true))
        const session = window.sessionAt(0)
        window.removeSession(session.uid, true)
        compare(window.waitingSessionClose, session.uid)
        const dialog = dialogOf(window)
        tryCompare(dialog, "opened", true, 10000)
        compare(dialog.session, session)

        mouseClick(button(dialog, "projectSaveKeepOpen"))
        tryCompare(dialog, "opened", false, 10000)
        compare(window.waitingSessionClose, "")
        tickMarkSpy.clear()
        tickMark.start()
        tickMarkSpy.wait(20000)
        compare(dialog.visible, false)
        compare(dialog.opened, false)
        compare(window.tabCount, 2)
        compare(session.spatialDocument.discards, 0)
    }

    function test_aSaveThatIsRunningIsNotAFailure() {
        window.addSession(root.newSession("spatial", true))
        const session = window.sessionAt(0)
        session.spatialDocument.projectState = { bound: true, name: "p", busy: true, dirty: true, error: "" }
        window.removeSession(session.uid, true)
        compare(window.waitingSessionClose, session.uid)
        // Two ticks of the close wait have asked again; the first has
        // offered what it would.
        const asked = session.spatialDocument.closeChecks
        tryVerify(() => session.spatialDocument.closeChecks >= asked + 2, 20000)
        compare(dialogOf(window).visible, false)
        compare(dialogOf(window).opened, false)
        compare(session.projectSaveFailure(), "")
        session.spatialDocument.canClose = true
        tryCompare(window, "tabCount", 0, 10000)
    }
}
