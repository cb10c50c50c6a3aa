import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import Tessary.Workspace 1.0
import "qrc:/qt/qml/Tessary/shared"

// The colour picker: loading a colour without reporting it, palette, hex,
// opacity and channel entry with their refusals, hue kept through greys, the
// square, style colours, the eyedropper's result and where the picker and its
// custom panel are placed.
TestCase {
    id: testCase
    name: "ColorPicker"
    when: windowShown

    Window {
        id: host
        // Inside the offscreen screen (800 by 800), which a modal popup keeps
        // its window on.
        width: 760
        height: 700
        visible: true

        ColorSwatch {
            id: anchorSwatch
            x: 400
            y: 40
            value: "#80ff0000"
        }

        ColorPicker {
            id: picker
        }
    }

    SignalSpy {
        id: edits
        target: picker
        signalName: "colorEdited"
    }

    SignalSpy {
        id: cancels
        signalName: "canceled"
    }

    // Parts of the picker and of its custom panel, which lies in the overlay
    // beside it; popups and the eyedropper are QObject children.
    function item(name) {
        const panel = findChild(picker, "custom-color-picker")
        if (name === "custom-color-picker")
            return panel
        return findChild(picker.contentItem, name) || findChild(panel.contentItem, name) || findChild(picker, name)
    }

    // The test runner's own window takes the activation once after start;
    // the host asks for it after that, and holds it (a transient window
    // counts as active with its parent, so the focus is what tells).
    function initTestCase() {
        tryVerify(() => testCase.Window.window.contentItem.activeFocus, 20000,
                  "the runner's window took the activation")
        host.requestActivate()
        tryVerify(() => host.contentItem.activeFocus, 20000)
        verify(host.active)
    }

    function resize(width, height) {
        host.width = width
        host.height = height
        tryVerify(() => picker.parent.width === width && picker.parent.height === height)
    }

    function showPicker(value, colors) {
        picker.show(anchorSwatch, value, colors)
        tryCompare(picker, "opened", true)
        // Delegates of earlier style colours go away from the event loop.
        wait(0)
        edits.clear()
    }

    function openCustomPanel() {
        const panel = item("custom-color-picker")
        if (!panel.visible)
            mouseClick(item("color-expand"))
        tryCompare(panel, "opened", true)
        return panel
    }

    // Types into a field as the user does and finishes with Return.
    function typeInto(field, text) {
        field.forceActiveFocus()
        tryCompare(host, "activeFocusItem", field)
        field.selectAll()
        keyClick(Qt.Key_Delete)
        for (const character of text)
            keyClick(character)
        keyClick(Qt.Key_Return)
    }

    function lastEdit() {
        return edits.signalArguments[edits.count - 1][0].toString()
    }

    function cleanup() {
        picker.close()
        tryCompare(picker, "visible", false)
        resize(760, 700)
        anchorSwatch.x = 400
        anchorSwatch.y = 40
    }

    function test_showLoadsWithoutReportingThenCellKeepsOpacity() {
        showPicker("#80FF0000")
        compare(edits.count, 0)
        compare(item("color-hex").text, "FF0000")
        compare(item("color-opacity").text, "50")
        compare(picker.hex, "FF0000")
        compare(item("color-cell-32").Accessible.name, "颜色 #00aa33")
        mouseClick(item("color-cell-32"))
        compare(edits.count, 1)
        compare(lastEdit(), "#8000aa33")
        compare(item("color-opacity").text, "50")
        compare(item("color-hex").text, "00AA33")
    }

    // Every palette colour comes back unchanged through hue, saturation and
    // brightness, and the cell that holds it is the one marked current.
    function test_paletteRoundTrip() {
        showPicker("#ffffff")
        for (let index = 0; index < 60; ++index) {
            const cell = item("color-cell-" + index)
            const text = cell.Accessible.name.slice(3)
            picker.choose(text)
            compare(picker.hex, text.slice(1).toUpperCase(), "cell " + index)
            compare(picker.selectedColor.toString(), text, "cell " + index)
            verify(cell.current, "cell " + index)
        }
    }

    function test_chooseForms_data() {
        return [
            { tag: "six digits", value: "#12abef", text: "#12abef", hex: "12ABEF", opacity: "100" },
            { tag: "alpha first", value: "#4012abef", text: "#4012abef", hex: "12ABEF", opacity: "25" },
            { tag: "three digits", value: "#f80", text: "#ff8800", hex: "FF8800", opacity: "100" },
            { tag: "colour name", value: "steelblue", text: "#4682b4", hex: "4682B4", opacity: "100" },
            { tag: "colour value", value: Qt.rgba(0, 0.5, 1, 0.5), text: "#800080ff", hex: "0080FF", opacity: "50" }
        ]
    }

    function test_chooseForms(data) {
        showPicker("#000000")
        picker.choose(data.value)
        compare(picker.selectedColor.toString(), data.text)
        compare(item("color-hex").text, data.hex)
        compare(item("color-opacity").text, data.opacity)
        compare(edits.count, 1)
        compare(lastEdit(), data.text)
    }

    function test_chooseSameColourOrNonColourIsSilent() {
        showPicker("#336699")
        picker.choose("#336699")
        picker.choose("#ff336699")
        compare(edits.count, 0)
        picker.choose("no such colour")
        compare(edits.count, 0)
        compare(picker.hex, "336699")
    }

    function test_hexEntry_data() {
        return [
            { tag: "six digits", typed: "12ABEF", field: "12ABEF", color: "#8012abef" },
            { tag: "lower case", typed: "12abef", field: "12ABEF", color: "#8012abef" },
            { tag: "four digits", typed: "12AB", field: "336699", color: "#80336699" },
            { tag: "letters outside hex are refused", typed: "12GG34", field: "336699", color: "#80336699" },
            { tag: "empty", typed: "", field: "336699", color: "#80336699" }
        ]
    }

    function test_hexEntry(data) {
        showPicker("#80336699")
        const field = item("color-hex")
        typeInto(field, data.typed)
        compare(field.text, data.field)
        compare(picker.selectedColor.toString(), data.color)
        compare(edits.count, data.color === "#80336699" ? 0 : 1)
        compare(item("color-opacity").text, "50")
    }

    function test_opacityEntry_data() {
        return [
            { tag: "in range", typed: "25", field: "25", alpha: 0.25, edits: 1 },
            { tag: "zero", typed: "0", field: "0", alpha: 0, edits: 1 },
            { tag: "above 100", typed: "150", field: "80", alpha: 0.8, edits: 0 },
            { tag: "empty", typed: "", field: "80", alpha: 0.8, edits: 0 }
        ]
    }

    function test_opacityEntry(data) {
        showPicker("#cc336699")
        const field = item("color-opacity")
        typeInto(field, data.typed)
        compare(field.text, data.field)
        compare(Math.round(picker.alpha * 100), Math.round(data.alpha * 100))
        compare(picker.hex, "336699")
        compare(edits.count, data.edits)
    }

    // Focus that only passes through a field finishes its editing too; the
    // rounded value the field shows must not replace the exact colour.
    function test_passingThroughFieldsKeepsColour_data() {
        return [{ tag: "hex", field: "color-hex" }, { tag: "opacity", field: "color-opacity" }, { tag: "red", field: "color-R" }]
    }

    function test_passingThroughFieldsKeepsColour(data) {
        showPicker("#80336699")
        openCustomPanel()
        const square = item("color-sv")
        mouseClick(square, square.width * 0.537, square.height * 0.291)
        picker.alpha = 0.333
        edits.clear()
        const before = [picker.hue, picker.saturation, picker.brightness, picker.alpha]
        const field = item(data.field)
        field.forceActiveFocus()
        tryCompare(host, "activeFocusItem", field)
        item("color-hue").forceActiveFocus()
        tryCompare(host, "activeFocusItem", item("color-hue"))
        compare([picker.hue, picker.saturation, picker.brightness, picker.alpha], before)
        compare(edits.count, 0)
        compare(item("color-opacity").text, "33")
    }

    function test_channelEntry_data() {
        return [
            { tag: "red", field: "color-R", typed: "18", hex: "126699", edits: 1 },
            { tag: "blue to zero", field: "color-B", typed: "0", hex: "336600", edits: 1 },
            { tag: "above 255", field: "color-G", typed: "300", hex: "336699", edits: 0 },
            { tag: "empty", field: "color-G", typed: "", hex: "336699", edits: 0 }
        ]
    }

    function test_channelEntry(data) {
        showPicker("#80336699")
        openCustomPanel()
        const field = item(data.field)
        compare(field.Accessible.name, data.field.slice(-1))
        typeInto(field, data.typed)
        compare(picker.hex, data.hex)
        compare(edits.count, data.edits)
        compare(Math.round(picker.alpha * 100), 50)
        compare(item("color-R").text, String(parseInt(data.hex.slice(0, 2), 16)))
        compare(item("color-G").text, String(parseInt(data.hex.slice(2, 4), 16)))
        compare(item("color-B").text, String(parseInt(data.hex.slice(4, 6), 16)))
    }

    // A grey has no hue of its own: the slider stays on blue, and saturating
    // the grey again in the square gives a blue.
    function test_greyKeepsHue() {
        showPicker("#0055aa")
        const blue = picker.hue
        verify(Math.abs(blue * 360 - 210) < 0.5, "hue " + blue * 360)
        mouseClick(item("color-cell-4"))
        compare(picker.hex, "888888")
        compare(picker.hue, blue)
        const panel = openCustomPanel()
        compare(item("color-hue").value, blue)
        const square = item("color-sv")
        mouseClick(square, square.width - 1, square.height * 0.3)
        const color = picker.selectedColor
        verify(color.b > color.g && color.g > color.r, picker.hex)
        compare(Math.round(color.hsvHue * 360), 210)
    }

    function test_squareReportsEveryMove() {
        showPicker("#ff0000")
        openCustomPanel()
        const square = item("color-sv")
        mousePress(square, 10, 10)
        for (let step = 1; step <= 5; ++step)
            mouseMove(square, 10 + step * 20, 10 + step * 10)
        // Beyond the edges the values stay clamped.
        mouseMove(square, square.width + 40, square.height + 40)
        mouseRelease(square, square.width + 40, square.height + 40)
        compare(edits.count, 7)
        compare(picker.saturation, 1)
        compare(picker.brightness, 0)
        compare(lastEdit(), "#000000")
        // The marker stays inside the square at the corner.
        const marker = item("color-sv-marker")
        compare(marker.x, square.width - marker.width)
        compare(marker.y, square.height - marker.height)
    }

    function test_hueSlider() {
        showPicker("#ff0000")
        openCustomPanel()
        const slider = item("color-hue")
        compare(slider.Accessible.name, "色相")
        mouseClick(slider, slider.leftPadding + slider.availableWidth / 2, slider.height / 2)
        compare(edits.count, 1)
        verify(Math.abs(picker.hue - 0.5) < 0.05, picker.hue)
        // Cyan at the middle of the track.
        verify(picker.selectedColor.r < 0.2 && picker.selectedColor.g > 0.8 && picker.selectedColor.b > 0.8, picker.hex)
    }

    function test_styleColours() {
        showPicker("#80ff0000", ["#123456", "#80abcdef"])
        verify(item("color-style-1") !== null)
        compare(item("color-style-2"), null)
        // The flow places new swatches on its next polish.
        tryCompare(item("color-style-1"), "x", 26 + 5)
        mouseClick(item("color-style-0"))
        // An opaque style colour resets the opacity.
        compare(lastEdit(), "#123456")
        compare(item("color-opacity").text, "100")
        mouseClick(item("color-style-1"))
        compare(lastEdit(), "#80abcdef")
        picker.close()
        tryCompare(picker, "visible", false)
        showPicker("#000000")
        compare(picker.styleColors, ["#123456", "#80abcdef"])
        showPicker("#000000", [])
        compare(picker.styleColors, ["#123456", "#80abcdef"])
        picker.styleColors = ["#4986e7", "#008000", "#ff7537", "#ffad46", "#7bd148", "#ffcc24"]
    }

    // The screen pick itself is the eyedropper's business; the picker takes
    // its result keeping the opacity.
    function test_eyedropperResultKeepsOpacity() {
        showPicker("#40336699")
        openCustomPanel()
        const eyedropper = item("screen-color-picker")
        verify(eyedropper !== null)
        compare(item("color-eyedropper").Accessible.name, "屏幕取色")
        verify(item("color-eyedropper").enabled)
        eyedropper.picked(Qt.rgba(0x12 / 255, 0xab / 255, 0xef / 255, 1))
        compare(edits.count, 1)
        compare(lastEdit(), "#4012abef")
        compare(item("color-hex").text, "12ABEF")
        compare(item("color-opacity").text, "25")
        compare(item("color-R").text, "18")
        eyedropper.canceled()
        compare(edits.count, 1)
    }

    // A pick started from the eyedropper button holds the button disabled and
    // ends, without a colour, as soon as the panel or the picker hides.
    function test_eyedropperCanceledWhenHidden_data() {
        return [{ tag: "picker closes", closePicker: true }, { tag: "panel closes", closePicker: false }]
    }

    function test_eyedropperCanceledWhenHidden(data) {
        showPicker("#336699")
        const panel = openCustomPanel()
        const eyedropper = item("screen-color-picker")
        const button = item("color-eyedropper")
        const error = item("color-eyedropper-error")
        compare(error.visible, false)
        cancels.target = eyedropper
        cancels.clear()
        mouseClick(button)
        // The test's screen can be photographed, so the pick starts; a pick
        // that fails to start says why below the button (its own test).
        verify(eyedropper.active, "the pick did not start: " + error.text)
        compare(button.enabled, false)
        if (data.closePicker)
            picker.close()
        else
            panel.close()
        tryCompare(eyedropper, "active", false)
        compare(cancels.count, 1)
        compare(button.enabled, true)
        compare(edits.count, 0)
        compare(picker.hex, "336699")
    }

    function test_customPanelOpensAndCloses() {
        showPicker("#336699")
        const toggle = item("color-expand")
        compare(toggle.checked, false)
        const panel = openCustomPanel()
        compare(toggle.checked, true)
        compare(item("color-R").text, "51")
        // The toggle closes it through its own handler.
        mouseClick(toggle)
        tryCompare(panel, "visible", false)
        compare(toggle.checked, false)
        openCustomPanel()
        mouseClick(item("custom-color-close"))
        tryCompare(panel, "visible", false)
        openCustomPanel()
        // A press elsewhere in the picker closes it too.
        mouseClick(item("color-cell-0"))
        tryCompare(panel, "visible", false)
        compare(picker.visible, true)
        openCustomPanel()
        picker.close()
        tryCompare(panel, "visible", false)
        // Showing again starts with the panel closed.
        showPicker("#336699")
        compare(panel.visible, false)
    }

    function test_closeButtonAndEscape() {
        showPicker("#336699")
        let closeButton = null
        const stack = [picker.contentItem]
        while (stack.length && !closeButton) {
            const current = stack.pop()
            if (current.Accessible && current.Accessible.name === "关闭色板")
                closeButton = current
            for (let i = 0; i < current.children.length; ++i)
                stack.push(current.children[i])
        }
        verify(closeButton !== null)
        mouseClick(closeButton)
        tryCompare(picker, "visible", false)
        showPicker("#336699")
        keyClick(Qt.Key_Escape)
        tryCompare(picker, "visible", false)
        compare(edits.count, 0)
    }

    // The picker is a modal of its window, and its title row moves the window.
    function test_titleRowMovesWindow() {
        showPicker("#336699")
        verify(WindowPlacement.hasModal(host))
        const area = findChild(picker.contentItem, "windowDragArea")
        verify(area !== null && area.enabled)
        // Pressed once its row has placed it.
        verify(waitForItemPolished(area.parent, 20000))
        wait(0)
        const start = Qt.point(host.x, host.y)
        mousePress(area, 40, 8)
        mouseMove(area, 70, 28)
        mouseRelease(area, 40, 8)
        compare(Qt.point(host.x, host.y), Qt.point(start.x + 30, start.y + 20))
        host.x = start.x
        host.y = start.y
        picker.close()
        tryCompare(picker, "visible", false)
        verify(!WindowPlacement.hasModal(host))
    }

    function test_placement() {
        showPicker("#336699")
        const corner = anchorSwatch.mapToItem(picker.parent, anchorSwatch.width, anchorSwatch.height)
        compare(picker.width, 292)
        compare(picker.x, corner.x - 292)
        compare(picker.y, corner.y + 8)
        picker.close()
        // Near the left edge and the bottom it stays 12 pixels inside.
        anchorSwatch.x = 0
        anchorSwatch.y = host.height - anchorSwatch.height - 4
        showPicker("#336699")
        compare(picker.x, 12)
        compare(picker.y, host.height - picker.height - 12)
        picker.close()
        // Near the right edge too, and again when the window narrows while
        // the picker is shown.
        anchorSwatch.x = host.width - anchorSwatch.width
        anchorSwatch.y = 40
        showPicker("#336699")
        compare(picker.x, host.width - 292 - 12)
        resize(600, 700)
        tryCompare(picker, "x", 600 - 292 - 12)
    }

    function test_customPanelPlacement_data() {
        return [
            { tag: "below the toggle", width: 760, swatchX: 400, swatchY: 40, side: "below" },
            { tag: "right of the picker", width: 760, swatchX: 100, swatchY: 400, side: "right" },
            { tag: "left of the picker", width: 760, swatchX: 640, swatchY: 400, side: "left" },
            { tag: "above the toggle", width: 620, swatchX: 400, swatchY: 400, side: "above" }
        ]
    }

    function test_customPanelPlacement(data) {
        resize(data.width, 700)
        anchorSwatch.x = data.swatchX
        anchorSwatch.y = data.swatchY
        showPicker("#336699")
        const panel = openCustomPanel()
        const layer = picker.parent
        const toggle = item("color-expand")
        const box = panel.contentItem.parent // the popup's own item
        const at = box.mapToItem(layer, 0, 0)
        const toggleAt = toggle.mapToItem(layer, 0, 0)
        verify(at.x >= 12 && at.x + panel.width <= layer.width - 12, "x " + at.x)
        verify(at.y >= 12 && at.y + panel.height <= layer.height - 12, "y " + at.y)
        if (data.side === "below") {
            compare(at.y, toggleAt.y + toggle.height + 8)
            compare(at.x, toggleAt.x + toggle.width - panel.width)
        } else if (data.side === "right") {
            compare(at.x, picker.x + picker.width + 8)
        } else if (data.side === "left") {
            compare(at.x, picker.x - panel.width - 8)
        } else {
            compare(at.y, Math.max(12, toggleAt.y - 8 - panel.height))
        }
    }

    function test_heightBoundedByWindowAndScrolls() {
        resize(760, 300)
        anchorSwatch.y = 10
        showPicker("#336699")
        compare(picker.height, 276)
        const flickable = picker.contentItem.flickable
        verify(flickable.contentHeight > flickable.height)
        compare(flickable.contentY, 0)
        mouseWheel(picker.contentItem, 100, 100, 0, -120)
        tryVerify(() => flickable.contentY > 0)
    }

    function test_swatchAccessibleNameAndSize() {
        const swatch = createTemporaryQmlObject('import "qrc:/qt/qml/Tessary/shared"; ColorSwatch {}', host.contentItem)
        compare(swatch.implicitWidth, 72)
        compare(swatch.implicitHeight, 34)
        compare(swatch.value.toString(), "#ffffff")
        compare(swatch.Accessible.name, "选择颜色 #ffffff")
        swatch.value = "#80ff0000"
        compare(swatch.Accessible.name, "选择颜色 #80ff0000")
    }
}
