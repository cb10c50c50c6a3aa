import QtQuick
import "../../../../shared"

// The shell of a side panel that shows document content: the dock title bar
// (icon, title, the panel's own actions, dock controls, close) over a body
// that takes everything declared inside the frame. The frame never hides or
// destroys anything itself; its host reacts to `closeRequested`.
Item {
    id: frame

    property string title: ""
    property string iconName: "properties"
    property string panelKey: ""
    property var dockPanel: null
    default property alias bodyData: body.data
    property list<Item> headerActions

    signal closeRequested()

    clip: true

    DockTitleBar {
        id: titleBar
        objectName: "spatialPanelTitleBar"
        anchors.top: parent.top
        width: parent.width
        height: 34
        title: frame.title
        iconName: frame.iconName
        dockPanel: frame.dockPanel
        closeObjectName: "closeSidePanel-" + frame.panelKey
        actions: frame.headerActions
        onCloseRequested: frame.closeRequested()
    }

    Rectangle {
        anchors.top: titleBar.bottom
        width: parent.width
        height: 1
        color: "#edf0f5"
    }

    Item {
        id: body
        objectName: "spatialPanelBody"
        y: titleBar.height + 1
        width: parent.width
        height: Math.max(0, parent.height - y)
    }
}
