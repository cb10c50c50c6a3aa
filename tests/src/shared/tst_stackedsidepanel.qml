import QtQuick
import QtQuick.Window
import QtTest
import "qrc:/qt/qml/Tessary/shared"

// The side panel frame: tab widths and overflow, keeping the current tab in
// view, and tab choices that only the owner carries out.
TestCase {
    id: testCase
    name: "StackedSidePanel"
    when: windowShown

    readonly property var fourTabs: [
        { key: "properties", title: "对象属性" }, { key: "quickDraw", title: "快速绘制" },
        { key: "ai", title: "AI 助手" }, { key: "style", title: "样式设置" }
    ]

    Window {
        id: host
        width: 400
        height: 400
        visible: true

        StackedSidePanel {
            id: panel
            width: 360
            height: 300
            currentKey: "properties"
            onActivated: key => {
                testCase.lastActivated = key
                if (testCase.ownerFollows)
                    currentKey = key
            }
            Rectangle { objectName: "panelBody"; anchors.fill: parent }
        }
    }

    property string lastActivated: ""
    property bool ownerFollows: true

    function init() {
        panel.width = 360
        panel.tabs = fourTabs
        panel.currentKey = "properties"
        ownerFollows = true
        lastActivated = ""
        wait(0)
    }

    function tab(key) {
        return findChild(panel, "sidePanelTab-" + key)
    }

    function test_fewTabsHaveNoStrip_data() {
        return [{ tag: "none", count: 0 }, { tag: "one", count: 1 }]
    }

    function test_fewTabsHaveNoStrip(data) {
        panel.tabs = fourTabs.slice(0, data.count)
        compare(findChild(panel, "sidePanelTabs").height, 0)
        compare(panel.contentHost.height, 300)
    }

    // While the titles fit, the tabs share the strip out among them; when
    // they cannot, each keeps its title's width and the strip scrolls.
    function test_widths_data() {
        return [
            { tag: "fit", width: 360, overflow: false },
            { tag: "narrow panel fits", width: 250, overflow: false },
            { tag: "overflow", width: 150, overflow: true }
        ]
    }

    function test_widths(data) {
        panel.width = data.width
        compare(panel.overflowing, data.overflow)
        compare(findChild(panel, "sidePanelTabsNext").visible, data.overflow)
        const viewport = findChild(panel, "sidePanelTabViewport")
        let sum = 0
        for (const entry of fourTabs) {
            const shown = tab(entry.key)
            verify(shown.width + 0.5 >= shown.contentItem.implicitWidth + shown.leftPadding + shown.rightPadding,
                   entry.key + " is cut at " + data.width)
            sum += shown.width
        }
        if (data.overflow)
            verify(sum > viewport.width)
        else
            fuzzyCompare(sum, viewport.width, 0.5)
    }

    function test_lastTabScrolledIntoView() {
        panel.width = 200
        panel.currentKey = "style"
        const viewport = findChild(panel, "sidePanelTabViewport")
        tryVerify(() => viewport.contentX > 0 && viewport.contentX === viewport.contentWidth - viewport.width)
        compare(findChild(panel, "sidePanelTabsNext").enabled, false)
        compare(findChild(panel, "sidePanelTabsPrevious").enabled, true)
        panel.currentKey = "nothing"
        wait(0)
        compare(viewport.contentX, viewport.contentWidth - viewport.width)
    }

    // Left and Right on a focused tab go through chooseByOffset; a window
    // declared in a test gets no active focus on the offscreen platform.
    function test_keysWrap() {
        panel.chooseByOffset(0, -1)
        compare(lastActivated, "style")
        compare(tab("style").checked, true)
        panel.chooseByOffset(3, 1)
        compare(lastActivated, "properties")
    }

    function test_ownerDecides() {
        ownerFollows = false
        mouseClick(tab("ai"))
        compare(lastActivated, "ai")
        compare(tab("ai").checked, false)
        compare(tab("properties").checked, true)
    }
}
