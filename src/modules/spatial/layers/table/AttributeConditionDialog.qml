import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../../../shared"
import "../../ui/templates"
import "AttributeConditionRequests.js" as Condition

// Writing a filter of the attribute table in the condition language: fields
// and their distinct values are inserted as quoted references and literals;
// the expression is checked for syntax, counted by the document (one row is
// enough) and only then handed to the table through queryApplied. It never
// changes data. One request at a time; answers are matched by request id
// and trusted only at the revision they were asked at.
WindowDialog {
    id: dialog

    required property var document
    property string layerId: ""
    property string layerName: ""
    property bool fileSource: false
    property var fields: []
    property int total: 0
    property var initialOptions: ({})

    property string selectedKey: ""
    property var values: []
    property string feedback: ""
    property string valueFeedback: "选择字段后查询唯一值"
    property bool failed: false
    property bool verified: false
    property int matched: -1
    property var revision: 0
    property string request: ""
    property string requestKind: ""
    // The options of a request that waits for a large layer's rows.
    property var requestOptions: ({})
    property string pendingAction: ""
    readonly property bool busy: requestKind.length > 0
    readonly property var shownFields: Condition.shownFields(fields, typeFilter.currentIndex, fieldSearch.text)
    readonly property var selectedField: fields.find(field => field.key === selectedKey) || null

    signal queryApplied(var options)

    objectName: "attributeConditionDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(860, parent.width - 32) : 860
    // Tall enough for the whole body where the window has the room, so that
    // the count under the operators is read without scrolling.
    height: parent ? Math.min(Math.max(670, implicitHeight), parent.height - 40) : 670
    modal: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    font.pixelSize: 12

    function show() {
        selectedKey = fields.length > 0 ? fields[0].key : ""
        values = []
        valueFeedback = "选择字段后查询唯一值"
        typeFilter.currentIndex = 0
        fieldSearch.text = ""
        valueSearch.text = ""
        ignoreCase.checked = initialOptions.ignoreFieldCase !== false
        editor.text = initialOptions.expression || ""
        invalidate()
        open()
        editor.forceActiveFocus()
    }

    function selectField(key) {
        if (key === selectedKey)
            return
        selectedKey = key
        values = []
        valueFeedback = "点击“查询唯一值”读取此字段"
        if (requestKind === "values") {
            request = ""
            requestKind = ""
        }
    }

    function insertText(text) {
        editor.insert(editor.cursorPosition, text)
        editor.forceActiveFocus()
    }

    function insertField(field) {
        if (field)
            insertText(Condition.fieldReference(field.name))
    }

    function queryValues() {
        if (!selectedKey || busy)
            return
        values = []
        valueFeedback = "正在查询…"
        run("values", { uniqueField: selectedKey, uniqueSearch: valueSearch.text })
    }

    function validate(action) {
        if (busy)
            return
        const check = document.validateAttributeCondition(editor.text, fields, ignoreCase.checked)
        if (check.ok !== true) {
            failed = true
            feedback = check.error || ""
            verified = false
            matched = -1
            return
        }
        pendingAction = action || ""
        feedback = "语法有效，正在统计匹配数量…"
        run("validate", { expression: editor.text, ignoreFieldCase: ignoreCase.checked })
    }

    function appliedOptions() {
        return { expression: editor.text, ignoreFieldCase: ignoreCase.checked, field: "", search: "", value: "",
            operator: "contains", selectedOnly: false }
    }

    function run(kind, options) {
        revision = document.revision
        requestKind = kind
        if (fileSource) {
            const id = document.requestSourceAttributes(layerId, options, 0, 1)
            if (id.length === 0) {
                requestKind = ""
                failed = true
                feedback = "查询繁忙，请稍后重试。"
                return
            }
            request = id
            return
        }
        // A large layer's rows are filtered on a pool thread first.
        const prepared = document.prepareAttributeQuery(layerId, options)
        if (prepared.length > 0) {
            requestOptions = options
            request = prepared
            return
        }
        handle(document.queryAttributes(layerId, options, 0, 1))
    }

    function invalidate() {
        verified = false
        failed = false
        feedback = ""
        matched = -1
        if (requestKind === "validate") {
            request = ""
            requestKind = ""
            pendingAction = ""
        }
    }

    function handle(answer) {
        const kind = requestKind
        request = ""
        requestKind = ""
        if (document.revision !== revision || answer.ok !== true) {
            failed = true
            verified = false
            feedback = document.revision !== revision ? "数据已变化，请重新验证。" : "查询失败：" + answer.error
            if (kind === "values")
                valueFeedback = feedback
        } else if (kind === "values") {
            values = answer.values || []
            valueFeedback = answer.truncated === true ? "显示前 200 个唯一值，请输入内容缩小范围"
                : values.length + " 个唯一值 · 双击加入表达式"
        } else {
            verified = true
            failed = false
            matched = answer.filtered
            feedback = "表达式已验证，可以应用"
            if (pendingAction.length > 0) {
                queryApplied(appliedOptions())
                feedback = "已应用到属性表"
                if (pendingAction === "close")
                    close()
            }
        }
        pendingAction = ""
    }

    onClosed: {
        request = ""
        requestKind = ""
        pendingAction = ""
    }
    onLayerIdChanged: close()

    // Listens only while its own request runs: every page answer of the
    // document (up to 1000 rows) would otherwise be turned into script
    // values for this handler.
    Connections {
        target: dialog.document
        enabled: dialog.request.length > 0
        function onSourcePageReady(requestId, result) {
            if (dialog.request.length > 0 && requestId === dialog.request)
                dialog.handle(result)
        }
        function onAttributeQueryPrepared(requestId) {
            if (dialog.request.length > 0 && requestId === dialog.request)
                dialog.handle(dialog.document.queryAttributes(dialog.layerId, dialog.requestOptions, 0, 1))
        }
    }

    Connections {
        target: dialog.document
        function onProjectOpened() { dialog.close() }
        function onCommandCompleted(record) {
            if (dialog.opened && record.ok === true && dialog.document.revision !== dialog.revision) {
                dialog.invalidate()
                dialog.feedback = "数据已变化，请重新验证。"
            }
        }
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
            AppIcon { name: "lasso"; stroke: "#3976df"; Layout.preferredWidth: 16; Layout.preferredHeight: 16 }
            Label { text: "条件查询"; font.pixelSize: 13; font.bold: true; color: "#303e53" }
            Label {
                Layout.fillWidth: true
                text: dialog.layerName + " · " + dialog.total + " 个要素"
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: "#8190a6"
            }
            ToolButton {
                objectName: "attributeConditionClose"
                text: "×"
                Accessible.name: "关闭条件查询"
                onClicked: dialog.close()
            }
        }
    }

    contentItem: WheelScrollView {
        id: body
        contentWidth: availableWidth
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        Column {
            width: body.availableWidth
            padding: 16
            spacing: 12

            Label {
                text: "字段与唯一值   双击字段或值加入表达式   " + dialog.fields.length + " 个字段"
                color: "#607488"
            }

            RowLayout {
                width: parent.width - 32
                height: 245
                spacing: 12

                ColumnLayout {
                    Layout.preferredWidth: dialog.width < 650 ? 200 : 285
                    Layout.fillHeight: true
                    RowLayout {
                        AttributeComboBox {
                            id: typeFilter
                            objectName: "conditionFieldType"
                            Layout.preferredWidth: 100
                            model: ["全部类型", "文本", "整数", "小数", "日期", "布尔"]
                        }
                        AppTextField {
                            id: fieldSearch
                            objectName: "conditionFieldSearch"
                            Layout.fillWidth: true
                            placeholderText: "筛选字段"
                        }
                    }
                    WheelListView {
                        id: fieldList
                        objectName: "conditionFields"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        clip: true
                        model: dialog.shownFields
                        delegate: Rectangle {
                            required property var modelData
                            objectName: "conditionField-" + modelData.key
                            width: fieldList.width
                            height: 31
                            color: modelData.key === dialog.selectedKey ? "#edf3ff" : "white"
                            Rectangle { width: 2; height: parent.height; color: "#3976df"; visible: parent.modelData.key === dialog.selectedKey }
                            Row {
                                x: 8
                                spacing: 6
                                anchors.verticalCenter: parent.verticalCenter
                                Label { text: Condition.typeBadge(modelData.type); color: "#3976df"; width: 22 }
                                Label {
                                    width: fieldList.width - 150
                                    text: modelData.displayName || modelData.name
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                }
                                Label {
                                    text: (modelData.type || "") + (modelData.length ? " · " + modelData.length : "")
                                    color: "#8190a6"
                                }
                            }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: dialog.selectField(parent.modelData.key)
                                onDoubleClicked: {
                                    dialog.selectField(parent.modelData.key)
                                    dialog.insertField(parent.modelData)
                                }
                            }
                        }
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    RowLayout {
                        AppTextField {
                            id: valueSearch
                            objectName: "conditionValueSearch"
                            Layout.fillWidth: true
                            placeholderText: "唯一值包含…"
                            onAccepted: dialog.queryValues()
                        }
                        TemplateButton {
                            objectName: "conditionQueryValues"
                            text: "查询唯一值"
                            enabled: !dialog.busy && dialog.selectedKey.length > 0
                            onClicked: dialog.queryValues()
                        }
                        TemplateButton {
                            objectName: "conditionInsertField"
                            visible: dialog.width >= 650
                            text: "加入字段"
                            enabled: dialog.selectedField !== null
                            onClicked: dialog.insertField(dialog.selectedField)
                        }
                    }
                    WheelListView {
                        id: valueList
                        objectName: "conditionValues"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        clip: true
                        model: dialog.values
                        delegate: Label {
                            required property var modelData
                            required property int index
                            objectName: "conditionValue-" + index
                            width: valueList.width
                            height: 29
                            leftPadding: 8
                            verticalAlignment: Text.AlignVCenter
                            text: modelData.text
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            MouseArea {
                                anchors.fill: parent
                                onDoubleClicked: dialog.insertText(parent.modelData.literal + " ")
                            }
                        }
                    }
                    Label {
                        objectName: "conditionValueFeedback"
                        text: dialog.valueFeedback
                        color: "#8190a6"
                    }
                }
            }

            RowLayout {
                width: parent.width - 32
                Label { text: "条件表达式"; font.bold: true; color: "#303e53" }
                Label { Layout.fillWidth: true; text: "支持 AND、OR、括号、比较、LIKE 和 IS NULL"; color: "#8190a6" }
                TemplateButton {
                    objectName: "conditionClear"
                    text: "清空"
                    onClicked: editor.clear()
                }
            }

            ScrollView {
                width: parent.width - 32
                height: 90
                AppTextArea {
                    id: editor
                    objectName: "conditionExpression"
                    wrapMode: TextEdit.Wrap
                    placeholderText: "例如：[KVR_NAME] = '面 2' 或 [ID] >= 100"
                    onTextChanged: dialog.invalidate()
                    Keys.onEscapePressed: dialog.close()
                }
            }

            Grid {
                columns: 5
                spacing: 6
                Repeater {
                    model: ["=", "<>", ">", ">=", "<", "<=", "LIKE", "AND", "OR", "NOT", "_", "%", "(", ")", "IS NULL"]
                    TemplateButton {
                        required property string modelData
                        implicitHeight: 27
                        width: 80
                        text: modelData
                        onClicked: dialog.insertText(Condition.operatorText(modelData))
                    }
                }
            }

            RowLayout {
                width: parent.width - 32
                VelCheckBox {
                    id: ignoreCase
                    objectName: "conditionIgnoreFieldCase"
                    text: "忽略字段名大小写"
                    checked: true
                    onToggled: dialog.invalidate()
                }
                Item { Layout.fillWidth: true }
                Label {
                    objectName: "conditionMatched"
                    text: "预计匹配：" + (dialog.matched < 0 ? "—" : dialog.matched) + " / " + dialog.total
                }
            }
        }
    }

    footer: Item {
        implicitHeight: 54
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            spacing: 8
            TemplateButton {
                objectName: "conditionValidate"
                text: "验证"
                enabled: !dialog.busy
                onClicked: dialog.validate("")
            }
            TemplateButton {
                objectName: "conditionReset"
                text: "重置"
                onClicked: {
                    editor.clear()
                    ignoreCase.checked = true
                    dialog.invalidate()
                }
            }
            Label {
                id: feedbackLine
                objectName: "conditionFeedback"
                Layout.fillWidth: true
                text: dialog.feedback.length > 0 ? dialog.feedback : "填写表达式后验证"
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: dialog.failed ? "#c44848" : dialog.verified ? "#3976df" : "#8190a6"
                HoverHandler { id: feedbackHover }
                ToolTip.visible: feedbackHover.hovered
                ToolTip.text: feedbackLine.text
            }
            TemplateButton {
                objectName: "conditionApply"
                text: "应用"
                enabled: !dialog.busy
                onClicked: dialog.validate("apply")
            }
            TemplateButton {
                objectName: "conditionConfirm"
                primary: true
                text: "确定"
                enabled: !dialog.busy
                onClicked: dialog.validate("close")
            }
            TemplateButton {
                text: "关闭"
                onClicked: dialog.close()
            }
        }
    }
}
