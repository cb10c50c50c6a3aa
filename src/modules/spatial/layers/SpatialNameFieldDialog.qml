import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../../shared"

// Chooses where the names of all features of a vector layer come from:
// numbered default names or one attribute field. One command; for a layer
// backed by a source file the dialog then follows the rewrite job it started
// and can only be left by cancelling it or by a project change.
VelDialog {
    id: dialog

    required property var document
    property string layerId: ""
    property double revision: -1
    property var details: ({})
    property string jobId: ""
    property string feedback: ""
    readonly property bool busy: jobId.length > 0
    readonly property string example: details.defaultNameExample ? details.defaultNameExample : ""
    readonly property var choices: {
        const list = [{ name: "默认名称（" + (example.length > 0 ? example : "按类型编号") + "…）", key: "" }]
        const fields = details.fields ? details.fields : []
        for (const field of fields) {
            const name = field.name ? String(field.name) : ""
            list.push({ name: name === "KVR_NAME" ? "名称（KVR_NAME）" : name, key: name })
        }
        return list
    }
    readonly property string selectedKey: choice.currentIndex >= 0 && choice.currentIndex < choices.length
        ? choices[choice.currentIndex].key : ""

    objectName: "layerNameFieldDialog"
    title: "设置名称字段"
    width: parent ? Math.min(480, parent.width - 24) : 480
    closable: !busy

    function openLayer(id) {
        details = document.layerNameFieldDetails(id)
        if (details.ok !== true)
            return false
        layerId = id
        revision = details.revision
        jobId = ""
        feedback = ""
        const wanted = details.nameField ? details.nameField : ""
        let index = 0
        for (let i = 0; i < choices.length; ++i) {
            if (choices[i].key === wanted) {
                index = i
                break
            }
        }
        choice.currentIndex = index
        open()
        return true
    }

    function submit() {
        const result = document.executeCommand("spatial.layer.nameField",
            { layerId: layerId, nameField: selectedKey }, revision)
        if (!result.ok) {
            feedback = result.error === "revision_conflict" ? "图层数据已变化，请重新打开设置。"
                : result.error === "invalid_name_field_value" ? "所选字段含有无法转换为名称的值，请检查数据。"
                : "更新失败：" + result.error
            return false
        }
        if (result.value && result.value.pending === true) {
            jobId = result.value.jobId || ""
            feedback = document.sourceJob.message || ""
            return true
        }
        close()
        return true
    }

    Connections {
        target: dialog.document
        function onSourceJobChanged() {
            const job = dialog.document.sourceJob
            if (dialog.jobId.length === 0 || job.id !== dialog.jobId)
                return
            dialog.feedback = job.message || ""
            if (job.busy !== true) {
                dialog.jobId = ""
                if (!job.error)
                    dialog.close()
            }
        }
        function onProjectOpened() {
            dialog.jobId = ""
            dialog.close()
        }
    }

    ColumnLayout {
        width: dialog.availableWidth
        spacing: 12

        Label {
            Layout.fillWidth: true
            text: "图层：" + (dialog.details.layer && dialog.details.layer.name ? dialog.details.layer.name : "")
            textFormat: Text.PlainText
            elide: Text.ElideRight
        }
        Label {
            text: "选择名称来源"
        }
        VelComboBox {
            id: choice
            objectName: "layerNameFieldChoice"
            Layout.fillWidth: true
            model: dialog.choices
            textRole: "name"
            valueRole: "key"
            enabled: !dialog.busy
        }
        Label {
            objectName: "layerNameFieldExplanation"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: "#777e8a"
            text: dialog.selectedKey.length > 0
                ? "将所选字段的值复制到名称，覆盖本图层全部要素的当前名称。原属性保留，空值在属性表中留空，在图层面板中显示为“空”。\n\n之后修改原属性不会自动更新名称，可在此再次更新。"
                : "按要素 ID 顺序，从 1 开始连续编号：" + dialog.example + "…\n\n覆盖本图层全部要素的当前名称，其他属性保留。"
        }
        ProgressBar {
            Layout.fillWidth: true
            visible: dialog.busy
            from: 0
            to: 100
            readonly property real progress: dialog.document && dialog.document.sourceJob.progress !== undefined
                ? Number(dialog.document.sourceJob.progress) : 0
            value: Math.max(0, progress)
            indeterminate: progress < 0
        }
        Label {
            objectName: "layerNameFieldFeedback"
            Layout.fillWidth: true
            visible: dialog.feedback.length > 0
            text: dialog.feedback
            textFormat: Text.PlainText
            wrapMode: Text.WrapAnywhere
            color: dialog.busy ? "#777e8a" : "#c34848"
        }
    }

    footer: VelDialogButtonBox {
        VelButton {
            objectName: "layerNameFieldCancel"
            text: dialog.busy ? "取消更新" : "取消"
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: {
                if (dialog.busy)
                    dialog.document.executeCommand("spatial.source.cancel", { jobId: dialog.jobId })
                else
                    dialog.reject()
            }
        }
        VelButton {
            objectName: "layerNameFieldSubmit"
            text: "更新名称"
            primary: true
            enabled: !dialog.busy && choice.currentIndex >= 0
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: dialog.submit()
        }
    }
}
