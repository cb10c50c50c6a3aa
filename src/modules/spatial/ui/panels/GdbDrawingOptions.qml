import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../../../shared"

// The drawing's source coordinate system in the multi-layer import dialog:
// a DWG carries no georeference, so the user names the EPSG system its
// coordinates use, by the catalogue picker or typed. Reader diagnostics of
// the last catalogue page are shown in amber.
ColumnLayout {
    id: options

    required property var owner
    readonly property var info: owner.dwgInfo || ({})
    readonly property int warnings: Number(info.readerWarnings || 0)
    readonly property int skipped: Number(info.unsupportedGeometry || 0)
    readonly property alias picker: picker
    readonly property alias crsInput: crsInput
    // The coordinate catalogue is read the first time these options show.
    property bool catalogueNeeded: false

    spacing: 6

    onVisibleChanged: {
        if (visible)
            catalogueNeeded = true
    }

    function sync() {
        picker.select(owner.sourceCrs.trim())
    }

    Connections {
        target: options.owner
        function onSourceCrsChanged() {
            if (picker.crs !== options.owner.sourceCrs.trim())
                options.sync()
        }
    }

    Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        color: "#687181"
        text: "支持 R14–2018 格式 DWG。后台解析一次，按图层加载模型空间的点、线、面和文字属性；曲线转折线，不还原 CAD 版式、外部参照及完整符号。"
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        Label { text: "源坐标系"; color: "#687181" }
        CoordinateCrsPicker {
            id: picker
            objectName: "dwgCrsPicker"
            Layout.fillWidth: true
            controlName: "dwgCrs"
            catalog: options.catalogueNeeded && options.owner.document ? options.owner.document.coordinateCatalog() : []
            onCrsChanged: {
                if (crs.length > 0 && crs !== options.owner.sourceCrs.trim())
                    options.owner.sourceCrs = crs
            }
            Component.onCompleted: options.sync()
        }
        AppTextField {
            id: crsInput
            objectName: "dwgRequiredCrsInput"
            Layout.preferredWidth: 132
            font.pixelSize: 12
            placeholderText: "填写图纸实际使用的 EPSG，例如 EPSG:4547"
            text: options.owner.sourceCrs
            onTextEdited: options.owner.sourceCrs = text
        }
    }
    Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        color: "#888e9a"
        text: "默认 CGCS2000 / 3度带 114°（EPSG:4547），并非自动识别。可选择或输入实际 EPSG；局部工程坐标仍需配准。"
    }
    Label {
        objectName: "dwgDiagnostics"
        Layout.fillWidth: true
        visible: options.warnings > 0 || options.skipped > 0
        wrapMode: Text.Wrap
        color: "#b7791f"
        text: (options.info.legacyFallback === true ? "R2000 兼容读取，无法保证过滤纸空间。" : "")
            + "图纸读取诊断 " + options.warnings + " 条，跳过 " + options.skipped + " 个无可用几何对象；将加载可读取的二维实体。"
    }
}
