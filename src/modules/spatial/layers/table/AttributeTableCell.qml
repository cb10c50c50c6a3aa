import QtQuick

// One cell of the attribute grid: shows a value (plain text, or the page
// model's escaped search highlight) and, in edit mode, edits it in place.
// Clicks and the column lines are the grid's: a cell is built for every
// column of every row that scrolls into sight.
// It holds no data; a finished edit goes to the panel's commit function.
// An edit commits at most once, and a reused slot that is given another
// feature drops its unfinished edit.
Rectangle {
    id: cell

    property string featureId: ""
    // In the table, the row's SpatialAttributeRowIdentity knows the feature,
    // writes `value` and answers the raw value; featureId and rawValue stay
    // unset: copies of the id and the row's cells in every cell made each
    // scrolled row allocate a few hundred bytes for the script collector.
    property QtObject identity: null
    property var field: ({})
    property string value: ""
    property var rawValue
    property var pageModel: null
    property var queryOptions: null
    // Asked of the model only while the table searches for a text: every
    // cell of a new page would otherwise call it for nothing. Otherwise
    // null, not an empty map: each cell of each new row made one.
    readonly property var searchHighlight: {
        const model = table ? table.pageModel : pageModel
        const options = table ? table.queryOptions : queryOptions
        return model && options && (options.search || options.value)
            ? model.highlightCell(shownRawValue(), value, field.key || "", options, label.font, width - 18)
            : null
    }
    // The label's bindings read these typed copies: bindings on plain
    // properties run compiled, while one that reads a map runs in the script
    // engine, and the text binding ran for every value a reused row shows.
    readonly property bool highlighted: searchHighlight !== null && searchHighlight.matched === true
    readonly property string highlightText: highlighted ? searchHighlight.text : ""
    property bool nullValue: false
    // The grid the cell belongs to, when in one: the highlight reads its
    // page model and query, and an edit reads the table's editing state
    // (editingEnabled, revision, commitValue, uiIntentActive) when it starts
    // and ends, and sets its editingCell. A binding of each of these in
    // every cell made every row a scroll adds costlier to build; the
    // properties below serve a cell on its own.
    property Item table: null
    property bool commitOnFocusLoss: true
    property bool editingEnabled: false
    property var revision: 0
    property bool editing: false
    property var editRevision: 0
    property var commitValue: null
    // The editor is made on the cell's first edit and kept: most cells are
    // never edited, and a text field, or even an empty loader, in each cell
    // made every new row of the table costlier to build.
    property Item editor: null

    function shownFeatureId() {
        return identity ? identity.featureId : featureId
    }

    function shownRawValue() {
        return identity ? identity.value(field.key || "") : rawValue
    }

    function wasNull() {
        const raw = shownRawValue()
        return raw === undefined || raw === null
    }

    function commitsOnFocusLoss() {
        return table ? !table.uiIntentActive : commitOnFocusLoss
    }

    function startEditing() {
        if (!(table ? table.editingEnabled : editingEnabled) || field.editable !== true)
            return
        if (!editor)
            editor = Qt.createComponent("AttributeCellEditor.qml").createObject(cell, { cell: cell })
        editRevision = table ? table.revision : revision
        nullValue = wasNull()
        editor.text = nullValue ? "" : value
        // Setting the text is not the user's edit.
        nullValue = wasNull()
        editing = true
        editor.forceActiveFocus()
        editor.selectAll()
    }

    function finish() {
        if (!editing)
            return
        const next = nullValue ? null : editor.text
        editing = false
        const before = wasNull()
        const changed = next === null ? !before : (before || next !== value)
        const commit = table ? table.commitValue : commitValue
        if (changed && typeof commit === "function")
            commit(shownFeatureId(), field.key, next, editRevision)
    }

    implicitHeight: 30
    color: !editing && highlighted ? "#66fff0bf" : "transparent"

    // A closed editor hands the keyboard back to the table, so that the
    // page's own keys (Ctrl+Z) work again; a hidden editor must not keep it.
    onEditingChanged: {
        if (!editing && editor && editor.activeFocus)
            cell.forceActiveFocus()
        if (table && editing)
            table.editingCell = cell
        else if (table && table.editingCell === cell)
            table.editingCell = null
    }
    Component.onDestruction: if (table && table.editingCell === cell) table.editingCell = null
    onEditingEnabledChanged: if (!editingEnabled) editing = false
    onFeatureIdChanged: editing = false

    Text {
        id: label
        objectName: "attributeCellText"
        anchors.fill: parent
        leftPadding: 10
        rightPadding: 8
        visible: !cell.editing
        // Values come from files and users: only the model's escaped
        // highlight is ever read as rich text.
        textFormat: cell.highlighted ? Text.RichText : Text.PlainText
        text: cell.highlighted ? cell.highlightText : cell.value
        // Plain text is elided to the cell; a clip in every cell cost the
        // renderer a clip node each.
        clip: cell.highlighted
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: 12
        color: cell.field.key === "id" ? "#718099" : "#33445b"
    }
}
