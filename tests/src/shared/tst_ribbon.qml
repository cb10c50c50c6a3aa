import QtQuick
import QtQuick.Window
import QtTest
import "qrc:/qt/qml/Tessary/shared"

// Ribbon controls and the colour swatch.
TestCase {
    id: testCase
    name: "Ribbon"
    when: windowShown

    Window {
        id: host
        width: 400
        height: 200
        visible: true

        Row {
            RibbonCheckBox {
                id: option
                text: "显示网格"
                checked: host.gridShown
                onClicked: if (host.flipOnClick) host.gridShown = !host.gridShown
            }
            RibbonButton { id: shortButton; text: "图层" }
            RibbonButton { id: longButton; text: "新建要素模板和快速绘制" }
            ColorSwatch { id: swatch }
        }

        property bool gridShown: false
        property bool flipOnClick: false
    }

    function test_checkBoxFollowsItsOwner() {
        host.flipOnClick = false
        mouseClick(option)
        compare(option.checked, false)
        host.flipOnClick = true
        mouseClick(option)
        compare(host.gridShown, true)
        compare(option.checked, true)
        mouseClick(option)
        compare(option.checked, false)
    }

    function test_buttonWidth() {
        compare(shortButton.implicitWidth, 60)
        verify(longButton.implicitWidth > 60)
        compare(longButton.implicitWidth, findChild(longButton, "ribbonCaption").implicitWidth + 20)
        shortButton.large = true
        compare(shortButton.implicitHeight, 82)
        shortButton.large = false
        compare(shortButton.hint, "图层")
    }

    function test_swatchCheckerboard_data() {
        return [{ tag: "translucent", value: "#80ff0000", checks: true }, { tag: "opaque", value: "#ff0000", checks: false }]
    }

    function test_swatchCheckerboard(data) {
        swatch.value = data.value
        compare(findChild(swatch, "swatchCheckerboard").visible, data.checks)
    }
}
