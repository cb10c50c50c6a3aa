import QtQuick
import QtTest
import Tessary.Spatial 1.0

// A spatial document driven from QML the way the panels drive it: through the
// invokable wrappers and executeCommand, with undo and redo, watching the
// revision and the signals.
TestCase {
    id: testCase
    name: "DocumentCommands"

    Component {
        id: documentComponent
        NativeSpatialDocument {}
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    function spyOn(target, signalName) {
        return createTemporaryObject(spyComponent, testCase, { target: target, signalName: signalName })
    }

    // The stored node of an id, or undefined.
    function nodeOf(document, id) {
        const found = document.findNode(id)
        return found ? found.node : undefined
    }

    function featureCount(document, layerId) {
        return document.findNode(layerId).layer.features.length
    }

    function build() {
        const document = createTemporaryObject(documentComponent, testCase)
        verify(document)
        return document
    }

    function test_buildRenameUndoRedo() {
        const document = build()
        const completed = spyOn(document, "commandCompleted")
        const selected = spyOn(document, "selectedIdChanged")
        const changed = spyOn(document, "groupsChanged")

        const groupId = document.createGroup("  道路  ")
        compare(groupId, "group-1")
        compare(document.revision, 1)
        compare(document.groups.length, 1)
        compare(nodeOf(document, groupId).name, "道路")
        compare(document.selectedId, groupId)

        const layerId = document.createLayer(groupId, "主干道", "line")
        compare(layerId, "layer-2")
        compare(document.revision, 2)
        compare(document.selectedId, layerId)

        const first = document.addFeature(layerId, "line", [[116.30, 39.90], [116.40, 39.95]], "")
        const second = document.addFeature(layerId, "line", [[116.50, 39.90], [116.60, 39.80], [116.70, 39.85]], "")
        compare(first, "feature-3")
        compare(second, "feature-4")
        compare(document.revision, 4)
        compare(featureCount(document, layerId), 2)
        const originalName = nodeOf(document, first).name

        verify(document.renameNode(first, "长安街"))
        compare(document.revision, 5)
        compare(nodeOf(document, first).name, "长安街")
        verify(document.editState.undo)
        verify(!document.editState.redo)

        // Every command so far was announced once, in order, with the
        // revision it left.
        compare(completed.count, 5)
        const commands = []
        for (let i = 0; i < completed.count; ++i) {
            const record = completed.signalArguments[i][0]
            verify(record.ok)
            compare(record.revision, i + 1)
            commands.push(record.command)
        }
        compare(commands, ["spatial.group.create", "spatial.layer.create", "spatial.feature.create",
                           "spatial.feature.create", "spatial.node.rename"])
        compare(changed.count, 5)
        verify(selected.count >= 2)

        // Undo and redo are changes of their own: each raises the revision.
        const undone = document.executeCommand("spatial.history.undo")
        verify(undone.ok, undone.error)
        compare(undone.revision, 6)
        compare(nodeOf(document, first).name, originalName)
        verify(document.editState.redo)

        const redone = document.executeCommand("spatial.history.redo", {}, 6)
        verify(redone.ok, redone.error)
        compare(redone.revision, 7)
        compare(document.revision, 7)
        compare(nodeOf(document, first).name, "长安街")
        verify(!document.editState.redo)
        compare(completed.count, 7)
        compare(completed.signalArguments[6][0].command, "spatial.history.redo")

        // Undoing the features takes them out of the layer again.
        for (let step = 0; step < 3; ++step)
            verify(document.executeCommand("spatial.history.undo").ok)
        compare(featureCount(document, layerId), 0)
        compare(nodeOf(document, first), undefined)
        compare(document.revision, 10)
    }

    function test_refusalsChangeNothing() {
        const document = build()
        const groupId = document.createGroup("道路")
        const completed = spyOn(document, "commandCompleted")
        const changed = spyOn(document, "groupsChanged")

        const stale = document.executeCommand("spatial.node.rename", { id: groupId, name: "河流" }, 0)
        compare(stale.ok, false)
        compare(stale.error, "revision_conflict")
        compare(stale.revision, 1)

        const mistyped = document.executeCommand("spatial.group.create", { name: 5 })
        compare(mistyped.error, "invalid_argument:name")

        const unknown = document.executeCommand("spatial.group.create", { name: "河流", colour: "blue" })
        compare(unknown.error, "unknown_argument:colour")

        compare(document.executeCommand("spatial.nothing").error, "unknown_command")

        // Wrappers drop the code: empty or false.
        compare(document.createGroup("   "), "")
        compare(document.renameNode("group-404", "河流"), false)

        compare(document.revision, 1)
        compare(nodeOf(document, groupId).name, "道路")
        // Only the two wrapper calls reached a handler, and failed there.
        compare(completed.count, 2)
        compare(changed.count, 0)
    }

    function test_coordinateDisplayIsWrittenThroughTheCommand() {
        const document = build()
        document.coordinateDisplay = "EPSG:999999"
        compare(document.coordinateDisplay, "EPSG:3857")
        compare(document.revision, 0)

        document.coordinateDisplay = "EPSG:4326"
        compare(document.coordinateDisplay, "EPSG:4326")
        compare(document.revision, 1)
    }
}
