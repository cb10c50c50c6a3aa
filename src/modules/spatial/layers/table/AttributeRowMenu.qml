import QtQuick
import QtQuick.Controls

// The context menu of a row: locating, the assistant, style, edit mode,
// finding, export, selection of the whole layer, assignment to the selected
// features and their deletion.
AttributeContextMenu {
    id: menu

    property bool editingEnabled: false
    property int selectedCount: 0
    property bool canExport: false
    property bool canStyle: false
    property var fields: []
    readonly property var editableFields: fields.filter(field => field.editable === true)

    signal requested(string action, string key)

    objectName: "attributeRowMenu"

    AttributeMenuItem {
        text: "在地图中定位"
        iconName: "coordinates"
        onTriggered: menu.requested("locate", "")
    }
    AttributeMenuItem {
        objectName: "attributeRowAi"
        text: "添加到 AI 对话"
        iconName: "assistant"
        enabled: menu.selectedCount > 0
        onTriggered: menu.requested("ai", "")
    }
    AttributeMenuSeparator {}
    AttributeMenuItem {
        objectName: "attributeRowStyle"
        text: "设置样式…"
        iconName: "symbols"
        enabled: menu.canStyle && menu.selectedCount > 0
        onTriggered: menu.requested("style", "")
    }
    AttributeMenuItem {
        objectName: "rowToggleEditing"
        text: "编辑属性"
        checkable: true
        checked: menu.editingEnabled
        onTriggered: {
            checked = Qt.binding(() => menu.editingEnabled)
            menu.requested("edit", "")
        }
    }
    AttributeMenuItem {
        text: "查找替换…"
        iconName: "search"
        onTriggered: menu.requested("replace", "")
    }
    AttributeMenuItem {
        objectName: "attributeRowExport"
        text: "导出当前表格结果…"
        enabled: menu.canExport
        onTriggered: menu.requested("export", "")
    }
    AttributeMenuSeparator {}
    AttributeMenuItem {
        objectName: "rowSelectAll"
        text: "全选"
        iconName: "box-select"
        onTriggered: menu.requested("selectAll", "")
    }
    AttributeMenuItem {
        objectName: "rowInvertSelection"
        text: "反选"
        iconName: "select"
        onTriggered: menu.requested("invertSelection", "")
    }
    AttributeMenuItem {
        objectName: "rowClearSelection"
        text: "清空选择"
        enabled: menu.selectedCount > 0
        onTriggered: menu.requested("clearSelection", "")
    }
    AttributeContextMenu {
        id: assignMenu
        objectName: "attributeAssignMenu"
        title: "对选中对象字段赋值"
        enabled: menu.selectedCount > 0

        Instantiator {
            model: menu.editableFields
            delegate: AttributeMenuItem {
                required property var modelData
                objectName: "assignField-" + modelData.key
                text: modelData.displayName || modelData.name
                onTriggered: menu.requested("assign", modelData.key)
            }
            onObjectAdded: (index, object) => assignMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => assignMenu.removeItem(object)
        }
    }
    AttributeMenuSeparator {}
    AttributeMenuItem {
        objectName: "rowDeleteSelected"
        text: "删除选中对象…"
        iconName: "delete"
        destructive: true
        enabled: menu.selectedCount > 0
        onTriggered: menu.requested("deleteSelected", "")
    }
}
