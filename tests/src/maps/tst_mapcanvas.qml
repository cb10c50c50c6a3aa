import QtQuick
import QtTest
import Tessary.Maps 1.0

Item {
    id: root
    width: 800
    height: 500

    MapCanvas {
        id: map
        objectName: "map"
        anchors.fill: parent
    }

    SignalSpy { id: cameraSpy; target: map; signalName: "cameraChanged" }
    SignalSpy { id: startedSpy; target: map; signalName: "navigationStarted" }

    TestCase {
        name: "MapCanvas"
        when: windowShown

        function init() {
            map.projection = { "crs": "EPSG:3857", "allowApproximate": false }
            map.camera = { "longitude": 104, "latitude": 35, "zoom": 5 }
            map.forceActiveFocus()
            cameraSpy.clear()
            startedSpy.clear()
        }

        function test_initialCamera() {
            fuzzyCompare(map.camera.longitude, 104, 1e-9)
            fuzzyCompare(map.camera.latitude, 35, 1e-9)
            compare(map.zoom, 5)
            compare(map.minimumZoom, 1)
            compare(map.maximumZoom, 24)
            verify(map.metersPerPixel > 0)
            compare(map.dragging, false)
            compare(map.imagery, false)
            compare(map.switchingMap, false)
            compare(map.projection.crs, "EPSG:3857")
        }

        function test_cameraDefaults() {
            map.camera = { "longitude": 10, "latitude": 10, "zoom": 3 }
            map.camera = { "zoom": 8 }
            fuzzyCompare(map.camera.longitude, 104, 1e-9)
            fuzzyCompare(map.camera.latitude, 35, 1e-9)
            compare(map.zoom, 8)
            map.camera = { "zoom": 30 }
            compare(map.zoom, 24)
        }

        function test_conversions() {
            map.camera = { "longitude": 116.39, "latitude": 39.91, "zoom": 12 }
            var p = map.positionForCoordinate(Qt.point(116.39, 39.91))
            fuzzyCompare(p.x, 400, 1e-6)
            fuzzyCompare(p.y, 250, 1e-6)
            var c = map.coordinateAt(Qt.point(123, 456))
            var back = map.positionForCoordinate(c)
            fuzzyCompare(back.x, 123, 1e-6)
            fuzzyCompare(back.y, 456, 1e-6)
        }

        function test_fitExtent() {
            verify(map.fitExtent({ "ok": true, "west": 116, "south": 40, "east": 116, "north": 40 }))
            compare(map.zoom, 16)
            verify(!map.fitExtent({ "ok": true, "west": 170, "south": 0, "east": -170, "north": 5 }))
            verify(!map.fitExtent({ "ok": false, "west": 1, "south": 1, "east": 2, "north": 2 }))
            verify(map.fitExtent({ "ok": true, "west": 73.5, "south": 18.1, "east": 134.8, "north": 53.6 }, 0))
            var west = map.positionForCoordinate(Qt.point(73.5, 35))
            var east = map.positionForCoordinate(Qt.point(134.8, 35))
            verify(west.x >= -1e-6 && east.x <= 800 + 1e-6)
        }

        function test_keys() {
            var before = map.camera
            keyClick(Qt.Key_Right)
            verify(map.camera.longitude > before.longitude)
            compare(startedSpy.count, 1)
            keyClick(Qt.Key_Plus)
            tryCompare(map, "zoom", 6, 10000)
            keyClick(Qt.Key_Minus)
            tryCompare(map, "zoom", 5, 10000)
        }

        function test_wheelAndDoubleClick() {
            var under = map.coordinateAt(Qt.point(200, 200))
            mouseWheel(map, 200, 200, 0, 120)
            tryCompare(map, "zoom", 6, 10000)
            var now = map.coordinateAt(Qt.point(200, 200))
            fuzzyCompare(now.x, under.x, 1e-9)
            fuzzyCompare(now.y, under.y, 1e-9)
            mouseDoubleClickSequence(map, 600, 400)
            tryCompare(map, "zoom", 7, 10000)
            mouseDoubleClickSequence(map, 600, 400, Qt.LeftButton, Qt.ShiftModifier)
            tryCompare(map, "zoom", 6, 10000)
        }

        function test_drag() {
            var under = map.coordinateAt(Qt.point(400, 300))
            mousePress(map, 400, 300)
            compare(map.dragging, true)
            mouseMove(map, 350, 280)
            mouseMove(map, 300, 260)
            // The pointer rests past the throw pause before it lets go, so
            // the map is released without a throw (a longer rest on a loaded
            // machine changes nothing).
            wait(150)
            mouseRelease(map, 300, 260)
            compare(map.dragging, false)
            var now = map.coordinateAt(Qt.point(300, 260))
            fuzzyCompare(now.x, under.x, 1e-9)
            fuzzyCompare(now.y, under.y, 1e-9)
        }

        function test_projection() {
            map.camera = { "longitude": 104, "latitude": 35, "zoom": 6 }
            map.projection = { "crs": "EPSG:32633", "allowApproximate": true }
            compare(map.projection.crs, "EPSG:32633")
            verify(map.projectionMessage.endsWith("地图中心已移至所选坐标系适用区域"))
            map.projection = { "crs": "EPSG:999999" }
            compare(map.projection.crs, "EPSG:32633")
            compare(map.projectionMessage,
                    "地图投影不可用：缺少可靠的基准转换参数或格网，请明确允许近似转换或选择其他坐标系。")
        }

        // An overlay item takes the map's drawn cursors from QML; a kind the
        // map does not draw is the plain arrow, and no item is no error.
        function test_cursorForOverlay() {
            const area = createTemporaryQmlObject("import QtQuick; MouseArea { cursorShape: Qt.PointingHandCursor }",
                                                  root)
            map.applyMapCursor(area, "cross")
            compare(area.cursorShape, Qt.BitmapCursor)
            map.applyMapCursor(area, "no such cursor")
            compare(area.cursorShape, Qt.ArrowCursor)
            map.applyMapCursor(area, "pan")
            compare(area.cursorShape, Qt.BitmapCursor)
            map.applyMapCursor(null, "cross")
            compare(area.cursorShape, Qt.BitmapCursor)
        }
    }
}
