import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import "../../shared"

// The left column of a file workspace view: the catalogue header, the create
// and link buttons and the tag library with its groups, filtered by a search.
Rectangle {
    id: library

    required property var workspace
    property bool dragEnabled: false
    readonly property var state: workspace.state
    readonly property string filter: search.text.toLowerCase()
    // Fold toggles by group id, local to the shown list; a reload of the
    // groups returns every group to its stored fold.
    property var folds: ({})
    property alias searchField: search

    signal createRequested()
    signal linkRequested()
    signal libraryMenuRequested(var anchor)
    signal groupMenuRequested(string groupId, var anchor)
    signal addRequested(string groupId)
    signal tagRequested(var tag, string groupId, var anchor)
    signal tagActivated(var tag, int modifiers)

    function groupMatches(title) {
        return String(title).toLowerCase().indexOf(filter) >= 0
    }

    function matchingTags(title, tags) {
        const all = tags || []
        if (filter.length === 0 || groupMatches(title))
            return all
        return all.filter(function (tag) {
            return (tag.title + " " + (tag.description || "")).toLowerCase().indexOf(library.filter) >= 0
        })
    }

    Connections {
        target: library.workspace
        function onPreferencesChanged() { library.folds = {} }
    }
    color: "white"

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 20
            spacing: 16
            AppIcon {
                Layout.preferredWidth: 36
                Layout.preferredHeight: 36
                name: "folder"
                stroke: "#0866e6"
            }
            Column {
                Layout.fillWidth: true
                spacing: 4
                Text {
                    objectName: "files-library-title"
                    text: library.state.entity ? "要素文件" : "文件库"
                    font.pixelSize: 22
                    font.bold: true
                    color: "#17233b"
                }
                Text {
                    text: library.state.entity ? "Tessary" : "全部工程与独立文件"
                    color: "#8993a5"
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 18
            FileButton {
                objectName: "files-library-create"
                Layout.fillWidth: true
                primary: true
                iconName: "plus"
                text: "新建"
                enabled: library.state.canCreate === true
                onClicked: library.createRequested()
            }
            FileButton {
                objectName: "files-library-link"
                outlined: true
                iconName: "external"
                hint: "打开工程文件链接"
                onClicked: library.linkRequested()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.preferredHeight: 1
            color: "#dfe5ef"
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 12
            Layout.topMargin: 14
            Text {
                Layout.fillWidth: true
                text: "标签库"
                font.pixelSize: 20
                font.bold: true
                color: "#17233b"
            }
            FileButton {
                id: libraryMore
                objectName: "files-library-more"
                iconName: "more-vertical"
                hint: "标签库菜单"
                onClicked: library.libraryMenuRequested(libraryMore)
            }
        }

        FileTextField {
            id: search
            objectName: "files-library-search"
            Layout.fillWidth: true
            Layout.margins: 16
            placeholderText: "搜索标签"
            selectByMouse: true
        }

        // Only the groups in sight (and a screen around them) are made: a
        // library holds up to 128 groups of 256 tags. The rows are the
        // workspace's group model, which a library command changes in place:
        // the groups it leaves alone keep their rows and chips. Groups the
        // search leaves out stay in the list with no height.
        WheelListView {
            id: groupList
            objectName: "files-library-groups"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            // Drawn from a texture of its own until the chips change (not on
            // the QPainter scene graph, which draws only what changed): a
            // library is chips by the hundred, and it changes far less often
            // than the page beside it is hovered or scrolled.
            layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
            cacheBuffer: 800
            model: library.workspace.tagGroups
            ScrollBar.vertical: WheelScrollBar {}

            delegate: Column {
                id: group
                required property string groupId
                required property string title
                required property bool readOnly
                required property bool collapsed
                required property var tags
                required property int index
                readonly property bool folded: library.folds.hasOwnProperty(groupId)
                                               ? library.folds[groupId] === true : collapsed
                readonly property var matchingTags: library.matchingTags(title, tags)
                readonly property bool searching: library.filter.length > 0
                readonly property bool shown: !searching || library.groupMatches(title) || matchingTags.length > 0
                // The first group shown has no gap above it.
                readonly property real gap: index > 0 ? 16 : 0
                objectName: "files-library-group-" + groupId
                x: 16
                width: library.width - 32
                visible: shown
                height: shown ? implicitHeight : 0
                topPadding: gap
                spacing: 6

                RowLayout {
                    width: parent.width
                    spacing: 6
                    // Template buttons, as FileButton: each group makes two,
                    // and they draw their own background and content.
                    T.Button {
                        objectName: "files-group-fold-" + group.groupId
                        Layout.preferredWidth: 20
                        Layout.preferredHeight: 30
                        padding: 0
                        hoverEnabled: true
                        Accessible.name: group.folded ? "展开标签组" : "折叠标签组"
                        background: Rectangle {
                            radius: 5
                            color: parent.hovered ? "#edf5ff" : "transparent"
                        }
                        contentItem: Item {
                            AppIcon {
                                anchors.centerIn: parent
                                width: 16
                                height: 16
                                name: "chevron"
                                rotation: group.folded && !group.searching ? -90 : 0
                            }
                        }
                        onClicked: {
                            const next = Object.assign({}, library.folds)
                            next[group.groupId] = !group.folded
                            library.folds = next
                        }
                    }
                    Text {
                        Layout.fillWidth: true
                        text: group.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 16
                        color: "#17233b"
                    }
                    FileButton {
                        id: groupMore
                        objectName: "files-group-more-" + group.groupId
                        visible: !group.readOnly
                        Layout.preferredWidth: 28
                        Layout.preferredHeight: 30
                        iconName: "more-vertical"
                        hint: "标签组菜单"
                        onClicked: library.groupMenuRequested(group.groupId, groupMore)
                    }
                }

                Flow {
                    id: tagFlow
                    width: parent.width
                    spacing: 4
                    visible: !group.folded || group.searching

                    Repeater {
                        model: group.matchingTags
                        FileTagChip {
                            id: chip
                            required property var modelData
                            objectName: "files-library-tag-" + modelData.title
                            tagData: modelData
                            maximumWidth: tagFlow.width
                            dragEnabled: library.dragEnabled
                            dragActive: library.workspace.tagDragActive
                            hint: modelData.functionality ? "点击或拖到卡片上添加日期标签"
                                                          : "Ctrl+点击或拖到卡片上添加标签；点击省略号显示更多操作"
                            onClicked: function (modifiers) { library.tagActivated(chip.modelData, modifiers) }
                            onContextRequested: library.tagRequested(chip.modelData, group.groupId, chip)
                            onDragRequested: function (hotSpot) { library.workspace.startTagDrag(chip.modelData, chip, hotSpot) }
                        }
                    }

                    T.Button {
                        id: addButton
                        objectName: "files-group-add-" + group.groupId
                        visible: !group.readOnly
                        width: 20
                        height: 20
                        padding: 0
                        hoverEnabled: true
                        enabled: library.state.writing !== true
                        Accessible.name: "添加标签到" + group.title
                        ToolTip.visible: hovered
                        ToolTip.text: "添加标签"
                        background: Rectangle {
                            radius: 5
                            color: addButton.hovered || addButton.visualFocus ? "#edf5ff" : "transparent"
                        }
                        contentItem: Item {
                            AppIcon {
                                anchors.centerIn: parent
                                width: 16
                                height: 16
                                name: "tag-add"
                                stroke: addButton.hovered || addButton.visualFocus ? "#1677ff" : "#a6b2c5"
                            }
                        }
                        onClicked: library.addRequested(group.groupId)
                    }
                }
            }
        }
    }
}
