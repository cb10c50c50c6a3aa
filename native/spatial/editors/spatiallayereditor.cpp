/*
 * Runs one editing session on a layer's settings, from opening to commit. begin or beginEdit fills
 * the members and passes the field rows to startEditing, which records the document revision and
 * takes a snapshot as the baseline. Setters then change the members and end in notifyChanged,
 * while `dirty` compares a new snapshot with the baseline. save sends the same kind of snapshot as
 * a command at the recorded revision, so a session must be opened before it can be saved.
 */
#include "spatial/editors/spatiallayereditor.h"

#include "spatial/core/spatialnode.h"
#include "spatial/export/attributequeryrules.h"
#include "spatial/geometry/geometrytype.h"
#include "spatial/schema/fieldschema.h"
#include "spatial/schema/namefield.h"

#include <QThread>
#include <algorithm>

namespace tessary::spatial {

namespace {

// This name may be the name source even when no row carries it, so replaceRows keeps it and
// nameFieldItems offers it in either case.
const QString kReservedName = QStringLiteral("KVR_NAME");

// Compares two row lists after validation has rewritten both, so differences that validation evens
// out do not count as edits. A list that fails validation equals nothing, not even itself; dirty()
// therefore compares the raw snapshots first.
bool sameNormalized(const QVariantList &a, const QVariantList &b)
{
    QVariantList left;
    QVariantList right;
    QString error;
    if (!validateLayerFields(a, left, error) || !validateLayerFields(b, right, error))
        return false;
    return left == right;
}

} // namespace

SpatialLayerEditor::SpatialLayerEditor(QObject *parent)
    : QAbstractListModel(parent)
    , m_pointStyle(new SpatialSymbolEditor(this))
    , m_lineStyle(new SpatialSymbolEditor(this))
    , m_polygonStyle(new SpatialSymbolEditor(this))
{
    // The symbol is part of the snapshot of a new layer, so a style edit must also drop the cached
    // `dirty` and refresh the properties bound to `changed`.
    for (SpatialSymbolEditor *style : { m_pointStyle, m_lineStyle, m_polygonStyle })
        connect(style, &SpatialSymbolEditor::changed, this, &SpatialLayerEditor::notifyChanged);
}

SpatialLayerEditor::~SpatialLayerEditor() = default;

// Guards the calls that touch the document: there must be a living document, and the caller, the
// editor and the document must share one thread.
bool SpatialLayerEditor::isReady() const
{
    return m_document && thread() == QThread::currentThread() && m_document->thread() == thread();
}

void SpatialLayerEditor::notifyChanged()
{
    // The cache is dropped before the signal, because a slot may read `dirty` while `changed` is
    // being emitted.
    m_dirtyCache = -1;
    emit changed();
}

// Emits nothing itself; callers follow it with notifyChanged, or set a new message first.
void SpatialLayerEditor::clearFeedback()
{
    m_feedback.clear();
    m_fieldErrors.clear();
}

// Shows a refusal and, for a code of the form "invalid_layer_field:row:key", marks the cell. With
// five rows, "invalid_layer_field:2:length" stores the message under "2.length" and selects row 2;
// with row 7 the message is stored under "7.length" and the selection stays.
void SpatialLayerEditor::reportError(const QString &code)
{
    clearFeedback();
    m_feedback = layerErrorMessage(code);
    if (code.startsWith(QStringLiteral("invalid_layer_field:"))) {
        const QStringList parts = code.split(u':');
        const QString rowText = parts.value(1);
        m_fieldErrors.insert(rowText + u'.' + parts.value(2), m_feedback);
        // A row past the list (the command saw another list) selects nothing.
        bool number = false;
        const int row = rowText.toInt(&number);
        if (row >= 0 && row < count())
            m_selectedRow = number ? row : 0;
    }
    notifyChanged();
}

// Picks the editor that matches the current geometry. Point is the fallback, so the answer is not
// null even before begin has set a geometry. Each kind has its own editor, so switching from line
// to polygon and back returns to the same line style.
SpatialSymbolEditor *SpatialLayerEditor::styleEditor() const
{
    if (m_geometry == QStringLiteral("line"))
        return m_lineStyle;
    if (m_geometry == QStringLiteral("polygon"))
        return m_polygonStyle;
    return m_pointStyle;
}

QString SpatialLayerEditor::groupName() const
{
    for (const QVariant &item : m_groupItems) {
        const QVariantMap group = item.toMap();
        if (group.value(QStringLiteral("id")).toString() == m_groupId)
            return group.value(QStringLiteral("name")).toString();
    }
    return {};
}

// One map serves as baseline, as the current side of `dirty` and as the command payload, so a new
// editable property has to be added here to be saved. dirty() also compares key by key and needs
// the same addition.
QVariantMap SpatialLayerEditor::layerSnapshot() const
{
    QVariantMap snapshot { { QStringLiteral("name"), m_name }, { QStringLiteral("type"), m_geometry },
        { QStringLiteral("groupId"), m_groupId }, { QStringLiteral("fieldDefinitions"), m_rows } };
    if (!m_nameField.isEmpty())
        snapshot.insert(QStringLiteral("nameField"), m_nameField);
    // A symbol is sent only for a new layer whose style was edited. For an existing layer the key
    // is left out, so style edits there neither make the editor dirty nor reach the update
    // command.
    if (m_layerId.isEmpty() && styleEditor()->dirty())
        snapshot.insert(QStringLiteral("symbol"), styleEditor()->entry());
    return snapshot;
}

bool SpatialLayerEditor::dirty() const
{
    // A cached answer holds until notifyChanged resets it to -1; code that changes a member
    // without that call would leave `dirty` outdated.
    if (m_dirtyCache >= 0)
        return m_dirtyCache == 1;
    bool answer = false;
    const QVariantMap current = layerSnapshot();
    // A new layer with an invalid style counts as changed even if the snapshot equals the
    // baseline.
    if (m_layerId.isEmpty() && !styleEditor()->valid()) {
        answer = true;
    } else if (current != m_baseline) {
        // The maps differ, but perhaps only in how the rows are written. The plain values are
        // compared first and the rows last, since those need validation. A key missing from the
        // baseline reads as an empty string, which matches an empty m_nameField.
        answer = m_baseline.value(QStringLiteral("name")).toString() != m_name
            || m_baseline.value(QStringLiteral("type")).toString() != m_geometry
            || m_baseline.value(QStringLiteral("groupId")).toString() != m_groupId
            || m_baseline.value(QStringLiteral("nameField")).toString() != m_nameField
            || m_baseline.value(QStringLiteral("symbol")) != current.value(QStringLiteral("symbol"))
            || !sameNormalized(m_rows, m_baseline.value(QStringLiteral("fieldDefinitions")).toList());
    }
    m_dirtyCache = answer ? 1 : 0;
    return answer;
}

// Swaps the whole list inside a model reset, so views drop their old indexes. Check marks are row
// numbers and would point at other fields afterwards, so they start again with the first row
// checked and selected, or with none and -1 for an empty list.
void SpatialLayerEditor::replaceRows(const QVariantList &rows)
{
    beginResetModel();
    m_rows = rows;
    // A name source that no longer has a row is cleared, which means default names.
    if (m_nameField != kReservedName) {
        bool named = false;
        for (const QVariant &row : rows)
            named = named || row.toMap().value(QStringLiteral("name")).toString() == m_nameField;
        if (!named)
            m_nameField.clear();
    }
    m_checked.clear();
    m_selectedRow = rows.isEmpty() ? -1 : 0;
    if (!rows.isEmpty())
        m_checked.insert(0);
    endResetModel();
    notifyChanged();
}

// Common end of begin and beginEdit, which must have set name, geometry, group, layer id and name
// field already, because the baseline is built from them.
void SpatialLayerEditor::startEditing(const QVariantList &rows)
{
    // The revision is taken at opening and not at saving, so the command is told which state of
    // the document the user was editing.
    m_expectedRevision = qint64(m_document->revision());
    m_projectChanged = false;
    m_templateName.clear();
    m_templateEdited = false;
    m_templateChoice.clear();
    m_chosenFields.clear();
    m_chosenName.clear();
    m_templatePreview.clear();
    m_templateItems.clear();
    m_templateTotal = 0;
    m_templateOffset = 0;
    m_templateNextOffset = -1;
    clearFeedback();
    replaceRows(rows);
    // The baseline comes after replaceRows, which may clear the name field. replaceRows has
    // already emitted `changed`, and a slot may have cached `dirty` against the old baseline, so
    // notifyChanged has to run again.
    m_baseline = layerSnapshot();
    notifyChanged();
    emit templatesChanged();
}

// Opens a new layer. An empty groupId is resolved from the selection, then from the first group; a
// given id that is not a group is refused with "group_not_found".
bool SpatialLayerEditor::begin(const QString &groupId)
{
    if (!isReady())
        return false;
    m_groupItems = m_document->groupSummaries();
    QString target = groupId;
    if (target.isEmpty()) {
        QString id = m_document->selectedId();
        // Looks at the selected node and at most two ancestors. For a feature in a layer in a
        // group the steps are feature, layer, group, and the third one finds the target.
        for (int step = 0; step < 3 && !id.isEmpty(); ++step) {
            const SpatialNode *node = m_document->lookupNode(id);
            if (!node)
                break;
            if (node->kind == SpatialNode::Group) {
                target = node->id;
                break;
            }
            id = node->parentId;
        }
    }
    if (target.isEmpty() && !m_groupItems.isEmpty())
        target = m_groupItems.first().toMap().value(QStringLiteral("id")).toString();
    const SpatialNode *group = m_document->lookupNode(target);
    if (!group || group->kind != SpatialNode::Group) {
        reportError(QStringLiteral("group_not_found"));
        return false;
    }
    m_name = QStringLiteral("新建图层");
    m_geometry = QStringLiteral("point");
    m_groupId = target;
    m_layerId.clear();
    m_nameField.clear();
    // All three style editors are restarted, not just the point one shown first, so that no style
    // from an earlier session appears when the geometry is switched.
    m_pointStyle->beginImport(QStringLiteral("point"));
    m_lineStyle->beginImport(QStringLiteral("line"));
    m_polygonStyle->beginImport(QStringLiteral("polygon"));
    startEditing(defaultLayerFields());
    return true;
}

// Opens an existing layer and rebuilds its field rows from the node. Every check runs before the
// name, geometry, group, layer id and rows are touched, so a refusal only changes the feedback,
// the cell marks and possibly the selected row.
bool SpatialLayerEditor::beginEdit(const QString &layerId)
{
    if (!isReady())
        return false;
    const SpatialNode *node = m_document->lookupNode(layerId);
    const QVariantMap state = m_document->layerMenuState(layerId);
    if (state.isEmpty() || !node) {
        reportError(QStringLiteral("layer_not_found"));
        return false;
    }
    if (!state.value(QStringLiteral("canEdit")).toBool()) {
        reportError(QStringLiteral("layer_not_empty"));
        return false;
    }
    // Checked before the two lists are joined, to bound the work. Two lists that each fit can
    // still exceed the limit together, hence the second check on the joined names.
    if (node->fields.size() > maxFieldsPerList || node->attributes.size() > maxFieldsPerList) {
        reportError(QStringLiteral("invalid_layer_field_count"));
        return false;
    }
    QStringList names = node->fields.keys();
    // An attribute without a field definition gets a row too; its definition is then empty and its
    // type falls back to String.
    for (auto it = node->attributes.cbegin(); it != node->attributes.cend(); ++it) {
        if (!node->fields.contains(it.key()))
            names.append(it.key());
    }
    if (names.size() > maxFieldsPerList) {
        reportError(QStringLiteral("invalid_layer_field_count"));
        return false;
    }
    std::stable_sort(names.begin(), names.end(), templateOrderLess { node->fields });
    const bool fromSource = bool(node->source);
    QVariantList rows;
    for (const QString &name : std::as_const(names)) {
        const QVariantMap definition = node->fields.value(name).toMap();
        QVariantMap row { { QStringLiteral("name"), name },
            { QStringLiteral("type"),
                definition.contains(QStringLiteral("type")) ? definition.value(QStringLiteral("type"))
                                                            : QVariant(QStringLiteral("String")) },
            { QStringLiteral("defaultValue"),
                node->attributes.contains(name) ? node->attributes.value(name)
                                                : definition.value(QStringLiteral("defaultValue")) } };
        for (const QString &key : { QStringLiteral("label"), QStringLiteral("length"), QStringLiteral("precision"),
                 QStringLiteral("unit") }) {
            if (definition.contains(key))
                row.insert(key, definition.value(key));
        }
        // Fits the types of a source-backed layer to the row format: a String without a length
        // gets 255, other types lose their length, and precision stays only on a Double and only
        // up to 15. A Double with length 20 and precision 18 loses both; with precision 6 it keeps
        // the 6.
        if (fromSource) {
            const QString type = row.value(QStringLiteral("type")).toString();
            if (type == QStringLiteral("String") && row.value(QStringLiteral("length")).toInt() == 0)
                row.insert(QStringLiteral("length"), 255);
            if (type != QStringLiteral("String"))
                row.remove(QStringLiteral("length"));
            if (type != QStringLiteral("Double") || row.value(QStringLiteral("precision")).toInt() > 15)
                row.remove(QStringLiteral("precision"));
        }
        rows.append(row);
    }
    m_name = node->name;
    m_geometry = geometryTypeName(GeometryType(node->geometryType));
    m_groupId = node->parentId;
    m_layerId = layerId;
    m_nameField = layerNameSourceField(node->fields);
    m_groupItems = m_document->groupSummaries();
    startEditing(rows);
    return true;
}

// Creates or updates the layer, depending on whether m_layerId is set, and returns the command's
// value as text. An empty string means refusal; except when isReady fails, the reason is then in
// `feedback`.
QString SpatialLayerEditor::save()
{
    if (!isReady())
        return {};
    // The revision and ids belong to the project that was open at begin, so they must not be
    // applied to another one. Only opening a new session clears the flag.
    if (m_projectChanged) {
        reportError(QStringLiteral("project_changed"));
        return {};
    }
    // The style editor explains its own error, so its message is shown as it is and does not pass
    // through layerErrorMessage.
    if (m_layerId.isEmpty() && !styleEditor()->valid()) {
        clearFeedback();
        m_feedback = styleEditor()->feedback();
        notifyChanged();
        return {};
    }
    QVariantMap payload = layerSnapshot();
    if (!m_layerId.isEmpty())
        payload.insert(QStringLiteral("layerId"), m_layerId);
    const QVariantMap result = m_document->executeCommand(
        m_layerId.isEmpty() ? QStringLiteral("spatial.layer.create") : QStringLiteral("spatial.layer.update"), payload,
        m_expectedRevision);
    if (!result.value(QStringLiteral("ok")).toBool()) {
        // The command counts rows after the name field it puts in front of a
        // list that lacks one; the cell to mark is the row shown here.
        const int added = int(withNameField(m_rows).size() - m_rows.size());
        reportError(fieldErrorInCallerRows(result.value(QStringLiteral("error")).toString(), added));
        return {};
    }
    // What was just saved becomes the clean state. The new revision is taken over as well; with
    // the old one the next save would no longer match the document.
    m_baseline = layerSnapshot();
    m_expectedRevision = result.value(QStringLiteral("revision")).toLongLong();
    clearFeedback();
    notifyChanged();
    return result.value(QStringLiteral("value")).toString();
}

// Builds the choices for the name source. The first entry has an empty key and shows the default
// names of features 1 and 2 as a sample; rows without a name are skipped.
QVariantList SpatialLayerEditor::nameFieldItems() const
{
    const GeometryType type = geometryTypeForTool(m_geometry);
    QVariantList items { QVariantMap { { QStringLiteral("name"),
                                           QStringLiteral("默认名称（") + defaultFeatureName(type, 1) + u'、'
                                               + defaultFeatureName(type, 2) + QStringLiteral("…）") },
        { QStringLiteral("key"), QString() } } };
    bool reserved = false;
    for (const QVariant &row : m_rows) {
        const QString name = row.toMap().value(QStringLiteral("name")).toString();
        if (name.isEmpty())
            continue;
        reserved = reserved || name == kReservedName;
        items.append(
            QVariantMap { { QStringLiteral("name"), name == kReservedName ? QStringLiteral("名称（KVR_NAME）") : name },
                { QStringLiteral("key"), name } });
    }
    if (!reserved) {
        items.append(QVariantMap {
            { QStringLiteral("name"), QStringLiteral("名称（KVR_NAME）") }, { QStringLiteral("key"), kReservedName } });
    }
    return items;
}

void SpatialLayerEditor::setDocument(SpatialDocument *document)
{
    if (thread() != QThread::currentThread() || (document && document->thread() != thread()) || document == m_document)
        return;
    if (m_document)
        disconnect(m_document, nullptr, this, nullptr);
    m_document = document;
    // Set for a first document as well, so save refuses until begin or beginEdit has run against
    // this document.
    m_projectChanged = true;
    if (document)
        connect(document, &SpatialDocument::projectOpened, this, [this] { m_projectChanged = true; });
    emit documentChanged();
}

void SpatialLayerEditor::setName(const QString &name)
{
    if (!isReady() || name == m_name)
        return;
    m_name = name;
    clearFeedback();
    notifyChanged();
}

void SpatialLayerEditor::setNameField(const QString &nameField)
{
    if (!isReady() || nameField == m_nameField)
        return;
    m_nameField = nameField;
    clearFeedback();
    notifyChanged();
}

// Accepts only the three known kinds; other text is ignored without a message.
void SpatialLayerEditor::setGeometry(const QString &geometry)
{
    static const QStringList kinds { QStringLiteral("point"), QStringLiteral("line"), QStringLiteral("polygon") };
    if (!isReady() || geometry == m_geometry || !kinds.contains(geometry))
        return;
    m_geometry = geometry;
    // The rows and the template name stay, but the layer no longer matches the template as it was
    // applied, so it is marked as edited.
    if (!m_templateName.isEmpty())
        m_templateEdited = true;
    clearFeedback();
    clearTemplateChoice();
    notifyChanged();
    emit templatesChanged();
}

void SpatialLayerEditor::setGroupId(const QString &groupId)
{
    if (!isReady() || groupId == m_groupId)
        return;
    // Only groups from the list read at opening are accepted, so a group added to the document
    // since then needs a new session.
    bool known = false;
    for (const QVariant &item : std::as_const(m_groupItems))
        known = known || item.toMap().value(QStringLiteral("id")).toString() == groupId;
    if (!known)
        return;
    m_groupId = groupId;
    clearFeedback();
    notifyChanged();
}

} // namespace tessary::spatial
