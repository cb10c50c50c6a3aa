import QtQuick
import QtQuick.Controls
import QtTest
import Tessary.Spatial 1.0
import "qrc:/qt/qml/Tessary/modules/spatial/ui"

// The display threshold dialog on a real document and the real settings
// store of the run's config home: what opening shows, which inputs are
// refused, and that an applied value is what every new document reads.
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
        id: testCase
        name: "SpatialDisplayDialog"
        when: windowShown

        property var document: null
        property var dialog: null

        function init() {
            document = createTemporaryObject(documentComponent, testCase)
            dialog = createTemporaryObject(dialogComponent, root, { document: document })
            verify(dialog)
        }

        function child(name) {
            const item = findChild(dialog, name)
            verify(item, name)
            return item
        }

        function type(text) {
            for (const character of text)
                keyClick(character)
        }

        function openDialog() {
            dialog.open()
            tryCompare(dialog, "opened", true)
            return child("displayThresholdInput")
        }

        function test_openingShowsTheStoredValueSelected() {
            compare(dialog.width, 460)
            compare(dialog.title, "抽稀设置")
            const input = openDialog()
            compare(input.text, String(document.displayThreshold))
            compare(input.selectedText, input.text)
            verify(input.activeFocus)
            compare(child("displayThresholdHint").text, "默认 100000，设置对所有图层分别判断，并保存在本机。")
            verify(child("displayThresholdApply").enabled)
            verify(!child("displayThresholdError").visible)
        }

        function test_badInputIsRefused_data() {
            return [
                { tag: "zero", text: "0" },
                { tag: "empty", text: "" },
                { tag: "above the range", text: "2147483648" },
                { tag: "letters", text: "12a" },
                { tag: "negative", text: "-5" },
                { tag: "grouped", text: "1,000" }
            ]
        }

        function test_badInputIsRefused(data) {
            const input = openDialog()
            const before = document.displayThreshold
            input.text = data.text
            verify(!dialog.validThreshold)
            verify(!child("displayThresholdApply").enabled)
            const hint = child("displayThresholdHint")
            compare(hint.text, "请输入 1–2147483647 之间的整数。")
            compare(String(hint.color), "#c43c47")
            input.forceActiveFocus()
            keyClick(Qt.Key_Return)
            verify(dialog.opened)
            compare(document.displayThreshold, before)
        }

        function test_typedDigitsOnly() {
            const input = openDialog()
            keyClick(Qt.Key_A, Qt.ControlModifier)
            keyClick(Qt.Key_Backspace)
            type("12a")
            // The field takes no letter.
            compare(input.text, "12")
            verify(dialog.validThreshold)
        }

        function test_resetOnlyFillsTheField() {
            const input = openDialog()
            const before = document.displayThreshold
            input.text = "777"
            mouseClick(child("displayThresholdReset"))
            compare(input.text, "100000")
            compare(document.displayThreshold, before)
            verify(dialog.opened)
        }

        function test_applyStoresForEveryNewDocument() {
            const input = openDialog()
            input.selectAll()
            type("5000")
            keyClick(Qt.Key_Return)
            tryCompare(dialog, "opened", false)
            compare(document.displayThreshold, 5000)
            const fresh = createTemporaryObject(documentComponent, testCase)
            compare(fresh.displayThreshold, 5000)
            // Applying the current value closes as well.
            openDialog()
            mouseClick(child("displayThresholdApply"))
            tryCompare(dialog, "opened", false)
            compare(document.displayThreshold, 5000)
            // Back to the default for the other tests of the run.
            compare(document.executeCommand("spatial.display.setThreshold", { threshold: 100000 }).ok, true)
        }

        function test_cancelChangesNothing() {
            const input = openDialog()
            const before = document.displayThreshold
            input.text = "4321"
            mouseClick(child("displayThresholdCancel"))
            tryCompare(dialog, "opened", false)
            compare(document.displayThreshold, before)
        }
    }
}
