import QtQuick
import QtQuick.Controls
import "../shared"

// Shown while a close waits for a project whose last save failed: the close
// would otherwise wait for ever without a word. The user saves again, closes
// without the changes the save could not write, or keeps the tab open.
VelDialog {
    id: dialog

    // The tab session whose project holds the close.
    property var session: null
    readonly property string projectName: session && session.spatialDocument
                                          ? (session.spatialDocument.projectState.name || "") : ""
    readonly property string failure: session ? session.projectSaveFailure() : ""

    // The user keeps the tab open; the window stops waiting.
    signal closeCanceled()

    function reasonText(code) {
        const known = {
            "project_revision_conflict": "工程文件已被其他程序修改",
            "project_disk_space_low": "磁盘空间不足",
            "project_not_found": "工程文件已不存在",
            "project_directory_not_writable": "工程所在文件夹不可写",
            "project_group_limit": "分组数量超出工程上限",
            "project_layer_limit": "图层数量超出工程上限",
            "project_resident_feature_limit": "要素数量超出工程上限",
            "project_resident_byte_limit": "工程数据量超出上限",
            "project_record_limit": "单条记录超出工程上限",
            "project_resource_limit": "资源数量超出工程上限"
        }
        return known[code] || ("错误：" + code)
    }

    objectName: "projectSaveFailedDialog"
    title: "工程保存失败"
    closable: false

    Label {
        objectName: "projectSaveFailedText"
        width: dialog.availableWidth
        wrapMode: Text.Wrap
        color: "#454953"
        text: "工程“" + dialog.projectName + "”的更改未能保存（" + dialog.reasonText(dialog.failure) + "）。\n"
              + "可以重试保存；不保存关闭将丢失上次成功保存之后的更改。"
    }

    footer: VelDialogButtonBox {
        VelButton {
            objectName: "projectSaveRetry"
            text: "重试保存"
            primary: true
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
        VelButton {
            objectName: "projectSaveDiscard"
            text: "不保存关闭"
            danger: true
            DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
        }
        VelButton {
            objectName: "projectSaveKeepOpen"
            text: "取消"
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }

    // Saved or closed meanwhile: nothing is left to decide.
    onFailureChanged: {
        if (opened && failure === "")
            close()
    }
    onAccepted: {
        if (session)
            session.retryProjectSave()
    }
    onDiscarded: {
        if (session)
            session.discardUnsavedProject()
        close()
    }
    onRejected: closeCanceled()
}
