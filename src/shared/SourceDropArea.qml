import QtQuick
import QtQuick.Controls
import Tessary.Ui 1.0
import Tessary.Workspace 1.0

// Takes one data source dropped from the file manager, works out its import
// format from the host's tables and asks the host to import it. Refusals are
// explained in a transient notice.
DropArea {
    id: area

    property var fileFormats: ({})
    property var directoryFormats: ({})
    property string defaultDirectoryFormat: ""
    property string supportedText: ""
    property bool busy: false
    readonly property alias notice: dropNotice

    signal importRequested(string format, string path)

    function hostHasModal() {
        return Window.window !== null && WindowPlacement.hasModal(Window.window)
    }

    function rejectDrop(message) {
        dropNotice.text = message
        dropNotice.reopen()
    }

    function formatFor(info) {
        const pick = (table, key) => {
            const value = table[key]
            return typeof value === "string" && value.length > 0 ? value : ""
        }
        if (info.directory)
            return pick(directoryFormats, info.suffix) || defaultDirectoryFormat
        return pick(fileFormats, info.name) || pick(fileFormats, info.suffix)
    }

    // Returns the format and path of an accepted drop, or null after telling
    // the user why it was refused.
    function inspectDrop(urls) {
        if (busy) {
            rejectDrop("当前数据源任务尚未结束，请稍后再拖入。")
            return null
        }
        const info = FileDropInfo.inspect(urls)
        if (info.error !== undefined) {
            rejectDrop(info.error)
            return null
        }
        const format = formatFor(info)
        if (typeof format !== "string" || format.length === 0) {
            rejectDrop("当前标签页不支持此类型。" + supportedText)
            return null
        }
        return { format: format, path: info.path }
    }

    onEntered: drag => {
        if (!drag.hasUrls || hostHasModal())
            drag.accepted = false
    }

    onDropped: drop => {
        drop.accepted = false
        if (!drop.hasUrls || hostHasModal())
            return
        const accepted = inspectDrop(drop.urls)
        if (!accepted)
            return
        dropNotice.dismiss()
        drop.acceptProposedAction()
        drop.accept(Qt.CopyAction)
        importRequested(accepted.format, accepted.path)
    }

    Rectangle {
        objectName: "dropOverlay"
        anchors.fill: parent
        anchors.margins: 8
        visible: area.containsDrag
        color: "#e8f3f5ff"
        border.width: 2
        border.color: "#6268ed"
        radius: 8

        Column {
            anchors.centerIn: parent
            width: Math.max(0, parent.width - 48)
            spacing: 12
            Label {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: 20
                font.bold: true
                color: "#454b89"
                text: area.busy ? "请等待当前数据源任务结束" : "松开以打开加载对话框"
            }
            Label {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: "#626981"
                text: area.supportedText + "\n一次拖入一个数据源，确认设置后加载"
            }
        }
    }

    TransientNotice {
        id: dropNotice
        objectName: area.objectName + "Notice"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 16
        width: Math.min(620, Math.max(0, area.width - 32))
        text: ""
    }
}
