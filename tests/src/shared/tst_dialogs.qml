import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import Tessary.Workspace 1.0
import "qrc:/qt/qml/Tessary/shared"

// The dialog frame: Chinese button labels and their order, closability, width,
// and the modal registration with the host window.
TestCase {
    id: testCase
    name: "Dialogs"
    when: windowShown

    ApplicationWindow {
        id: host
        width: 1000
        height: 600
        visible: true

        VelDialog {
            id: okCancel
            objectName: "confirmDialog"
            title: "删除图层"
            standardButtons: Dialog.Ok | Dialog.Cancel
        }

        VelDialog {
            id: bare
            title: "说明"
        }

        VelDialog {
            id: withField
            title: "重命名"
            standardButtons: Dialog.Ok | Dialog.Cancel
            onOpened: nameField.forceActiveFocus()
            TextField {
                id: nameField
                objectName: "nameField"
            }
        }

        VelDialog {
            id: discard
            objectName: "discardDialog"
            standardButtons: Dialog.Discard | Dialog.Cancel
        }
    }

    function cleanup() {
        for (const dialog of [okCancel, bare, discard, withField]) {
            dialog.closable = true
            dialog.close()
        }
        tryVerify(() => !okCancel.visible && !bare.visible && !discard.visible && !withField.visible)
    }

    function test_labelsAndOrder_data() {
        return [
            { tag: "ok and cancel", dialog: "okCancel", labels: ["取消", "确定"], primary: "确定" },
            { tag: "discard and cancel", dialog: "discard", labels: ["放弃", "取消"], primary: "" }
        ]
    }

    function test_labelsAndOrder(data) {
        const dialog = data.dialog === "okCancel" ? okCancel : discard
        dialog.open()
        tryCompare(dialog, "opened", true)
        const buttons = []
        const box = dialog.footer
        for (let i = 0; i < box.count; ++i)
            buttons.push(box.itemAt(i))
        buttons.sort((a, b) => a.mapToItem(null, 0, 0).x - b.mapToItem(null, 0, 0).x)
        compare(buttons.map(button => button.text), data.labels)
        for (const button of buttons)
            compare(button.primary, button.text === data.primary)
        const discardButton = buttons.find(button => button.text === "放弃")
        if (discardButton)
            verify(discardButton.danger)
    }

    function test_runtimeButtonsAreRelabelled() {
        okCancel.standardButtons = Dialog.Yes | Dialog.No | Dialog.Save
        okCancel.open()
        tryCompare(okCancel, "opened", true)
        const texts = () => {
            const found = []
            for (let i = 0; i < okCancel.footer.count; ++i)
                found.push(okCancel.footer.itemAt(i).text)
            return found.sort()
        }
        // The buttons are relabelled from the event loop.
        tryVerify(() => JSON.stringify(texts()) === JSON.stringify(["保存", "否", "是"].sort()), 20000)
        compare(texts(), ["保存", "否", "是"].sort())
        okCancel.standardButtons = Dialog.Ok | Dialog.Cancel
    }

    function test_noButtonsNoFooter() {
        bare.open()
        tryCompare(bare, "opened", true)
        compare(bare.footer.visible, false)
        verify(findChild(bare, "Close") !== null)
    }

    function test_closable() {
        okCancel.open()
        tryCompare(okCancel, "opened", true)
        const close = findChild(okCancel, "confirmDialogClose")
        verify(close.visible)
        compare(close.Accessible.name, "关闭删除图层")
        okCancel.closable = false
        compare(close.visible, false)
        compare(okCancel.closePolicy, Popup.NoAutoClose)
        okCancel.closable = true
        mouseClick(close)
        tryCompare(okCancel, "visible", false)
    }

    function test_width_data() {
        return [{ tag: "narrow", width: 300, expected: 268 }, { tag: "wide", width: 1000, expected: 420 }]
    }

    function test_width(data) {
        host.width = data.width
        tryCompare(okCancel, "width", data.expected)
        host.width = 1000
    }

    function test_modalRegistration() {
        compare(WindowPlacement.hasModal(host), false)
        okCancel.open()
        tryCompare(okCancel, "opened", true)
        compare(WindowPlacement.hasModal(host), true)
        okCancel.close()
        tryCompare(okCancel, "visible", false)
        compare(WindowPlacement.hasModal(host), false)

        const dialog = createTemporaryQmlObject('import QtQuick.Controls; import "qrc:/qt/qml/Tessary/shared"; VelDialog { title: "临时" }',
                                                host.contentItem)
        dialog.open()
        tryCompare(dialog, "opened", true)
        compare(WindowPlacement.hasModal(host), true)
        dialog.destroy()
        tryVerify(() => !WindowPlacement.hasModal(host))
    }

    function openConfirm() {
        okCancel.open()
        tryCompare(okCancel, "opened", true)
        // Opening may have moved the window onto its screen; let that settle.
        wait(0)
        return findChild(okCancel.header, "windowDragArea")
    }

    // Here the window system does not move windows for us, so the header
    // moves the window itself; a press on a header button stays the button's.
    function test_headerDragMovesWindow() {
        host.showNormal()
        tryCompare(host, "visibility", Window.Windowed)
        const area = openConfirm()
        verify(area.enabled)
        const header = okCancel.header
        const start = Qt.point(host.x, host.y)
        // Positions are given in the header's coordinates, which travel with
        // the window: a pointer that the window follows stays at (60, 20).
        mousePress(header, 60, 20)
        mouseMove(header, 100, 50)
        compare(host.x, start.x + 40)
        compare(host.y, start.y + 30)
        mouseMove(header, 50, 30)
        compare(host.x, start.x + 30)
        compare(host.y, start.y + 40)
        mouseRelease(header, 60, 20)
        // The release ended the drag: the pointer no longer carries the window.
        mouseMove(header, 10, 10)
        compare(host.x, start.x + 30)

        const moved = Qt.point(host.x, host.y)
        const close = findChild(okCancel, "confirmDialogClose")
        mousePress(close, close.width / 2, close.height / 2)
        mouseMove(close, close.width / 2 + 30, close.height / 2 + 20)
        compare(Qt.point(host.x, host.y), moved)
        mouseRelease(close, close.width / 2, close.height / 2)
        mouseClick(close)
        tryCompare(okCancel, "visible", false)
        compare(area.enabled, false)
    }

    function test_headerDoubleClick_data() {
        return [
            { tag: "normal maximises", from: Window.Windowed, to: Window.Maximized },
            { tag: "maximised restores", from: Window.Maximized, to: Window.Windowed },
            { tag: "full screen stays", from: Window.FullScreen, to: Window.FullScreen }
        ]
    }

    function test_headerDoubleClick(data) {
        host.visibility = data.from
        tryCompare(host, "visibility", data.from)
        openConfirm()
        mouseDoubleClickSequence(okCancel.header, 60, 20)
        tryCompare(host, "visibility", data.to)
        if (data.to !== Window.Windowed) {
            // Only a normal window follows the pointer.
            wait(0)
            const start = Qt.point(host.x, host.y)
            mousePress(okCancel.header, 60, 20)
            mouseMove(okCancel.header, 90, 40)
            mouseRelease(okCancel.header, 90, 40)
            compare(Qt.point(host.x, host.y), start)
        }
        host.showNormal()
        tryCompare(host, "visibility", Window.Windowed)
    }

    SignalSpy {
        id: acceptedSpy
        signalName: "accepted"
    }

    // The affirmative button has the focus when the dialog opens, so Enter or
    // Space answers it, and the focus shows on its accent fill.
    function test_defaultButtonFocused_data() {
        return [
            { tag: "enter", key: Qt.Key_Return },
            { tag: "keypad enter", key: Qt.Key_Enter },
            { tag: "space", key: Qt.Key_Space }
        ]
    }

    function test_defaultButtonFocused(data) {
        host.requestActivate()
        acceptedSpy.target = okCancel
        acceptedSpy.clear()
        okCancel.open()
        tryCompare(okCancel, "opened", true)
        const ok = okCancel.standardButton(Dialog.Ok)
        tryCompare(ok, "activeFocus", true)
        compare(ok.primary, true)
        const ring = findChild(ok, "focusRing")
        verify(ring !== null)
        verify(ring.visible)
        compare(ring.border.color, "#ffffff")
        keyClick(data.key)
        tryCompare(acceptedSpy, "count", 1)
        tryCompare(okCancel, "visible", false)
        verify(!ring.visible)
    }

    // A dialog whose content takes the focus keeps it there.
    function test_contentFocusWins() {
        host.requestActivate()
        withField.open()
        tryCompare(withField, "opened", true)
        const field = findChild(withField.contentItem, "nameField")
        tryCompare(field, "activeFocus", true)
        compare(withField.standardButton(Dialog.Ok).activeFocus, false)
    }

    // The footer band lies inside the frame's 1-pixel border and follows its
    // rounded bottom corners.
    function test_footerInsideFrame() {
        okCancel.open()
        tryCompare(okCancel, "opened", true)
        const footer = okCancel.footer
        const band = findChild(footer.background, "footerBand")
        verify(band !== null)
        const frame = okCancel.background
        const topLeft = band.mapToItem(frame, 0, 0)
        const bottomRight = band.mapToItem(frame, band.width, band.height)
        compare(topLeft.x, 1)
        compare(bottomRight.x, frame.width - 1)
        compare(bottomRight.y, frame.height - 1)
        compare(band.radius, frame.radius - 1)
    }

    function test_buttonKinds() {
        const button = createTemporaryQmlObject('import "qrc:/qt/qml/Tessary/shared"; VelButton { text: "删除"; danger: true }',
                                                host.contentItem)
        compare(button.ink, "#687181")
        button.enabled = false
        compare(button.ink, "#b3b8c2")
        button.enabled = true
        button.primary = true
        compare(button.ink, "#ffffff")
    }
}
