import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../../../shared"
import "CoordinateText.js" as CoordinateText

// The map's display settings of the coordinate manager: the display system
// chosen from the catalogue, the angle format of the read-outs and whether
// the display may fall back to an approximate datum transformation. The
// pane applies nothing: it holds the choices, which the panel compares with
// the applied settings and sends as one command. While the user chooses,
// the document tells whether the system can display the map and where the
// map centre would lie in it.
ColumnLayout {
    id: pane

    required property var document
    required property var catalog
    property point center: Qt.point(104, 35)
    property string crs: "EPSG:3857"
    property string angleFormat: "decimal"
    property bool allowApproximate: true
    property bool advanced: false
    property int filter: 0

    // Moves each time a search the document ran in the background has
    // ended, so that the choice's readiness is asked again.
    property int preparedSearches: 0
    // Whether the choice's map preview answers at once. A system whose
    // operation no search has chosen yet would hold the interface for that
    // search (20-90 ms): the document runs it on another thread meanwhile.
    readonly property bool previewReady: {
        const prepared = preparedSearches
        return document && visible ? document.coordinatePreviewReady(crs, allowApproximate) : false
    }
    // Computed on the GUI thread whenever the system, the centre or the
    // permission changes; never while the user only types a search, and not
    // while the pane is hidden: the map centre follows every camera move,
    // and a closed manager must not ask for a projection on each of them.
    // While the search runs: not ok, "pending", and the waiting text.
    readonly property var availability: !document || !visible ? ({})
        : !previewReady ? ({ ok: false, pending: true, message: "正在查找可用转换…" })
        : document.calculateCoordinate("mapPreview", {
            target: crs, longitude: center.x, latitude: center.y, allowApproximate: allowApproximate })
    readonly property var info: {
        const index = CoordinateText.indexOfId(catalog, crs)
        return index >= 0 ? catalog[index] : ({})
    }
    readonly property var filtered: CoordinateText.filterCatalog(catalog, search.text, filter)
    readonly property bool compact: width < 530
    readonly property bool pickerOpen: formatBox.popup.visible || modeBox.popup.visible
    readonly property bool geographic: info.geographic === true
    readonly property var preview: availability && availability.preview ? availability.preview : ({})
    readonly property var dmsTexts: {
        if (preview.ok !== true || !geographic || angleFormat !== "dms" || !document)
            return null
        return [document.calculateCoordinate("degreesToDms", { degrees: preview.x }).text || "",
            document.calculateCoordinate("degreesToDms", { degrees: preview.y }).text || ""]
    }
    readonly property string previewText: CoordinateText.previewText(preview, geographic, dmsTexts)
    readonly property string availabilityText: {
        const answer = availability || {}
        if (!advanced && allowApproximate && answer.ok === true)
            return "已自动选择可用转换，可直接应用。" + (answer.approximate === true ? "（≈ 近似显示）" : "")
        return answer.message ? String(answer.message) : ""
    }

    spacing: 0

    // Takes the document's applied settings as the choices, and starts the
    // list and the details from the top.
    function reset() {
        if (document) {
            crs = document.coordinateDisplay
            angleFormat = document.coordinateFormat
            allowApproximate = document.coordinateApproximate
        }
        advanced = !allowApproximate
        filter = 0
        search.text = ""
        choices.positionViewAtBeginning()
        details.contentItem.contentY = 0
    }

    function clearSearch() {
        filter = 0
        search.text = ""
        search.forceActiveFocus(Qt.OtherFocusReason)
    }

    Connections {
        target: pane.document
        function onCoordinatePreviewPrepared() {
            ++pane.preparedSearches
        }
    }

    // Filter bar: the catalogue filter and the search field.
    Rectangle {
        id: filterBar
        Layout.fillWidth: true
        Layout.preferredHeight: pane.width < 660 ? 94 : 56
        color: "#f6f7f9"

        Flow {
            anchors.fill: parent
            anchors.margins: 12
            spacing: 10

            Rectangle {
                width: 258
                height: 32
                radius: 4
                color: "#eceef2"

                Row {
                    anchors.centerIn: parent
                    spacing: 3
                    Repeater {
                        model: [["全部", 48], ["地理坐标系", 100], ["投影坐标系", 100]]
                        delegate: Button {
                            id: segment
                            required property var modelData
                            required property int index
                            objectName: "coordinateFilter-" + index
                            width: modelData[1]
                            height: 26
                            checkable: true
                            autoExclusive: true
                            checked: pane.filter === index
                            text: modelData[0]
                            font.pixelSize: 12
                            hoverEnabled: true
                            onClicked: pane.filter = index
                            contentItem: Text {
                                text: segment.text
                                font: segment.font
                                color: segment.checked ? "#3f45c9" : "#687181"
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                            }
                            background: Rectangle {
                                radius: 3
                                color: segment.checked ? "white" : segment.hovered ? "#f5f5ff" : "transparent"
                                border.width: segment.activeFocus ? 2 : 0
                                border.color: "#8287ff"
                            }
                        }
                    }
                }
            }

            AppTextField {
                id: search
                objectName: "coordinateSearch"
                width: pane.width < 660 ? parent.width : parent.width - 268
                height: 31
                leftPadding: 30
                font.pixelSize: 12
                selectByMouse: true
                placeholderText: "搜索名称或 EPSG 编码"
                Accessible.name: "搜索坐标系"

                AppIcon {
                    x: 9
                    anchors.verticalCenter: parent.verticalCenter
                    width: 14
                    height: 14
                    name: "search"
                    stroke: "#8c93a0"
                }
            }
        }

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: "#e4e6ec"
        }
    }

    // One column while compact (list over details, 42 to 58 parts of the
    // height), otherwise two (list, then the details at a fixed width).
    Item {
        id: grid
        readonly property real detailsWidth: pane.compact ? width : (pane.width < 700 ? 250 : 300)
        readonly property real listHeight: pane.compact ? height * 0.42 : height
        readonly property real margin: pane.compact ? 12 : 20
        Layout.fillWidth: true
        Layout.fillHeight: true

        // The catalogue list.
        ColumnLayout {
            x: grid.margin
            y: grid.margin
            width: (pane.compact ? grid.width : grid.width - grid.detailsWidth) - 2 * grid.margin
            height: grid.listHeight - 2 * grid.margin
            spacing: 12

            RowLayout {
                Layout.fillWidth: true
                Text {
                    Layout.fillWidth: true
                    text: "常用坐标系"
                    font.pixelSize: 12
                    font.bold: true
                    color: "#454953"
                }
                Text {
                    objectName: "coordinateFilteredCount"
                    text: pane.filtered.length + " 项"
                    font.pixelSize: 11
                    color: "#8c93a0"
                }
            }

            WheelListView {
                id: choices
                objectName: "coordinateChoice"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                spacing: 4
                model: pane.filtered
                currentIndex: CoordinateText.indexOfId(pane.filtered, pane.crs)
                highlightMoveDuration: 0
                ScrollBar.vertical: WheelScrollBar {}

                delegate: ItemDelegate {
                    id: row
                    required property var modelData
                    readonly property bool chosen: modelData.id === pane.crs
                    objectName: "coordinateCrs-" + modelData.id
                    width: ListView.view.width - 10
                    height: 63
                    padding: 0
                    hoverEnabled: true
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: modelData.label
                    Accessible.checkable: true
                    Accessible.checked: chosen
                    onClicked: pane.crs = modelData.id

                    background: Rectangle {
                        radius: 4
                        color: row.chosen ? "#eeefff" : row.hovered ? "#f7f7fb" : "white"
                        border.color: row.chosen ? "#aeb1ff" : "#e4e6ec"
                    }

                    contentItem: RowLayout {
                        spacing: 10
                        AppIcon {
                            Layout.leftMargin: 12
                            Layout.preferredWidth: 18
                            Layout.preferredHeight: 18
                            name: row.modelData.geographic === true ? "coordinates" : "map"
                            stroke: row.chosen ? "#5d63ff" : "#7b8394"
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 3
                            Text {
                                Layout.fillWidth: true
                                text: row.modelData.name
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                font.bold: true
                                color: row.chosen ? "#3f45c9" : "#454953"
                                elide: Text.ElideRight
                            }
                            Text {
                                Layout.fillWidth: true
                                text: row.modelData.id + " · " + (row.modelData.geographic === true ? "地理坐标系" : "投影坐标系")
                                textFormat: Text.PlainText
                                font.pixelSize: 11
                                color: "#8c93a0"
                                elide: Text.ElideRight
                            }
                        }
                        Text {
                            Layout.rightMargin: 12
                            visible: row.chosen
                            text: "✓"
                            font.pixelSize: 14
                            color: "#5d63ff"
                        }
                    }

                    CoordinateToolTip {
                        visible: row.hovered
                        text: row.modelData.label
                    }
                }

                Column {
                    anchors.centerIn: parent
                    visible: choices.count === 0
                    spacing: 8
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "没有找到匹配的坐标系"
                        font.pixelSize: 12
                        color: "#8c93a0"
                    }
                    CoordinateButton {
                        objectName: "coordinateClearSearch"
                        anchors.horizontalCenter: parent.horizontalCenter
                        textOnly: true
                        text: "清除筛选"
                        onClicked: pane.clearSearch()
                    }
                }
            }

            Text {
                Layout.fillWidth: true
                text: "选择坐标系后，可在右侧查看参数与显示效果。"
                font.pixelSize: 11
                color: "#8c93a0"
                wrapMode: Text.Wrap
            }
        }

        // The chosen system's details, its preview and the format and mode.
        WheelScrollView {
            id: details
            objectName: "coordinateSettingsScroll"
            x: pane.compact ? 0 : grid.width - grid.detailsWidth
            y: pane.compact ? grid.listHeight : 0
            width: grid.detailsWidth
            height: pane.compact ? grid.height - grid.listHeight : grid.height
            contentWidth: availableWidth
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
            clip: true

            Rectangle {
                parent: details
                x: 0
                y: 0
                width: pane.compact ? details.width : 1
                height: pane.compact ? 1 : details.height
                color: "#e4e6ec"
            }

            ColumnLayout {
                width: details.availableWidth
                spacing: 8

                Item { Layout.preferredHeight: 7 }

                Text {
                    Layout.leftMargin: 15
                    text: "地图坐标系"
                    font.pixelSize: 11
                    color: "#8c93a0"
                }
                Text {
                    objectName: "coordinateInfoName"
                    Layout.fillWidth: true
                    Layout.leftMargin: 15
                    Layout.rightMargin: 15
                    text: pane.info.name || ""
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    font.bold: true
                    color: "#30343d"
                    wrapMode: Text.Wrap
                }
                Rectangle {
                    Layout.leftMargin: 15
                    implicitWidth: tagText.implicitWidth + 12
                    implicitHeight: 20
                    radius: 3
                    color: "#eeefff"
                    Text {
                        id: tagText
                        anchors.centerIn: parent
                        text: pane.crs
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: "#3f45c9"
                    }
                }

                GridLayout {
                    objectName: "coordinateInfoTable"
                    Layout.fillWidth: true
                    Layout.leftMargin: 15
                    Layout.rightMargin: 15
                    columns: 2
                    columnSpacing: 10
                    rowSpacing: 5
                    // Captions and values, alternating.
                    Repeater {
                        model: [
                            "类型", pane.geographic ? "地理坐标系" : "投影坐标系",
                            "大地基准", pane.info.datum ? pane.info.datum : "—",
                            "坐标轴", pane.geographic ? "经度、纬度" : "东坐标 E、北坐标 N",
                            "单位", pane.geographic ? "度（°）" : "米（m）",
                            "适用区域", pane.info.area || ""
                        ]
                        delegate: Text {
                            required property var modelData
                            required property int index
                            readonly property bool caption: index % 2 === 0
                            Layout.fillWidth: !caption
                            Layout.alignment: Qt.AlignTop
                            text: modelData
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: caption ? "#8c93a0" : "#454953"
                            wrapMode: caption ? Text.NoWrap : Text.Wrap
                        }
                    }
                }

                Column {
                    objectName: "coordinateProjectionParameters"
                    readonly property var parameters: pane.info.parameters || ({})
                    readonly property bool available: !pane.geographic && pane.info.parameters !== undefined
                        && Object.keys(parameters).length > 0
                    readonly property string text: !available ? ""
                        : "中央经线 " + CoordinateText.shortNumber(parameters.centralMeridian) + "°\n假东距 "
                          + CoordinateText.shortNumber(parameters.falseEasting) + " m · 假北距 "
                          + CoordinateText.shortNumber(parameters.falseNorthing) + " m\n"
                          + (Number(parameters.falseEasting) >= 1000000 ? "东坐标含带号前缀，请勿移除。" : "东坐标不含带号前缀，请勿添加。")
                    Layout.fillWidth: true
                    Layout.leftMargin: 15
                    Layout.rightMargin: 15
                    visible: available
                    Text {
                        width: parent.width
                        text: parent.text
                        font.pixelSize: 11
                        lineHeight: 1.3
                        color: "#454953"
                        wrapMode: Text.Wrap
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    Layout.leftMargin: 15
                    Layout.rightMargin: 15
                    height: 1
                    color: "#e9eaee"
                }

                Text {
                    Layout.leftMargin: 15
                    text: "角度显示格式"
                    font.pixelSize: 11
                    color: "#8c93a0"
                }
                VelComboBox {
                    id: formatBox
                    objectName: "coordinateFormat"
                    Layout.fillWidth: true
                    Layout.leftMargin: 15
                    Layout.rightMargin: 15
                    implicitHeight: 31
                    model: ["十进制度", "度 / 分 / 秒"]
                    currentIndex: pane.angleFormat === "dms" ? 1 : 0
                    enabled: pane.geographic
                    Accessible.name: "角度显示格式"
                    onActivated: index => pane.angleFormat = index === 1 ? "dms" : "decimal"
                }

                CoordinateButton {
                    objectName: "coordinateAdvanced"
                    Layout.leftMargin: 9
                    textOnly: true
                    text: pane.advanced ? "收起高级转换设置" : "高级转换设置"
                    onClicked: pane.advanced = !pane.advanced
                }

                VelComboBox {
                    id: modeBox
                    objectName: "coordinateTransformMode"
                    Layout.fillWidth: true
                    Layout.leftMargin: 15
                    Layout.rightMargin: 15
                    implicitHeight: 31
                    visible: pane.advanced
                    model: ["自动处理（推荐）", "严格转换（仅可靠转换）"]
                    currentIndex: pane.allowApproximate ? 0 : 1
                    Accessible.name: "坐标转换模式"
                    onActivated: index => pane.allowApproximate = index === 0
                }
                Text {
                    Layout.fillWidth: true
                    Layout.leftMargin: 15
                    Layout.rightMargin: 15
                    visible: pane.advanced
                    text: "自动模式优先可靠转换，必要时使用近似显示。严格模式在缺少转换参数时停止；近似结果以 ≈ 标记，不用于测量成果。"
                    font.pixelSize: 11
                    color: "#8c93a0"
                    wrapMode: Text.Wrap
                }

                Text {
                    objectName: "coordinateAvailability"
                    Layout.fillWidth: true
                    Layout.leftMargin: 15
                    Layout.rightMargin: 15
                    visible: text.length > 0
                    text: pane.availabilityText
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: pane.availability.pending === true ? "#8c93a0"
                        : pane.availability && pane.availability.ok === true ? "#2f7d4f" : "#c7404d"
                    wrapMode: Text.Wrap
                }

                Rectangle {
                    Layout.fillWidth: true
                    Layout.leftMargin: 15
                    Layout.rightMargin: 15
                    implicitHeight: previewColumn.implicitHeight + 20
                    radius: 4
                    color: "#f6f7fb"
                    border.color: "#e4e6ec"

                    Column {
                        id: previewColumn
                        x: 10
                        y: 10
                        width: parent.width - 20
                        spacing: 5
                        Text {
                            objectName: "coordinatePreviewCaption"
                            text: pane.availability && pane.availability.centerMoved === true ? "应用后中心预览" : "地图中心预览"
                            font.pixelSize: 11
                            color: "#8c93a0"
                        }
                        Text {
                            objectName: "coordinatePreview"
                            width: parent.width
                            text: pane.previewText
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            color: "#30343d"
                            wrapMode: Text.Wrap
                        }
                        Text {
                            objectName: "coordinatePreviewNote"
                            width: parent.width
                            text: pane.availability && pane.availability.centerMoved === true
                                ? "当前中心在适用区域外，应用后将移至区域内。"
                                : "当前中心 · " + pane.center.x.toFixed(6) + ", " + pane.center.y.toFixed(6)
                            font.pixelSize: 11
                            color: "#8c93a0"
                            wrapMode: Text.Wrap
                        }
                    }
                }

                Text {
                    Layout.fillWidth: true
                    Layout.leftMargin: 15
                    Layout.rightMargin: 15
                    Layout.bottomMargin: 15
                    text: "应用后，底图、矢量和鼠标交互使用所选地图投影。要素仍以 WGS 84 经纬度保存；适用区域外不绘制。设置随工程保存。"
                    font.pixelSize: 11
                    color: "#8c93a0"
                    wrapMode: Text.Wrap
                }
            }
        }
    }
}
