import QtQuick
import QtQuick.Controls
import QtTest
import Tessary.Spatial 1.0
import "qrc:/qt/qml/Tessary/modules/spatial/ui"

// The display threshold dialog over a settings store that cannot be written:
// a folder stands where the settings file belongs (made by the test's set-up
// step). The dialog stays open with the save message and the threshold
// keeps its value; typing clears the message.
Item {
    id: root
    width: 800
    height: 600

    Component {
        id: documentComponent
        NativeSpatialDocument {}
    }

    Component {
        id: dialogComponent
        SpatialDisplayDialog {}
    }

    TestCase {
        name: "SpatialDisplayDialogSaveFailure"
        when: windowShown

        function test_saveFailureKeepsTheDialogOpen() {
            const document = createTemporaryObject(documentComponent, root)
            const dialog = createTemporaryObject(dialogComponent, root, { document: document })
            const before = document.displayThreshold
            dialog.open()
            tryCompare(dialog, "opened", true)
            const input = findChild(dialog, "displayThresholdInput")
            input.text = String(before + 1)
            mouseClick(findChild(dialog, "displayThresholdApply"))
            verify(dialog.opened)
            const error = findChild(dialog, "displayThresholdError")
            verify(error.visible)
            compare(error.text, "无法保存设置，请检查本机配置目录是否可写。")
            compare(document.displayThreshold, before)
            input.forceActiveFocus()
            keyClick(Qt.Key_1)
            compare(dialog.errorText, "")
            verify(!error.visible)
        }
    }
}
