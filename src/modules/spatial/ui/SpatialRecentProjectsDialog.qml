import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../../shared"
import "ProjectErrors.js" as ProjectErrors

// The user's recent projects, read afresh at each showing; opens the chosen
// one into the session's document. The open runs in the background: the
// dialog stays, unclosable, until the document reports the project opened
// (it closes) or the open failed (it says why and stays).
VelDialog {
    id: dialog

    required property var document
    property var entries: []
    property bool opening: false
    property string errorText: ""

    readonly property var selected: list.currentIndex >= 0 && list.currentIndex < entries.length
        ? entries[list.currentIndex] : null
    readonly property bool blocked: {
        if (opening)
            return true
        const state = document ? document.projectState : ({})
        const job = document ? document.sourceJob : ({})
        return state.busy === true || state.dirty === true || job.busy === true
    }
    readonly property bool canOpen: selected !== null && selected.available === true && !blocked

    objectName: "recentProjectsDialog"
    title: "打开最近工程"
    width: parent ? Math.min(720, parent.width - 24) : 720
    height: parent ? Math.min(530, parent.height - 24) : 530
    closable: !opening

    function showError(error) {
        errorText = ProjectErrors.sentence(error, "open")
    }

    function openSelected() {
        const entry = selected
        if (!entry || entry.available !== true || blocked)
            return
        if (entry.current === true) {
            close()
            return
        }
        errorText = ""
        opening = true
        const result = document.executeCommand("spatial.project.open", { path: entry.path })
        if (result.ok !== true) {
            opening = false
            showError(result.error)
        }
    }

    onAboutToShow: {
        errorText = ""
        entries = document ? document.recentProjects() : []
        list.currentIndex = entries.length > 0 ? 0 : -1
    }
    onOpened: list.forceActiveFocus()

    Connections {
        target: dialog.document
        function onProjectOpened() {
            if (!dialog.opening)
                return
            dialog.opening = false
            dialog.close()
        }
        function onProjectStateChanged() {
            const state = dialog.document.projectState
            if (dialog.opening && state.busy !== true && String(state.error || "").length > 0) {
                dialog.opening = false
                dialog.showError(state.error)
            }
        }
    }

    contentItem: ColumnLayout {
        spacing: 12

        Label {
            Layout.fillWidth: true
            text: "最近使用的 " + dialog.entries.length + " 个工程 · 最多保留 20 个"
            color: "#687181"
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: "white"
            border.color: "#e7e9ef"
            radius: 4

            WheelListView {
                id: list
                objectName: "recentProjectsList"
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                model: dialog.entries
                onCurrentIndexChanged: dialog.errorText = ""
                Keys.onReturnPressed: dialog.openSelected()
                Keys.onEnterPressed: dialog.openSelected()
                ScrollBar.vertical: WheelScrollBar {}

                delegate: RecentProjectRow {
                    width: list.width
                    current: ListView.isCurrentItem
                    onActivated: {
                        list.currentIndex = index
                        list.forceActiveFocus()
                    }
                    onDoubleActivated: {
                        list.currentIndex = index
                        dialog.openSelected()
                    }
                }
            }

            Label {
                objectName: "recentProjectsEmpty"
                anchors.centerIn: parent
                visible: dialog.entries.length === 0
                text: "暂无最近工程\n新建或打开工程后，将在这里显示。"
                horizontalAlignment: Text.AlignHCenter
                lineHeight: 1.7
                color: "#858b99"
            }
        }

        Label {
            objectName: "recentProjectsFeedback"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            wrapMode: Text.WrapAnywhere
            color: dialog.errorText.length > 0 ? "#c0392b" : "#687181"
            text: {
                if (dialog.errorText.length > 0)
                    return dialog.errorText
                if (dialog.opening)
                    return "正在打开工程…"
                if (dialog.blocked)
                    return "请等待当前工程保存或数据任务完成。"
                if (dialog.selected && dialog.selected.available !== true)
                    return "工程文件不存在，可能已被移动或删除。"
                return "选择工程后点击打开，或双击列表项。"
            }
        }
    }

    footer: VelDialogButtonBox {
        VelButton {
            objectName: "recentProjectsCancel"
            text: "取消"
            enabled: !dialog.opening
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        VelButton {
            objectName: "recentProjectsOpen"
            text: dialog.opening ? "正在打开…" : "打开"
            primary: true
            enabled: dialog.canOpen
            // An action button: the dialog stays until the open ends.
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: dialog.openSelected()
        }
    }
}
