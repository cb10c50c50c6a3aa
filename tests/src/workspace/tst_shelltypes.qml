import QtQuick
import QtQuick.Window
import QtTest
import Tessary.Features 1.0
import Tessary.Ui 1.0
import Tessary.Workspace 1.0

TestCase {
    name: "ShellTypes"

    SingletonProbe {
        id: declared
    }

    ScreenColorPicker {
        id: picker
    }

    WindowDragTracker {
        id: tracker
    }

    Window {
        id: host
        width: 200
        height: 120
    }

    QtObject {
        id: popup
    }

    function test_singletonsAreSharedByEveryFile() {
        const component = Qt.createComponent("SingletonProbe.qml")
        compare(component.status, Component.Ready, component.errorString())
        const created = component.createObject(null)
        verify(created !== null)
        for (const probe of [declared, created]) {
            verify(probe.placement === WindowPlacement)
            verify(probe.dropInfo === FileDropInfo)
            verify(probe.features === BuildFeatures)
        }
        verify(WindowPlacement !== null && FileDropInfo !== null && BuildFeatures !== null)
        created.destroy()
    }

    function test_buildFeaturesAreReadOnly() {
        compare(BuildFeatures.spatial3d, false)
        let threw = false
        try {
            BuildFeatures.spatial3d = true
        } catch (e) {
            threw = true
        }
        verify(threw)
        compare(BuildFeatures.spatial3d, false)
    }

    function test_creatableTypes() {
        compare(picker.active, false)
        compare(picker.error, "")
        compare(picker.start(null), false)
        compare(picker.active, false)
        picker.cancel()

        const second = Qt.createQmlObject("import Tessary.Workspace 1.0; WindowDragTracker {}", this)
        verify(second !== null && second !== tracker)
        second.begin(null)
        second.finish()
        second.destroy()
    }

    function test_modalRegistrationFromQml() {
        verify(!WindowPlacement.hasModal(host))
        verify(!WindowPlacement.hasModal(null))
        WindowPlacement.prepare(popup, host)
        verify(WindowPlacement.hasModal(host))
        // The answer comes from the same object in another file.
        verify(declared.placement.hasModal(host))
        WindowPlacement.release(popup)
        verify(!WindowPlacement.hasModal(host))
    }

    function test_dropAnswersReachQml() {
        compare(FileDropInfo.inspect([]).error, "请一次拖入一个数据源文件或目录。")
        compare(FileDropInfo.inspect([Qt.url("https://example.com/roads.shp")]).error, "请拖入本地文件或目录。")
        compare(FileDropInfo.inspect(["file:///no/such/place/roads.shp"]).error, "文件或目录不存在，请重新选择。")
        const folder = FileDropInfo.inspect([Qt.resolvedUrl(".")])
        compare(folder.error, undefined)
        compare(folder.directory, true)
        compare(folder.name, "workspace")
        compare(folder.suffix, "")
    }
}
