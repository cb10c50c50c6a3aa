import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessary.Spatial 1.0
import "../../../../shared"
import "../../ui/templates"

// Finding text in the cells of the table's current result, page by page from
// the table's current cell, wrapping at the end, each cell tested once per
// search; and replacing it in the hit's cell or in the whole layer. Pages are
// read on a 1 ms timer (or by the document's source pool), so a long search
// never holds the interface for more than one page.
WindowDialog {
    id: dialog

    required property var document
    property string layerId: ""
    property var fields: []
    property var queryOptions: ({})
    property bool fileSource: false
    property int currentPage: 0
    property int pageSize: 100
    property string currentKey: ""
    property int currentCell: -1

    property bool replacing: false
    property string message: ""
    property bool error: false
    property bool busy: false
    property var hit: ({})
    property var expectedRevision: 0
    property int searchPage: 0
    property int startPage: 0
    property int startCell: 0
    property int visited: 0
    property int pageCount: 1
    property bool backwards: false
    property var options: ({})
    property string request: ""

    readonly property var chosenField: fields[fieldChoice.currentIndex] || null
    readonly property bool hasHit: hit.found === true

    signal cellFound(int page, var cell)
    signal completed(string message)

    objectName: "attributeFindDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(600, parent.width - 32) : 600
    modal: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    font.pixelSize: 12

    function show(replaceMode) {
        invalidate()
        replacing = replaceMode
        expectedRevision = document.revision
        const index = fields.findIndex(field => field.key === currentKey)
        fieldChoice.currentIndex = Math.max(0, index)
        open()
        findText.forceActiveFocus()
        findText.selectAll()
    }

    function invalidate() {
        timer.stop()
        hitTimer.stop()
        busy = false
        request = ""
        hit = {}
        message = ""
        error = false
    }

    function finish(text, failed) {
        busy = false
        timer.stop()
        message = text
        error = failed === true
    }

    function findNext() {
        if (findText.text.length === 0 || busy)
            return
        error = false
        message = "正在查找…"
        expectedRevision = document.revision
        backwards = direction.currentIndex === 1
        options = { find: findText.text, key: fieldOnly.checked && chosenField ? chosenField.key : "",
            match: matchMode.currentValue, caseSensitive: matchCase.checked }
        if (hasHit) {
            startPage = hit.page
            startCell = hit.index + (backwards ? -1 : 1)
        } else {
            startPage = currentPage
            startCell = currentCell >= 0 ? currentCell : backwards ? pageSize * fields.length - 1 : 0
        }
        searchPage = startPage
        hit = {}
        visited = 0
        busy = true
        timer.restart()
    }

    function readPage() {
        if (!busy)
            return
        if (fileSource) {
            // Read through the page model: the rows stay native and only
            // the page's summary reaches script.
            const id = pages.requestSourcePage(document, layerId, queryOptions, searchPage * pageSize, pageSize)
            if (id.length === 0) {
                finish("读取繁忙，请稍后重试。", false)
                return
            }
            request = id
            return
        }
        // The model answers without the rows, so that a page of cells
        // never becomes script objects only to be handed back.
        searchLoaded(pages.queryPage(document, layerId, queryOptions, searchPage * pageSize, pageSize).ok === true)
    }

    function counts(page, cellIndex) {
        if (visited === 0 || page !== startPage)
            return true
        return backwards ? cellIndex >= startCell : cellIndex < startCell
    }

    // The page now held by `pages`, when `loaded`, searched from the cursor.
    function searchLoaded(loaded) {
        if (!busy)
            return
        if (!loaded || document.revision !== expectedRevision) {
            finish("数据已变化或读取失败，请重新查找。", true)
            return
        }
        const answer = pages.summary
        const pageFields = pages.fields
        pageCount = Math.max(1, Math.ceil((answer.filtered || 0) / pageSize))
        const count = (answer.itemCount || 0) * pageFields.length
        let cursor = visited === 0 ? (backwards ? Math.min(startCell, count - 1) : startCell) : backwards ? count - 1 : 0
        let found = count > 0 && cursor >= 0 ? pages.findCell(options, cursor, backwards) : { found: false }
        if (found.found === true && !counts(searchPage, found.index))
            found = { found: false }
        if (found.found === true) {
            const cell = Object.assign({}, found, { page: searchPage })
            hit = cell
            const field = pageFields.find(item => item.key === cell.key) || {}
            const wrapped = visited > 0 && (backwards ? searchPage >= startPage : searchPage <= startPage)
            message = (wrapped ? "已循环查找 · " : "") + "第 " + (searchPage * pageSize + cell.row + 1) + " 行 · "
                + (field.name || cell.key)
            error = false
            // The hit is shown from a timer of its own, apart from this
            // page's search and whatever else the event loop has queued. The
            // dialog stays busy until then, so that the table's progress
            // stays up through the switch to the hit's page instead of
            // closing and opening again.
            hitTimer.restart()
            return
        }
        if (visited >= pageCount || (answer.filtered || 0) === 0) {
            finish("未找到匹配的内容。", false)
            return
        }
        searchPage = ((searchPage + (backwards ? -1 : 1)) % pageCount + pageCount) % pageCount
        visited += 1
        timer.restart()
    }

    function showHit() {
        if (!busy || !hasHit)
            return
        cellFound(hit.page, hit)
        busy = false
    }

    function replaceFailure(code) {
        return code === "revision_conflict" ? "数据已变化，请重新查找后再替换。"
            : code === "field_conversion_failed" ? "替换内容不符合字段类型或长度，未修改任何数据。"
            : "替换失败：" + code
    }

    function replaceOne() {
        if (busy || findText.text.length === 0 || !hasHit || !String(hit.key).startsWith("attr:"))
            return
        const answer = document.executeCommand("spatial.attributes.replace", { layerId: layerId, key: hit.key,
            find: findText.text, replacement: replacement.text, match: matchMode.currentValue,
            caseSensitive: matchCase.checked, featureId: hit.id }, expectedRevision)
        if (answer.ok !== true) {
            message = replaceFailure(answer.error)
            error = true
            return
        }
        expectedRevision = answer.revision
        const text = "已替换 " + answer.value + " 个单元格。"
        message = text
        completed(text)
        findNext()
    }

    function replaceAll() {
        if (busy || findText.text.length === 0 || fileSource)
            return
        const key = fieldOnly.checked && chosenField ? chosenField.key : ""
        const answer = document.executeCommand("spatial.attributes.replace", { layerId: layerId, key: key,
            find: findText.text, replacement: replacement.text, match: matchMode.currentValue,
            caseSensitive: matchCase.checked }, expectedRevision)
        if (answer.ok !== true) {
            message = replaceFailure(answer.error)
            error = true
            return
        }
        expectedRevision = answer.revision
        hit = {}
        const text = "已替换 " + answer.value + " 个单元格。"
        message = text
        error = false
        completed(text)
    }

    onClosed: invalidate()
    onLayerIdChanged: close()
    onQueryOptionsChanged: invalidate()

    SpatialAttributePageModel {
        id: pages
        onSourcePageReady: (requestId, metadata) => {
            if (dialog.request.length === 0 || requestId !== dialog.request)
                return
            dialog.request = ""
            dialog.searchLoaded(metadata.ok === true && pages.applySourcePage(requestId))
        }
    }

    Timer {
        id: timer
        interval: 1
        repeat: false
        onTriggered: dialog.readPage()
    }

    Timer {
        id: hitTimer
        interval: 1
        repeat: false
        onTriggered: dialog.showHit()
    }

    Connections {
        target: dialog.document
        function onProjectOpened() { dialog.close() }
    }

    background: Rectangle {
        color: "white"
        radius: 5
        border.color: "#dddfe7"
    }

    header: Item {
        implicitHeight: 43
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 10
            spacing: 8
            AppIcon { name: "search"; stroke: "#3976df"; Layout.preferredWidth: 16; Layout.preferredHeight: 16 }
            Label { Layout.fillWidth: true; text: "查找和替换"; font.pixelSize: 13; font.bold: true; color: "#303e53" }
            ToolButton {
                objectName: "attributeFindClose"
                text: "×"
                Accessible.name: "关闭查找和替换"
                onClicked: dialog.close()
            }
        }
    }

    contentItem: ColumnLayout {
        spacing: 10

        Row {
            Layout.leftMargin: 16
            Repeater {
                model: [{ name: "attributeFindTab", text: "查找", replace: false },
                        { name: "attributeReplaceTab", text: "替换", replace: true }]
                AbstractButton {
                    required property var modelData
                    objectName: modelData.name
                    width: 76
                    height: 40
                    text: modelData.text
                    contentItem: Label {
                        text: parent.text
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: dialog.replacing === parent.modelData.replace ? "#3976df" : "#48566a"
                    }
                    background: Rectangle {
                        color: "transparent"
                        Rectangle {
                            anchors.bottom: parent.bottom
                            width: parent.width
                            height: 2
                            color: "#3976df"
                            visible: dialog.replacing === parent.parent.modelData.replace
                        }
                    }
                    onClicked: {
                        dialog.replacing = modelData.replace
                        findText.forceActiveFocus()
                    }
                }
            }
        }

        GridLayout {
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.fillWidth: true
            columns: 2
            columnSpacing: 12
            rowSpacing: 10

            Label { text: "查找内容" }
            AppTextField {
                id: findText
                objectName: "attributeFindText"
                Layout.fillWidth: true
                placeholderText: "输入要查找的内容"
                onTextChanged: dialog.invalidate()
                onAccepted: dialog.findNext()
            }

            Label { text: "替换为"; visible: dialog.replacing }
            AppTextField {
                id: replacement
                objectName: "attributeReplacement"
                Layout.fillWidth: true
                visible: dialog.replacing
                placeholderText: "输入替换后的内容（可留空）"
            }

            Label { text: "查找选项" }
            RowLayout {
                spacing: 8
                AttributeComboBox {
                    id: matchMode
                    objectName: "attributeMatchMode"
                    textRole: "text"
                    valueRole: "value"
                    model: [{ text: "任何部分", value: "contains" }, { text: "整个单元格", value: "equals" },
                            { text: "单元格开头", value: "startsWith" }]
                    onCurrentIndexChanged: dialog.invalidate()
                }
                Label { text: "方向" }
                AttributeComboBox {
                    id: direction
                    objectName: "attributeFindDirection"
                    implicitWidth: 85
                    model: ["向下", "向上"]
                }
            }

            Item { width: 1; height: 1 }
            RowLayout {
                VelCheckBox {
                    id: matchCase
                    objectName: "attributeMatchCase"
                    text: "区分大小写"
                    onToggled: dialog.invalidate()
                }
                VelCheckBox {
                    id: fieldOnly
                    objectName: "attributeFindFieldOnly"
                    text: "仅所选字段"
                    onToggled: dialog.invalidate()
                }
            }

            Label { text: "所选字段"; visible: fieldOnly.checked }
            AttributeComboBox {
                id: fieldChoice
                objectName: "attributeFindField"
                visible: fieldOnly.checked
                Layout.fillWidth: true
                model: dialog.fields.map(field => field.displayName || field.name)
                onCurrentIndexChanged: dialog.invalidate()
            }
        }

        Label {
            objectName: "attributeFindMessage"
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            color: dialog.error ? "#c44848" : "#607488"
            text: dialog.message.length > 0 ? dialog.message
                : dialog.replacing ? (dialog.fileSource ? "导入图层支持逐项替换；暂不支持全部替换。"
                                     : "全部替换作用于整个图层（含筛选外记录）的属性字段，统一校验后提交。")
                : "在当前表格结果中，从当前单元格按行查找，到达表尾后循环。"
        }
    }

    footer: Item {
        implicitHeight: 54
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            spacing: 8
            Label {
                Layout.fillWidth: true
                text: "范围：" + (fieldOnly.checked && dialog.chosenField
                    ? dialog.chosenField.displayName || dialog.chosenField.name : "全部字段")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: "#607488"
            }
            TemplateButton {
                Layout.minimumWidth: 76
                text: dialog.busy ? "停止" : "取消"
                onClicked: dialog.busy ? dialog.invalidate() : dialog.close()
            }
            TemplateButton {
                objectName: "attributeReplaceOne"
                Layout.minimumWidth: 76
                visible: dialog.replacing
                text: "替换"
                enabled: !dialog.busy && dialog.hasHit && String(dialog.hit.key).startsWith("attr:")
                onClicked: dialog.replaceOne()
            }
            TemplateButton {
                objectName: "attributeReplaceAll"
                Layout.minimumWidth: 76
                visible: dialog.replacing
                text: "全部替换"
                enabled: !dialog.busy && !dialog.fileSource && findText.text.length > 0
                    && (!fieldOnly.checked || (dialog.chosenField && String(dialog.chosenField.key).startsWith("attr:")))
                onClicked: dialog.replaceAll()
            }
            TemplateButton {
                objectName: "attributeFindNext"
                Layout.minimumWidth: 76
                primary: true
                text: "查找下一个"
                enabled: !dialog.busy && findText.text.length > 0
                onClicked: dialog.findNext()
            }
        }
    }
}
