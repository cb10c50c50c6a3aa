import QtQuick
import QtQuick.Window
import QtTest
import "qrc:/qt/qml/Tessary/shared"
import "qrc:/qt/qml/Tessary/shared/IconPaths.js" as IconPaths
import Tessary.Ui 1.0

// The icon set: every name draws, colours go into the SVG text, markers and
// the brand ignore the stroke.
TestCase {
    id: testCase
    name: "AppIcon"
    when: windowShown

    Window {
        id: host
        width: 200
        height: 200
        visible: true

        AppIcon { id: icon; width: 16; height: 16 }
    }

    Component {
        id: iconComponent
        AppIcon { width: 16; height: 16 }
    }

    function decoded() {
        return decodeURIComponent(icon.image.source.toString().substring(IconImages.prefix.length))
    }

    function test_everyNameDraws() {
        const names = IconPaths.names()
        compare(names.length, 109)
        for (const name of ["cube", "spatial", "loader", "symbol-edit", "settings", "help", "more-vertical"])
            verify(names.indexOf(name) >= 0, name)
        for (const name of names) {
            icon.name = name
            tryCompare(icon.image, "status", Image.Ready, 10000, name)
        }
    }

    function test_strokeAndFill() {
        icon.name = "create-polygon"
        icon.stroke = "#5d63ff"
        const text = decoded()
        verify(text.indexOf('stroke="#5d63ff"') > 0, text)
        verify(text.indexOf('fill="#5d63ff" fill-opacity="0.12"') > 0, text)
        verify(text.indexOf('stroke-width="1.65"') > 0)
        icon.name = "next"
        verify(decoded().indexOf('stroke-width="2.2"') > 0)
    }

    // Sources are shared by name and colour; a translucent stroke is its own
    // entry, drawn with the opacity, and the opaque one stays without it.
    function test_sharedSourcesKeepAlpha() {
        icon.name = "tag-add"
        icon.stroke = "#1677ff"
        const opaque = decoded()
        verify(opaque.indexOf("opacity=") < 0, opaque)
        const shared = IconPaths.source("tag-add", icon.stroke)
        compare(IconPaths.source("tag-add", "#1677ff"), shared)
        compare(decodeURIComponent(shared.substring(IconImages.prefix.length)), opaque)
        icon.stroke = Qt.rgba(0x16 / 255, 0x77 / 255, 1, 0.5)
        const text = decoded()
        verify(text.indexOf('<svg opacity="0.5') === 0, text)
        verify(text.indexOf('stroke="#1677ff"') > 0, text)
        icon.stroke = "#1677ff"
        compare(decoded(), opaque)
    }

    function test_unknownNameDrawsNothing() {
        icon.name = "no-such-icon"
        compare(icon.geometry, "")
        verify(decoded().indexOf("<svg") === 0)
        icon.name = ""
        compare(icon.geometry, "")
    }

    function test_markersAndBrand() {
        icon.name = "pin-red"
        compare(icon.image.source.toString(), "qrc:/markers/pin-red.svg")
        icon.enabled = false
        compare(icon.opacity, 0.4)
        icon.name = "close"
        compare(icon.opacity, 1)
        icon.enabled = true
        icon.name = "logo"
        verify(icon.image.source.toString().endsWith("assets/icons/Tessary.ico"))
    }

    function test_sourceSizeFollowsRatio() {
        const ratio = Screen.devicePixelRatio
        compare(icon.image.sourceSize.width, Math.ceil(16 * ratio))
    }

    // An icon is drawn while it is made, on the GUI thread. One left to the
    // image reader thread (as a data: URL is) and destroyed before the reader
    // answered made Qt 6.4 write into freed memory: the panels and dialogs
    // that make and drop dozens of icons at a time crashed now and then.
    function test_drawnWhenMade_data() {
        return [
            { tag: "line icon", name: "plus", stroke: "#5d63ff" },
            { tag: "translucent stroke", name: "plus", stroke: Qt.rgba(0.2, 0.4, 0.8, 0.5) },
            { tag: "filled drawing", name: "create-polygon", stroke: "#139e86" },
        ]
    }

    function test_drawnWhenMade(data) {
        const made = createTemporaryObject(iconComponent, host.contentItem, { name: data.name, stroke: data.stroke })
        compare(made.image.status, Image.Ready)
        compare(made.image.sourceSize.width, Math.ceil(16 * Screen.devicePixelRatio))
        // The strokes cross the middle of the box; its corner shows the window.
        const shot = grabImage(made.image)
        verify(!Qt.colorEqual(shot.pixel(8, 8), shot.pixel(0, 0)), "middle " + shot.pixel(8, 8))
        verify(Qt.colorEqual(shot.pixel(0, 0), host.color), "corner " + shot.pixel(0, 0))
    }
}
