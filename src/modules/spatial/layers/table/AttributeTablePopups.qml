import QtQuick

// The attribute table's menus and dialogs that stay out of sight until asked
// for. Each is built on its first use and kept from then on: a table whose
// menus and dialogs are never opened holds none of their objects, and the
// script collector marks every live object on each collection, in one go on
// the GUI thread.
Item {
    id: popups

    // The SpatialAttributeTable they serve.
    required property var table

    function headerMenu() { return built(headerMenuSlot) }
    function rowMenu() { return built(rowMenuSlot) }
    function selectionDialog() { return built(selectionSlot) }
    function fieldsDialog() { return built(fieldsSlot) }
    function businessDialog() { return built(businessSlot) }
    function fieldEditor() { return built(fieldEditorSlot) }
    function templatePicker() { return built(templatePickerSlot) }

    function closeRowMenu() {
        if (rowMenuSlot.item)
            rowMenuSlot.item.close()
    }

    function built(slot) {
        slot.active = true
        return slot.item
    }

    Loader {
        id: headerMenuSlot
        active: false
        sourceComponent: AttributeHeaderMenu {
            canHide: popups.table.visibleColumns.length > 1
            onRequested: (kind, key) => popups.table.contextAction(kind, key)
        }
    }

    Loader {
        id: rowMenuSlot
        active: false
        sourceComponent: AttributeRowMenu {
            editingEnabled: popups.table.editingEnabled
            selectedCount: popups.table.summary.selected || 0
            canExport: popups.table.canExport
            canStyle: popups.table.canStyle
            fields: popups.table.columns
            onRequested: (kind, key) => popups.table.contextAction(kind, key)
        }
    }

    Loader {
        id: selectionSlot
        active: false
        sourceComponent: AttributeSelectionDialog {
            document: popups.table.document
            layerId: popups.table.layerId
            selectedCount: popups.table.summary.selected || 0
            onCompleted: message => popups.table.notice = message
        }
    }

    Loader {
        id: fieldsSlot
        active: false
        sourceComponent: AttributeFieldsDialog {
            fields: popups.table.columns
            hiddenKeys: popups.table.hiddenKeys
            onVisibilityRequested: (key, visible) => popups.table.setFieldVisible(key, visible)
        }
    }

    Loader {
        id: businessSlot
        active: false
        sourceComponent: BusinessDataDialog {
            document: popups.table.document
            onRecordsViewChanged: state => popups.table.businessViewChanged(state)
        }
    }

    Loader {
        id: fieldEditorSlot
        active: false
        sourceComponent: AttributeFieldEditorDialog {
            document: popups.table.document
            onCompleted: message => popups.table.notice = message
        }
    }

    Loader {
        id: templatePickerSlot
        active: false
        sourceComponent: AttributeTableDialog {
            document: popups.table.document
            layerId: popups.table.layerId
            onCompleted: message => popups.table.notice = message
        }
    }
}
