import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessary.Spatial 1.0
import "../../../../shared"
import "../../ui/templates"
import "AttributeTemplateText.js" as Words

// The last step of a template replacement: where each template field takes
// its values from (a current field, the template default or null), then the
// replacement itself with its progress and outcome. The mapping, counts and
// texts live in the controller; the dialog only shows them and calls it.
WindowDialog {
    id: dialog

    required property var controller
    readonly property var state: controller.state
    readonly property bool compact: width < 760
    property bool reviewing: false
    property bool showUnmapped: false
    readonly property string phase: state.phase || ""
    readonly property bool editing: phase === "mapping" || reviewing
    readonly property bool locked: phase === "commit" || phase === "cancelling"
    readonly property bool done: state.completed === true
    readonly property bool saving: state.saving === true
    readonly property bool stale: state.stale === true
    readonly property var layer: state.layer || ({})
    readonly property var selection: state.selection || ({})

    objectName: "attributeTemplateConfirmation"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(1180, parent.width - 24) : 1180
    height: parent ? Math.min(800, parent.height - 32) : 800
    modal: true
    padding: 0
    closePolicy: Popup.NoAutoClose
    font.pixelSize: 12

    Overlay.modal: Rectangle { color: "#33000000" }

    function showMapping() {
        reviewing = false
        showUnmapped = false
        sourceSearch.text = ""
        open()
        back.forceActiveFocus()
    }

    function leave() {
        if (locked)
            return
        if (saving) {
            controller.cancel()
            return
        }
        if (!done && !stale && phase !== "mapping")
            controller.resumeMapping()
        close()
    }

    function back_() {
        if (done)
            reviewing = !reviewing
        else
            leave()
    }

    function primary() {
        if (done)
            close()
        else if (stale || phase === "failed" || phase === "cancelled")
            controller.resumeMapping()
        else
            controller.apply()
    }

    Shortcut {
        sequence: "Escape"
        enabled: dialog.opened
        onActivated: dialog.leave()
    }

    background: Rectangle { color: "white"; radius: 6; border.color: "#dddfe7" }

    header: Item {
        implicitHeight: 43
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 18
            anchors.rightMargin: 10
            AppIcon { name: "attribute-template"; stroke: "#3976df"; Layout.preferredWidth: 16; Layout.preferredHeight: 16 }
            Label { Layout.fillWidth: true; text: "确认替换属性模板"; font.pixelSize: 13; font.bold: true }
            ToolButton {
                objectName: "attributeTemplateMappingClose"
                text: "×"
                enabled: !dialog.locked
                Accessible.name: "关闭字段映射窗口"
                onClicked: dialog.leave()
            }
        }
    }

    contentItem: WheelScrollView {
        id: body
        contentWidth: availableWidth
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        ColumnLayout {
            x: 18
            width: body.availableWidth - 36
            spacing: 10

            GridLayout {
                Layout.fillWidth: true
                columns: dialog.compact ? 1 : 2
                Column {
                    Layout.fillWidth: true
                    Label { text: "当前图层"; color: "#8190a6" }
                    Label {
                        width: parent.width
                        text: (dialog.layer.name || "") + "   " + Words.geometryText(dialog.layer.geometry) + "图层"
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.bold: true
                    }
                    Label {
                        text: Number(dialog.layer.featureCount || 0).toLocaleString(Qt.locale(), "f", 0) + " 条记录 · "
                            + (dialog.layer.fieldCount || 0) + " 个业务字段"
                        color: "#607488"
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    Column {
                        Layout.fillWidth: true
                        Label { text: "替换为属性模板"; color: "#8190a6" }
                        Label {
                            width: parent.width
                            text: dialog.selection.name || ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.bold: true
                        }
                        Label {
                            width: parent.width
                            text: (dialog.selection.categoryName || "") + " · " + dialog.controller.preview.count + " 个业务字段 · "
                                + Words.geometryText(dialog.selection.geometry) + "模板"
                            textFormat: Text.PlainText
                            color: "#607488"
                        }
                    }
                    TemplateButton {
                        objectName: "attributeTemplateChange"
                        text: "更换模板"
                        enabled: dialog.editing && !dialog.done
                        onClicked: dialog.leave()
                    }
                }
            }

            RowLayout {
                Layout.preferredHeight: 37
                Label { text: "① 字段映射"; color: dialog.phase === "mapping" ? "#3976df" : "#8190a6" }
                Label { text: "—"; color: "#c4ccd8" }
                Label { text: "② 数据迁移"; color: !dialog.editing && !dialog.done ? "#3976df" : "#8190a6" }
                Label { text: "—"; color: "#c4ccd8" }
                Label { text: "③ 完成"; color: dialog.done ? "#3976df" : "#8190a6" }
                Item { Layout.fillWidth: true }
                Label {
                    visible: !dialog.compact
                    text: dialog.editing ? "按目标字段逐项设置数据来源" : "迁移完成后一次提交替换"
                    color: "#8190a6"
                }
            }

            // Mapping section.
            ColumnLayout {
                Layout.fillWidth: true
                visible: dialog.editing
                RowLayout {
                    Label { text: "字段映射"; font.bold: true }
                    Label {
                        Layout.fillWidth: true
                        text: (dialog.state.mappedCount || 0) + (dialog.compact ? " 个映射 / " : " 个来源映射 / ")
                            + dialog.controller.preview.count + " 个目标字段"
                        color: "#607488"
                    }
                    TemplateButton {
                        objectName: "attributeTemplateSmartMatch"
                        text: "智能匹配"
                        enabled: !dialog.done
                        onClicked: dialog.controller.smartMatch()
                    }
                    TemplateButton {
                        objectName: "attributeTemplateClearMappings"
                        text: "清空映射"
                        enabled: !dialog.done
                        onClicked: dialog.controller.clearMapping()
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    ColumnLayout {
                        Layout.fillWidth: true
                        RowLayout {
                            Label { Layout.preferredWidth: 42; text: "序号"; color: "#607488" }
                            Label { Layout.preferredWidth: 185; text: "模板字段（目标）"; color: "#607488" }
                            Label { Layout.preferredWidth: 100; text: "类型 / 长度"; color: "#607488" }
                            Item { Layout.preferredWidth: 25 }
                            Label { Layout.fillWidth: true; text: "数据来源"; color: "#607488" }
                            Label { Layout.preferredWidth: 100; text: "迁移方式"; color: "#607488" }
                            Item { Layout.preferredWidth: 30 }
                        }
                        RowLayout {
                            Label { Layout.preferredWidth: 42; text: "" }
                            Label { Layout.preferredWidth: 185; text: "系统标识 · ID" }
                            Label { Layout.preferredWidth: 100; text: "整数" }
                            Item { Layout.preferredWidth: 25 }
                            Label { Layout.fillWidth: true; text: "系统 ID" }
                            Label { Layout.preferredWidth: 100; text: "保持不变"; color: "#607488" }
                            Item { Layout.preferredWidth: 30 }
                        }
                        WheelListView {
                            id: rows
                            objectName: "attributeTemplateMappingGrid"
                            Layout.fillWidth: true
                            Layout.preferredHeight: Math.max(190, dialog.height - 520)
                            clip: true
                            model: dialog.visible ? dialog.controller.preview : null
                            delegate: Rectangle {
                                id: target
                                required property int index
                                required property string fieldName
                                required property string fieldLabel
                                required property string fieldType
                                required property var fieldLength
                                readonly property var entry: (dialog.state.mappings || [])[index] || ({})
                                width: rows.width
                                height: 42
                                color: choice.activeFocus ? "#f5f8fc" : "white"
                                RowLayout {
                                    anchors.fill: parent
                                    Label { Layout.preferredWidth: 42; text: String(target.index + 1); horizontalAlignment: Text.AlignHCenter }
                                    Column {
                                        Layout.preferredWidth: 185
                                        Label { width: 185; text: target.fieldLabel; textFormat: Text.PlainText; elide: Text.ElideRight }
                                        Label { width: 185; text: target.fieldName; textFormat: Text.PlainText; elide: Text.ElideRight; color: "#8190a6" }
                                    }
                                    Label {
                                        Layout.preferredWidth: 100
                                        text: Words.typeText(target.fieldType)
                                            + (target.fieldType === "String" ? " / " + target.fieldLength : "")
                                    }
                                    Label { Layout.preferredWidth: 25; text: "←" }
                                    AttributeComboBox {
                                        id: choice
                                        objectName: "attributeTemplateMappingSource-" + target.index
                                        Layout.fillWidth: true
                                        enabled: !dialog.done && !dialog.reviewing
                                        readonly property var choices: dialog.state && dialog.controller.mappingChoices(target.index)
                                        model: choices
                                        textRole: "text"
                                        currentIndex: target.entry.choice === undefined ? -1 : target.entry.choice
                                        Accessible.name: target.fieldLabel + "的数据来源"
                                        delegate: ItemDelegate {
                                            required property int index
                                            required property var modelData
                                            objectName: "attributeTemplateMappingOption-" + target.index + "-" + index
                                            width: ListView.view ? ListView.view.width : implicitWidth
                                            enabled: modelData.enabled !== false
                                            highlighted: enabled && choice.highlightedIndex === index
                                            contentItem: Label {
                                                text: parent.modelData.text
                                                textFormat: Text.PlainText
                                                color: parent.enabled ? "#34445b" : "#a5afbf"
                                                elide: Text.ElideRight
                                            }
                                        }
                                        onActivated: index => {
                                            dialog.controller.setMapping(target.index, index)
                                            currentIndex = Qt.binding(() => target.entry.choice === undefined ? -1 : target.entry.choice)
                                        }
                                    }
                                    Label {
                                        Layout.preferredWidth: 100
                                        text: target.entry.description || ""
                                        color: target.entry.tone === "error" ? "#c44848" : target.entry.tone === "default" ? "#2e9d5b"
                                            : target.entry.tone === "convert" ? "#7d4bd8" : "#8190a6"
                                    }
                                    IconButton {
                                        objectName: "attributeTemplateMappingClear-" + target.index
                                        Layout.preferredWidth: 26
                                        Layout.preferredHeight: 26
                                        iconName: "close"
                                        enabled: !dialog.done && !dialog.reviewing
                                        hint: "清除" + target.fieldLabel + "映射"
                                        Accessible.name: "清除" + target.fieldLabel + "映射"
                                        onClicked: dialog.controller.clearMapping(target.index)
                                    }
                                }
                            }
                        }
                    }
                    ColumnLayout {
                        visible: dialog.width >= 1000
                        Layout.preferredWidth: dialog.width >= 1050 ? 205 : 177
                        Layout.fillHeight: true
                        Label { text: "当前字段  " + (dialog.state.sources || []).length + " 项"; font.bold: true }
                        AppTextField {
                            id: sourceSearch
                            objectName: "attributeTemplateSourceSearch"
                            Layout.fillWidth: true
                            placeholderText: "筛选名称或注释"
                        }
                        WheelListView {
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            clip: true
                            model: (dialog.state.sources || []).filter(source => {
                                const text = sourceSearch.text.trim().toLowerCase()
                                return ((source.name || "") + " " + (source.label || "")).toLowerCase().indexOf(text) >= 0
                            })
                            delegate: RowLayout {
                                required property var modelData
                                width: ListView.view.width
                                height: 47
                                Column {
                                    Layout.fillWidth: true
                                    Label { text: parent.parent.modelData.label || parent.parent.modelData.name; textFormat: Text.PlainText }
                                    Label { text: parent.parent.modelData.name; textFormat: Text.PlainText; color: "#8190a6" }
                                }
                                Label { text: modelData.uses > 0 ? "已用 " + modelData.uses : "未迁移"; color: "#607488" }
                            }
                        }
                        Label { text: "来源字段可重复使用\n目标字段结构由模板定义"; color: "#8190a6" }
                    }
                }
                RowLayout {
                    Label {
                        Layout.fillWidth: true
                        readonly property int removedCount: (dialog.state.removed || []).length
                        text: (dialog.state.defaultCount || 0) + " 个字段使用默认值，" + (dialog.state.nullCount || 0) + " 个字段置空；"
                            + (removedCount > 0 ? removedCount + " 个原字段未迁移，其已有值将移除。" : "所有原字段均已设置迁移来源。")
                        color: removedCount > 0 ? "#d9822b" : "#607488"
                    }
                    TemplateButton {
                        objectName: "attributeTemplateUnmappedToggle"
                        visible: (dialog.state.removed || []).length > 0
                        text: dialog.showUnmapped ? "收起" : "未迁移字段"
                        onClicked: dialog.showUnmapped = !dialog.showUnmapped
                    }
                }
                Label {
                    Layout.fillWidth: true
                    visible: dialog.showUnmapped
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: (dialog.state.removed || []).map(field => (field.label || field.name) + "（" + field.name + "）").join("、")
                }
                Label {
                    objectName: "attributeTemplateMappingFeedback"
                    Layout.fillWidth: true
                    readonly property string message: dialog.reviewing ? "本次替换已完成，以下为执行时的映射记录。" : dialog.state.feedback || ""
                    visible: message.length > 0
                    text: message
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: (dialog.state.error || "").length > 0 ? "#c44848" : "#7d4bd8"
                }
            }

            // Migration panel.
            ColumnLayout {
                objectName: "attributeTemplateMigrationPanel"
                Layout.fillWidth: true
                visible: !dialog.editing
                RowLayout {
                    Label {
                        Layout.fillWidth: true
                        font.bold: true
                        text: dialog.phase === "success" ? "属性模板替换完成" : dialog.phase === "cancelled" ? "已取消迁移"
                            : dialog.phase === "failed" ? "替换未提交" : dialog.phase === "commit" ? "正在提交替换"
                            : dialog.phase === "cancelling" ? "正在取消迁移" : dialog.state.stage === "prepare" ? "正在准备迁移"
                            : dialog.state.stage === "finalize" ? "正在整理迁移结果" : "正在校验并迁移属性数据"
                    }
                    Label { text: (dialog.state.progress || 0) >= 0 ? (dialog.state.progress || 0) + "%" : "" }
                }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: dialog.saving ? "按当前映射迁移全部记录，完成后统一提交。" : dialog.state.feedback || ""
                    color: (dialog.state.error || "").length > 0 ? "#d9822b" : "#607488"
                }
                ProgressBar {
                    objectName: "attributeTemplateMigrationProgress"
                    Layout.fillWidth: true
                    from: 0
                    to: 100
                    value: Math.max(0, dialog.state.progress || 0)
                    indeterminate: dialog.saving && (dialog.state.progress || 0) < 0
                    Accessible.name: "属性模板迁移进度"
                }
                RowLayout {
                    Label { Layout.fillWidth: true; text: "已处理 " + (dialog.state.processed || 0) + " / " + (dialog.layer.featureCount || 0) + " 条记录" }
                    Label { text: "已用时 " + Math.floor((dialog.state.milliseconds || 0) / 1000) + " 秒" }
                }
                Label { text: "准备迁移  →  校验并迁移记录  →  提交替换"; color: "#8190a6" }
                Rectangle { Layout.fillWidth: true; height: 1; color: "#edf0f5" }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: (dialog.state.mappedCount || 0) + " 个字段迁移原值，" + (dialog.state.defaultCount || 0) + " 个字段使用默认值，"
                        + (dialog.state.nullCount || 0) + " 个字段置空。\n"
                        + (dialog.done ? "系统 ID、要素、几何、显隐与选择保持不变。" : "任一记录转换失败时，整次替换不提交。取消或失败会保留字段映射。")
                }
            }
        }
    }

    footer: Item {
        implicitHeight: dialog.compact ? 70 : 54
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 18
            anchors.rightMargin: 18
            Label {
                Layout.fillWidth: true
                text: dialog.compact ? "系统 ID、要素与几何保持不变" : dialog.done ? "全部记录已完成替换"
                    : dialog.saving ? "完成后统一替换，取消将保留原数据" : "系统 ID、要素与几何保持不变"
                color: "#607488"
            }
            TemplateButton {
                id: back
                objectName: "attributeTemplateConfirmCancel"
                enabled: !dialog.locked
                text: dialog.done ? (dialog.reviewing ? "返回结果" : "查看映射") : dialog.saving || dialog.locked ? "取消迁移" : "返回选择"
                onClicked: dialog.back_()
            }
            TemplateButton {
                objectName: "attributeTemplateConfirmOk"
                primary: true
                enabled: !dialog.saving && !dialog.locked
                    && (dialog.done || dialog.stale || dialog.phase === "failed" || dialog.phase === "cancelled" || dialog.state.canApply === true)
                text: dialog.done ? "完成" : dialog.saving || dialog.locked ? "正在迁移…"
                    : dialog.stale ? "刷新并重新检查" : dialog.phase === "failed" || dialog.phase === "cancelled" ? "返回调整映射"
                    : "确认并开始迁移"
                onClicked: dialog.primary()
            }
        }
    }
}
