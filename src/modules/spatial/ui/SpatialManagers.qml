import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../../shared"
import "panels"

// The modal frame in which the map page shows two of its managers: the
// coordinate system panel ("coordinates") and the quick drawing template
// manager ("templates"). It owns neither manager's logic: it sizes and
// titles itself by kind, creates each manager the first time it is needed
// and keeps it for its own life, guards the coordinate manager against
// losing unapplied settings, and forwards the template manager's request
// to configure a template.
WindowDialog {
    id: dialog

    required property var document
    property point mapCenter: Qt.point(104, 35)
    property string kind: "coordinates"
    readonly property bool coordinates: kind === "coordinates"
    readonly property string heading: coordinates ? "坐标系统" : "快速绘制模板管理"
    // The template manager, another part of the module; a test may name a
    // stand-in of its own.
    property url templateManagerUrl: Qt.resolvedUrl("SpatialQuickTemplateManager.qml")
    readonly property alias coordinatePanel: coordinatePanel
    readonly property alias templatePanel: templatePanel
    readonly property alias discardDialog: discardDialog

    signal templateConfigureRequested(string kind, string templateId)

    objectName: "spatialManagerDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? (coordinates ? Math.min(1120, parent.width - 40) : Math.min(1240, parent.width - 24)) : 1120
    height: parent ? (coordinates ? Math.min(670, parent.height - 40) : Math.min(800, parent.height - 24)) : 670
    padding: 0
    spacing: 0
    modal: true
    font.pixelSize: 12
    closePolicy: coordinates ? Popup.NoAutoClose : Popup.CloseOnEscape
    title: heading

    function openManager(type) {
        kind = type
        if (type === "coordinates") {
            coordinatePanel.active = true
            if (coordinatePanel.item)
                coordinatePanel.item.reset()
        } else if (type === "templates") {
            templatePanel.activate()
            if (templatePanel.item)
                templatePanel.item.selectFirstTemplate()
        }
        open()
    }

    function requestClose() {
        if (coordinates && coordinatePanel.item && coordinatePanel.item.dirty)
            discardDialog.open()
        else
            close()
    }

    Overlay.modal: Rectangle {
        color: "#1c393e51"
    }

    background: Rectangle {
        color: "white"
        radius: 5
        border.color: "#dddfe7"
    }

    header: Item {
        implicitHeight: 43

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 18
            anchors.rightMargin: 10
            spacing: 9

            AppIcon {
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
                name: dialog.coordinates ? "coordinates" : "draw-template"
                stroke: "#5d63ff"
            }
            Text {
                Layout.fillWidth: true
                text: dialog.heading
                font.pixelSize: 13
                font.bold: true
                color: "#30343d"
                elide: Text.ElideRight
            }
            CoordinateButton {
                objectName: "coordinateClose"
                Layout.preferredWidth: 28
                Layout.preferredHeight: 28
                implicitWidth: 28
                implicitHeight: 28
                leftPadding: 0
                rightPadding: 0
                textOnly: true
                text: "×"
                font.pixelSize: 20
                Accessible.name: "关闭" + dialog.heading
                onClicked: dialog.requestClose()
            }
        }

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: "#e9eaee"
        }
    }

    footer: Item {
        implicitHeight: dialog.coordinates ? 0 : 52
        visible: !dialog.coordinates

        Rectangle {
            width: parent.width
            height: 1
            color: "#e9eaee"
        }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 18
            anchors.rightMargin: 14
            spacing: 8
            Text {
                Layout.fillWidth: true
                text: "模板与分类的更改会即时保存"
                font.pixelSize: 11
                color: "#8c93a0"
            }
            VelButton {
                objectName: "quickTemplateManagerCancel"
                text: "关闭"
                onClicked: dialog.close()
            }
            VelButton {
                objectName: "quickTemplateManagerConfirm"
                primary: true
                text: "确定"
                onClicked: dialog.close()
            }
        }
    }

    contentItem: ColumnLayout {
        spacing: 12

        Loader {
            id: coordinatePanel
            objectName: "coordinatePanel"
            Layout.fillWidth: true
            Layout.fillHeight: true
            active: false
            visible: dialog.coordinates
            sourceComponent: Component {
                SpatialCoordinatePanel {
                    objectName: "spatialCoordinatePanel"
                    document: dialog.document
                    center: dialog.mapCenter
                    onCloseRequested: dialog.requestClose()
                }
            }
        }

        // The template manager is another part of the module: it is loaded
        // only once the module has it.
        Loader {
            id: templatePanel
            objectName: "templatePanel"
            Layout.fillWidth: true
            Layout.fillHeight: true
            active: false
            visible: !dialog.coordinates

            function activate() {
                if (active || Qt.createComponent(dialog.templateManagerUrl, Component.PreferSynchronous).status
                        !== Component.Ready)
                    return
                active = true
                setSource(dialog.templateManagerUrl, { document: dialog.document })
            }

            onLoaded: {
                item.document = Qt.binding(() => dialog.document)
                if (dialog.kind === "templates")
                    item.selectFirstTemplate()
            }
        }

        Connections {
            target: templatePanel.item
            ignoreUnknownSignals: true
            function onConfigureRequested(kind, templateId) { dialog.templateConfigureRequested(kind, templateId) }
        }
    }

    // Escape closes the coordinate manager through the same guard as its
    // close buttons, unless a drop-down list is open: then it closes only
    // that list.
    Shortcut {
        sequences: ["Escape"]
        enabled: dialog.visible && dialog.coordinates && !discardDialog.visible && coordinatePanel.item !== null
            && !coordinatePanel.item.pickerOpen
        onActivated: dialog.requestClose()
    }

    VelDialog {
        id: discardDialog
        objectName: "coordinateDiscardDialog"
        width: parent ? Math.min(410, parent.width - 40) : 410
        padding: 18
        title: "放弃坐标设置修改？"

        onOpened: keepEditing.forceActiveFocus(Qt.TabFocusReason)

        Text {
            width: discardDialog.availableWidth
            text: "当前修改尚未应用，关闭后将恢复上次应用的设置。"
            font.pixelSize: 12
            color: "#454953"
            wrapMode: Text.Wrap
        }

        footer: VelDialogButtonBox {
            VelButton {
                id: keepEditing
                objectName: "coordinateKeepEditing"
                text: "继续编辑"
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
                onClicked: discardDialog.close()
            }
            VelButton {
                objectName: "coordinateDiscard"
                primary: true
                text: "放弃修改"
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: {
                    discardDialog.close()
                    dialog.close()
                }
            }
        }
    }
}
