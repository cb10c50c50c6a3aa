import QtQuick
import "../../../shared"

// The red-brown notice of map errors and edit feedback at the map's bottom
// left.
TransientNotice {
    color: "#ae4538"
    padding: 10
    background: Rectangle {
        radius: 4
        color: "#fff4ec"
    }
}
