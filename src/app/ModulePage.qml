import QtQuick
import Tessary.Features 1.0

// The page of the window's current tab. The spatial map page is made once
// per window and handed from spatial tab to spatial tab; other modules get a
// page of their own that is made again when the module changes.
Item {
    id: page

    required property var session
    property var mapSession: null
    readonly property string moduleKey: session ? session.moduleKey : ""
    readonly property bool spatialShown: moduleKey === "spatial"
    readonly property var otherPageSources: ({
        business: "../modules/business/BusinessPage.qml",
        operators: "../modules/operators/OperatorsPage.qml",
        files: "../modules/files/FilesPage.qml"
    })
    readonly property url mapSource: Qt.resolvedUrl("../modules/spatial/map/SpatialMap.qml")
    // The map page joins the program with the spatial module; until it is
    // there a spatial tab shows an empty page under the real tab chrome.
    readonly property bool mapAvailable: Qt.createComponent(mapSource, Component.PreferSynchronous).status === Component.Ready

    // Reads the new session's module itself: when the session changes, the
    // bindings derived from it may not have followed yet.
    function followSession() {
        const key = session ? session.moduleKey : ""
        if (key === "spatial") {
            mapSession = session
            if (mapAvailable && mapLoader.status === Loader.Null)
                mapLoader.setSource(mapSource, { session: mapSession })
        }
        const other = otherPageSources[key] || ""
        if (other !== otherLoader.loadedSource) {
            otherLoader.loadedSource = other
            if (other.length > 0)
                otherLoader.setSource(other, { session: session })
            else
                otherLoader.source = ""
        }
    }

    onSessionChanged: followSession()
    Component.onCompleted: followSession()

    Loader {
        id: mapLoader
        objectName: "spatialMapLoader"
        anchors.fill: parent
        visible: page.spatialShown
        onLoaded: item.session = Qt.binding(() => page.mapSession)
    }

    Loader {
        id: otherLoader
        property string loadedSource: ""
        objectName: "modulePageLoader"
        anchors.fill: parent
        visible: !page.spatialShown
        onLoaded: item.session = Qt.binding(() => page.session)
    }
}
