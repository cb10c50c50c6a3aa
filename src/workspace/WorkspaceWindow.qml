import QtQuick
import QtQuick.Window

// A top-level workspace window of the program.
Window {
    id: window

    property var manager: null

    objectName: "workspaceWindow"
    width: 1280
    height: 800
    minimumWidth: 960
    minimumHeight: 600
    title: "Tessary"
    color: "#f3f5f8"
}
