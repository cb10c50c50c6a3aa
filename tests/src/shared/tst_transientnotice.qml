import QtQuick
import QtQuick.Window
import QtTest
import "qrc:/qt/qml/Tessary/shared"

// The transient notice: showing, expiry, dismissal and its buttons.
TestCase {
    id: testCase
    name: "TransientNotice"
    when: windowShown

    Window {
        id: host
        width: 400
        height: 200
        visible: true

        TransientNotice {
            id: notice
            objectName: "mapNotice"
            width: 360
            text: ""
        }

        TransientNotice {
            id: unnamed
            y: 100
            width: 360
            text: "无名"
            actionText: "重试"
        }
    }

    SignalSpy { id: closedSpy; target: notice; signalName: "closed" }
    SignalSpy { id: actionSpy; target: notice; signalName: "actionTriggered" }

    function expiry(item) {
        return findChild(item, "expiryTimer")
    }

    function init() {
        notice.text = ""
        notice.actionText = ""
        notice.active = true
        notice.dismissed = false
        closedSpy.clear()
    }

    function test_showAndExpire() {
        compare(notice.visible, false)
        notice.text = "底图加载失败"
        compare(notice.visible, true)
        verify(expiry(notice).running)
        expiry(notice).triggered()
        compare(notice.visible, false)
        compare(notice.dismissed, true)
        compare(closedSpy.count, 1)
        compare(notice.text, "底图加载失败")
    }

    function test_sameTextDoesNotReopen() {
        notice.text = "坐标系不一致"
        notice.dismiss()
        notice.text = "坐标系不一致"
        compare(notice.visible, false)
        notice.text = "投影已切换"
        compare(notice.visible, true)
        verify(expiry(notice).running)
    }

    function test_emptyTextHidesAndNextTextShows() {
        notice.text = "一"
        notice.dismiss()
        notice.text = ""
        compare(notice.visible, false)
        verify(!expiry(notice).running)
        notice.text = "二"
        compare(notice.visible, true)
    }

    function test_activeHidesWithoutDismissing() {
        notice.text = "编辑完成"
        notice.active = false
        compare(notice.visible, false)
        compare(notice.dismissed, false)
        verify(!expiry(notice).running)
        notice.active = true
        compare(notice.visible, true)
        verify(expiry(notice).running)
    }

    function test_buttons() {
        notice.text = "导入失败"
        notice.actionText = "重试"
        const action = findChild(notice, "mapNoticeAction")
        const close = findChild(notice, "mapNoticeClose")
        verify(action.visible)
        actionSpy.clear()
        waitForRendering(notice)
        mouseClick(action)
        compare(actionSpy.count, 1)
        compare(notice.visible, true)
        compare(close.Accessible.description, "导入失败")
        mouseClick(close)
        compare(notice.visible, false)
        compare(closedSpy.count, 1)
        notice.dismiss()
        compare(closedSpy.count, 2)
        verify(findChild(unnamed, "Action") !== null)
        verify(findChild(unnamed, "Close") !== null)
    }
}
