import QtQuick
import QtTest
import Tessary.Maps 1.0
import Tessary.Spatial 1.0

// Draws a polygon through the drawing session with snapping onto an existing
// polygon, then copies it and pastes it into another layer through the paste
// editor, as the map view and the paste dialog do.
Item {
    id: root
    width: 800
    height: 600

    MapCanvas {
        id: map
        objectName: "map"
        anchors.fill: parent
    }

    NativeSpatialDocument { id: document }
    DrawingSession { id: session }
    DrawingSnapper { id: snapper; document: document; mapCanvas: map }
    SpatialPasteEditor { id: editor; document: document }

    TestCase {
        name: "DrawingAndPaste"
        when: windowShown

        function coordinateAt(x, y) {
            const c = map.coordinateAt(Qt.point(x, y))
            return [c.x, c.y]
        }

        function snapAndAppend(x, y) {
            snapper.updateAt(x, y)
            const result = snapper.result
            session.appendCoordinate(map, Qt.point(result.coordinate[0], result.coordinate[1]), 2)
            return result
        }

        function test_drawSnapAndPaste() {
            map.camera = { "longitude": 116, "latitude": 40, "zoom": 12 }
            const group = document.createGroup("G")
            const areas = document.createLayer(group, "Areas", "polygon")
            const copies = document.createLayer(group, "Copies", "polygon")
            const square = [coordinateAt(300, 200), coordinateAt(500, 200), coordinateAt(500, 400),
                            coordinateAt(300, 400)]
            verify(document.addFeature(areas, "polygon", square, "") !== "")

            compare(snapAndAppend(303, 204).kind, "vertex")
            compare(snapAndAppend(497, 203).kind, "vertex")
            compare(snapAndAppend(400, 395).kind, "edge")
            compare(snapAndAppend(400, 100).kind, "")
            compare(session.count, 4)
            compare(session.coordinates[0][0], square[0][0])
            compare(session.coordinates[0][1], square[0][1])

            const created = document.executeCommand("spatial.feature.create",
                { "layerId": areas, "tool": "polygon", "coordinates": session.coordinates })
            verify(created.ok, created.error)
            session.clear()
            compare(session.count, 0)

            document.selectFeatures([created.value])
            verify(document.copySelectedFeatures())
            editor.begin(copies)
            verify(editor.state.canApply, editor.state.errorText)
            compare(editor.state.targetName, "Copies")
            verify(editor.apply())
            compare(document.queryFeatures(copies).total, 1)
            verify(!editor.state.canApply)
        }
    }
}
