import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../../../shared"
import "CoordinateText.js" as CoordinateText

// Chooses one coordinate reference system of the document's catalogue
// through a drop-down list with a search field. Each user gives it its own
// `controlName`, from which the inner object names are formed, so that the
// UI automation reaches every picker separately. The catalogue is given by
// the caller and never reloaded here; a caller may hand it over only once it
// is first needed (reading it costs PROJ hundreds of system definitions),
// and a selection asked for before then is made when it arrives. Names come
// from the PROJ database and are drawn as plain text.
ColumnLayout {
    id: picker

    required property var catalog
    property string controlName: "coordinate"
    readonly property bool popupVisible: list.visible && popup.visible
    readonly property var filtered: CoordinateText.filterCatalog(catalog, searchField.text, 0)
    readonly property var info: combo.currentIndex >= 0 && combo.currentIndex < (catalog || []).length
        ? catalog[combo.currentIndex] : ({})
    readonly property string crs: info && info.id ? info.id : ""
    // The drop-down list's inner controls, for tests and automation.
    readonly property alias comboBox: combo
    readonly property alias searchField: searchField
    readonly property alias optionList: list

    // The id select() asked for while the catalogue was still empty.
    property var pendingId: undefined

    spacing: 5

    // Makes the entry with that id current; an id the catalogue does not
    // hold (the empty text included) leaves no current entry.
    function select(crsId) {
        searchField.text = ""
        if ((catalog || []).length === 0) {
            pendingId = crsId
            return
        }
        combo.currentIndex = CoordinateText.indexOfId(catalog, crsId)
    }

    // Chooses the option at `index` of the filtered list.
    function choose(index) {
        if (index < 0 || index >= filtered.length)
            return
        combo.currentIndex = CoordinateText.indexOfId(catalog, filtered[index].id)
        popup.close()
        combo.forceActiveFocus(Qt.PopupFocusReason)
    }

    ComboBox {
        id: combo
        objectName: picker.controlName + "Choice"
        Layout.fillWidth: true
        implicitHeight: 31
        font.pixelSize: 12
        model: picker.catalog
        textRole: "label"
        currentIndex: (picker.catalog || []).length > 0 ? 0 : -1
        displayText: (picker.catalog || []).length === 0 ? "没有匹配的坐标系" : currentText
        Accessible.name: "坐标系"
        leftPadding: 9
        // A new model makes the first entry current (after the count has
        // changed): the selection asked for before the catalogue arrived is
        // made after that.
        onModelChanged: {
            if (count > 0 && picker.pendingId !== undefined) {
                currentIndex = CoordinateText.indexOfId(picker.catalog, picker.pendingId)
                picker.pendingId = undefined
            }
        }
        rightPadding: 30

        contentItem: Text {
            text: combo.displayText
            textFormat: Text.PlainText
            font: combo.font
            color: combo.enabled ? "#454953" : "#b3b8c2"
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }

        indicator: AppIcon {
            x: combo.width - width - 9
            y: (combo.height - height) / 2
            width: 14
            height: 14
            name: "chevron"
            stroke: combo.enabled ? "#888e9a" : "#c7cbd3"
        }

        background: Rectangle {
            radius: 4
            color: combo.enabled ? "white" : "#f8f9fb"
            border.width: combo.activeFocus ? 2 : 1
            border.color: combo.activeFocus || combo.popup.visible ? "#8287ff"
                : combo.hovered ? "#afb3ff" : "#dcdfe6"
        }

        popup: Popup {
            id: popup
            y: combo.height
            width: combo.width
            height: 300
            padding: 6
            focus: true

            onOpened: {
                list.currentIndex = CoordinateText.indexOfId(picker.filtered, picker.crs)
                list.positionViewAtIndex(Math.max(0, list.currentIndex), ListView.Center)
                searchField.forceActiveFocus(Qt.PopupFocusReason)
            }
            onClosed: searchField.text = ""

            background: Rectangle {
                radius: 4
                color: "white"
                border.color: "#dcdfe6"
            }

            contentItem: ColumnLayout {
                spacing: 6

                AppTextField {
                    id: searchField
                    objectName: picker.controlName + "Search"
                    Layout.fillWidth: true
                    implicitHeight: 31
                    font.pixelSize: 11
                    selectByMouse: true
                    placeholderText: "搜索名称、EPSG 编号、带号或中央经线"
                    Accessible.name: "搜索坐标系"
                    onTextChanged: list.currentIndex = -1
                    Keys.onDownPressed: {
                        if (picker.filtered.length === 0)
                            return
                        list.currentIndex = 0
                        list.forceActiveFocus(Qt.TabFocusReason)
                    }
                }

                WheelListView {
                    id: list
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    model: picker.filtered
                    currentIndex: -1
                    highlightMoveDuration: 0
                    Keys.onReturnPressed: picker.choose(currentIndex)
                    Keys.onEnterPressed: picker.choose(currentIndex)
                    Keys.onSpacePressed: picker.choose(currentIndex)
                    ScrollBar.vertical: WheelScrollBar {}

                    delegate: ItemDelegate {
                        id: option
                        required property var modelData
                        required property int index
                        width: ListView.view.width - 8
                        height: 32
                        padding: 0
                        leftPadding: 8
                        hoverEnabled: true
                        highlighted: ListView.isCurrentItem
                        Accessible.name: modelData.label
                        contentItem: Text {
                            id: label
                            text: option.modelData.label
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            font.bold: option.modelData.id === picker.crs
                            color: option.highlighted ? "#3f45c9" : "#454953"
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                        }
                        background: Rectangle {
                            radius: 3
                            color: option.highlighted ? "#e8e9ff" : option.hovered ? "#f5f5ff" : "transparent"
                        }
                        onClicked: picker.choose(index)

                        CoordinateToolTip {
                            visible: option.hovered && label.truncated
                            text: option.modelData.label
                        }
                    }

                    Text {
                        anchors.centerIn: parent
                        visible: list.count === 0
                        text: "没有匹配的坐标系"
                        font.pixelSize: 12
                        color: "#8c93a0"
                    }
                }
            }
        }
    }
}
