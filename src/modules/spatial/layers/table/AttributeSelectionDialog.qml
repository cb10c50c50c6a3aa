import QtQuick
import QtQuick.Controls
import "../../../../shared"
import "../../../../shared/ErrorTexts.js" as ErrorTexts

// Assigning one value to a field of every selected feature, deleting the
// selected features, or deleting a field. The change is guarded by the
// revision read when the dialog opened; a change that runs as a document job
// is followed to its end, and the dialog cannot close while it runs.
VelDialog {
    id: dialog

    required property var document
    property string layerId: ""
    property string targetLayer: ""
    property string operation: ""
    property string fieldKey: ""
    property string fieldName: ""
    property int selectedCount: 0
    property var expectedRevision: 0
    property string message: ""
    property string jobId: ""

    signal completed(string message)

    objectName: "attributeSelectionDialog"
    width: parent ? Math.min(380, parent.width - 32) : 380
    closable: jobId.length === 0
    title: operation === "assign" ? "为选中对象赋值" : operation === "deleteField" ? "删除字段" : "删除选中对象"

    function show(kind, field) {
        operation = kind
        fieldKey = field ? field.key || "" : ""
        fieldName = field ? field.displayName || field.name || "" : ""
        targetLayer = layerId
        expectedRevision = document.revision
        message = ""
        valueInput.text = ""
        open()
        if (kind === "assign")
            valueInput.forceActiveFocus()
    }

    function submit() {
        if (jobId.length > 0)
            return
        let answer
        if (operation === "assign")
            answer = document.executeCommand("spatial.attributes.assign",
                { layerId: targetLayer, key: fieldKey, value: valueInput.text }, expectedRevision)
        else if (operation === "deleteField")
            answer = document.executeCommand("spatial.attributes.field.remove",
                { layerId: targetLayer, key: fieldKey }, expectedRevision)
        else
            answer = document.executeCommand("spatial.attributes.deleteSelected", { layerId: targetLayer }, expectedRevision)
        if (answer.ok !== true) {
            message = answer.error === "revision_conflict" ? "数据或选择已变化，请重新打开此操作。"
                : answer.error === "invalid_field_value" ? "输入值不符合字段类型，未修改任何对象。"
                : ErrorTexts.describeOr(answer.error, "操作未完成：")
            return
        }
        if (answer.value && answer.value.pending === true) {
            jobId = answer.value.jobId
            message = "正在保存全部记录…"
            return
        }
        completed(operation === "assign" ? "已为 " + answer.value + " 个对象赋值" : "删除完成")
        close()
    }

    function followJob() {
        const job = document ? document.sourceJob : null
        if (!job || jobId.length === 0 || job.id !== jobId)
            return
        if (job.busy === true) {
            message = "正在保存… " + job.progress + "%"
            return
        }
        jobId = ""
        const error = job.error || ""
        if (error === "canceled") {
            message = "已取消，原字段和数据保持不变。"
        } else if (error.length > 0) {
            message = ErrorTexts.describeOr(error, "操作未完成：")
        } else {
            completed("删除完成")
            close()
        }
    }

    function cancelOrClose() {
        if (jobId.length > 0)
            document.executeCommand("spatial.source.cancel", { jobId: jobId })
        else
            close()
    }

    Connections {
        target: dialog.document
        function onSourceJobChanged() { dialog.followJob() }
    }

    contentItem: Column {
        spacing: 12

        Label {
            width: parent.width
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: "#48566a"
            text: dialog.operation === "assign"
                ? "字段：" + dialog.fieldName + "\n应用到当前图层已选的 " + dialog.selectedCount + " 个对象（包含其他页）。"
                : dialog.operation === "deleteField"
                ? "将从当前图层的所有对象中删除“" + dialog.fieldName + "”及其值。此操作不可撤销。"
                : "将删除当前图层已选的 " + dialog.selectedCount + " 个对象。"
        }

        VelTextField {
            id: valueInput
            objectName: "attributeAssignValue"
            width: parent.width
            visible: dialog.operation === "assign"
            placeholderText: "输入新的字段值"
            onAccepted: dialog.submit()
        }

        Label {
            objectName: "attributeSelectionError"
            width: parent.width
            visible: dialog.message.length > 0
            text: dialog.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: "#c44848"
        }
    }

    footer: Item {
        implicitHeight: 54
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            VelButton {
                text: "取消"
                onClicked: dialog.cancelOrClose()
            }
            VelButton {
                objectName: "attributeSelectionApply"
                primary: true
                text: dialog.operation === "assign" ? "应用赋值" : "确认删除"
                enabled: dialog.jobId.length === 0
                onClicked: dialog.submit()
            }
        }
    }
}
