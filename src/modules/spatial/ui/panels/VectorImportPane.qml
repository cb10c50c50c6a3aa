import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../../../shared"

// The body of the data-source dialog for a Shapefile or GeoJSON file: the
// overview of the inspected source and the user's choices (target name,
// name field, encoding, coordinate override, approximate transformation,
// default styles). It sends nothing itself; the dialog binds the
// inspection into it and reads its choices. Names and values come from the
// file and are drawn as plain text.
Item {
    id: pane

    property var preview: ({})
    property bool ready: false
    property bool busy: false
    property bool geojson: false
    property int page: 0
    property alias importName: nameInput.text
    property alias crs: crsInput.text
    property alias encodingIndex: encodingChoice.currentIndex
    property alias allowApproximate: approximateBox.checked
    readonly property var styles: stylePane.styles
    readonly property bool stylesValid: stylePane.valid
    readonly property var encodings: ["自动读取文件声明", "UTF-8", "GB18030", "CP936", "BIG5"]
    readonly property string encodingValue: geojson || encodingChoice.currentIndex <= 0 ? ""
        : encodings[encodingChoice.currentIndex]
    readonly property var fields: preview && Array.isArray(preview.fields) ? preview.fields : []
    readonly property var nameOptions: [{ name: "默认名称（点 / 线 / 面 + 序号）", key: "" }]
        .concat(fields.map(field => ({ name: String(field.name), key: String(field.name) })))
    readonly property string nameField: nameChoice.currentIndex > 0 && nameChoice.currentIndex < nameOptions.length
        ? nameOptions[nameChoice.currentIndex].key : ""
    readonly property string typeText: {
        const type = preview ? preview.geometryType : undefined
        return type === "point" ? "点要素" : type === "line" ? "线要素" : type === "polygon" ? "面要素"
            : type === "mixed" ? "按几何类型分层" : type === "none" ? "无几何" : "等待识别"
    }
    readonly property bool wide: width >= 950
    // The file declares no coordinate system (a shapefile without .prj):
    // the user names it where the source system is shown.
    readonly property bool crsMissing: ready && !geojson && String(preview.crs || "") === "未定义"
    // What the import still waits for, in words; empty when it can start.
    // Each is known from the inspection, so it is said before the start
    // rather than as a failed load.
    readonly property string waitingFor: {
        if (!ready)
            return ""
        const rows = Array.isArray(preview.rows) ? preview.rows : []
        if (rows.some(row => row && row.geometryType === "unsupported"))
            return "预览中有暂不支持的要素类型（如几何集合），无法导入：仅支持点、线、面及其多部件几何。"
        if (!geojson && preview.encodingRequired === true)
            return "文件未声明文本编码，字段名或属性值中有非英文文本：请在“中文编码”中选择 UTF-8 或 GB18030 后导入。"
        if (crsMissing && crs.trim().length === 0)
            return "文件未声明源坐标系（缺少 .prj）：请在“源坐标系”中填写真实源 EPSG，如 4326 或 EPSG:4326。"
        return ""
    }
    // The name field the user picked: kept while the source is read again
    // (another encoding, the way back after a failed load) and chosen again
    // once the new field list has it.
    property string chosenNameField: ""
    readonly property alias stylePane: stylePane

    signal inspectRequested()

    function reset() {
        chosenNameField = ""
        nameInput.text = ""
        nameChoice.currentIndex = 0
        crsInput.text = ""
        encodingChoice.currentIndex = 0
        approximateBox.checked = true
        optionsButton.checked = false
        page = 0
        details.contentItem.contentY = 0
        resetStyles()
    }

    function restoreNameField() {
        const index = nameOptions.findIndex(option => option.key === chosenNameField)
        if (chosenNameField.length > 0 && index > 0 && nameChoice.currentIndex !== index)
            nameChoice.currentIndex = index
    }

    // After the box has taken its new entries (which moves it back to the
    // first).
    onNameOptionsChanged: Qt.callLater(restoreNameField)

    function resetStyles() {
        stylePane.reset()
    }

    function countText(count) {
        const number = Number(count)
        return number < 0 ? "数量未知" : Number(number).toLocaleString(Qt.locale(), "f", 0) + " 个"
    }

    function extentText() {
        const extent = preview ? preview.extent : null
        if (!extent || Object.keys(extent).length === 0)
            return "暂无可快速读取的范围（空图层或驱动未提供）。"
        return "X：" + extent.minX + "  至  " + extent.maxX + "\nY：" + extent.minY + "  至  " + extent.maxY
            + "\n源坐标系：" + String(preview.crs || "")
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        // Summary column.
        ColumnLayout {
            Layout.preferredWidth: pane.width < 900 ? 206 : 248
            Layout.minimumWidth: Layout.preferredWidth
            Layout.maximumWidth: Layout.preferredWidth
            Layout.fillHeight: true
            Layout.margins: 16
            spacing: 12

            RowLayout {
                AppIcon { width: 16; height: 16; name: "map"; stroke: "#5d63ff" }
                Label { text: "数据概览"; font.bold: true; font.pixelSize: 13; color: "#454953" }
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 67
                radius: 4
                color: "#f3f3ff"
                Column {
                    anchors.fill: parent
                    anchors.margins: 10
                    spacing: 6
                    Text {
                        width: parent.width
                        text: pane.preview && pane.preview.fileName ? String(pane.preview.fileName)
                            : pane.geojson ? "GeoJSON 文件" : "Shapefile 文件"
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        font.pixelSize: 12
                        font.bold: true
                        color: "#454953"
                    }
                    Label {
                        text: pane.busy ? "正在读取数据…" : pane.ready ? pane.typeText : "选择文件后自动读取"
                        color: "#687181"
                    }
                }
            }
            GridLayout {
                Layout.fillWidth: true
                columns: 2
                rowSpacing: 8
                Label { text: "空间要素"; color: "#687181" }
                Label {
                    objectName: "sourceFeatureCount"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignRight
                    text: pane.ready ? pane.countText(pane.preview.featureCount) : "—"
                    color: "#454953"
                }
                Label { text: "属性字段"; color: "#687181" }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignRight
                    text: pane.ready ? pane.fields.length + " 个" : "—"
                    color: "#454953"
                }
                Label { text: "文本编码"; color: "#687181" }
                Text {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignRight
                    text: !pane.ready ? "—" : pane.preview.encoding ? String(pane.preview.encoding) : "未声明"
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: "#454953"
                }
            }
            Item { Layout.fillHeight: true }
            Rectangle { Layout.fillWidth: true; height: 1; color: "#e9eaee" }
            Label {
                Layout.fillWidth: true
                text: pane.geojson ? "混合几何会分别创建点、线、面或无几何图层。" : "SHP、SHX、DBF 和 PRJ 请放在同一文件夹。"
                wrapMode: Text.Wrap
                color: "#888e9a"
            }
        }

        Rectangle { Layout.fillHeight: true; width: 1; color: "#e9eaee" }

        // Detail column.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.preferredWidth: 0
            Layout.fillHeight: true
            Layout.margins: 16
            spacing: 10

            RowLayout {
                Layout.fillWidth: true
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 3
                    Text {
                        Layout.fillWidth: true
                        text: pane.preview && pane.preview.layer ? String(pane.preview.layer)
                            : pane.geojson ? "GeoJSON 导入" : "SHP 导入"
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 14
                        font.bold: true
                        color: "#454953"
                    }
                    Text {
                        Layout.fillWidth: true
                        text: pane.ready ? pane.typeText + " · " + pane.fields.length + " 个源属性字段 · "
                            + (pane.preview.crs ? String(pane.preview.crs) : "—") : "选择文件，确认配置后开始导入"
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        color: "#687181"
                    }
                }
                Label {
                    text: pane.ready ? "已识别" : "待选择"
                    color: pane.ready ? "#2f9e5b" : "#888e9a"
                }
            }

            RowLayout {
                spacing: 4
                Repeater {
                    model: ["导入配置", "字段与范围预览", "图层样式"]
                    delegate: ImportTabButton {
                        required property string modelData
                        required property int index
                        objectName: "sourceTab-" + index
                        text: modelData
                        current: pane.page === index
                        onClicked: pane.page = index
                    }
                }
            }

            WheelScrollView {
                id: details
                objectName: "sourceDetailsScroll"
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentWidth: availableWidth
                clip: true

                ColumnLayout {
                    width: details.availableWidth - 14
                    spacing: 12

                    // Page 0: import configuration.
                    ColumnLayout {
                        Layout.fillWidth: true
                        visible: pane.page === 0
                        spacing: 10
                        RowLayout {
                            Layout.fillWidth: true
                            Label { Layout.fillWidth: true; text: "导入配置"; font.bold: true; color: "#454953" }
                            ToolButton {
                                id: optionsButton
                                objectName: "sourceCoordinateOptions"
                                checkable: true
                                font.pixelSize: 12
                                text: (checked ? "▾ " : "▸ ") + "坐标转换选项"
                            }
                        }
                        GridLayout {
                            Layout.fillWidth: true
                            columns: pane.wide ? 4 : 2
                            columnSpacing: 10
                            rowSpacing: 8
                            Label { text: pane.geojson ? "目标名称前缀" : "目标图层名称"; color: "#687181" }
                            AppTextField {
                                id: nameInput
                                objectName: "sourceTargetName"
                                Layout.fillWidth: true
                                maximumLength: 120
                                enabled: pane.ready
                                placeholderText: "读取文件后填写"
                                font.pixelSize: 12
                            }
                            Label { text: "名称字段"; color: "#687181" }
                            ImportComboBox {
                                id: nameChoice
                                objectName: "sourceNameField"
                                Layout.fillWidth: true
                                model: pane.nameOptions
                                textRole: "name"
                                valueRole: "key"
                                enabled: pane.ready
                                onActivated: index => pane.chosenNameField = pane.nameOptions[index].key
                            }
                            Label { text: "中文编码"; color: "#687181" }
                            ImportComboBox {
                                id: encodingChoice
                                objectName: "sourceEncoding"
                                Layout.fillWidth: true
                                model: pane.encodings
                                enabled: !pane.geojson && !pane.busy
                                displayText: pane.geojson ? "UTF-8（GeoJSON）" : currentText
                                onActivated: pane.inspectRequested()
                            }
                            Label { text: "源坐标系"; color: "#687181" }
                            // Shows the file's system; where the file has
                            // none, takes the one the user names (the same
                            // text as the override below).
                            AppTextField {
                                objectName: "sourceCrsShown"
                                Layout.fillWidth: true
                                enabled: pane.crsMissing
                                font.pixelSize: 12
                                selectByMouse: true
                                placeholderText: "文件未声明，请填写源 EPSG，如 4326"
                                text: pane.crsMissing ? pane.crs
                                    : pane.ready ? (pane.preview.crs ? String(pane.preview.crs) : "—") : "自动识别"
                                onTextEdited: {
                                    if (pane.crsMissing)
                                        pane.crs = text
                                }
                            }
                        }
                        Label {
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            color: "#888e9a"
                            text: pane.nameField.length > 0
                                ? "所选字段复制到名称，空值显示 NULL，原属性保留。导入后可在图层面板再次更新。"
                                : "按类型生成点 1、线 1、面 1 等名称，各图层从 1 连续编号。也可选择属性字段作为名称。"
                        }
                        RowLayout {
                            Label { text: "名称预览"; font.bold: true; color: "#454953" }
                            Label { text: "前 5 条记录"; color: "#888e9a" }
                        }
                        GdbPreviewTable {
                            Layout.fillWidth: true
                            Layout.preferredHeight: 208
                            namePrefix: "source"
                            preview: pane.preview
                            nameField: pane.nameField
                            geometryText: pane.typeText
                            busy: pane.busy
                        }
                        AppTextField {
                            id: crsInput
                            objectName: "sourceCrsInput"
                            Layout.fillWidth: true
                            visible: optionsButton.checked
                            font.pixelSize: 12
                            placeholderText: pane.geojson ? "自动读取 crs；未声明时使用 EPSG:4326"
                                                          : "自动读取 PRJ；缺失时填写真实源 EPSG"
                        }
                        VelCheckBox {
                            id: approximateBox
                            objectName: "sourceAllowApproximate"
                            visible: optionsButton.checked
                            checked: true
                            text: "自动处理坐标转换（优先严格，必要时近似）"
                        }
                    }

                    // Page 1: fields and extent.
                    ColumnLayout {
                        Layout.fillWidth: true
                        visible: pane.page === 1
                        spacing: 10
                        Label { text: "空间范围"; font.bold: true; color: "#454953" }
                        Text {
                            Layout.fillWidth: true
                            text: pane.ready ? pane.extentText() : "读取文件后显示范围"
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 12
                            color: "#687181"
                        }
                        RowLayout {
                            Label { text: "属性字段预览"; font.bold: true; color: "#454953" }
                            Label { text: "前 5 条记录"; color: "#888e9a" }
                        }
                        GdbPreviewTable {
                            Layout.fillWidth: true
                            Layout.preferredHeight: 208
                            namePrefix: "source"
                            fieldsMode: true
                            preview: pane.preview
                            busy: pane.busy
                        }
                    }

                    // Page 2: layer style.
                    ImportStylePane {
                        id: stylePane
                        objectName: "sourceStylePane"
                        Layout.fillWidth: true
                        visible: pane.page === 2
                        ready: pane.ready && !pane.busy
                        geometryType: pane.preview && pane.preview.geometryType ? String(pane.preview.geometryType) : "mixed"
                    }
                }
            }
        }
    }
}
