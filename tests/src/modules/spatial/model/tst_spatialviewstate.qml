import QtQuick
import QtTest
import "qrc:/qt/qml/Tessary/modules/spatial/model"

// The panel layout: restoring stored text of every shape, the side-panel
// neighbour rule, floating order, clamps, and one notification per change.
TestCase {
    name: "SpatialViewState"

    SpatialViewState { id: state }
    SignalSpy { id: layoutSpy; target: state; signalName: "layoutChanged" }

    function init() {
        state.reset()
        layoutSpy.clear()
    }

    readonly property string defaultText: '{"ai":true,"properties":true,"quickDraw":false,"style":true,'
        + '"layers":true,"editToolbar":true,"layerToolbar":true,"operateToolbar":true,"drawToolbar":true,'
        + '"attributeTable":false,"leftWidth":258,"rightWidth":246,"tableHeight":280,'
        + '"activeSidePanel":"properties","floatingPanels":[]}'

    function test_defaultsAreStoredCompactInOrder() {
        compare(JSON.stringify(state.layout), defaultText)
        compare(state.openSidePanels, ["properties", "ai", "style"])
        compare(state.activeSidePanel, "properties")
        compare(state.maximumSidebarWidth, 960)
    }

    function test_restore_data() {
        return [
            { tag: "empty object", saved: "{}", key: "leftWidth", expected: 258 },
            { tag: "not json", saved: "layout?", key: "rightWidth", expected: 246 },
            { tag: "null", saved: "null", key: "tableHeight", expected: 280 },
            { tag: "wide left", saved: '{"leftWidth":2000}', key: "leftWidth", expected: 960 },
            { tag: "low table", saved: '{"tableHeight":100}', key: "tableHeight", expected: 190 },
            // The script engine refuses numbers beyond the double range as
            // unreadable text, so the whole layout is the default one.
            { tag: "overflowing number", saved: '{"leftWidth":300,"rightWidth":1e999}', key: "leftWidth",
                expected: 258 },
            { tag: "width as text", saved: '{"rightWidth":"300"}', key: "rightWidth", expected: 246 },
            { tag: "fractional", saved: '{"leftWidth":300.5}', key: "leftWidth", expected: 300.5 },
            { tag: "flag of wrong type", saved: '{"ai":"no"}', key: "ai", expected: true },
            { tag: "flag", saved: '{"attributeTable":true}', key: "attributeTable", expected: true },
            { tag: "floating repeats", saved: '{"floatingPanels":["ai","layers","ai","map"]}',
                key: "floatingPanels", expected: ["layers", "ai"] },
            { tag: "floating object", saved: '{"floatingPanels":{"ai":1}}', key: "floatingPanels", expected: [] },
            { tag: "floating null", saved: '{"floatingPanels":null}', key: "floatingPanels", expected: [] },
            { tag: "front tab not a tab", saved: '{"activeSidePanel":"layers"}', key: "activeSidePanel",
                expected: "properties" },
            { tag: "front tab", saved: '{"activeSidePanel":"style"}', key: "activeSidePanel", expected: "style" }
        ]
    }

    function test_restore(data) {
        state.restore(data.saved)
        compare(state.layout[data.key], data.expected)
        compare(Object.keys(state.layout), Object.keys(state.defaults()))
    }

    function test_unknownKeysAreDropped() {
        state.restore('{"dock":1,"ai":false}')
        compare(state.layout.dock, undefined)
        compare(state.layout.ai, false)
        compare(JSON.stringify(state.layout).indexOf("dock"), -1)
    }

    function test_neighbourTab() {
        state.setOption("activeSidePanel", "ai")
        compare(state.activeSidePanel, "ai")
        state.setOption("ai", false)
        compare(state.activeSidePanel, "style")
        state.setOption("ai", true)
        compare(state.activeSidePanel, "ai")
        state.activateSidePanel("style")
        state.setOption("style", false)
        compare(state.activeSidePanel, "ai")
        // A panel switched off that is not in front leaves the front alone.
        state.setOption("properties", false)
        compare(state.activeSidePanel, "ai")
        state.setOption("ai", false)
        compare(state.layout.activeSidePanel, "properties")
        compare(state.openSidePanels, [])
        compare(state.activeSidePanel, "")
    }

    function test_floatingFrontTabIsPassedOver() {
        state.setOption("activeSidePanel", "ai")
        state.setFloating("ai", true)
        compare(state.layout.activeSidePanel, "ai")
        compare(state.activeSidePanel, "properties")
        state.activateSidePanel("ai")
        compare(state.layout.activeSidePanel, "ai")
        state.setOption("ai", true)
        compare(state.activeSidePanel, "properties")
        state.activateSidePanel("style")
        state.setFloating("ai", false)
        compare(state.activeSidePanel, "ai")
    }

    function test_floatingOrderAndRestart() {
        state.setFloating("style", true)
        state.setFloating("layers", true)
        state.setFloating("map", true)
        compare(state.layout.floatingPanels, ["style", "layers"])
        const text = JSON.stringify(state.layout)
        verify(text.endsWith('"floatingPanels":["style","layers"]}'))
        state.restore(text)
        compare(state.layout.floatingPanels, ["layers", "style"])
        verify(state.isFloating("style"))
        state.setFloating("style", false)
        compare(state.layout.floatingPanels, ["layers"])
    }

    function test_togglePanelLeavesHideAll() {
        state.panelsHidden = true
        verify(!state.panelVisible("layers"))
        state.togglePanel("quickDraw")
        compare(state.panelsHidden, false)
        verify(state.panelVisible("quickDraw"))
        verify(state.panelVisible("layers"))
        state.togglePanel("quickDraw")
        verify(!state.panelVisible("quickDraw"))
    }

    function test_setOption_data() {
        return [
            { tag: "narrow left", key: "leftWidth", value: 100, expected: 180 },
            { tag: "wide right", key: "rightWidth", value: 5000, expected: 960 },
            { tag: "infinite left", key: "leftWidth", value: Infinity, expected: 258 },
            { tag: "text right", key: "rightWidth", value: "300", expected: 246 },
            { tag: "table unclamped", key: "tableHeight", value: 1000, expected: 1000 },
            { tag: "unknown key", key: "map", value: true, expected: undefined }
        ]
    }

    function test_setOption(data) {
        state.setOption(data.key, data.value)
        compare(state.layout[data.key], data.expected)
    }

    function test_everyChangeIsOneFreshCopy() {
        const before = state.layout
        state.setOption("ai", true)
        compare(layoutSpy.count, 1)
        verify(state.layout !== before)
        compare(before.leftWidth, 258)
        state.setOption("leftWidth", 400)
        compare(layoutSpy.count, 2)
        state.setFloating("ai", true)
        compare(layoutSpy.count, 3)
        state.setOption("leftWidth", NaN)
        compare(layoutSpy.count, 3)
        compare(Object.keys(state.layout), Object.keys(state.defaults()))
    }

    function test_reset() {
        state.setOption("leftWidth", 500)
        state.setOption("rightWidth", 500)
        state.setOption("tableHeight", 400)
        state.setFloating("ai", true)
        state.setOption("quickDraw", true)
        state.panelsHidden = true
        state.reset()
        compare(JSON.stringify(state.layout), defaultText)
        compare(state.panelsHidden, false)
    }
}
