import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/qt/qml/Tessary/modules/spatial/model"
import "qrc:/qt/qml/Tessary/modules/spatial/layers"

// The layer menu in a window of 1280 x 720 pixels, where its entries do not
// fit: opened by a right click on a layer at the top and at the bottom of the
// panel, it shows a scroll bar, and dragging that bar brings "删除" into
// sight, where a click on it asks to delete the layer.
Item {
    id: root
    width: 1280
    height: 720

    Component {
        id: documentComponent
        SpatialDocument {}
    }

    Component {
        id: panelComponent
        // Where the panel sits in the program's window at this size: below
        // the title bar and the ribbon, above the status bar.
        LayerPanel {
            y: 160
            width: 258
            height: 530
        }
    }

    TestCase {
        id: testCase
        name: "LayerMenuFit"
        when: windowShown

        function shownItems() {
            const found = []
            const walk = item => {
                if (!item.visible)
                    return
                found.push(item)
                for (let i = 0; i < item.children.length; ++i)
                    walk(item.children[i])
            }
            walk(root.Window.window.contentItem)
            return found
        }

        function shown(name) {
            return shownItems().find(item => item.objectName === name) || null
        }

        // The entry lies inside the window and inside the part of the menu's
        // list in sight.
        function inSight(entry, list) {
            const inList = entry.mapToItem(list, 0, 0)
            const inWindow = entry.mapToItem(root, 0, 0)
            return inList.y >= 0 && inList.y + entry.height <= list.height + 0.5
                && inWindow.y >= 0 && inWindow.y + entry.height <= root.height + 0.5
        }

        function test_deleteReachable_data() {
            return [ { tag: "layer at the top of the panel", row: 0 },
                     { tag: "layer at the bottom of the panel", row: -1 } ]
        }

        function test_deleteReachable(data) {
            const document = createTemporaryObject(documentComponent, testCase)
            const panel = createTemporaryObject(panelComponent, root, { document: document })
            const groupId = document.executeCommand("spatial.group.create", { name: "g" }).value
            const ids = []
            for (let i = 0; i < 30; ++i)
                ids.push(document.executeCommand("spatial.layer.create",
                    { groupId: groupId, name: "层" + i, type: "point" }).value)
            // The lowest row wholly inside the panel's tree.
            let row = null
            tryVerify(() => {
                const rows = ids.map(id => shown("layerNodeName-" + id)).filter(item => {
                    if (!item)
                        return false
                    const at = item.mapToItem(panel.layerTree, 0, 0)
                    return at.y >= 0 && at.y + item.height <= panel.layerTree.height
                })
                row = data.row === 0 ? rows[0] : rows[rows.length - 1]
                return !!row
            }, 10000, "no layer row in the panel")
            if (data.row !== 0)
                verify(row.mapToItem(root, 0, row.height).y > 560, "the row is not near the panel's bottom")
            mouseClick(row, row.width / 2, row.height / 2, Qt.RightButton)
            tryVerify(() => panel.menuOpen, 5000, "the right click opened no menu")
            let entry = null
            tryVerify(() => (entry = shown("layerDeleteAction")) !== null)
            tryVerify(() => panel.menus.layerMenu.opened)
            const list = panel.menus.layerMenu.contentItem
            waitForRendering(list)
            // The menu stays inside the window.
            const top = list.mapToItem(root, 0, 0).y
            verify(top >= 0 && top + list.height <= root.height, "the menu runs out of the window")
            if (!inSight(entry, list)) {
                const bar = shown("wheelMenuScrollBar")
                verify(bar, "删除 is out of sight and the menu shows no scroll bar")
                verify(bar.size < 1 && bar.width > 0 && bar.contentItem.height > 0 && bar.contentItem.opacity > 0,
                       "the scroll bar does not show its thumb")
                const thumb = bar.contentItem
                mousePress(bar, bar.width / 2, thumb.y + thumb.height / 2)
                mouseMove(bar, bar.width / 2, bar.height / 2)
                mouseMove(bar, bar.width / 2, bar.height + 20)
                mouseRelease(bar, bar.width / 2, bar.height + 20)
                tryVerify(() => inSight(entry, list), 5000, "dragging the bar to its end leaves 删除 out of sight")
            }
            mouseClick(entry, entry.width / 2, entry.height / 2)
            tryVerify(() => panel.menus.deleteDialog.visible, 5000, "删除 did not ask to delete the layer")
            panel.menus.deleteDialog.close()
        }
    }
}
