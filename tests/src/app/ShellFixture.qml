import QtQuick
import "qrc:/qt/qml/Tessary/app"

// Builds the root object with a fake drag bridge and sessions whose documents
// record their project commands.
QtObject {
    id: fixture

    property FakeDragBridge bridge: FakeDragBridge {}

    property Component sessionComponent: Component {
        TabSession {
            spatialDocument: FakeProjectDocument {}
        }
    }

    function createRoot(testCase, withProjects) {
        const component = Qt.createComponent("qrc:/qt/qml/Tessary/app/Main.qml")
        testCase.verify(component.status === Component.Ready, component.errorString())
        const root = component.createObject(null, {
            dragBridge: bridge,
            sessionFactory: sessionComponent,
            persistProjects: withProjects === true,
            persistUserLayout: false
        })
        testCase.verify(root !== null)
        return root
    }

    // Closes every window and destroys the root object.
    function dispose(root) {
        for (const window of root.windows.slice()) {
            for (let i = 0; i < window.tabCount; ++i) {
                const document = window.sessionAt(i).spatialDocument
                if (document && document.canClose !== undefined)
                    document.canClose = true
            }
            window.close()
        }
        root.destroy()
    }

    function globalOf(item, x, y) {
        const point = item.mapToGlobal(x, y)
        return Qt.point(point.x, point.y)
    }
}
