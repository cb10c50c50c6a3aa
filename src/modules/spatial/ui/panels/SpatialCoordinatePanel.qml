import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../../../shared"

// The content of the coordinate manager: the map's coordinate settings and
// three coordinate tools behind one navigation column. The panel owns the
// apply step: it remembers the settings last applied in the document and
// the revision it saw, tells whether the choices differ from them (`dirty`,
// derived on every read, never latched) and applies the choices as one
// command against that revision. The tools never change the document.
RowLayout {
    id: panel

    required property var document
    property point center: Qt.point(104, 35)
    // Read once: the catalogue is built once per thread and never changes.
    readonly property var catalog: document ? document.coordinateCatalog() : []
    property var observedRevision: 0
    property int page: 0
    property string feedback: ""
    property string appliedCrs: ""
    property string appliedFormat: ""
    property bool appliedApproximate: false
    readonly property bool dirty: settings.crs !== appliedCrs || settings.angleFormat !== appliedFormat
        || settings.allowApproximate !== appliedApproximate
    readonly property bool pickerOpen: settings.pickerOpen || (calculators !== null && calculators.pickerOpen)
    readonly property bool narrow: width < 700
    readonly property bool canApply: settings.crs.length > 0 && settings.availability
        && settings.availability.ok === true
    readonly property alias settings: settings
    // The tools pane, made the first time a tools page shows (the manager's
    // first opening is on the settings page) and kept from then on.
    readonly property var calculators: toolsLoader.item

    signal closeRequested()

    onPageChanged: {
        if (page > 0)
            toolsLoader.active = true
    }

    spacing: 0

    function rememberApplied() {
        if (!document)
            return
        appliedCrs = document.coordinateDisplay
        appliedFormat = document.coordinateFormat
        appliedApproximate = document.coordinateApproximate
        observedRevision = document.revision
    }

    // Every opening of the manager starts from the applied settings, on the
    // first page, without feedback or tool result.
    function reset() {
        settings.reset()
        rememberApplied()
        page = 0
        feedback = ""
        if (calculators)
            calculators.result = ({})
    }

    function apply() {
        if (!document || !canApply)
            return
        const answer = document.executeCommand("spatial.coordinates.setDisplay", {
            crs: settings.crs, format: settings.angleFormat, allowApproximate: settings.allowApproximate
        }, observedRevision)
        if (answer.ok === true) {
            feedback = "已应用地图投影与坐标设置"
                + (answer.value && answer.value.approximate === true ? " · ≈ 近似显示" : "")
            rememberApplied()
            return
        }
        const error = String(answer.error || "")
        if (error === "revision_conflict")
            feedback = "文档已更改，请关闭并重新打开后配置。"
        else if (error === "transformation_unavailable")
            feedback = "缺少可靠基准转换参数或格网；请允许近似转换或选择其他坐标系。原设置已保留。"
        else
            feedback = "应用失败：" + error
    }

    Connections {
        target: settings
        function onCrsChanged() { panel.feedback = "" }
        function onAngleFormatChanged() { panel.feedback = "" }
        function onAllowApproximateChanged() { panel.feedback = "" }
    }

    // Navigation column.
    Rectangle {
        Layout.fillHeight: true
        Layout.preferredWidth: panel.narrow ? 125 : 166
        color: "white"

        Rectangle {
            anchors.right: parent.right
            width: 1
            height: parent.height
            color: "#e4e6ec"
        }

        ColumnLayout {
            anchors.fill: parent
            anchors.topMargin: 14
            anchors.bottomMargin: 12
            anchors.rightMargin: 1
            spacing: 4

            Text {
                Layout.leftMargin: panel.narrow ? 8 : 14
                Layout.bottomMargin: 4
                text: "地图坐标系"
                font.pixelSize: 12
                font.bold: true
                color: "#5d63ff"
            }

            Repeater {
                model: [
                    ["coordinateSettingsTab", "坐标系统", "coordinates"],
                    ["coordinateTransformTab", "坐标转换", "coordinate-swap"],
                    ["coordinateAngleTab", "度分秒", "coordinate-angle"],
                    ["coordinateDistanceTab", "距离 / 方位角", "coordinate-ruler"]
                ]
                delegate: ColumnLayout {
                    id: entry
                    required property var modelData
                    required property int index
                    Layout.fillWidth: true
                    spacing: 4

                    // The tools start under a heading of their own.
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.margins: 8
                        visible: entry.index === 1
                        height: 1
                        color: "#e9eaee"
                    }
                    Text {
                        Layout.leftMargin: panel.narrow ? 8 : 14
                        Layout.bottomMargin: 4
                        visible: entry.index === 1
                        text: "辅助计算"
                        font.pixelSize: 12
                        font.bold: true
                        color: "#5d63ff"
                    }

                    Button {
                        id: pageButton
                        objectName: entry.modelData[0]
                        Layout.fillWidth: true
                        Layout.leftMargin: 6
                        Layout.rightMargin: 6
                        implicitHeight: 39
                        leftPadding: panel.narrow ? 6 : 13
                        rightPadding: panel.narrow ? 6 : 13
                        text: entry.modelData[1]
                        checkable: true
                        // Exclusive like radio buttons: clicking the current
                        // page keeps it checked.
                        autoExclusive: true
                        checked: panel.page === entry.index
                        hoverEnabled: true
                        font.pixelSize: 12
                        onClicked: panel.page = entry.index
                        contentItem: Row {
                            spacing: 8
                            AppIcon {
                                width: 16
                                height: 16
                                anchors.verticalCenter: parent.verticalCenter
                                name: entry.modelData[2]
                                stroke: pageButton.checked ? "#5d63ff" : "#7b8394"
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                width: pageButton.availableWidth - 24
                                text: pageButton.text
                                font: pageButton.font
                                color: pageButton.checked ? "#3f45c9" : "#454953"
                                elide: Text.ElideRight
                            }
                        }
                        background: Rectangle {
                            radius: 4
                            color: pageButton.checked ? "#eeefff" : pageButton.hovered ? "#f7f7fb" : "transparent"
                            border.width: pageButton.activeFocus ? 2 : 0
                            border.color: "#8287ff"
                        }
                    }
                }
            }
            Item { Layout.fillHeight: true }
            Rectangle {
                Layout.fillWidth: true
                height: 1
                color: "#e9eaee"
            }
            Text {
                Layout.leftMargin: panel.narrow ? 8 : 14
                Layout.topMargin: 6
                text: "二维坐标工具\n设置随工程保存"
                font.pixelSize: 11
                lineHeight: 1.3
                color: "#8c93a0"
            }
        }
    }

    // Content column.
    ColumnLayout {
        Layout.fillWidth: true
        Layout.fillHeight: true
        spacing: 0

        Rectangle {
            objectName: "coordinatePageHeader"
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            visible: panel.page > 0
            color: "#f6f7f9"
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 20
                anchors.rightMargin: 20
                Text {
                    Layout.fillWidth: true
                    text: ["", "坐标转换", "度分秒", "距离 / 方位角"][panel.page] || ""
                    font.pixelSize: 12
                    font.bold: true
                    color: "#30343d"
                }
                Text {
                    objectName: "coordinatePageSubtitle"
                    visible: !panel.narrow
                    text: ["", "单点转换 · 经度 / 纬度 或 东坐标 / 北坐标", "角度格式双向转换",
                        "两点间的椭球距离与起点方位角"][panel.page] || ""
                    font.pixelSize: 11
                    color: "#8c93a0"
                }
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: "#e4e6ec"
            }
        }

        CoordinateSettingsPane {
            id: settings
            objectName: "coordinateSettingsPane"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: panel.page === 0
            document: panel.document
            catalog: panel.catalog
            center: panel.center
        }

        Loader {
            id: toolsLoader
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: panel.page > 0
            active: false
            sourceComponent: Component {
                CoordinateToolsPane {
                    objectName: "coordinateToolsPane"
                    document: panel.document
                    catalog: panel.catalog
                    center: panel.center
                    page: Math.max(1, panel.page)
                }
            }
        }

        // Footer: the feedback line and, on the settings page, the buttons.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: footerGrid.implicitHeight + 24
            color: "white"
            Rectangle {
                width: parent.width
                height: 1
                color: "#e4e6ec"
            }
            GridLayout {
                id: footerGrid
                x: 12
                y: 12
                width: parent.width - 24
                columns: panel.narrow ? 1 : 2
                columnSpacing: 12
                rowSpacing: 8
                Text {
                    objectName: "coordinateFeedback"
                    Layout.row: 0
                    Layout.column: 0
                    readonly property bool accent: panel.page === 0 && (panel.feedback.length > 0 || panel.dirty)
                    Layout.fillWidth: true
                    text: panel.page === 1 ? "单点二维转换 · 近似结果以 ≈ 标记"
                        : panel.page === 2 ? "格式转换不修改当前坐标设置。"
                        : panel.page === 3 ? "WGS 84 椭球 · 不包含高程与地形起伏"
                        : panel.feedback.length > 0 ? panel.feedback
                        : panel.dirty ? "设置已修改，应用后生效"
                        : "当前显示：" + panel.appliedCrs
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: accent ? "#5d63ff" : "#8c93a0"
                    wrapMode: Text.Wrap
                }
                Row {
                    Layout.row: panel.narrow ? 1 : 0
                    Layout.column: panel.narrow ? 0 : 1
                    Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                    visible: panel.page === 0
                    spacing: 8
                    CoordinateButton {
                        objectName: "coordinateCancel"
                        text: "取消"
                        onClicked: panel.closeRequested()
                    }
                    CoordinateButton {
                        objectName: "applyCoordinates"
                        primary: true
                        text: "应用坐标设置"
                        enabled: panel.canApply
                        onClicked: panel.apply()
                    }
                }
            }
        }
    }
}
