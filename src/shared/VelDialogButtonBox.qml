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

    background: Rectangle {
        color: "#fcfcfe"
        Rectangle {
            width: parent.width
            height: 1
            color: "#e9eaee"
        }
    }
}
