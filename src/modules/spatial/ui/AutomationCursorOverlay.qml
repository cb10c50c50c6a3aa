import QtQuick
import QtQuick.Controls
import Tessary.Spatial 1.0
import "AutomationRoutes.js" as Routes
import "AutomationScrolling.js" as Scrolling

// Plays the assistant's UI intents on the page's own controls: each step is
// a real input event on a control found by its objectName, with a drawn
// pointer moving there first so that the user can follow. The dialogs the
// steps open issue the confirmed command themselves; the input object checks
// every input against the intent, and this component only sequences, waits
// and reports. One intent at a time; one answer per intent.
Item {
    id: overlay

    required property var assistant
    required property Item searchRoot
    required property var document

    readonly property bool running: requestId.length > 0
    property string requestId: ""
    property string lastActionId: ""
    property int completedCount: 0
    property Item targetItem: null
    property var steps: []
    property var currentStep: ({})
    property var ownedPopups: []
    property var preservedPopups: []
    property string lastStep: ""
    property int stepIndex: 0
    property real stepStarted: 0
    property string previousSearch: ""
    property Item attributeCell: null
    property bool attributeTableOpened: false
    property bool attributeTemplateOpened: false
    property int moveDuration: 220
    property bool animateOperations: true
    readonly property var popupNames: ["createGroupDialog", "createLayerDialog", "renameLayerDialog",
        "deleteLayerDialog", "layerContextMenu", "groupContextMenu", "createLayerConfirmation", "treeFeatureMenu",
        "businessDataManager", "businessDataDialog", "businessDeleteConfirmation", "templateConfirmation",
        "styleSettings", "styleDiscard", "labelSettingsDialog", "labelDiscardDialog", "attributeConditionDialog",
        "attributeFindDialog", "attributeFieldEditorDialog", "attributeFieldConfirmation", "attributeOperationDialog",
        "attributeTemplateConfirmation", "attributeTemplateDetails", "attributeTemplateManager", "symbolManager",
        "spatialManagerDialog", "coordinateDiscardDialog", "sourceImportDialog", "gdbImportDialog",
        "excelImportDialog", "sourceLoadProgressDialog", "deepseekConfigDialog", "projectInformation",
        "projectNameDialog"]

    // The answer of the intent that just ended, with the search text to give
    // back: the search text a tick after the end, the answer a tick later,
    // so that the submitted command, the layer tree filtering again and the
    // assistant taking up the answer each have an event of their own.
    property var settling: null
    readonly property bool answerPending: settling !== null

    // Steps being built by the route helpers before they join `steps`.
    property var building: null
    readonly property bool dense: currentStep && currentStep.dense === true
    readonly property alias input: uiInput

    objectName: "automationCursorOverlay"
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    z: 100000
    enabled: false

    SpatialUiInput {
        id: uiInput
        document: overlay.document
        scope: overlay.searchRoot
        panelWindows: overlay.searchRoot && overlay.searchRoot.panelWindows ? overlay.searchRoot.panelWindows : []
    }

    Connections {
        target: overlay.assistant
        ignoreUnknownSignals: true
        function onUiIntentRequested(id, intent, toolName, args) { overlay.play(id, intent, toolName, args) }
        function onUiIntentCancelled(id) { overlay.cancel(id) }
    }

    Timer {
        id: settleTimer
        interval: 0
        onTriggered: overlay.settle(false)
    }

    Timer {
        id: poll
        repeat: false
        interval: !overlay.animateOperations || overlay.dense ? 16 : 80
        onTriggered: overlay.ready()
    }

    // Answers and context.

    function context() {
        return running && assistant ? (assistant.uiIntentContext(requestId) || {}) : {}
    }

    function answer(id, result) {
        if (assistant)
            assistant.completeUiIntent(id, result)
    }

    function failure(code, reason) {
        const result = { ok: false, error: code }
        if (reason)
            result.reason = reason
        return result
    }

    function find(name) {
        return name ? uiInput.find(name) : null
    }

    function isItem(object) {
        return object !== null && object !== undefined && typeof object.mapToItem === "function"
    }

    function popupOpen(name) {
        const popup = find(name)
        if (!popup)
            return false
        return popup.opened !== undefined ? popup.opened === true : popup.visible === true
    }

    function visiblePopups() {
        return uiInput.visiblePopups(popupNames)
    }

    function elapsed() {
        return Math.max(0, Date.now() - stepStarted)
    }

    function restartPoll() {
        poll.restart()
    }

    // Step helpers used by the routes.

    function addStep(step) {
        building.push(step)
    }

    function click(name, dialog, submit, right, row) {
        const step = { kind: "click", target: name, dialog: dialog || "", submit: submit === true,
            right: right === true }
        if (row !== undefined && row !== null)
            step.row = row
        addStep(step)
    }

    function fill(name, value, dialog, row) {
        click(name, dialog, false, false, row)
        const step = { kind: "fill", target: name, dialog: dialog || "",
            value: value === undefined || value === null ? "" : String(value) }
        if (row !== undefined && row !== null)
            step.row = row
        addStep(step)
    }

    function choose(name, value, dialog, row) {
        click(name, dialog, false, false, row)
        const step = { kind: "choose", target: name, dialog: dialog || "", value: value }
        if (row !== undefined && row !== null)
            step.row = row
        addStep(step)
    }

    // Runs `build` with the helpers writing into a fresh list; answers it.
    function collect(build) {
        const outer = building
        building = []
        try {
            build()
            return building
        } finally {
            building = outer
        }
    }

    // Puts `list` right after the current step.
    function insertSteps(list) {
        const copy = steps.slice()
        copy.splice(stepIndex, 0, ...list)
        steps = copy
    }

    // Starting.

    function takeIntent(id, name) {
        requestId = id
        lastActionId = name
        lastStep = ""
        steps = []
        ownedPopups = []
        preservedPopups = []
        stepIndex = 0
        attributeTableOpened = false
        attributeTemplateOpened = false
        const search = find("layerSearchInput")
        previousSearch = search && search.text !== undefined ? search.text : ""
    }

    function play(id, intent, toolName, args) {
        settle(true)
        if (running || !searchRoot || !searchRoot.visible) {
            answer(id, failure("ui_intent_unavailable"))
            return
        }
        uiInput.activateTarget(searchRoot)
        // Only a shown table can be editing a cell: a hidden one is not
        // looked for among every object of the page.
        const table = uiInput.findShown("spatialAttributeTable")
        if (table && table.editingCell) {
            answer(id, failure("ui_intent_unavailable"))
            return
        }
        const ctx = assistant.uiIntentContext(id) || {}
        if (!ctx.requestId)
            return
        animateOperations = ctx.animate !== false
        if (ctx.viewOnly === true) {
            playViewAction(id, ctx)
            return
        }
        if (visiblePopups().length > 0) {
            answer(id, failure("ui_intent_unavailable"))
            return
        }
        takeIntent(id, intent)
        if (intent === "ui.spatial.feature.draw") {
            const begun = uiInput.beginDrawing(ctx)
            if (begun.ok !== true) {
                finish(begun)
                return
            }
            currentStep = { kind: "drawing" }
            stepStarted = Date.now()
            restartPoll()
            return
        }
        const built = collect(() => Routes.writeRoute(overlay, ctx))
        if (!running)
            return
        steps = built
        next()
    }

    function playViewAction(id, ctx) {
        if (searchRoot.editBlocked === true) {
            answer(id, failure("ui_edit_in_progress"))
            return
        }
        const begun = uiInput.beginViewAction(ctx)
        if (begun.ok !== true && begun.error !== "ui_state_not_reached") {
            answer(id, begun)
            return
        }
        const action = ctx.uiAction || {}
        let reused = null
        let coordinates = false
        for (const popup of visiblePopups()) {
            if (popup.objectName === action.popup && (begun.ok === true || begun.resumePopup === true)) {
                reused = popup
            } else if (popup.objectName === "spatialManagerDialog" && action.route === "coordinates"
                       && popup.kind === "coordinates") {
                reused = popup
                coordinates = true
            } else {
                answer(id, failure("ui_dialog_already_open"))
                return
            }
        }
        if (begun.ok === true) {
            answer(id, begun)
            return
        }
        takeIntent(id, ctx.uiIntent || "")
        if (reused)
            preservedPopups = [reused]
        steps = collect(() => {
            if (begun.resumePopup === true)
                Routes.queryDialogSteps(overlay, action)
            else if (coordinates)
                addStep({ kind: "checked", target: action.control, dialog: "spatialManagerDialog", value: true })
            else
                Routes.viewRoute(overlay, action)
            if (begun.resumePopup === true || coordinates)
                addStep({ kind: "viewVerify" })
        })
        next()
    }

    function next() {
        if (!running)
            return
        if (stepIndex >= steps.length) {
            finish(failure("ui_command_not_submitted"))
            return
        }
        currentStep = steps[stepIndex]
        stepIndex += 1
        stepStarted = Date.now()
        restartPoll()
    }

    // Polling.

    function deadline(step, ctx) {
        const action = ctx.uiAction || {}
        const query = ctx.viewOnly === true && action.action === "attribute_query" && action.expression !== undefined
        return query && (step.kind === "viewTable" || step.kind === "viewVerify") ? 30000 : 3000
    }

    // Waits on, or past the deadline ends with why the step could not go on.
    function waitOrFail(step, ctx) {
        if (elapsed() < deadline(step, ctx)) {
            restartPoll()
            return
        }
        const target = step.target ? find(step.target) : null
        const result = uiInput.inspect(isItem(target) ? target : null, false)
        if (result.ok === true) {
            finish(failure("ui_intent_unavailable", "state_not_ready"))
            return
        }
        if (!step.target && result.reason === "target_missing")
            result.reason = "state_not_ready"
        finish(result)
    }

    function jobWait(step, ctx) {
        const job = document.sourceJob || {}
        if (job.id !== step.jobId) {
            finish(failure("ui_intent_unavailable"))
            return
        }
        const template = step.kind === "attributeTemplateJob"
        if (job.busy !== true) {
            const args = ctx.arguments || {}
            finish({ ok: !job.error, error: job.error || "", errorDetails: job.errorDetails || {},
                command: ctx.actionId, revision: document.revision,
                value: template ? { jobId: step.jobId, pending: false } : (args.name !== undefined ? args.name : args.key) })
            return
        }
        const dialog = template ? "attributeTemplateConfirmation" : "attributeFieldEditorDialog"
        if (!searchRoot.visible || !popupOpen(dialog) || Number(document.revision) !== Number(ctx.revision)) {
            finish(failure("ui_intent_cancelled"))
            return
        }
        restartPoll()
    }

    // The intent's open dialogs and table are still there; false after ending it.
    function stillOpen(step, ctx, withTable) {
        if (withTable && attributeTableOpened) {
            const table = find("spatialAttributeTable")
            const layerId = (ctx.arguments || {}).layerId
            if (!table || table.visible !== true || table.layerId !== layerId) {
                finish(failure("ui_intent_cancelled"))
                return false
            }
        }
        if ((attributeTemplateOpened && !popupOpen("attributeOperationDialog")) || (step.dialog && !popupOpen(step.dialog))) {
            finish(failure("ui_intent_cancelled"))
            return false
        }
        return true
    }

    function ready() {
        if (!running)
            return
        const ctx = context()
        if (!ctx.requestId) {
            cancel(requestId)
            return
        }
        const step = currentStep
        if (step.kind === "drawing") {
            readyDrawing(ctx)
            return
        }
        if (step.kind === "attributeFieldJob" || step.kind === "attributeTemplateJob") {
            jobWait(step, ctx)
            return
        }
        if (!searchRoot.visible || Number(document.revision) !== Number(ctx.revision)) {
            finish(failure("revision_conflict"))
            return
        }
        if (!stillOpen(step, ctx, true))
            return
        switch (step.kind) {
        case "click": case "fill": case "choose": case "checked": case "visibility":
        case "doubleClick": case "accept": case "clearValue":
            readyControl(step, ctx)
            return
        case "opened":
            if (!popupOpen(step.popup)) {
                waitOrFail(step, ctx)
                return
            }
            if (step.popup === "attributeOperationDialog")
                attributeTemplateOpened = true
            own(find(step.popup))
            lastStep = step.popup
            next()
            return
        case "viewVerify": {
            const result = uiInput.verifyViewAction(ctx)
            if (result.ok === true || result.error !== "ui_state_not_reached")
                finish(result)
            else
                waitOrFail(step, ctx)
            return
        }
        default:
            if (!Routes.readyStep(overlay, step, ctx))
                waitOrFail(step, ctx)
        }
    }

    function readyDrawing(ctx) {
        const result = uiInput.drawingStep(ctx)
        if (result.ok !== true) {
            if (result.error === "ui_intent_unavailable" && result.reason && elapsed() < 3000)
                restartPoll()
            else
                finish(result)
            return
        }
        currentStep = { kind: "drawing", target: result.target, dense: result.dense === true }
        animate(find(result.target), result.x, result.y, result.mapClick === true)
    }

    function positionRow(step) {
        if (step.row === undefined || step.row === null)
            return true
        const listName = typeof step.row === "object" ? step.row.list : "createFieldRows"
        const index = typeof step.row === "object" ? step.row.index : step.row
        const list = find(listName)
        if (!list || typeof list.positionViewAtIndex !== "function") {
            finish(failure("ui_intent_unavailable"))
            return false
        }
        list.positionViewAtIndex(index, ListView.Contain)
        list.forceLayout()
        return true
    }

    function readyControl(step, ctx) {
        if (!positionRow(step))
            return
        let target = find(step.target)
        if (!isItem(target))
            target = null
        if (ctx.viewOnly === true && target && target.enabled === false) {
            finish(failure("ui_control_disabled"))
            return
        }
        if (!target && step.target.indexOf("layerNodeName-") === 0) {
            // Rows outside the view are not created yet: walk the tree.
            const tree = find("layerTree")
            const row = step.scanRow || 0
            if (tree && row < tree.count) {
                tree.positionViewAtIndex(row, ListView.Beginning)
                tree.forceLayout()
                step.scanRow = row + 1
                stepStarted = Date.now()
                restartPoll()
                return
            }
        }
        if (target)
            Scrolling.reveal(target)
        if (!target || !uiInput.activateTarget(target) || !uiInput.available(target)) {
            waitOrFail(step, ctx)
            return
        }
        targetItem = target
        if (step.kind === "checked" && (target.checked === true) === (step.value === true)) {
            next()
            return
        }
        if (step.kind === "visibility") {
            const wanted = step.value === true ? Qt.Checked : Qt.Unchecked
            if (target.checkState === wanted) {
                finish(uiInput.unchangedVisibility(ctx))
                return
            }
            step.kind = "click"
            step.submit = true
        }
        animate(target)
    }

    function own(popup) {
        if (popup && preservedPopups.indexOf(popup) < 0 && ownedPopups.indexOf(popup) < 0)
            ownedPopups = ownedPopups.concat([popup])
    }

    // Acting.

    function perform() {
        if (!running)
            return
        const ctx = context()
        if (!ctx.requestId) {
            cancel(requestId)
            return
        }
        const step = currentStep
        if (step.kind === "drawing") {
            const result = uiInput.performDrawing(ctx)
            lastStep = step.target + ":drawing"
            if (result.ok !== true || result.done === true) {
                finish(result)
                return
            }
            stepStarted = Date.now()
            restartPoll()
            return
        }
        if (!stillOpen(step, ctx, false))
            return
        let target = find(step.target)
        if (!isItem(target))
            target = null
        const inspected = uiInput.inspect(target, false)
        if (target !== targetItem || inspected.ok !== true) {
            if (elapsed() < 3000)
                restartPoll()
            else
                finish(inspected.ok === true ? failure("ui_intent_unavailable", "target_changed") : inspected)
            return
        }
        if ((step.kind === "fill" || step.kind === "clearValue") && !target.activeFocus) {
            if (step.focusRetries) {
                finish(uiInput.inspect(target, true))
                return
            }
            step.focusRetries = 1
            const focusing = uiInput.click(target, ctx, false, false)
            if (focusing.ok !== true)
                finish(focusing)
            else
                restartPoll()
            return
        }
        let result
        switch (step.kind) {
        case "doubleClick":
            attributeCell = target
            result = uiInput.doubleClick(target, ctx)
            break
        case "accept":
            result = uiInput.accept(target, ctx, step.submit === true)
            break
        case "fill":
            result = uiInput.fill(target, step.value, ctx)
            break
        case "clearValue":
            result = uiInput.clearValue(target, ctx)
            break
        case "choose":
            result = uiInput.choose(target, Number(step.value), ctx)
            break
        default:
            result = uiInput.click(target, ctx, step.submit === true, step.right === true)
        }
        for (const popup of visiblePopups())
            own(popup)
        lastStep = step.target + ":" + step.kind
        const value = result.value || {}
        if (result.ok === true && step.submit === true && value.pending === true
                && (step.target === "attributeFieldEditorSave" || step.target === "attributeTemplateConfirmOk")) {
            currentStep = { kind: step.target === "attributeFieldEditorSave" ? "attributeFieldJob" : "attributeTemplateJob",
                jobId: value.jobId }
            restartPoll()
            return
        }
        if (result.ok !== true || step.submit === true)
            finish(result)
        else
            next()
    }

    // Ending.

    function finish(result) {
        if (!running)
            return
        const id = requestId
        const ctx = context()
        const step = currentStep || {}
        const answerMap = Object.assign({}, result)
        if (answerMap.ok !== true) {
            const args = ctx.arguments || {}
            answerMap.uiTarget = step.target || step.popup || step.kind || ""
            answerMap.phase = step.kind || "prepare"
            answerMap.elapsedMs = elapsed()
            answerMap.expectedRevision = ctx.revision
            answerMap.revision = document.revision
            answerMap.featureId = args.featureId !== undefined ? args.featureId : ""
            answerMap.tableId = args.tableId !== undefined ? args.tableId : ""
        } else if (ctx.viewOnly === true) {
            // The window a view action opened stays open for the user.
            ownedPopups = []
        }
        settling = { id: id, result: answerMap, search: previousSearch }
        cancel(id)
        if (answerMap.ok === true)
            completedCount += 1
        settleTimer.restart()
    }

    // One stage of the ending per call; `all` runs what is left at once.
    function settle(all) {
        const ending = settling
        if (!ending)
            return
        settleTimer.stop()
        if (ending.search !== null) {
            settling = { id: ending.id, result: ending.result, search: null }
            restoreSearch(ending.search)
            if (!all) {
                settleTimer.restart()
                return
            }
        }
        settling = null
        answer(ending.id, ending.result)
    }

    function restoreSearch(text) {
        const search = find("layerSearchInput")
        if (search && search.text !== undefined && search.text !== text)
            search.text = text
    }

    function cancel(id) {
        if (!running || id !== requestId)
            return
        poll.stop()
        moveAnimation.stop()
        clickAnimation.stop()
        uiInput.cancelDrawing(id)
        if (attributeCell && attributeCell.editing !== undefined)
            attributeCell.editing = false
        attributeCell = null
        attributeTableOpened = false
        attributeTemplateOpened = false
        requestId = ""
        currentStep = ({})
        targetItem = null
        pointer.visible = false
        for (const popup of ownedPopups) {
            if (!popup)
                continue
            if (popup.objectName === "attributeFieldEditorDialog" && popup.editor && popup.editor.saving === true)
                popup.editor.cancelSave()
            if (popup.objectName === "attributeOperationDialog" && popup.state === "saving" && popup.picker)
                popup.picker.cancel()
            if (typeof popup.close === "function")
                popup.close()
        }
        for (const popup of preservedPopups) {
            if (popup && popup.objectName === "attributeConditionDialog" && typeof popup.invalidate === "function")
                popup.invalidate()
        }
        ownedPopups = []
        preservedPopups = []
        if (!settling)
            restoreSearch(previousSearch)
    }

    // The pointer.

    // Draws over dialogs and in floating windows: the overlay layer of the
    // window of what it points at.
    function attachTo(item) {
        const anchor = item && item.Window.window ? item : searchRoot
        const window = anchor ? anchor.Window.window : null
        if (!window)
            return
        const content = window.contentItem
        let layer = content
        for (let index = 0; index < content.children.length; ++index) {
            if (String(content.children[index]).indexOf("QQuickOverlay") === 0)
                layer = content.children[index]
        }
        if (parent !== layer)
            parent = layer
    }

    function animate(target, x, y, mapClick) {
        targetItem = target
        if (!animateOperations || !target) {
            perform()
            return
        }
        attachTo(target)
        const hasPoint = x !== undefined && y !== undefined
        const spot = target.mapToItem(overlay, hasPoint ? x : target.width / 2, hasPoint ? y : target.height / 2)
        if (mapClick) {
            frame.x = spot.x - 9
            frame.y = spot.y - 9
            frame.width = 18
            frame.height = 18
        } else {
            const box = target.mapToItem(overlay, 0, 0)
            frame.x = box.x - 4
            frame.y = box.y - 4
            frame.width = target.width + 8
            frame.height = target.height + 8
        }
        if (!pointer.visible) {
            pointer.x = width / 2 - 4
            pointer.y = height / 2 - 4
            pointer.visible = true
        }
        const fast = currentStep.dense === true
        moveX.to = spot.x - 4
        moveY.to = spot.y - 4
        moveX.duration = fast ? 8 : moveDuration
        moveY.duration = moveX.duration
        ringGrow.duration = fast ? 16 : 220
        ringFade.duration = ringGrow.duration
        ringPause.duration = fast ? 0 : 80
        moveAnimation.restart()
    }

    Rectangle {
        id: frame
        objectName: "automationTargetFrame"
        visible: overlay.running && overlay.animateOperations
        color: "transparent"
        border.width: 2
        border.color: "#4f8cff"
        radius: 6
        opacity: 0.9
    }

    Rectangle {
        id: ring
        objectName: "automationClickRing"
        width: 28
        height: 28
        radius: 14
        x: pointer.x + 4 - 14
        y: pointer.y + 4 - 14
        color: "transparent"
        border.width: 3
        border.color: "#2f7df6"
        opacity: 0
    }

    Image {
        id: pointer
        objectName: "automationPointer"
        width: 32
        height: 40
        visible: false
        smooth: true
        source: Qt.resolvedUrl("../../../assets/spatial/automation-cursor.svg")
        sourceSize: Qt.size(32, 40)
    }

    ParallelAnimation {
        id: moveAnimation
        objectName: "automationPointerMove"
        NumberAnimation { id: moveX; target: pointer; property: "x"; easing.type: Easing.InOutCubic }
        NumberAnimation { id: moveY; target: pointer; property: "y"; easing.type: Easing.InOutCubic }
        onFinished: clickAnimation.restart()
    }

    SequentialAnimation {
        id: clickAnimation
        ScriptAction {
            script: {
                ring.scale = 0.35
                ring.opacity = 1
            }
        }
        ParallelAnimation {
            NumberAnimation { id: ringGrow; target: ring; property: "scale"; to: 1.35; easing.type: Easing.OutCubic }
            NumberAnimation { id: ringFade; target: ring; property: "opacity"; to: 0 }
        }
        PauseAnimation { id: ringPause }
        onFinished: overlay.perform()
    }
}
