import QtQuick
import QtQuick.Window
import QtTest
import Tessary.Spatial 1.0
import "qrc:/qt/qml/Tessary/modules/spatial/ui"

// The attribute template manager drawn in a window of its own: a refused
// field name frames its cell in #d96b73, checked on the grabbed pixels, and
// the frame goes with the next edit.
TestCase {
    id: testCase
    name: "TemplateManagerPixels"
    when: windowShown

    Window {
        id: host
        width: 1200
        height: 760
        visible: true
    }

    // Where the checked screenshots are kept: the test's working folder.
    readonly property string screenshotFolder: "."

    Component { id: documentComponent; NativeSpatialDocument { } }
    Component { id: managerComponent; SpatialAttributeTemplateManager { } }

    // How many pixels of the item's left edge and of its top edge, in the
    // grabbed window, have the colour.
    function framePixels(item, color) {
        const image = grabImage(host.contentItem)
        const origin = item.mapToItem(host.contentItem, 0, 0)
        const x0 = Math.round(origin.x)
        const y0 = Math.round(origin.y)
        let left = 0
        for (let y = 0; y < item.height; ++y)
            left += String(image.pixel(x0, y0 + y)) === color ? 1 : 0
        let top = 0
        for (let x = 0; x < item.width; ++x)
            top += String(image.pixel(x0 + x, y0)) === color ? 1 : 0
        return { left: left, top: top, image: image }
    }

    function test_refusedNameIsFramedInRed() {
        const document = createTemporaryObject(documentComponent, testCase)
        const manager = createTemporaryObject(managerComponent, host.contentItem, { document: document })
        manager.openManager()
        tryCompare(manager, "opened", true)
        manager.editTemplate("")
        verify(manager.editing)
        manager.editor.name = "道路"
        manager.editor.setField(0, "label", "道路名称")
        manager.editor.setField(0, "name", "road name")
        manager.save()
        compare(manager.editor.fieldErrors["0.name"], "第 1 行：字段名称须唯一，以字母或下划线开头，仅含字母、数字、下划线")
        let cell = null
        tryVerify(() => (cell = findChild(manager.contentItem, "templateField-0-name")) !== null)
        waitForRendering(host.contentItem)
        const framed = framePixels(cell, "#d96b73")
        verify(framed.left >= cell.height - 2, "left frame " + framed.left + " of " + cell.height)
        verify(framed.top >= cell.width - 2, "top frame " + framed.top + " of " + cell.width)
        framed.image.save(screenshotFolder + "/refused-name.png")

        manager.editor.setField(0, "name", "road_name")
        waitForRendering(host.contentItem)
        compare(framePixels(cell, "#d96b73").left, 0)
        manager.close()
    }
}
