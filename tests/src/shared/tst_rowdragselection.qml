import QtQuick
import QtQuick.Window
import QtTest
import "qrc:/qt/qml/Tessary/shared"

// Selecting a run of rows by dragging: the committed range, Ctrl to add,
// cancellation, and scrolling at the edges.
TestCase {
    id: testCase
    name: "RowDragSelection"
    when: windowShown

    Window {
        id: host
        width: 300
        height: 500
        visible: true

        WheelListView {
            id: list
            width: 200
            height: 200
            model: 40
            delegate: Rectangle {
                required property int index
                width: 200
                height: 30
            }
        }

        RowDragSelection {
            id: selection
            objectName: "testRowDragSelection"
            viewport: list
            rowCount: 40
            rowHeight: 30
        }
    }

    SignalSpy { id: committedSpy; target: selection; signalName: "committed" }
    SignalSpy { id: startedSpy; target: selection; signalName: "started" }

    // Fires from the clock of the selection's 40 ms scroll steps: once it
    // has, the steps due before it have run, however late a loaded machine
    // runs them.
    Timer { id: stepsMark; interval: 200 }
    SignalSpy { id: stepsMarkSpy; target: stepsMark; signalName: "triggered" }

    function init() {
        selection.cancel()
        list.contentY = 0
        committedSpy.clear()
        startedSpy.clear()
        host.requestActivate()
        tryVerify(() => host.active)
    }

    function drag(fromY, toY) {
        mousePress(list, 50, fromY, Qt.LeftButton)
        const steps = 8
        for (let i = 1; i <= steps; ++i)
            mouseMove(list, 50, fromY + (toY - fromY) * i / steps, -1, Qt.LeftButton)
    }

    // Test mouse moves carry no modifiers, so the Ctrl case starts the drag
    // the way the handler does when Ctrl is held.
    function test_commit_data() {
        return [
            { tag: "upwards replaces", append: false },
            { tag: "ctrl adds", append: true }
        ]
    }

    function test_commit(data) {
        if (data.append) {
            mousePress(list, 50, 165, Qt.LeftButton)
            selection.begin(165, Qt.ControlModifier)
            selection.update(75)
        } else {
            drag(165, 75)
        }
        verify(selection.dragging)
        compare(startedSpy.count, 1)
        compare(selection.firstRow, 2)
        compare(selection.lastRow, 5)
        compare(selection.showsSelected(3, false), true)
        // A row selected before stays shown only when adding.
        compare(selection.showsSelected(9, true), data.append)
        mouseRelease(list, 50, 75, Qt.LeftButton)
        if (data.append)
            selection.finish()
        compare(committedSpy.count, 1)
        compare(Array.from(committedSpy.signalArguments[0]), [2, 5, data.append])
        compare(selection.dragging, false)
        compare(selection.showsSelected(9, true), true)
        compare(selection.showsSelected(3, false), false)
    }

    function test_clickStartsNothing() {
        mouseClick(list, 50, 65)
        compare(startedSpy.count, 0)
        compare(committedSpy.count, 0)
    }

    function test_belowLastRowStartsNothing() {
        list.model = 3
        selection.rowCount = 3
        drag(150, 40)
        compare(selection.dragging, false)
        mouseRelease(list, 50, 40, Qt.LeftButton)
        compare(committedSpy.count, 0)
        selection.rowCount = 40
        list.model = 40
    }

    function test_cancellations_data() {
        return [
            { tag: "row count changes", action: () => { selection.rowCount = 39; selection.rowCount = 40 } },
            { tag: "host cancels", action: () => selection.cancel() },
            { tag: "disabled", action: () => { selection.enabled = false; selection.enabled = true } }
        ]
    }

    function test_cancellations(data) {
        drag(45, 120)
        verify(selection.dragging)
        data.action()
        compare(selection.dragging, false)
        mouseRelease(list, 50, 120, Qt.LeftButton)
        compare(committedSpy.count, 0)
    }

    // The pointer rests below the list: the row is the one at its last pixel
    // and the list scrolls one row per tick while the range grows.
    function test_autoScrollAndClamp() {
        selection.begin(45, Qt.NoModifier)
        selection.update(290)
        compare(selection.currentRow, 6)
        tryVerify(() => list.contentY >= 90, 10000)
        verify(list.contentY % 30 === 0)
        verify(selection.currentRow >= 9)
        selection.finish()
        compare(committedSpy.count, 1)
        compare(committedSpy.signalArguments[0][0], 1)
        // Above the list it scrolls back up to the start and stops there.
        selection.begin(45, Qt.NoModifier)
        selection.update(-300)
        tryCompare(list, "contentY", 0, 10000)
        compare(selection.currentRow, 0)
        selection.cancel()
    }

    function test_autoScrollBandOfLowList() {
        list.height = 60
        selection.begin(5, Qt.NoModifier)
        selection.update(21)
        stepsMarkSpy.clear()
        stepsMark.start()
        stepsMarkSpy.wait(20000)
        compare(list.contentY, 0)
        selection.update(41)
        tryVerify(() => list.contentY > 0, 10000)
        selection.cancel()
        list.height = 200
    }

    function test_rowAtAndBand() {
        list.contentY = 60
        compare(selection.rowAt(0), 2)
        compare(selection.rowAt(-31), 0)
        compare(selection.rowAt(-61), -1)
        selection.dragging = true
        selection.update(-500)
        compare(selection.currentRow, 2)
        selection.update(10000)
        compare(selection.currentRow, 8)
        selection.cancel()
    }
}
