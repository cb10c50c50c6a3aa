import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Tessary.Spatial 1.0
import "../../../shared"
import "../map"
import "styles"
import "table"

// The style of one layer, one feature or a batch of selected features: a
// shell over a SpatialSymbolEditor, which owns the target, the draft, the
// scope, the dirty state and the feedback, and sends the style command. The
// dialog adds the target bar, the scope, the paged symbol library, the
// parameter pane and the advanced layer editor of the symbol manager.
WindowDialog {
    id: styleDialog

    required property var document
    readonly property alias editor: symbolEditor
    property string groupId: ""
    property int offset: 0
    property var page: ({ items: [], total: 0, nextOffset: -1 })
    property var groups: []
    property bool listMode: false
    property bool editingLayers: false
    property string previewBackground: "grid"
    readonly property bool narrow: width < 740
    readonly property var target: symbolEditor.target
    readonly property string kind: target.kind ? target.kind : ""
    readonly property bool mixed: symbolEditor.mixed
    readonly property alias discardDialog: discard
    readonly property alias parameterPane: parameterSlot
    readonly property alias layerEditor: layerSlot

    signal managerRequested()

    objectName: "styleSettings"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(1120, parent.width - 32) : 1120
    height: parent ? Math.min(670, parent.height - 40) : 670
    padding: 0
    spacing: 0
    modal: true
    closePolicy: Popup.NoAutoClose
    background: Rectangle {
        color: "white"
        radius: 5
        border.color: "#dddfe7"
    }

    function openTarget(id, singleTarget) {
        const begun = singleTarget === true ? symbolEditor.beginTarget(id) : symbolEditor.beginContext(id)
        if (!begun)
            return false
        initialize()
        return true
    }

    function openSelection(layerId) {
        if (!symbolEditor.beginSelection(layerId || ""))
            return false
        initialize()
        return true
    }

    function initialize() {
        editingLayers = false
        groupId = ""
        offset = 0
        library.clearSearch()
        groups = document.symbolGroups()
        refresh()
        open()
    }

    function refresh() {
        if (mixed) {
            page = { items: [], total: 0, nextOffset: -1 }
            return
        }
        page = document.querySymbols({
            geometry: target.geometry ? target.geometry : "point",
            groupId: groupId,
            search: library.searchText
        }, offset, 100)
    }

    function leave() {
        if (symbolEditor.dirty)
            discard.open()
        else
            close()
    }

    function apply(closeAfter) {
        if (!symbolEditor.canApply) {
            if (closeAfter)
                close()
            return
        }
        if (symbolEditor.applyTarget() && closeAfter)
            close()
    }

    function focusParameters() {
        if (parameterSlot.item)
            parameterSlot.item.forceActiveFocus()
    }

    function chooseSymbol(id) {
        focusParameters()
        symbolEditor.chooseSymbol(id)
    }

    onAboutToHide: {
        const pane = parameterSlot.item
        if (pane && typeof pane.closeColorPicker === "function")
            pane.closeColorPicker()
    }

    SpatialSymbolEditor {
        id: symbolEditor
        document: styleDialog.document
    }

    Connections {
        target: styleDialog.document
        function onGroupsChanged() {
            if (!styleDialog.opened)
                return
            styleDialog.groups = styleDialog.document.symbolGroups()
            styleDialog.refresh()
        }
    }

    FileDialog {
        id: imageDialog
        title: "上传符号图片"
        nameFilters: ["图片素材 (*.png *.jpg *.jpeg *.bmp *.webp *.svg)"]
        onAccepted: symbolEditor.loadImage(selectedFile)
    }

    contentItem: FocusScope {
        Keys.onEscapePressed: styleDialog.leave()

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            Rectangle {
                objectName: "styleTitleBar"
                Layout.fillWidth: true
                Layout.preferredHeight: 43
                color: "white"
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 18
                    anchors.rightMargin: 12
                    spacing: 8
                    AppIcon {
                        Layout.preferredWidth: 16
                        Layout.preferredHeight: 16
                        name: "symbols"
                        stroke: "#5d63ff"
                    }
                    Label {
                        Layout.fillWidth: true
                        text: "设置样式"
                        font.pixelSize: 13
                        font.bold: true
                        color: "#454953"
                    }
                    Button {
                        objectName: "styleClose"
                        implicitWidth: 28
                        implicitHeight: 28
                        flat: true
                        text: "×"
                        font.pixelSize: 20
                        Accessible.name: "关闭设置样式"
                        onClicked: styleDialog.leave()
                    }
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: "#e9eaee"
                }
            }

            // The symbol manager's layer editor, in target mode.
            SpatialPageSlot {
                id: layerSlot
                visible: styleDialog.editingLayers
                Layout.fillWidth: true
                Layout.fillHeight: styleDialog.editingLayers
                lazy: true
                path: Qt.resolvedUrl("../ui/symbols/SymbolEditorPane.qml")
                values: ({ editor: () => symbolEditor, groups: () => styleDialog.groups, targetMode: () => true,
                    previewBackground: () => styleDialog.previewBackground })
                onLoaded: {
                    if (item.backRequested)
                        item.backRequested.connect(() => {
                            symbolEditor.selectLayer(0)
                            if (symbolEditor.activeLayerIndex === 0)
                                styleDialog.editingLayers = false
                        })
                    if (item.saveRequested)
                        item.saveRequested.connect(() => styleDialog.apply(true))
                    if (item.applyRequested)
                        item.applyRequested.connect(() => styleDialog.apply(false))
                    if (item.assetRequested)
                        item.assetRequested.connect(() => imageDialog.open())
                }
            }

            StyleTargetBar {
                visible: !styleDialog.editingLayers
                Layout.fillWidth: true
                dialog: styleDialog
            }

            RowLayout {
                visible: styleDialog.kind === "layer"
                Layout.leftMargin: 18
                Layout.rightMargin: 18
                Layout.topMargin: 6
                Layout.bottomMargin: 6
                spacing: 8
                Label {
                    text: "应用范围"
                    font.pixelSize: 12
                }
                AttributeComboBox {
                    objectName: "styleScope"
                    Layout.preferredWidth: 250
                    model: ["图层默认样式（保留独立样式）", "全部矢量（覆盖独立样式）"]
                    currentIndex: symbolEditor.scope === "all" ? 1 : 0
                    onActivated: index => symbolEditor.scope = index === 1 ? "all" : ""
                }
            }

            GridLayout {
                visible: !styleDialog.editingLayers
                Layout.fillWidth: true
                Layout.fillHeight: true
                columns: styleDialog.narrow || styleDialog.mixed ? 1 : 3
                columnSpacing: 0
                rowSpacing: 0

                StyleCategoryPane {
                    visible: !styleDialog.mixed
                    Layout.fillWidth: styleDialog.narrow
                    Layout.preferredWidth: styleDialog.narrow ? -1 : styleDialog.width < 800 ? 139 : 166
                    Layout.preferredHeight: styleDialog.narrow ? 48 : -1
                    Layout.fillHeight: !styleDialog.narrow
                    dialog: styleDialog
                }
                StyleLibrary {
                    id: library
                    visible: !styleDialog.mixed
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.minimumWidth: 210
                    Layout.preferredHeight: styleDialog.narrow ? 230 : 450
                    dialog: styleDialog
                }
                // The symbol manager's parameter pane, bound to the editor.
                SpatialPageSlot {
                    id: parameterSlot
                    objectName: "styleParameterSlot"
                    Layout.fillWidth: styleDialog.narrow || styleDialog.mixed
                    Layout.preferredWidth: 300
                    Layout.preferredHeight: styleDialog.narrow ? 240 : 450
                    Layout.fillHeight: !styleDialog.narrow
                    path: Qt.resolvedUrl("../ui/symbols/StyleParameterPane.qml")
                    values: ({ editor: () => symbolEditor, previewBackground: () => styleDialog.previewBackground })
                    onLoaded: {
                        if (item.editLayersRequested)
                            item.editLayersRequested.connect(() => styleDialog.editingLayers = true)
                    }
                }
            }

            StyleFooter {
                visible: !styleDialog.editingLayers
                Layout.fillWidth: true
                dialog: styleDialog
            }
        }
    }

    VelDialog {
        id: discard
        objectName: "styleDiscard"
        width: 360
        title: "放弃未应用的样式？"
        footer: VelDialogButtonBox {
            VelButton {
                objectName: "styleKeep"
                text: "继续编辑"
                DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
                onClicked: discard.close()
            }
            VelButton {
                objectName: "styleDiscardConfirm"
                text: "放弃修改"
                primary: true
                DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
                onClicked: {
                    discard.close()
                    styleDialog.close()
                }
            }
        }
        Label {
            width: discard.availableWidth
            text: "已应用的修改会保留。"
            font.pixelSize: 12
            color: "#818897"
            wrapMode: Text.Wrap
        }
    }
}
