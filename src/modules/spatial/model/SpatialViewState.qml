import QtQml

// The panel layout of one spatial tab: which panels are on, docked or
// floating, which side-panel tab is in front, which ribbon groups show, and
// the preferred sizes of the sidebars and the attribute table. The session
// stores `layout` as the user's layout preference; a layout object is never
// changed after it is assigned, every change assigns one fresh copy, so one
// change is one notification and one stored text.
QtObject {
    id: state

    property var layout: defaults()
    // Hides every panel without touching their flags; never stored.
    property bool panelsHidden: false

    readonly property int maximumSidebarWidth: 960
    readonly property var sidePanelKeys: ["properties", "quickDraw", "ai", "style"]
    readonly property var panelKeys: ["layers", "properties", "quickDraw", "ai", "style", "attributeTable"]
    readonly property var openSidePanels: sidePanelKeys.filter(
        key => layout[key] === true && layout.floatingPanels.indexOf(key) < 0)
    readonly property string activeSidePanel: openSidePanels.indexOf(layout.activeSidePanel) >= 0
        ? layout.activeSidePanel : (openSidePanels.length > 0 ? openSidePanels[0] : "")

    // Lower and upper bounds of the stored sizes.
    readonly property var sizeBounds: ({
        leftWidth: [180, maximumSidebarWidth],
        rightWidth: [210, maximumSidebarWidth],
        tableHeight: [190, 480]
    })

    function defaults() {
        return {
            ai: true,
            properties: true,
            quickDraw: false,
            style: true,
            layers: true,
            editToolbar: true,
            layerToolbar: true,
            operateToolbar: true,
            drawToolbar: true,
            attributeTable: false,
            leftWidth: 258,
            rightWidth: 246,
            tableHeight: 280,
            activeSidePanel: "properties",
            floatingPanels: []
        }
    }

    function clampSize(key, value) {
        const bounds = sizeBounds[key]
        return Math.max(bounds[0], Math.min(bounds[1], value))
    }

    // A copy in the key order of the default layout.
    function copyLayout() {
        const copy = defaults()
        for (const key in copy)
            copy[key] = layout[key]
        return copy
    }

    function restore(saved) {
        const result = defaults()
        let parsed = null
        try {
            parsed = JSON.parse(saved)
        } catch (error) {
            parsed = null
        }
        if (parsed !== null && typeof parsed === "object") {
            for (const key in result) {
                if (Object.prototype.hasOwnProperty.call(parsed, key) && typeof parsed[key] === typeof result[key])
                    result[key] = parsed[key]
            }
        }
        for (const key in sizeBounds)
            result[key] = clampSize(key, result[key])
        const stored = result.floatingPanels
        result.floatingPanels = Array.isArray(stored) ? panelKeys.filter(key => stored.indexOf(key) >= 0) : []
        if (sidePanelKeys.indexOf(result.activeSidePanel) < 0)
            result.activeSidePanel = "properties"
        layout = result
    }

    function setOption(key, value) {
        if (!Object.prototype.hasOwnProperty.call(layout, key))
            return
        if (key === "leftWidth" || key === "rightWidth") {
            // Only real numbers: a numeric text is refused like an infinite width.
            if (typeof value !== "number" || !isFinite(value))
                return
            value = clampSize(key, value)
        }
        const copy = copyLayout()
        copy[key] = value
        if (sidePanelKeys.indexOf(key) >= 0) {
            if (value) {
                copy.activeSidePanel = key
            } else if (key === activeSidePanel) {
                const former = openSidePanels.indexOf(key)
                const remaining = sidePanelKeys.filter(
                    side => copy[side] === true && copy.floatingPanels.indexOf(side) < 0)
                copy.activeSidePanel = remaining.length === 0 ? "properties"
                    : remaining[Math.min(former, remaining.length - 1)]
            }
        }
        layout = copy
    }

    function activateSidePanel(key) {
        if (openSidePanels.indexOf(key) >= 0)
            setOption("activeSidePanel", key)
    }

    function toggle(key) {
        setOption(key, !layout[key])
    }

    function togglePanel(key) {
        if (panelsHidden) {
            setOption(key, true)
            panelsHidden = false
        } else {
            toggle(key)
        }
    }

    function panelVisible(key) {
        return !panelsHidden && layout[key] === true
    }

    function isFloating(key) {
        return layout.floatingPanels.indexOf(key) >= 0
    }

    function setFloating(key, floating) {
        if (panelKeys.indexOf(key) < 0)
            return
        const panels = layout.floatingPanels.filter(panel => panel !== key)
        if (floating)
            panels.push(key)
        const copy = copyLayout()
        copy.floatingPanels = panels
        if (!floating && sidePanelKeys.indexOf(key) >= 0)
            copy.activeSidePanel = key
        layout = copy
    }

    function reset() {
        panelsHidden = false
        layout = defaults()
    }
}
