import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The shell of a layer panel: title bar, the module's body, and a footer
// with a search field and the module's footer actions. No model, no commands.
Rectangle {
    id: frame

    property var dockPanel: null
    property string title: "图层"
    property string closeObjectName: "closeLayerPanel"
    property string searchObjectName: "layerSearchInput"
    property string searchClearObjectName: "layerSearchClear"
    property string footerObjectName: "layerPanelFooter"
    property string searchDescription: "搜索图层"
    readonly property alias searchInput: search
    property alias body: bodyItem.data
    property list<Item> footerActions

    signal closeRequested()

    color: "white"
    implicitWidth: 258

    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: "#dfe5ed"
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.rightMargin: 1
        spacing: 0

        DockTitleBar {
            Layout.fillWidth: true
            title: frame.title
            iconName: "spatial"
            dockPanel: frame.dockPanel
            closeObjectName: frame.closeObjectName
            onCloseRequested: frame.closeRequested()
        }

        Rectangle { Layout.fillWidth: true; height: 1; color: "#edf0f5" }

        Item {
            id: bodyItem
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
        }

        Rectangle { Layout.fillWidth: true; height: 1; color: "#edf0f5" }

        RowLayout {
            objectName: frame.footerObjectName
            Layout.fillWidth: true
            Layout.preferredHeight: 28
            Layout.leftMargin: 5
            Layout.rightMargin: 3
            spacing: 1

            AppTextField {
                id: search
                objectName: frame.searchObjectName
                Layout.fillWidth: true
                Layout.minimumWidth: 48
                Layout.preferredHeight: 26
                font.pixelSize: 11
                placeholderText: "搜索"
                selectByMouse: true
                Accessible.name: frame.searchDescription
                leftPadding: 19
                rightPadding: text.length > 0 ? 22 : 3
                Keys.onEscapePressed: clear()

                background: Rectangle {
                    color: "transparent"
                    radius: 2
                    border.width: search.activeFocus ? 1 : 0
                    border.color: "#9fc4ee"
                }

                AppIcon {
                    x: 2
                    anchors.verticalCenter: parent.verticalCenter
                    width: 13
                    height: 13
                    name: "search"
                    stroke: "#8b96a3"
                }

                IconButton {
                    objectName: frame.searchClearObjectName
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: search.text.length > 0
                    implicitWidth: 22
                    implicitHeight: 22
                    padding: 5
                    iconName: "close"
                    hint: "清除搜索"
                    onClicked: search.clear()
                }
            }

            Row {
                spacing: 1
                children: frame.footerActions
            }
        }
    }
}
