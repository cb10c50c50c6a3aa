import QtQuick
import QtQuick.Controls

// The thin line between groups of attribute menu entries.
MenuSeparator {
    topPadding: 4
    bottomPadding: 4
    leftPadding: 6
    rightPadding: 6

    contentItem: Rectangle {
        implicitWidth: 180
        implicitHeight: 1
        color: "#edf0f5"
    }
}
