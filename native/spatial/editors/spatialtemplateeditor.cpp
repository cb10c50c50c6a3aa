/*
 * Holds an ordered field list as a Qt list model and lets a view edit it for a template or for the
 * fields of one layer. A session starts in begin or beginLayer, which load the rows from the
 * document inside a model reset and end in finishLoad, where the document revision and a baseline
 * snapshot are taken. Edits then go through setField, addField, removeField and moveField, which
 * refuse to work while a save job is followed, and finish in notifyChanged so that dirty is worked
 * out again. A filter proxy over the same rows serves searching without changing the list.
 */
#include "spatial/editors/spatialtemplateeditor.h"

#include "spatial/attributes/templatecatalog.h"
#include "spatial/core/spatialnode.h"
#include "spatial/document/attributequery.h"
#include "spatial/editors/schemaeditors_p.h"
#include "spatial/schema/fielddefinition.h"
#include "spatial/schema/fieldschema.h"

#include <QThread>

namespace tessary::spatial {

namespace {

// The keys setField accepts. Anything else a row carries, such as data loaded with it from the
// document, cannot be overwritten by a cell edit.
const QStringList &editableKeys()
{
    static const QStringList keys { QStringLiteral("label"), QStringLiteral("name"), QStringLiteral("type"),
        QStringLiteral("length"), QStringLiteral("defaultValue"), QStringLiteral("precision"), QStringLiteral("unit") };
    return keys;
}

// Shows a null field value as empty text. The text roles therefore look the same for a null and
// for an empty string; field() returns the stored value, which still tells them apart.
QString cellText(const QVariant &value)
{
    return isNullFieldValue(value) ? QString() : value.toString();
}

} // namespace

SpatialTemplateEditor::SpatialTemplateEditor(QObject *parent)
    : QAbstractListModel(parent)
{
    m_filter.setSourceModel(this);
    m_filter.setFilterRole(FieldSearchTextRole);
    m_filter.setFilterCaseSensitivity(Qt::CaseInsensitive);
    // filteredCount has no storage of its own, so the row signals of the proxy are relayed as its
    // notification. They also cover an edited name or label that makes a row enter or leave the
    // filter.
    connect(&m_filter, &QAbstractItemModel::rowsInserted, this, &SpatialTemplateEditor::filterChanged);
    connect(&m_filter, &QAbstractItemModel::rowsRemoved, this, &SpatialTemplateEditor::filterChanged);
    connect(&m_filter, &QAbstractItemModel::modelReset, this, &SpatialTemplateEditor::filterChanged);
}

SpatialTemplateEditor::~SpatialTemplateEditor() = default;

int SpatialTemplateEditor::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invalid root index has children.
    return parent.isValid() ? 0 : int(m_fields.size());
}

QVariant SpatialTemplateEditor::data(const QModelIndex &index, int role) const
{
    // An invalid index or a row past the end gives an empty map, so the roles read from the row
    // answer with empty values.
    const QVariantMap row = index.isValid() ? m_fields.value(index.row()).toMap() : QVariantMap();
    switch (role) {
    case FieldLabelRole:
        return row.value(QStringLiteral("label"));
    case FieldNameRole:
        return row.value(QStringLiteral("name"));
    case FieldTypeRole:
        return row.value(QStringLiteral("type"));
    case FieldLengthRole:
        return cellText(row.value(QStringLiteral("length")));
    case DefaultTextRole:
        return cellText(row.value(QStringLiteral("defaultValue")));
    case FieldPrecisionRole:
        return cellText(row.value(QStringLiteral("precision")));
    case FieldUnitRole:
        return cellText(row.value(QStringLiteral("unit")));
    case FieldIndexRole:
        return index.row();
    case FieldSearchTextRole:
        // Name and label are joined so that one filter string can match either of them.
        return row.value(QStringLiteral("name")).toString() + u' ' + row.value(QStringLiteral("label")).toString();
    default:
        return {};
    }
}

QHash<int, QByteArray> SpatialTemplateEditor::roleNames() const
{
    return { { FieldLabelRole, "fieldLabel" }, { FieldNameRole, "fieldName" }, { FieldTypeRole, "fieldType" },
        { FieldLengthRole, "fieldLength" }, { DefaultTextRole, "defaultText" },
        { FieldPrecisionRole, "fieldPrecision" }, { FieldUnitRole, "fieldUnit" }, { FieldIndexRole, "fieldIndex" },
        { FieldSearchTextRole, "fieldSearchText" } };
}

bool SpatialTemplateEditor::onOwnThread() const
{
    return thread() == QThread::currentThread();
}

// Needed before the document is called: it must still exist, and caller, editor and document must
// share one thread. Editing rows needs only editable(), because the rows are held here.
bool SpatialTemplateEditor::ready() const
{
    return m_document && onOwnThread() && m_document->thread() == thread();
}

// False while a job id is held, so the rows cannot drift from what the running job was given.
bool SpatialTemplateEditor::editable() const
{
    return onOwnThread() && m_jobId.isEmpty();
}

// The state that dirty compares with m_baseline. In layer mode the name is left out, so setting it
// does not make the layer's fields dirty; selection, filter and the business flag count in neither
// mode.
QVariantMap SpatialTemplateEditor::snapshot() const
{
    if (layerMode())
        return { { QStringLiteral("layerId"), m_layerId }, { QStringLiteral("fieldDefinitions"), m_fields } };
    return { { QStringLiteral("id"), m_templateId }, { QStringLiteral("name"), m_name },
        { QStringLiteral("categoryId"), m_categoryId }, { QStringLiteral("geometry"), m_geometry },
        { QStringLiteral("fieldDefinitions"), m_fields } };
}

bool SpatialTemplateEditor::dirty() const
{
    // The cache is -1 for unknown, 0 for clean and 1 for changed. Comparing whole field lists on
    // each property read would be wasteful, so it happens once after each notifyChanged.
    if (m_dirtyCache < 0)
        m_dirtyCache = snapshot() != m_baseline ? 1 : 0;
    return m_dirtyCache == 1;
}

void SpatialTemplateEditor::clearMessages()
{
    m_feedback.clear();
    m_fieldErrors.clear();
}

void SpatialTemplateEditor::notifyChanged()
{
    // Must come before the signal, since bindings read dirty while it is being delivered.
    m_dirtyCache = -1;
    emit changed();
}

void SpatialTemplateEditor::selectErrorRow(int row)
{
    // A code from the command may name a row this list no longer has.
    if (row >= 0 && row < count())
        m_selectedRow = row;
}

void SpatialTemplateEditor::setDocument(SpatialDocument *document)
{
    if (document == m_document)
        return;
    if (m_document)
        disconnect(m_document, nullptr, this, nullptr);
    m_document = document;
    m_jobId.clear();
    // The loaded rows are kept but belong to the former document; they count as stale until begin
    // or beginLayer loads again.
    m_stale = true;
    m_dirtyCache = -1;
    if (document) {
        connect(document, &SpatialDocument::projectOpened, this, &SpatialTemplateEditor::onProjectOpened);
        connect(document, &SpatialDocument::sourceJobChanged, this, &SpatialTemplateEditor::onJobChanged);
    }
    emit documentChanged();
}

void SpatialTemplateEditor::setBusiness(bool business)
{
    if (business == m_business)
        return;
    // Does not reload the rows. The flag takes effect in the next begin and in how setField stores
    // an empty default.
    m_business = business;
    notifyChanged();
}

void SpatialTemplateEditor::setText(QString &member, const QString &text)
{
    // Writing the same text back keeps the messages, so a binding that echoes the value does not
    // wipe an error just shown.
    if (text == member)
        return;
    member = text;
    clearMessages();
    notifyChanged();
}

void SpatialTemplateEditor::setName(const QString &name)
{
    setText(m_name, name);
}

void SpatialTemplateEditor::setCategoryId(const QString &categoryId)
{
    setText(m_categoryId, categoryId);
}

void SpatialTemplateEditor::setGeometry(const QString &geometry)
{
    setText(m_geometry, geometry);
}

void SpatialTemplateEditor::setSelectedRow(int row)
{
    // A row outside the list means no selection, which is held as -1. Messages stay, so the user
    // can walk through the marked rows.
    if (row < 0 || row >= count())
        row = -1;
    if (row == m_selectedRow)
        return;
    m_selectedRow = row;
    notifyChanged();
}

void SpatialTemplateEditor::setFilterText(const QString &text)
{
    if (!onOwnThread() || text == m_filterText)
        return;
    m_filterText = text;
    // Only the pattern is trimmed; m_filterText keeps the blanks, so a bound input does not lose a
    // space while the user is typing.
    m_filter.setFilterFixedString(text.trimmed());
    // The proxy reports only rows that come or go; this covers a new text that leaves the visible
    // rows as they were.
    emit filterChanged();
}

// Expects an open model reset, a live document and all members already loaded. The baseline is
// taken from those members, so a freshly loaded list is not dirty.
void SpatialTemplateEditor::finishLoad()
{
    m_expectedRevision = qint64(m_document->revision());
    m_baseline = snapshot();
    clearMessages();
    endResetModel();
    notifyChanged();
}

// Loads a template, or starts a new one when the id is empty. The category and geometry arguments
// are only fallbacks for details that lack these keys.
bool SpatialTemplateEditor::begin(const QString &id, const QString &category, const QString &geometry)
{
    if (!ready() || !m_jobId.isEmpty())
        return false;
    const QVariantMap details = m_document->attributeTemplateDetails(id, m_business);
    // Everything that can fail is checked before beginResetModel, so a failure leaves the former
    // rows in place and never an unfinished reset.
    if (!id.isEmpty() && details.isEmpty()) {
        m_feedback = templateErrorMessage(QStringLiteral("template_not_found"));
        notifyChanged();
        return false;
    }
    beginResetModel();
    // Ends layer mode. It has to happen before finishLoad, whose snapshot takes its shape from
    // layerMode().
    m_layerId.clear();
    m_stale = false;
    m_templateId = id;
    m_name = details.value(QStringLiteral("name")).toString();
    m_categoryId = details.contains(QStringLiteral("categoryId"))
        ? details.value(QStringLiteral("categoryId")).toString()
        : category;
    m_geometry = details.contains(QStringLiteral("geometry")) ? details.value(QStringLiteral("geometry")).toString()
                                                              : geometry;
    m_fields = details.value(QStringLiteral("fieldDefinitions")).toList();
    // A new template gets one starter row. It becomes part of the baseline, so dirty stays false
    // until the user changes something.
    if (id.isEmpty()) {
        m_fields.append(QVariantMap { { QStringLiteral("name"), QStringLiteral("field_1") },
            { QStringLiteral("label"), QString() }, { QStringLiteral("type"), QStringLiteral("String") },
            { QStringLiteral("length"), 100 }, { QStringLiteral("defaultValue"), nullFieldValue() } });
    }
    m_selectedRow = m_fields.isEmpty() ? -1 : 0;
    finishLoad();
    return true;
}

// Loads the fields of a layer. A key such as "attr:height" selects the row named "height"; without
// that prefix or a matching name nothing is selected.
bool SpatialTemplateEditor::beginLayer(const QString &layerId, const QString &key)
{
    if (!ready() || !m_jobId.isEmpty())
        return false;
    QString error;
    const QVariantList rows = attributeFieldDescriptors(*m_document, layerId, error);
    if (!error.isEmpty()) {
        m_feedback = layerErrorMessage(error);
        notifyChanged();
        return false;
    }
    beginResetModel();
    m_layerId = layerId;
    m_templateId.clear();
    const SpatialNode *node = m_document->lookupNode(layerId);
    m_name = node ? node->name : QString();
    m_fields = rows;
    m_stale = false;
    m_selectedRow = -1;
    if (key.startsWith(QStringLiteral("attr:"))) {
        const QString wanted = key.mid(5);
        for (int i = 0; i < m_fields.size(); ++i) {
            if (m_fields.at(i).toMap().value(QStringLiteral("name")).toString() == wanted)
                m_selectedRow = i;
        }
    }
    finishLoad();
    return true;
}

void SpatialTemplateEditor::setField(int row, const QString &key, const QVariant &value)
{
    if (!editable() || row < 0 || row >= count() || !editableKeys().contains(key))
        return;
    const bool layer = layerMode();
    // Only layer fields take a precision or a unit from an edit; for templates the write is
    // ignored.
    if (!layer && (key == QStringLiteral("precision") || key == QStringLiteral("unit")))
        return;
    const QVariantMap current = m_fields.at(row).toMap();
    QVariantMap m = current;
    const QString text = value.toString();
    // A real change of type resets what depended on the old one. A template row going from String
    // to Double loses its default and its length of 100; going back to String gives it 100 again,
    // or 255 in a layer. Precision survives only for Double. A row without a type counts as
    // changed.
    if (key == QStringLiteral("type")
        && (!m.contains(QStringLiteral("type")) || m.value(QStringLiteral("type")) != value)) {
        if (!layer)
            m.insert(QStringLiteral("defaultValue"), nullFieldValue());
        m.insert(QStringLiteral("length"),
            text == QStringLiteral("String") ? QVariant(layer ? 255 : 100) : nullFieldValue());
        if (text != QStringLiteral("Double"))
            m.remove(QStringLiteral("precision"));
    }
    QVariant stored = value;
    if (key == QStringLiteral("defaultValue") && !layer) {
        const bool textRow = m.value(QStringLiteral("type")).toString() == QStringLiteral("String");
        // An emptied default becomes null, except in a String row of a plain template, where the
        // empty text is itself a valid default. Layer rows store the value as given.
        if ((m_business || !textRow) && text.isEmpty())
            stored = nullFieldValue();
    }
    m.insert(key, stored);
    if (m == current)
        return;
    m_fields[row] = m;
    clearMessages();
    // The empty role list means that all roles may have changed. A type edit touches length and
    // default as well, and the proxy has to test the search text again.
    emit dataChanged(index(row), index(row), {});
    notifyChanged();
}

// Inserts before the selected row, or appends. With row 2 of 5 selected, an insert puts the new
// field at 2 and pushes the old one to 3; the new row becomes the selection. Inserting without a
// selection does nothing.
void SpatialTemplateEditor::addField(bool insert)
{
    if (!editable())
        return;
    const bool layer = layerMode();
    if (count() >= maxFieldsPerList) {
        m_feedback = layer ? QStringLiteral("每个图层最多 256 个属性字段") : QStringLiteral("每个模板最多 256 个字段");
        notifyChanged();
        return;
    }
    if (insert && m_selectedRow < 0)
        return;
    const QString name = nextFieldName(m_fields);
    const int position = insert ? m_selectedRow : count();
    beginInsertRows({}, position, position);
    m_fields.insert(position,
        QVariantMap { { QStringLiteral("name"), name }, { QStringLiteral("label"), QString() },
            { QStringLiteral("type"), QStringLiteral("String") }, { QStringLiteral("length"), layer ? 255 : 100 },
            { QStringLiteral("defaultValue"), nullFieldValue() } });
    endInsertRows();
    m_selectedRow = position;
    clearMessages();
    notifyChanged();
}

void SpatialTemplateEditor::removeField(int row)
{
    if (!editable() || row < 0 || row >= count())
        return;
    beginRemoveRows({}, row, row);
    m_fields.removeAt(row);
    endRemoveRows();
    // Keeps the same field selected when a row above it goes: selection 3 becomes 2 after removing
    // row 1. If the selected row itself goes, its successor takes over, or the new last row;
    // removing the only row gives min(0, -1), which is no selection.
    if (m_selectedRow > row)
        --m_selectedRow;
    else if (m_selectedRow == row)
        m_selectedRow = std::min(row, count() - 1);
    clearMessages();
    notifyChanged();
}

void SpatialTemplateEditor::moveField(int direction)
{
    if (!editable() || (direction != -1 && direction != 1) || m_selectedRow < 0)
        return;
    const int target = m_selectedRow + direction;
    if (target < 0 || target >= count())
        return;
    // Qt wants the destination as the row to insert before, counted while the moved row is still
    // in place. Moving row 2 down to 3 therefore passes 4, as 3 would mean no move and be refused;
    // moving it up to 1 passes 1.
    beginMoveRows({}, m_selectedRow, m_selectedRow, {}, direction > 0 ? target + 1 : target);
    m_fields.move(m_selectedRow, target);
    endMoveRows();
    m_selectedRow = target;
    clearMessages();
    notifyChanged();
}

// Returns a copy, so changing it does not touch the list; a row outside the list gives an empty
// map.
QVariantMap SpatialTemplateEditor::field(int row) const
{
    return row >= 0 && row < count() ? m_fields.at(row).toMap() : QVariantMap();
}

QString SpatialTemplateEditor::errorText(const QString &code) const
{
    return templateErrorMessage(code);
}

} // namespace tessary::spatial
