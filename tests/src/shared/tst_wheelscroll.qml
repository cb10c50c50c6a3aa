import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import "qrc:/qt/qml/Tessary/shared"

// Wheel steps of the shared scrolling views and passing the wheel on to the
// enclosing view at the edges.
TestCase {
    id: testCase
    name: "WheelScroll"
    when: windowShown

    Window {
        id: host
        width: 400
        height: 400
        visible: true

        WheelScrollView {
            id: outer
            objectName: "outer"
            width: 300
            height: 300

            Column {
                width: 280
                Rectangle { width: 280; height: 100; color: "#eee" }
                WheelListView {
                    id: list
                    objectName: "list"
                    width: 280
                    height: 200
                    model: 100
                    delegate: Rectangle { required property int index; width: 280; height: 30 }
                }
                Rectangle { width: 280; height: 600; color: "#ddd" }
            }
        }

        WheelScrollArea {
            id: area
            x: 0
            y: 310
            width: 200
            height: 80
            contentWidth: 1000
            contentHeight: 80
            verticalToHorizontal: true
        }
    }

    SignalSpy { id: listSpy; target: list; signalName: "wheelScrolled" }

    function handlerOf(view) {
        return findChild(view, "wheelScrollHandler")
    }

    function init() {
        list.contentY = 0
        outer.contentItem.contentY = 0
        area.contentX = 0
        listSpy.clear()
    }

    function fakeWheel(pixelX, pixelY, angleX, angleY, modifiers) {
        return { pixelDelta: Qt.point(pixelX, pixelY), angleDelta: Qt.point(angleX, angleY),
                 modifiers: modifiers || 0, accepted: true }
    }

    function test_steps_data() {
        return [
            { tag: "one notch", wheel: [0, 0, 0, -120], moved: 60 },
            { tag: "fine wheel", wheel: [0, 0, 0, -15], moved: 7.5 },
            { tag: "touchpad pixels", wheel: [0, -23, 0, -120], moved: 23 }
        ]
    }

    function test_steps(data) {
        const event = fakeWheel(data.wheel[0], data.wheel[1], data.wheel[2], data.wheel[3])
        handlerOf(list).step(event)
        verify(event.accepted)
        compare(list.contentY, data.moved)
        compare(listSpy.count, 1)
        compare(listSpy.signalArguments[0][1], data.moved)
    }

    function test_realWheelNotch() {
        mouseWheel(list, 50, 50, 0, -120)
        compare(list.contentY, 60)
        compare(outer.contentItem.contentY, 0)
    }

    function test_endOfListPassesToEnclosingView() {
        list.contentY = list.contentHeight - list.height
        const event = fakeWheel(0, 0, 0, -120)
        handlerOf(list).step(event)
        verify(!event.accepted)
        compare(listSpy.count, 0)
        mouseWheel(list, 50, 50, 0, -120)
        compare(outer.contentItem.contentY, 60)
        compare(listSpy.count, 0)
    }

    function test_shiftScrollsSideways() {
        const event = fakeWheel(0, 0, 0, -120, Qt.ShiftModifier)
        handlerOf(area).step(event)
        verify(event.accepted)
        compare(area.contentX, 60)
        // The list cannot scroll sideways: the event goes on.
        const listEvent = fakeWheel(0, 0, 0, -120, Qt.ShiftModifier)
        handlerOf(list).step(listEvent)
        verify(!listEvent.accepted)
    }

    function test_verticalNotchScrollsAreaSideways() {
        mouseWheel(area, 20, 20, 0, -120)
        compare(area.contentX, 60)
        mouseWheel(area, 20, 20, 0, 240)
        compare(area.contentX, 0)
    }

    function test_areaReturnsToBounds() {
        area.contentHeight = 300
        area.contentY = 40
        compare(area.atYEnd, false)
        area.contentHeight = 60
        compare(area.contentY, 0)
        compare(area.atYEnd, true)
        area.contentX = 5000
        compare(area.contentX, 800)
        compare(area.verticalScrollBar.visible, false)
        area.verticalScrollBar.policy = ScrollBar.AlwaysOn
        compare(area.verticalScrollBar.visible, true)
        area.verticalScrollBar.policy = ScrollBar.AlwaysOff
        area.contentHeight = 80
    }

    // Stands for a list whose first items were inserted above the old first one.
    Item {
        id: shiftedViewport
        width: 100
        height: 100
        property real contentX: 0
        property real contentY: -90
        property real contentWidth: 100
        property real contentHeight: 400
        property real originX: 0
        property real originY: -100

        WheelScrollHandler {
            id: shiftedHandler
            viewport: shiftedViewport
        }
    }

    function test_originIsRespected() {
        shiftedViewport.contentY = -90
        shiftedHandler.step(fakeWheel(0, 0, 0, 120))
        compare(shiftedViewport.contentY, -100)
        const atStart = fakeWheel(0, 0, 0, 120)
        shiftedHandler.step(atStart)
        verify(!atStart.accepted)
        shiftedViewport.contentY = 150
        shiftedHandler.step(fakeWheel(0, 0, 0, -240))
        compare(shiftedViewport.contentY, 200)
    }

    function test_disabledListPassesEverything() {
        list.wheelEnabled = false
        mouseWheel(list, 50, 50, 0, -120)
        compare(list.contentY, 0)
        compare(outer.contentItem.contentY, 60)
        list.wheelEnabled = true
    }

    function test_dragDoesNotScroll() {
        mouseDrag(list, 50, 150, 0, -100)
        compare(list.contentY, 0)
        compare(outer.contentItem.contentY, 0)
    }
}
