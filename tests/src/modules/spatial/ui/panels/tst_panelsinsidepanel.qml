import QtQuick
import QtTest
import Tessary.AI 1.0
import "qrc:/qt/qml/Tessary/modules/spatial/model"
import "qrc:/qt/qml/Tessary/modules/spatial/ui"

// The side panel stack hosts the real content panels, bound to its document,
// and forwards their requests.
Item {
    id: root
    width: 400
    height: 600

    SpatialDocument { id: document }
    SpatialViewState { id: viewState }
    AiAssistant { id: assistant }
    Component {
        id: sideComponent
        SpatialSidePanel { anchors.fill: parent }
    }

    TestCase {
        name: "PanelsInSidePanel"
        when: windowShown

        function test_contentPanelsLoad() {
            const side = createTemporaryObject(sideComponent, root, { document: document, viewState: viewState,
                assistant: assistant, workspaceItem: root, dockArea: root })
            verify(side)
            compare(side.propertiesPanel.objectName, "spatialPropertiesPanel")
            compare(side.propertiesPanel.document, document)
            compare(side.quickDrawPanel.objectName, "spatialQuickDrawPanel")
            compare(side.quickDrawPanel.document, document)
            let kinds = []
            side.managerRequested.connect(kind => kinds.push(kind))
            side.quickDrawPanel.managerRequested()
            compare(kinds, ["templates"])
            let business = []
            side.businessRequested.connect((layer, feature, table) => business.push([layer, feature, table]))
            side.propertiesPanel.businessRequested("layer-1", "feature-2", "table-3")
            compare(business, [["layer-1", "feature-2", "table-3"]])
            compare(side.stylePanel.objectName, "spatialStylePanel")
            compare(side.stylePanel.document, document)
            let styles = []
            let labels = []
            side.styleRequested.connect(id => styles.push(id))
            side.labelsRequested.connect(id => labels.push(id))
            side.stylePanel.advancedRequested("feature-4")
            side.stylePanel.labelsRequested("feature-5")
            compare(styles, ["feature-4"])
            compare(labels, ["feature-5"])
        }
    }
}
