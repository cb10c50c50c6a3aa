import QtQuick
import QtQuick.Controls
import Tessary.Files 1.0

// A detached file window with its own workspace. Whoever creates it binds
// the workspace (inheritContext or openEntity) before showing it. It cannot
// close while a file command runs, and closes itself when its project or
// feature goes away.
ApplicationWindow {
    id: fileWindow

    property var layoutState: ({ mode: "grid", zoom: 90, sidebar: true })
    property alias workspace: model
    property bool waitingClose: false
    property alias view: view

    objectName: "files-window"
    width: 1280
    height: 760
    minimumWidth: 900
    minimumHeight: 580
    color: "white"
    font.family: "Microsoft YaHei UI"
    title: (model.state.title ? model.state.title : "本地文件") + " · 文件 — Tessary"

    FileWorkspace { id: model }

    onClosing: function (close) {
        if (!model.canClose()) {
            close.accepted = false
            waitingClose = true
        }
    }

    Timer {
        objectName: "files-window-close-poll"
        interval: 100
        repeat: true
        running: fileWindow.waitingClose
        onTriggered: {
            if (!model.canClose())
                return
            fileWindow.waitingClose = false
            fileWindow.close()
        }
    }

    Connections {
        target: model
        function onInvalidated() { fileWindow.close() }
    }

    FileWorkspaceView {
        id: view
        anchors.fill: parent
        workspace: model
        layoutState: fileWindow.layoutState
        onLayoutEdited: function (state) { fileWindow.layoutState = state }
        onNewWindowRequested: function (directory) {
            const component = Qt.createComponent(Qt.resolvedUrl("FileWindow.qml"))
            const child = component.status === Component.Ready ? component.createObject(fileWindow) : null
            if (!child)
                return
            if (child.workspace.inheritContext(model, directory))
                child.show()
            else
                child.destroy()
        }
    }
}
