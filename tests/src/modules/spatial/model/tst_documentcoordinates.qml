import QtQuick
import QtTest
import "qrc:/qt/qml/Tessary/modules/spatial/model"

// The coordinate tools as QML reaches them through the document: the point
// conversion against PROJ's own cs2cs, the catalogue, and the pointer text
// in the display system the document was set to.
TestCase {
    name: "DocumentCoordinates"

    SpatialDocument { id: document }

    function test_nanjingToCgcs2000Zone() {
        // echo "32.06167 118.77778" | cs2cs -d 4 EPSG:4326 EPSG:4549
        //   -> 3549344.3897  384582.1107 (northing first). WGS 84 and
        // CGCS2000 meet only by PROJ's ballpark no-op, so strict mode refuses
        // and the approximate answer says so.
        const strict = document.calculateCoordinate("transform", {
            source: "EPSG:4326", target: "EPSG:4549", x: 118.77778, y: 32.06167 })
        compare(strict.ok, false)
        const result = document.calculateCoordinate("transform", {
            source: "EPSG:4326", target: "EPSG:4549", x: 118.77778, y: 32.06167, allowApproximate: true })
        verify(result.ok, result.message)
        compare(result.approximate, true)
        verify(Math.abs(result.x - 384582.1107) < 0.001, result.x)
        verify(Math.abs(result.y - 3549344.3897) < 0.001, result.y)
        compare(result.unit, "m")
        compare(result.outsideArea, false)
    }

    function test_refusalsKeepTheirShape() {
        const refused = document.calculateCoordinate("transform", { source: "EPSG:4326", target: "EPSG:4549", x: "a", y: 1 })
        compare(refused.ok, false)
        compare(refused.error, "invalid_number")
        compare(refused.message, "请输入完整、有限的数字坐标。")
        compare(document.calculateCoordinate("area", {}).error, "unknown_calculation")
        compare(document.calculateCoordinate("degreesToDms", { degrees: -0.5 }).text, "\u22120° 30′ 0.000″")
    }

    function test_catalogue() {
        const catalog = document.coordinateCatalog()
        verify(catalog.length > 100)
        const ids = catalog.map(entry => entry.id)
        verify(ids.indexOf("EPSG:4549") >= 0)
        verify(ids.indexOf("EPSG:3857") >= 0)
    }

    function test_pointerText() {
        compare(document.coordinateText([118.7969]), "")
        // echo "118.7969 32.0603" | cs2cs -d 3 OGC:CRS84 EPSG:3857 -> 13224410.416 3771228.544
        compare(document.coordinateDisplay, "EPSG:3857")
        compare(document.coordinateText([118.7969, 32.0603]), "13224410.42, 3771228.54 m")
        verify(document.executeCommand("spatial.coordinates.setDisplay",
                                       { crs: "EPSG:4326", format: "dms", allowApproximate: false }).ok)
        compare(document.coordinateText([118.7969, -32.0603]), "118° 47′ 48.840″, \u221232° 3′ 37.080″")
        verify(document.executeCommand("spatial.coordinates.setDisplay",
                                       { crs: "EPSG:4549", format: "decimal", allowApproximate: true }).ok)
        compare(document.coordinateText([118.77778, 32.06167]), "≈ 384582.11, 3549344.39 m")
    }
}
