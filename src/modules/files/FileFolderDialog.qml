import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.folderlistmodel
import "../../shared"
import "FolderRows.js" as FolderRows

// The folder dialog of the files module where the platform has none of its
// own. It lists the subfolders of the folder it shows; a click highlights
// one, a double click (or Enter on the highlighted one) goes into it. The
// folder it hands back is the highlighted subfolder, else the folder shown,
// whatever that holds: a folder without subfolders can be chosen as well.
// The list follows changes of the folder shown row by row, keeping its
// scroll position and the highlighted folder.
// It offers the properties and signals of a platform folder dialog, so that
// the picker drives either the same way.
FileModal {
    id: dialog

    property string acceptLabel: "选择此文件夹"
    property string rejectLabel: "取消"
    property url currentFolder
    property int options: 0
    // The row highlighted by the user; nothing is highlighted on entering a
    // folder, so that accepting at once chooses the folder shown.
    property int highlighted: -1
    readonly property url selectedFolder: highlighted >= 0 && highlighted < rows.count
                                          ? rows.get(highlighted).fileUrl : currentFolder
    readonly property string shownPath: localPath(currentFolder)

    objectName: "files-folder-dialog"
    iconName: "folder"
    height: Math.min(560, (parent ? parent.height : 600) - 32)

    function localPath(url) {
        const text = String(url)
        return text.startsWith("file://") ? decodeURIComponent(text.substring(7)) : text
    }

    function goInto(url) {
        if (String(url).length === 0)
            return
        highlighted = -1
        currentFolder = url
    }

    // The listing of the folder shown, taken into the rows once it is
    // complete: the folder model answers a change of the folder by removing
    // all its rows and inserting them again.
    function syncRows() {
        if (folders.status !== FolderListModel.Ready)
            return
        const listing = []
        for (let i = 0; i < folders.count; ++i)
            listing.push({ fileName: folders.get(i, "fileName"), fileUrl: String(folders.get(i, "fileUrl")) })
        const kept = highlighted >= 0 && highlighted < rows.count ? rows.get(highlighted).fileUrl : ""
        FolderRows.merge(rows, listing)
        highlighted = kept.length > 0 ? FolderRows.indexOf(rows, kept) : -1
    }

    onCurrentFolderChanged: rows.clear()

    function up() {
        goInto(folders.parentFolder)
    }

    function highlight(row) {
        if (rows.count === 0)
            return
        highlighted = Math.max(0, Math.min(rows.count - 1, row))
        list.positionViewAtIndex(highlighted, ListView.Contain)
    }

    onOpened: list.forceActiveFocus()

    FolderListModel {
        id: folders
        folder: dialog.currentFolder
        showFiles: false
        showDirsFirst: true
        showDotAndDotDot: false
        sortCaseSensitive: false
        onStatusChanged: Qt.callLater(dialog.syncRows)
        onRowsInserted: Qt.callLater(dialog.syncRows)
        onRowsRemoved: Qt.callLater(dialog.syncRows)
        onDataChanged: Qt.callLater(dialog.syncRows)
    }

    ListModel {
        id: rows
    }

    contentItem: ColumnLayout {
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            FileButton {
                objectName: "files-folder-dialog-up"
                iconName: "move-up"
                outlined: true
                hint: "上一级"
                enabled: String(folders.parentFolder).length > 0
                onClicked: dialog.up()
            }
            Text {
                objectName: "files-folder-dialog-location"
                Layout.fillWidth: true
                text: dialog.shownPath
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                font.pixelSize: 13
                color: "#17233b"
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 160
            radius: 6
            border.color: "#dfe5ef"

            WheelListView {
                id: list
                objectName: "folderDialogListView"
                anchors.fill: parent
                anchors.margins: 4
                clip: true
                keyNavigationEnabled: false
                model: rows
                ScrollBar.vertical: WheelScrollBar {}

                Keys.onDownPressed: dialog.highlight(dialog.highlighted + 1)
                Keys.onUpPressed: dialog.highlight(dialog.highlighted < 0 ? 0 : dialog.highlighted - 1)
                Keys.onReturnPressed: if (dialog.highlighted >= 0) dialog.goInto(dialog.selectedFolder)
                Keys.onEnterPressed: if (dialog.highlighted >= 0) dialog.goInto(dialog.selectedFolder)
                Keys.onPressed: event => {
                    if (event.key === Qt.Key_Backspace && String(folders.parentFolder).length > 0) {
                        dialog.up()
                        event.accepted = true
                    }
                }

                delegate: Rectangle {
                    id: row
                    required property int index
                    required property string fileName
                    required property url fileUrl
                    readonly property bool current: index === dialog.highlighted

                    objectName: "folderDialogDelegate" + index
                    width: ListView.view.width
                    height: 36
                    radius: 4
                    color: current ? "#d9e9ff" : pointer.containsMouse ? "#edf5ff" : "transparent"

                    AppIcon {
                        x: 8
                        anchors.verticalCenter: parent.verticalCenter
                        width: 20
                        height: 20
                        name: "folder"
                        stroke: row.current ? "#0866e6" : "#667085"
                    }
                    Text {
                        x: 36
                        width: parent.width - 44
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.fileName
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 14
                        color: row.current ? "#0866e6" : "#17233b"
                    }
                    MouseArea {
                        id: pointer
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: {
                            dialog.highlighted = row.index
                            list.forceActiveFocus()
                        }
                        onDoubleClicked: dialog.goInto(row.fileUrl)
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Item { Layout.fillWidth: true }
            FileButton {
                objectName: "files-folder-dialog-reject"
                text: dialog.rejectLabel
                outlined: true
                onClicked: dialog.reject()
            }
            FileButton {
                objectName: "files-folder-dialog-accept"
                text: dialog.acceptLabel
                primary: true
                enabled: String(dialog.currentFolder).length > 0
                onClicked: dialog.accept()
            }
        }
    }
}
