import QtQuick
import QtQuick.Controls

// The context menu of a column heading.
AttributeContextMenu {
    id: menu

    property var field: ({ key: "", name: "" })
    property bool canHide: true

    signal requested(string action, string key)

    objectName: "attributeHeaderMenu"

    AttributeMenuItem {
        text: (menu.field.displayName || menu.field.name || "") + " · 字段"
        enabled: false
    }
    AttributeMenuSeparator {}
    AttributeMenuItem {
        objectName: "headerEditField"
        text: "新建 / 编辑字段…"
        iconName: "table"
        onTriggered: menu.requested("field", menu.field.key)
    }
    AttributeMenuItem {
        text: "替换属性模板…"
        iconName: "attribute-template"
        onTriggered: menu.requested("template", menu.field.key)
    }
    AttributeMenuItem {
        objectName: "headerDeleteField"
        text: "删除字段…"
        iconName: "delete"
        destructive: true
        enabled: String(menu.field.key || "").startsWith("attr:")
        onTriggered: menu.requested("deleteField", menu.field.key)
    }
    AttributeMenuSeparator {}
    AttributeMenuItem {
        objectName: "headerHideField"
        text: "隐藏字段"
        iconName: "panels"
        enabled: menu.canHide
        onTriggered: menu.requested("hideField", menu.field.key)
    }
    AttributeMenuItem {
        objectName: "headerFieldVisibility"
        text: "显示 / 隐藏字段…"
        iconName: "properties"
        onTriggered: menu.requested("fields", menu.field.key)
    }
}
