import QtQuick
import QtQuick.Controls

// Dialog footer whose standard buttons carry Chinese labels, the affirmative
// one rightmost and filled.
DialogButtonBox {
    id: box

    readonly property var labels: [
        [DialogButtonBox.Ok, "确定"], [DialogButtonBox.Cancel, "取消"],
        [DialogButtonBox.Close, "关闭"], [DialogButtonBox.Yes, "是"],
        [DialogButtonBox.No, "否"], [DialogButtonBox.Discard, "放弃"],
        [DialogButtonBox.Save, "保存"], [DialogButtonBox.Apply, "应用"],
        [DialogButtonBox.Reset, "重置"]
    ]

    function localizeStandardButtons() {
        for (const entry of labels) {
            const button = standardButton(entry[0])
            if (button)
                button.text = entry[1]
        }
    }

    implicitHeight: 54
    leftPadding: 20
    rightPadding: 20
    topPadding: 11
    bottomPadding: 12
    spacing: 8
    alignment: Qt.AlignRight
    buttonLayout: DialogButtonBox.MacLayout

    // A new standard button is counted before the box can hand it out by its
    // kind, so the labels are given again once the change has settled.
    onCountChanged: {
        localizeStandardButtons()
        Qt.callLater(localizeStandardButtons)
    }
    Component.onCompleted: localizeStandardButtons()

    delegate: VelButton {
        implicitWidth: Math.max(68, implicitContentWidth + leftPadding + rightPadding)
        primary: DialogButtonBox.buttonRole === DialogButtonBox.AcceptRole
                 || DialogButtonBox.buttonRole === DialogButtonBox.YesRole
        danger: DialogButtonBox.buttonRole === DialogButtonBox.DestructiveRole
    }

    // The box is the footer of a frame with rounded corners and a 1-pixel
    // border: its band stays inside the border and follows the corners.
    background: Item {
        Rectangle {
            objectName: "footerBand"
            x: 1
            width: parent.width - 2
            height: parent.height - 1
            radius: 4
            color: "#fcfcfe"
            Rectangle {
                width: parent.width
                height: Math.min(parent.height, parent.radius * 2)
                color: parent.color
            }
            Rectangle {
                width: parent.width
                height: 1
                color: "#e9eaee"
            }
        }
    }

    // The button that Enter and Space press when the dialog opens: the
    // affirmative one, or the only one.
    function defaultButton() {
        let only = null
        let enabledCount = 0
        for (let i = 0; i < count; ++i) {
            const button = itemAt(i)
            if (!button || !button.enabled || !button.visible)
                continue
            const role = button.DialogButtonBox.buttonRole
            if (role === DialogButtonBox.AcceptRole || role === DialogButtonBox.YesRole)
                return button
            only = button
            ++enabledCount
        }
        return enabledCount === 1 ? only : null
    }
}
