import QtQuick
import QtQuick.Window
import QtTest
import "qrc:/qt/qml/Tessary/modules/spatial/drawing"

// The floating vertex edit bar: its size in narrow and wide maps, the grip
// that keeps it inside the map, disabled buttons, absorbed clicks, wrapping
// and the feedback notice.
TestCase {
    id: testCase
    name: "VertexEditToolbar"
    when: windowShown

    Window {
        id: host
        width: 1000
        height: 400
        visible: true

        Item {
            id: map
            width: 1000
            height: 400

            MouseArea {
                id: mapArea
                property int clicks: 0
                anchors.fill: parent
                onClicked: clicks += 1
            }

            VertexEditToolbar {
                id: bar
                canDelete: false
                canAdd: true
                canContinue: true
            }
        }
    }

    SignalSpy { id: modeSpy; target: bar; signalName: "modeRequested" }
    SignalSpy { id: continueSpy; target: bar; signalName: "continueRequested" }
    SignalSpy { id: finishSpy; target: bar; signalName: "finishRequested" }

    function button(key) {
        return findChild(bar, "vertexToolbar-" + key)
    }

    function init() {
        map.width = 1000
        map.height = 400
        bar.x = 8
        bar.y = 8
        bar.feedback = ""
        bar.mode = "move"
        bar.canDelete = false
        mapArea.clicks = 0
        modeSpy.clear()
        continueSpy.clear()
        finishSpy.clear()
    }

    function test_widthFollowsTheMap_data() {
        return [
            { tag: "narrow", mapWidth: 100, width: 160, x: 0 },
            { tag: "medium", mapWidth: 300, width: 284, x: 8 },
            { tag: "wide", mapWidth: 1000, width: 460, x: 8 }
        ]
    }

    function test_widthFollowsTheMap(data) {
        map.width = data.mapWidth
        compare(bar.width, data.width)
        compare(bar.x, data.x)
        verify(bar.x + bar.width <= Math.max(bar.width, map.width))
    }

    function test_buttonsInOrderAndOneRowAtFullWidth() {
        const keys = ["move", "delete", "add", "continue", "finish"]
        const widths = [70, 83, 83, 98, 75]
        let previous = -1
        for (let i = 0; i < keys.length; ++i) {
            const b = button(keys[i])
            verify(b, keys[i])
            compare(b.width, widths[i])
            compare(b.height, 32)
            verify(b.x > previous)
            compare(b.y, 0)
            previous = b.x
        }
        compare(bar.height, 40)
    }

    function test_narrowBarWrapsAndGrows() {
        map.width = 300
        tryVerify(() => button("finish").y > 0)
        verify(bar.height > 40)
    }

    function test_gripDragStopsAtTheEdgesAndShrinkingPushesBack() {
        const grip = findChild(bar, "vertexToolbarGrip")
        verify(grip)
        mousePress(grip, 10, 10)
        mouseMove(grip, 400, 60)
        mouseMove(grip, 2000, 2000)
        mouseRelease(grip, 2000, 2000)
        compare(bar.x, map.width - bar.width)
        compare(bar.y, map.height - bar.height)
        map.width = 700
        map.height = 200
        compare(bar.x, 700 - bar.width)
        compare(bar.y, 200 - bar.height)
    }

    function test_buttonsSignalAndDisabledDeleteStaysSilent() {
        mouseClick(button("delete"))
        compare(modeSpy.count, 0)
        verify(!button("delete").enabled)
        mouseClick(button("add"))
        compare(modeSpy.count, 1)
        compare(modeSpy.signalArguments[0][0], "add")
        bar.canDelete = true
        mouseClick(button("delete"))
        compare(modeSpy.signalArguments[1][0], "delete")
        mouseClick(button("continue"))
        compare(continueSpy.count, 1)
        mouseClick(button("finish"))
        compare(finishSpy.count, 1)
        compare(mapArea.clicks, 0)
    }

    function test_emptyPartOfTheBarAbsorbsClicks() {
        // Right of the last button on the single row.
        mouseClick(bar, bar.width - 6, 20)
        mouseClick(bar, bar.width - 6, 20, Qt.RightButton)
        compare(mapArea.clicks, 0)
        mouseClick(map, 900, 300)
        compare(mapArea.clicks, 1)
    }

    function test_feedbackShowsExpiresAndReopens() {
        const notice = findChild(bar, "vertexEditNotice")
        verify(notice)
        compare(notice.visible, false)
        bar.feedback = "保存失败：layer_not_found"
        verify(notice.visible)
        verify(bar.height > 40)
        compare(notice.text, "保存失败：layer_not_found")
        notice.dismiss()
        verify(!notice.visible)
        compare(bar.height, 40)
        bar.reopenFeedback()
        verify(notice.visible)
        const expiry = findChild(notice, "expiryTimer")
        compare(expiry.interval, 5000)
        verify(expiry.running)
    }

    function test_selectedButtonFollowsMode() {
        bar.mode = "continue"
        verify(button("continue").selected)
        verify(!button("move").selected)
    }
}
