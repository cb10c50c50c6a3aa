import QtQuick
import QtQuick.Controls

// A thin line between groups of an attribute table menu.
MenuSeparator {
    topPadding: 4
    bottomPadding: 4
    leftPadding: 6
    rightPadding: 6
    contentItem: Rectangle {
        objectName: "wheelMenuSeparatorLine"
        implicitWidth: 180
        implicitHeight: 1
        color: "#edf0f5"
    }
}
