import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../../../shared"

// The detail column of the multi-layer import dialog: the active layer's
// heading and three tabs (its import configuration with the names preview,
// its fields and extent, and the styles by geometry kind). Edits go to the
// dialog through `updateDraft`; the styles and the coordinate options apply
// to every picked layer. Names and values come from the source and are
// drawn as plain text.
ColumnLayout {
    id: tabs

    required property var owner
    readonly property string prefix: owner.controlPrefix
    readonly property var row: owner.activeRow || ({})
    readonly property bool hasRow: row.sourceLayer !== undefined
    readonly property string rowType: hasRow ? owner.typeText(row.geometryType) : ""
    readonly property var shownPreview: owner.previewReady ? owner.preview : ({})
    readonly property bool previewBusy: owner.pendingPreview || (owner.inspecting && owner.requestKind === "preview")
    readonly property var styles: stylePane.styles
    readonly property bool stylesValid: stylePane.valid
    readonly property alias allowApproximate: approximateBox.checked
    readonly property bool wide: owner.width >= 950
    readonly property alias stylePane: stylePane

    spacing: 8

    function reset() {
        optionsButton.checked = false
        details.contentItem.contentY = 0
    }

    function resetSource() {
        approximateBox.checked = true
    }

    function resetStyles() {
        stylePane.reset()
    }

    function extentText() {
        const extent = shownPreview.extent
        if (!extent || Object.keys(extent).length === 0)
            return "暂无可快速读取的范围（空图层或驱动未提供）。"
        return "X：" + extent.minX + "  至  " + extent.maxX + "\nY：" + extent.minY + "  至  " + extent.maxY
            + "\n源坐标系：" + String(row.crs || "")
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 10
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            Text {
                Layout.fillWidth: true
                text: tabs.hasRow ? String(tabs.row.sourceLayer) : tabs.owner.dwg ? "图层加载配置" : "图层导入配置"
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 14
                font.bold: true
                color: "#454953"
            }
            Text {
                Layout.fillWidth: true
                text: tabs.hasRow ? tabs.rowType + " · " + tabs.row.fieldCount + " 个源属性字段 · " + String(tabs.row.crs || "")
                                  : "选择左侧图层，查看配置与数据预览"
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 12
                color: "#687181"
            }
        }
        Label {
            text: !tabs.hasRow ? "" : !tabs.row.supported ? tabs.owner.texts.blocked : tabs.row.chosen ? "已选择" : "未选择"
            color: tabs.row.chosen ? "#2f9e5b" : "#888e9a"
        }
    }

    RowLayout {
        Layout.leftMargin: 16
        spacing: 4
        // A fixed model: tabs remade while the dialog is hidden (as a change
        // of source kind would remake them) all stayed at the row's start.
        Repeater {
            model: ["导入配置", "字段与范围预览", "图层样式"]
            delegate: ImportTabButton {
                required property string modelData
                required property int index
                objectName: tabs.prefix + "Tab-" + index
                text: index === 0 && tabs.owner.dwg ? "加载配置" : modelData
                current: tabs.owner.page === index
                onClicked: tabs.owner.page = index
            }
        }
    }

    WheelScrollView {
        id: details
        objectName: tabs.prefix + "DetailsScroll"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.leftMargin: 16
        Layout.rightMargin: 8
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            width: details.availableWidth - 14
            spacing: 10

            // Tab 0: configuration of the active layer.
            ColumnLayout {
                Layout.fillWidth: true
                visible: tabs.owner.page === 0
                enabled: tabs.row.supported === true && !tabs.owner.catalogBusy
                spacing: 10
                RowLayout {
                    Layout.fillWidth: true
                    Label { Layout.fillWidth: true; text: "当前图层配置"; font.bold: true; color: "#454953" }
                    ToolButton {
                        id: optionsButton
                        objectName: tabs.prefix + "CoordinateOptions"
                        checkable: true
                        font.pixelSize: 12
                        text: (checked ? "▾ " : "▸ ") + "坐标转换选项"
                    }
                }
                GridLayout {
                    Layout.fillWidth: true
                    columns: tabs.wide ? 4 : 2
                    columnSpacing: 10
                    rowSpacing: 8
                    Label { text: "目标图层名称"; color: "#687181" }
                    AppTextField {
                        objectName: tabs.prefix + "Name-" + String(tabs.row.sourceLayer || "")
                        Layout.fillWidth: true
                        font.pixelSize: 12
                        maximumLength: 120
                        text: String(tabs.row.importName || "")
                        onTextEdited: tabs.owner.updateDraft("importName", text)
                    }
                    Label { text: "名称字段"; color: "#687181" }
                    ImportComboBox {
                        id: nameChoice
                        objectName: tabs.prefix + "NameField"
                        Layout.fillWidth: true
                        enabled: tabs.owner.previewReady
                        model: tabs.owner.nameOptions
                        textRole: "name"
                        valueRole: "key"
                        currentIndex: Math.max(0, tabs.owner.nameOptions.findIndex(
                            option => option.key === String(tabs.row.nameField || "")))
                        onActivated: index => {
                            tabs.owner.updateDraft("nameField", tabs.owner.nameOptions[index].key)
                            currentIndex = Qt.binding(() => Math.max(0, tabs.owner.nameOptions.findIndex(
                                option => option.key === String(tabs.row.nameField || ""))))
                        }
                    }
                    Label { text: "要素类型"; color: "#687181" }
                    AppTextField {
                        Layout.fillWidth: true
                        readOnly: true
                        enabled: false
                        font.pixelSize: 12
                        text: tabs.rowType || "—"
                    }
                    Label { text: "空间参考"; color: "#687181" }
                    AppTextField {
                        Layout.fillWidth: true
                        readOnly: true
                        enabled: false
                        font.pixelSize: 12
                        text: tabs.row.crs ? String(tabs.row.crs) : "—"
                    }
                }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    color: "#888e9a"
                    text: String(tabs.row.nameField || "").length === 0
                        ? "按类型生成点 1、线 1、面 1 等名称，各图层从 1 连续编号。也可选择属性字段作为名称。"
                        : tabs.owner.dwg ? "所选字段复制到名称，空值显示 NULL，原属性保留。加载后可在图层面板再次更新。"
                        : "所选字段复制到名称，空值显示 NULL，原属性保留。导入后可在图层面板再次更新。"
                }
                RowLayout {
                    Label { text: "名称预览"; font.bold: true; color: "#454953" }
                    Label { text: "前 5 条记录"; color: "#888e9a" }
                }
                GdbPreviewTable {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 208
                    preview: tabs.shownPreview
                    nameField: String(tabs.row.nameField || "")
                    geometryText: tabs.rowType
                    loadingTerminology: tabs.owner.dwg
                    busy: tabs.previewBusy
                }
                AppTextField {
                    objectName: tabs.prefix + "CrsInput"
                    Layout.fillWidth: true
                    visible: optionsButton.checked && !tabs.owner.dwg && !tabs.owner.postgres
                    font.pixelSize: 12
                    placeholderText: "自动读取；填写 EPSG:4326 等可统一覆盖所选图层"
                    text: tabs.owner.sourceCrs
                    onTextEdited: tabs.owner.sourceCrs = text
                }
                VelCheckBox {
                    id: approximateBox
                    objectName: tabs.prefix + "AllowApproximate"
                    visible: optionsButton.checked
                    checked: true
                    text: "自动处理坐标转换（优先严格，必要时近似）"
                }
            }

            // Tab 1: fields and extent.
            ColumnLayout {
                Layout.fillWidth: true
                visible: tabs.owner.page === 1
                spacing: 10
                Label { text: "空间范围"; font.bold: true; color: "#454953" }
                Text {
                    Layout.fillWidth: true
                    text: tabs.owner.previewReady ? tabs.extentText() : "选择图层后读取预览"
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: "#687181"
                }
                RowLayout {
                    Label { text: "源属性字段"; font.bold: true; color: "#454953" }
                    Label { text: (tabs.shownPreview.fields || []).length + " 个字段"; color: "#888e9a" }
                }
                GdbPreviewTable {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 236
                    fieldsMode: true
                    preview: tabs.shownPreview
                    busy: tabs.previewBusy || tabs.owner.inspecting
                }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    color: "#888e9a"
                    text: "预览最多 5 条记录，长文本仅展示前 256 字。范围使用源坐标，不扫描全部要素。"
                }
            }

            // Tab 2: styles by geometry kind.
            ImportStylePane {
                id: stylePane
                objectName: tabs.prefix + "StylePane"
                Layout.fillWidth: true
                visible: tabs.owner.page === 2
                namePrefix: tabs.prefix
                loadingTerminology: tabs.owner.dwg
                ready: tabs.owner.catalogReady && !tabs.owner.catalogBusy
            }
        }
    }
}
