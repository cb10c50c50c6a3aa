import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../../../shared"

// The three auxiliary calculations of the coordinate manager, one per page:
// single-point conversion between two catalogue systems (1), decimal degrees
// to and from degrees, minutes and seconds (2), and the ellipsoidal distance
// and initial azimuth between two WGS 84 points (3). Each is one synchronous
// call of the document; the pane passes the typed texts as they stand (the
// document parses and refuses them), shows the answer and never changes the
// document or its settings.
WheelScrollView {
    id: tools

    required property var document
    required property var catalog
    property point center: Qt.point(104, 35)
    property int page: 1
    property var result: ({})
    readonly property bool pickerOpen: sourcePicker.popupVisible || targetPicker.popupVisible
    readonly property bool narrow: availableWidth < 400
    readonly property bool hasResult: result !== null && result !== undefined && result.ok !== undefined
    readonly property string resultText: {
        if (!hasResult)
            return ""
        if (result.ok !== true)
            return result.message ? String(result.message) : ""
        return (result.approximate === true ? "≈ " : "") + String(result.text || "")
            + (result.message ? "\n" + result.message : "")
    }
    // A result was calculated and must be scrolled into view once the
    // layout has grown to hold it.
    property bool scrollPending: false
    // Every input text; any change of one hides the result.
    readonly property string inputs: [coordinateX.text, coordinateY.text, decimalField.text, degreesField.text,
        minutesField.text, secondsField.text, longitude1.text, latitude1.text, longitude2.text, latitude2.text]
        .join("\n")

    contentWidth: availableWidth
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
    clip: true

    function calculate(operation, args) {
        result = document ? document.calculateCoordinate(operation, args) : ({})
        scrollPending = true
        scrollToEnd()
    }

    function clearResult() {
        result = ({})
        scrollPending = false
    }

    function scrollToEnd() {
        // The scroll view's inner flickable, written untyped: the ahead-of-time
        // compiler of Qt 6.4 crashes on a typed write to it.
        const view = contentItem
        if (view && view.contentHeight !== undefined)
            view.contentY = Math.max(0, view.contentHeight - view.height)
    }

    // The source fields start at the map centre (rounded); later centre
    // changes leave the user's texts alone.
    Component.onCompleted: {
        coordinateX.text = center.x.toFixed(6)
        coordinateY.text = center.y.toFixed(6)
    }

    onInputsChanged: clearResult()

    onPageChanged: {
        clearResult()
        if (contentItem && contentItem.contentHeight !== undefined)
            contentItem.contentY = 0
    }

    // The result box takes its height when the layout settles, after the
    // calculation: the view follows the content's growth until the result
    // is cleared.
    Connections {
        target: tools.contentItem
        ignoreUnknownSignals: true
        function onContentHeightChanged() {
            if (tools.scrollPending)
                tools.scrollToEnd()
        }
        function onHeightChanged() {
            if (tools.scrollPending)
                tools.scrollToEnd()
        }
    }

    component Hint: Text {
        Layout.fillWidth: true
        font.pixelSize: 11
        color: "#8c93a0"
        wrapMode: Text.Wrap
    }

    Item {
        width: tools.availableWidth
        implicitHeight: content.implicitHeight + 2 * content.y

        ColumnLayout {
            id: content
            x: Math.max(tools.narrow ? 14 : 22, (parent.width - width) / 2)
            y: tools.narrow ? 14 : 22
            width: Math.min(796, parent.width - 2 * (tools.narrow ? 14 : 22))
            spacing: 14

            // Page 1: conversion.
            ColumnLayout {
                objectName: "coordinateTransformPage"
                Layout.fillWidth: true
                visible: tools.page === 1
                spacing: 14

                Hint { text: "输入源坐标并选择目标坐标系，查看转换结果。" }

                CoordinateCard {
                    title: "源坐标"
                    action: CoordinateButton {
                        objectName: "coordinateUseCenter"
                        textOnly: true
                        implicitHeight: 25
                        text: "使用地图中心"
                        onClicked: {
                            sourcePicker.select("EPSG:4326")
                            coordinateX.text = String(tools.center.x)
                            coordinateY.text = String(tools.center.y)
                        }
                    }
                    CoordinateCrsPicker {
                        id: sourcePicker
                        objectName: "coordinateSourcePicker"
                        Layout.fillWidth: true
                        catalog: tools.catalog
                        controlName: "coordinateSource"
                        onCrsChanged: tools.clearResult()
                    }
                    GridLayout {
                        Layout.fillWidth: true
                        columns: tools.narrow ? 1 : 2
                        columnSpacing: 14
                        rowSpacing: 10
                        CoordinateField {
                            id: coordinateX
                            name: "coordinateX"
                            caption: sourcePicker.info.geographic === false ? "东坐标 E（m）" : "经度（°）"
                        }
                        CoordinateField {
                            id: coordinateY
                            name: "coordinateY"
                            caption: sourcePicker.info.geographic === false ? "北坐标 N（m）" : "纬度（°）"
                        }
                    }
                }

                CoordinateCard {
                    title: "目标坐标"
                    action: CoordinateButton {
                        objectName: "coordinateSwap"
                        subtle: true
                        implicitHeight: 27
                        text: "⇄ 交换坐标系"
                        onClicked: {
                            const former = sourcePicker.crs
                            sourcePicker.select(targetPicker.crs)
                            targetPicker.select(former)
                            coordinateX.text = ""
                            coordinateY.text = ""
                            tools.clearResult()
                        }
                    }
                    CoordinateCrsPicker {
                        id: targetPicker
                        objectName: "coordinateTargetPicker"
                        Layout.fillWidth: true
                        catalog: tools.catalog
                        controlName: "coordinateTarget"
                        onCrsChanged: tools.clearResult()
                        Component.onCompleted: select("EPSG:3857")
                    }
                    Hint { text: "高斯投影需核对分带、中央经线，以及东坐标是否含带号。" }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    VelCheckBox {
                        id: approximate
                        objectName: "coordinateTransformApproximate"
                        Layout.fillWidth: true
                        implicitHeight: 27
                        text: "允许近似基准转换"
                        onToggled: tools.clearResult()
                    }
                    CoordinateButton {
                        objectName: "coordinateConvert"
                        primary: true
                        text: "转换坐标"
                        enabled: sourcePicker.crs.length > 0 && targetPicker.crs.length > 0
                        onClicked: tools.calculate("transform", {
                            source: sourcePicker.crs, target: targetPicker.crs,
                            x: coordinateX.text, y: coordinateY.text, allowApproximate: approximate.checked
                        })
                    }
                }
            }

            // Page 2: degrees, minutes and seconds.
            ColumnLayout {
                objectName: "coordinateAnglePage"
                Layout.fillWidth: true
                visible: tools.page === 2
                spacing: 14

                Hint { text: "西经、南纬使用负号。分、秒的取值范围为 0（含）至 60（不含）。" }

                CoordinateCard {
                    title: "十进制度 → 度分秒"
                    CoordinateField {
                        id: decimalField
                        name: "coordinateDecimal"
                        caption: "十进制度（°）"
                        text: "116.391389"
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Hint { text: "例如：116.391389 或 -0.5" }
                        CoordinateButton {
                            objectName: "coordinateToDms"
                            subtle: true
                            text: "转为度分秒"
                            onClicked: tools.calculate("degreesToDms", { degrees: decimalField.text })
                        }
                    }
                }

                CoordinateCard {
                    title: "度分秒 → 十进制度"
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: tools.narrow ? 5 : 14
                        CoordinateField {
                            id: degreesField
                            name: "coordinateDegrees"
                            caption: "度（°）"
                            text: "116"
                        }
                        CoordinateField {
                            id: minutesField
                            name: "coordinateMinutes"
                            caption: "分（′）"
                            text: "23"
                        }
                        CoordinateField {
                            id: secondsField
                            name: "coordinateSeconds"
                            caption: "秒（″）"
                            text: "29"
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Hint { text: "−0° 30′ 0″ 的度栏输入 -0" }
                        CoordinateButton {
                            objectName: "coordinateToDecimal"
                            subtle: true
                            text: "转为十进制度"
                            onClicked: tools.calculate("dmsToDegrees", {
                                degrees: degreesField.text, minutes: minutesField.text, seconds: secondsField.text
                            })
                        }
                    }
                }
            }

            // Page 3: distance and azimuth.
            ColumnLayout {
                objectName: "coordinateDistancePage"
                Layout.fillWidth: true
                visible: tools.page === 3
                spacing: 14

                Hint { text: "使用 WGS 84 椭球计算最短地表距离。方位角从真北顺时针计，不包含高程和地形起伏。" }

                CoordinateCard {
                    title: "起点 · WGS 84"
                    action: CoordinateButton {
                        objectName: "coordinateDistanceExample"
                        textOnly: true
                        implicitHeight: 25
                        text: "填入示例"
                        onClicked: {
                            longitude1.text = "0"
                            latitude1.text = "0"
                            longitude2.text = "1"
                            latitude2.text = "0"
                            tools.clearResult()
                        }
                    }
                    GridLayout {
                        Layout.fillWidth: true
                        columns: tools.narrow ? 1 : 2
                        columnSpacing: 14
                        rowSpacing: 10
                        CoordinateField { id: longitude1; name: "distanceLongitude1"; caption: "经度（°）"; text: "0" }
                        CoordinateField { id: latitude1; name: "distanceLatitude1"; caption: "纬度（°）"; text: "0" }
                    }
                }

                CoordinateCard {
                    title: "终点 · WGS 84"
                    action: CoordinateButton {
                        objectName: "coordinateSwapPoints"
                        textOnly: true
                        implicitHeight: 25
                        text: "⇄ 交换起终点"
                        onClicked: {
                            const startLongitude = longitude1.text
                            const startLatitude = latitude1.text
                            longitude1.text = longitude2.text
                            latitude1.text = latitude2.text
                            longitude2.text = startLongitude
                            latitude2.text = startLatitude
                            tools.clearResult()
                        }
                    }
                    GridLayout {
                        Layout.fillWidth: true
                        columns: tools.narrow ? 1 : 2
                        columnSpacing: 14
                        rowSpacing: 10
                        CoordinateField { id: longitude2; name: "distanceLongitude2"; caption: "经度（°）"; text: "1" }
                        CoordinateField { id: latitude2; name: "distanceLatitude2"; caption: "纬度（°）"; text: "0" }
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    Hint { text: "示例：赤道上相差 1° 的两点" }
                    CoordinateButton {
                        objectName: "coordinateMeasure"
                        primary: true
                        text: "计算距离与方位角"
                        onClicked: tools.calculate("distance", {
                            longitude1: longitude1.text, latitude1: latitude1.text,
                            longitude2: longitude2.text, latitude2: latitude2.text
                        })
                    }
                }
            }

            // The answer of the last calculation.
            Rectangle {
                objectName: "coordinateResultBox"
                Layout.fillWidth: true
                visible: tools.hasResult
                implicitHeight: resultColumn.implicitHeight + 24
                radius: 4
                color: tools.result && tools.result.ok === true ? "#f0f6ff" : "#fff3f4"
                border.color: tools.result && tools.result.ok === true ? "#cfdcff" : "#f3c7cc"

                ColumnLayout {
                    id: resultColumn
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 6
                    Text {
                        objectName: "coordinateResultCaption"
                        text: tools.result && tools.result.ok === true ? "计算结果" : "请检查输入"
                        font.pixelSize: 11
                        font.bold: true
                        color: tools.result && tools.result.ok === true ? "#687181" : "#c7404d"
                    }
                    AppTextArea {
                        objectName: "coordinateResult"
                        Layout.fillWidth: true
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.WrapAnywhere
                        textFormat: TextEdit.PlainText
                        font.pixelSize: 14
                        padding: 0
                        background: null
                        color: "#30343d"
                        text: tools.resultText
                    }
                }
            }
        }
    }
}
