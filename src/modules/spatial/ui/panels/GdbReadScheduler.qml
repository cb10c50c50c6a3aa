import QtQuick
import "../../../../shared/ErrorTexts.js" as ErrorTexts

// The one road by which the multi-layer import dialog reads its source: a
// 160 ms single-shot timer that debounces typing and waits, in 160 ms
// steps, while any source job of the document runs. A catalogue page always
// goes before a preview; an accepted command's job id becomes the dialog's
// request, a refusal its error line.
Timer {
    id: scheduler

    required property var owner

    interval: 160

    function fire() {
        const dialog = owner
        if (!dialog.visible)
            return
        if (dialog.document.sourceJob.busy === true) {
            restart()
            return
        }
        let args = null
        let kind = ""
        if (dialog.pendingPage >= 0) {
            args = dialog.sourceArguments()
            args.offset = dialog.pendingPage
            args.limit = 100
            args.search = dialog.searchText.trim()
            dialog.pendingPage = -1
            kind = "catalog"
        } else if (dialog.pendingPreview && dialog.activeRow.supported === true) {
            args = dialog.sourceArguments()
            args.layer = String(dialog.activeRow.sourceLayer)
            dialog.pendingPreview = false
            kind = "preview"
        } else {
            return
        }
        dialog.requestKind = kind
        const answer = dialog.document.executeCommand("spatial.source.inspect", args)
        args = null
        if (answer.ok === true) {
            dialog.requestId = String(answer.value)
        } else {
            dialog.requestKind = ""
            dialog.errorText = ErrorTexts.describe(answer.error)
        }
    }

    onTriggered: fire()
}
