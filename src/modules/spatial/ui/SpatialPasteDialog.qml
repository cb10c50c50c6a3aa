import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessary.Spatial 1.0
import "../../../shared"

// Reviews a paste or a cut-and-move before it runs: the target layer (or
// each feature back to its own layer), the mapping of source fields to
// target fields, and whether styles and business data travel along. A view
// of its own paste editor, which plans, checks and runs the paste; the
// dialog keeps nothing of its own but the search text.
VelDialog {
    id: dialog

    required property var document
    readonly property alias editor: pasteEditor
    readonly property var plan: pasteEditor.state
    readonly property bool cut: plan.cut === true
    readonly property var page: plan.page || ({ items: [], offset: 0, nextOffset: -1 })
    readonly property var pageItems: page.items || []
    readonly property string layerId: plan.layerId || ""
    readonly property var mappings: plan.mappings || []
    readonly property var targetFields: plan.targetFields || []
    readonly property var addedFields: plan.addedFields || []
    readonly property int skippedFields: plan.skippedFields || 0
    readonly property string errorText: plan.errorText || ""

    objectName: "spatialPasteDialog"
    title: cut ? "剪切到图层" : "粘贴到图层"
    width: parent ? Math.min(760, parent.width - 24) : 760
    height: parent ? Math.min(650, parent.height - 24) : 650

    function openTarget(layerId, revision) {
        search.text = ""
        pasteEditor.begin(layerId || "", revision === undefined || revision === null ? -1 : revision)
        open()
    }

    function query(offset) {
        pasteEditor.query(search.text, Math.max(0, offset))
    }

    function chosenIndex() {
        for (let i = 0; i < pageItems.length; ++i) {
            if (pageItems[i].id === layerId)
                return i
        }
        return -1
    }

    function targetText() {
        const index = chosenIndex()
        if (index >= 0)
            return pageItems[index].label
        if (layerId.length === 0)
            return "各原图层"
        const summary = document.nodeSummary(layerId) || {}
        return summary.name || "请选择兼容图层"
    }

    function targetType(name) {
        const field = targetFields.find(entry => entry.name === name)
        return field ? field.type : ""
    }

    function confirm() {
        if (pasteEditor.apply())
            accept()
    }

    SpatialPasteEditor {
        id: pasteEditor
        document: dialog.document
    }

    Connections {
        target: dialog.document
        function onProjectOpened() { dialog.close() }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 10

        Label {
            objectName: "pasteSummary"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: "#475467"
            text: (dialog.cut ? "移动 " : "粘贴 ") + (dialog.plan.count || 0) + " 个图形，保持原位置并生成新 ID。"
                + (dialog.cut ? "确认成功后才移除源图形。" : "")
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            VelTextField {
                id: search
                objectName: "pasteLayerSearch"
                Layout.fillWidth: true
                placeholderText: "搜索目标图层"
                onTextEdited: dialog.query(0)
            }
            VelButton {
                objectName: "pastePreviousPage"
                text: "上一页"
                enabled: (dialog.page.offset || 0) > 0
                onClicked: dialog.query((dialog.page.offset || 0) - 50)
            }
            VelButton {
                objectName: "pasteNextPage"
                text: "下一页"
                enabled: dialog.page.nextOffset !== undefined && dialog.page.nextOffset >= 0
                onClicked: dialog.query(dialog.page.nextOffset)
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Label {
                text: "目标图层"
            }
            VelComboBox {
                id: targetBox
                objectName: "pasteTargetLayer"
                Layout.fillWidth: true
                model: dialog.pageItems
                textRole: "label"
                currentIndex: dialog.chosenIndex()
                displayText: dialog.targetText()
                onActivated: index => {
                    if (index >= 0 && index < dialog.pageItems.length)
                        pasteEditor.choose(dialog.pageItems[index].id)
                }
            }
            VelButton {
                objectName: "pasteOriginalLayers"
                text: "各原图层"
                onClicked: pasteEditor.choose("")
            }
        }

        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: "#667085"
            text: "属性字段：同名自动对应，输入新名称会补齐字段，留空表示忽略。名称字段 KVR_NAME 保留。"
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: "#fafbfc"
            border.color: "#e4e7ec"
            clip: true

            WheelListView {
                id: mappingList
                objectName: "pasteFieldMappings"
                anchors.fill: parent
                anchors.margins: 8
                spacing: 6
                clip: true
                model: dialog.mappings
                ScrollBar.vertical: WheelScrollBar {}
                delegate: RowLayout {
                    id: row
                    required property int index
                    required property var modelData
                    width: mappingList.width
                    spacing: 12

                    Column {
                        Layout.preferredWidth: row.width * 0.45
                        Label {
                            width: parent.width
                            text: row.modelData.source
                            textFormat: Text.PlainText
                            color: "#344054"
                            elide: Text.ElideRight
                        }
                        Label {
                            width: parent.width
                            text: (row.modelData.sourceLayerName || "") + " · " + (row.modelData.type || "")
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: "#8a96a8"
                            elide: Text.ElideRight
                        }
                    }
                    Label {
                        text: "→"
                        color: "#98a2b3"
                    }
                    Column {
                        Layout.fillWidth: true
                        VelTextField {
                            objectName: "pasteField-" + row.modelData.source
                            width: parent.width
                            text: row.modelData.target || ""
                            readOnly: row.modelData.required === true
                            placeholderText: "目标字段名称（留空忽略）"
                            maximumLength: 64
                            onEditingFinished: {
                                if (text !== (row.modelData.target || ""))
                                    pasteEditor.setMapping(row.index, text)
                            }
                        }
                        Label {
                            readonly property string targetType: dialog.targetType(row.modelData.target || "")
                            width: parent.width
                            visible: text.length > 0
                            text: (row.modelData.target || "").length === 0 ? "忽略此字段"
                                : targetType.length > 0 ? "目标类型：" + targetType : ""
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: "#8a96a8"
                        }
                    }
                }
            }
        }

        Label {
            objectName: "pasteFieldSummary"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: "#667085"
            textFormat: Text.PlainText
            text: "新增字段：" + (dialog.addedFields.length > 0 ? dialog.addedFields.join("、") : "无")
                + "；忽略字段：" + dialog.skippedFields
        }

        RowLayout {
            spacing: 16
            VelCheckBox {
                objectName: "pastePreserveStyle"
                text: "保留原图形样式"
                checked: dialog.plan.preserveStyle === true
                onToggled: pasteEditor.setOption("preserveStyle", checked)
            }
            VelCheckBox {
                objectName: "pasteIncludeBusiness"
                text: "保留关联业务数据"
                checked: dialog.plan.includeBusiness === true
                onToggled: pasteEditor.setOption("includeBusiness", checked)
            }
        }

        Label {
            objectName: "pasteWarning"
            Layout.fillWidth: true
            visible: dialog.plan.includeBusiness !== true || dialog.skippedFields > 0
            wrapMode: Text.Wrap
            color: "#b76b15"
            text: "未保留的属性或业务数据不会写入目标图层，请确认后再执行。"
        }

        Label {
            objectName: "pasteError"
            Layout.fillWidth: true
            visible: dialog.errorText.length > 0
            wrapMode: Text.Wrap
            color: "#c64242"
            textFormat: Text.PlainText
            text: dialog.errorText
        }
    }

    footer: Item {
        implicitHeight: confirmButton.implicitHeight + 24
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            VelButton {
                objectName: "pasteCancel"
                text: "取消"
                onClicked: dialog.reject()
            }
            VelButton {
                id: confirmButton
                objectName: "pasteConfirm"
                primary: true
                text: dialog.cut ? "确认移动" : "确认粘贴"
                enabled: dialog.plan.canApply === true
                onClicked: dialog.confirm()
            }
        }
    }
}
