import QtQuick
import QtQuick.Controls
import "../../../shared"
import "SpatialContactData.js" as Contact

// The about dialog: the product version with a copy button, the contact
// channels with copy buttons, and image cards that open enlarged in a second
// dialog. Copies go through a text selection so that the system clipboard
// gets plain text; the version button copies the full build text, not the
// shorter text on screen.
VelDialog {
    id: dialog

    readonly property string versionText: typeof appBuildInfo !== "undefined" && appBuildInfo
        ? "v" + appBuildInfo.displayVersion : ""
    readonly property string gitSha: typeof appBuildInfo !== "undefined" && appBuildInfo ? appBuildInfo.gitSha : ""
    readonly property string copyText: typeof appBuildInfo !== "undefined" && appBuildInfo
        ? appBuildInfo.copyText : ""
    readonly property alias imageDialog: qrDialog
    readonly property alias scrollView: scroll
    property var channels: Contact.filled(Contact.channels, "value")
    property var codes: Contact.filled(Contact.codes, "file")
    property string contactPage: Contact.contactPage

    objectName: "spatialAboutDialog"
    title: "关于我们 · 联系我们"
    width: parent ? Math.min(1040, parent.width - 32) : 1040
    height: parent ? Math.min(800, parent.height - 24) : 800

    function assetUrl(file) {
        return file ? Qt.resolvedUrl("../../../assets/contact/" + file) : ""
    }

    function channelColumns(width) {
        return width < 840 ? 1 : 3
    }

    function codeColumns(width) {
        return width >= 900 ? 4 : width >= 660 ? 3 : width >= 420 ? 2 : 1
    }

    function copyThrough(input) {
        input.selectAll()
        input.copy()
        input.deselect()
    }

    function copyVersion() {
        copySource.text = copyText
        copyThrough(copySource)
        copySource.text = ""
    }

    // Scrolls the body so that a card is wholly in view.
    function revealControl(control) {
        const flick = scroll.flickable
        if (!control || !flick)
            return
        const y = control.mapToItem(body, 0, 0).y
        if (y < flick.contentY)
            flick.contentY = y
        else if (y + control.height > flick.contentY + scroll.availableHeight)
            flick.contentY = y + control.height - scroll.availableHeight
    }

    function showCode(entry) {
        qrDialog.contact = entry
        qrDialog.open()
    }

    onClosed: qrDialog.close()

    // A copy button: copies on click, then says so in its tooltip for 1.5 s.
    component CopyButton: ToolButton {
        id: copyButton
        property string accessibleName: ""
        signal copyRequested()
        implicitWidth: 30
        implicitHeight: 28
        padding: 7
        hoverEnabled: true
        Accessible.name: accessibleName
        contentItem: AppIcon {
            name: "copy"
            stroke: "#5d63ff"
        }
        background: Rectangle {
            radius: 4
            color: copyButton.pressed ? "#e2e3ff" : copyButton.hovered ? "#f3f3ff" : "transparent"
            border.color: copyButton.visualFocus ? "#8287ff" : "transparent"
        }
        ToolTip.visible: copiedTimer.running || hovered
        ToolTip.text: copiedTimer.running ? "已复制" : accessibleName
        onClicked: {
            copyRequested()
            copiedTimer.restart()
        }
        readonly property alias copied: copiedTimer.running
        Timer {
            id: copiedTimer
            interval: 1500
        }
    }

    TextInput {
        id: copySource
        visible: false
        width: 0
        height: 0
    }

    WheelScrollView {
        id: scroll
        objectName: "spatialContactScroll"
        anchors.fill: parent
        verticalToHorizontal: false
        contentWidth: availableWidth
        contentHeight: body.implicitHeight
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        Column {
            id: body
            width: scroll.availableWidth
            spacing: 16

            Row {
                width: parent.width
                spacing: 14
                Image {
                    width: 48
                    height: 48
                    fillMode: Image.PreserveAspectFit
                    sourceSize: Qt.size(96, 96)
                    source: dialog.assetUrl(Contact.brandImage)
                }
                Column {
                    width: parent.width - 48 - 14
                    spacing: 5
                    Text {
                        width: parent.width
                        text: Contact.company
                        textFormat: Text.PlainText
                        font.pixelSize: 20
                        font.bold: true
                        color: "#123a63"
                        wrapMode: Text.Wrap
                    }
                    Text {
                        width: parent.width
                        text: Contact.tagline
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: "#7b8597"
                        wrapMode: Text.Wrap
                    }
                }
            }

            Row {
                width: parent.width
                spacing: 8
                Text {
                    id: versionCaption
                    anchors.verticalCenter: parent.verticalCenter
                    text: "软件版本"
                    font.pixelSize: 12
                    color: "#7b8597"
                }
                TextField {
                    id: versionField
                    objectName: "spatialAboutVersion"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - versionCaption.width - versionCopy.width - 16
                    text: dialog.versionText
                    readOnly: true
                    selectByMouse: true
                    padding: 0
                    font.pixelSize: 13
                    color: "#224d7a"
                    background: null
                    hoverEnabled: true
                    Accessible.name: "软件版本与 Git 提交"
                    ToolTip.visible: hovered && dialog.gitSha.length > 0
                    ToolTip.text: dialog.gitSha
                }
                CopyButton {
                    id: versionCopy
                    objectName: "spatialAboutCopyVersion"
                    anchors.verticalCenter: parent.verticalCenter
                    accessibleName: "复制版本信息"
                    onCopyRequested: dialog.copyVersion()
                }
            }

            Grid {
                id: channelGrid
                objectName: "spatialContactChannels"
                width: parent.width
                columns: dialog.channelColumns(width)
                columnSpacing: 12
                rowSpacing: 8
                readonly property real cardWidth: (width - (columns - 1) * columnSpacing) / columns

                Repeater {
                    model: dialog.channels
                    delegate: Rectangle {
                        id: channelCard
                        required property var modelData
                        objectName: "contactChannel-" + modelData.key
                        width: channelGrid.cardWidth
                        height: 68
                        radius: 6
                        color: "#f4f8fd"

                        Text {
                            x: 12
                            y: 9
                            text: channelCard.modelData.label
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: "#7b8597"
                        }
                        TextField {
                            id: valueField
                            objectName: "contactValue-" + channelCard.modelData.key
                            x: 12
                            y: 29
                            width: channelCard.width - 54
                            height: 28
                            text: channelCard.modelData.value
                            readOnly: true
                            selectByMouse: true
                            padding: 0
                            font.pixelSize: 13
                            color: "#224d7a"
                            background: null
                            Accessible.name: channelCard.modelData.label
                            Component.onCompleted: cursorPosition = 0
                            onActiveFocusChanged: {
                                if (activeFocus)
                                    dialog.revealControl(channelCard)
                            }
                        }
                        CopyButton {
                            objectName: "contactCopy-" + channelCard.modelData.key
                            x: channelCard.width - width - 8
                            y: 28
                            accessibleName: "复制" + channelCard.modelData.label
                            onCopyRequested: {
                                dialog.copyThrough(valueField)
                                valueField.cursorPosition = 0
                            }
                            onActiveFocusChanged: {
                                if (activeFocus)
                                    dialog.revealControl(channelCard)
                            }
                        }
                    }
                }
            }

            Grid {
                id: codeGrid
                objectName: "spatialContactCodes"
                width: parent.width
                columns: dialog.codeColumns(width)
                columnSpacing: 12
                rowSpacing: 12
                readonly property real cardWidth: (width - (columns - 1) * columnSpacing) / columns

                Repeater {
                    model: dialog.codes
                    delegate: Button {
                        id: codeCard
                        required property var modelData
                        objectName: "contactCard-" + modelData.key
                        width: codeGrid.cardWidth
                        height: 224
                        padding: 10
                        hoverEnabled: true
                        Accessible.name: modelData.title + "，点击放大二维码"
                        ToolTip.visible: hovered
                        ToolTip.text: "点击放大二维码"
                        onClicked: dialog.showCode(modelData)
                        onActiveFocusChanged: {
                            if (activeFocus)
                                dialog.revealControl(codeCard)
                        }

                        background: Rectangle {
                            radius: 7
                            color: codeCard.pressed ? "#eef4fc" : codeCard.hovered ? "#f8fbff" : "white"
                            border.color: codeCard.hovered || codeCard.visualFocus ? "#74a5ef" : "#dbe6f5"
                            border.width: codeCard.visualFocus ? 2 : 1
                        }
                        contentItem: Column {
                            spacing: 6
                            Text {
                                id: codeTitle
                                width: parent.width
                                text: codeCard.modelData.title
                                textFormat: Text.PlainText
                                horizontalAlignment: Text.AlignHCenter
                                font.pixelSize: 14
                                font.bold: true
                                color: "#123a63"
                            }
                            Image {
                                objectName: "contactImage-" + codeCard.modelData.key
                                width: parent.width
                                height: Math.max(140, parent.height - codeTitle.height - codeCaption.height - 12)
                                fillMode: Image.PreserveAspectFit
                                sourceSize: Qt.size(400, 400)
                                source: dialog.assetUrl(codeCard.modelData.file)
                            }
                            Text {
                                id: codeCaption
                                width: parent.width
                                text: codeCard.modelData.caption
                                textFormat: Text.PlainText
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.Wrap
                                font.pixelSize: 11
                                color: "#7b8597"
                            }
                        }
                    }
                }
            }

            Text {
                width: parent.width
                text: "点击二维码可放大查看"
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 11
                color: "#7b8597"
            }
        }
    }

    VelDialog {
        id: qrDialog
        objectName: "spatialContactQrDialog"
        property var contact: null
        title: contact && contact.title ? contact.title : "二维码"
        width: parent ? Math.min(460, parent.width - 32) : 460
        height: parent ? Math.min(530, parent.height - 32) : 530

        Column {
            anchors.fill: parent
            spacing: 12
            Image {
                objectName: "spatialContactQrImage"
                width: parent.width
                height: Math.max(0, parent.height - qrCaption.height - 12)
                fillMode: Image.PreserveAspectFit
                sourceSize: Qt.size(800, 800)
                source: qrDialog.contact ? dialog.assetUrl(qrDialog.contact.file) : ""
            }
            Text {
                id: qrCaption
                width: parent.width
                text: qrDialog.contact ? qrDialog.contact.caption || "" : ""
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: "#687181"
            }
        }
    }

    footer: VelDialogButtonBox {
        VelButton {
            objectName: "spatialAboutContactPage"
            text: "官网联系页"
            iconName: "external"
            visible: dialog.contactPage.length > 0
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: Qt.openUrlExternally(dialog.contactPage)
        }
        VelButton {
            objectName: "spatialAboutCloseButton"
            text: "关闭"
            primary: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }
}
