import QtQuick
import QtQuick.Controls

// The base of every embedded modal dialog: its header moves the host window.
Dialog {
    id: dialog

    property Item windowDragSurface: header
    property ModalWindowSupport windowSupport: ModalWindowSupport {
        popup: dialog
        dragSurface: dialog.windowDragSurface
    }

    margins: 12
}
