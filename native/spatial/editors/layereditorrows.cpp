// The list-model side of SpatialLayerEditor: the field rows the layer
// dialog's table shows, the current and checked rows, the row edits of its
// toolbar, and the attribute template picker that replaces the rows.

#include "spatial/editors/schemaeditors_p.h"
#include "spatial/editors/spatiallayereditor.h"
#include "spatial/schema/fielddefinition.h"
#include "spatial/schema/fieldschema.h"

namespace tessary::spatial {

namespace {

// Gives the table text for one stored value. An invalid value and the null field value both give
// an empty string, so a missing key and an explicit null look the same in the table; a length of
// 255 gives "255".
QString roleText(const QVariant &value)
{
    if (!value.isValid() || isNullFieldValue(value))
        return {};
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return value.toString();
}

// Ties each text role to the key it reads in a row map. FieldCheckedRole has no key here and would
// give nullptr, so data() must answer it before calling this.
const char *roleKey(int role)
{
    switch (role) {
    case SpatialLayerEditor::FieldNameRole:
        return "name";
    case SpatialLayerEditor::FieldLabelRole:
        return "label";
    case SpatialLayerEditor::FieldTypeRole:
        return "type";
    case SpatialLayerEditor::FieldLengthRole:
        return "length";
    case SpatialLayerEditor::DefaultTextRole:
        return "defaultValue";
    case SpatialLayerEditor::FieldPrecisionRole:
        return "precision";
    case SpatialLayerEditor::FieldUnitRole:
        return "unit";
    default:
        return nullptr;
    }
}

} // namespace

// The model is a flat list, so a valid parent, meaning one of the rows, has no children.
int SpatialLayerEditor::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant SpatialLayerEditor::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.column() < 0 || !index.model() || index.row() >= count())
        return {};
    // The check state is kept in m_checked by row number, not in the row map, which is why this
    // role is handled apart from the text roles.
    if (role == FieldCheckedRole)
        return m_checked.contains(index.row());
    const char *key = roleKey(role);
    if (!key)
        return {};
    return roleText(m_rows.at(index.row()).toMap().value(QLatin1String(key)));
}

QHash<int, QByteArray> SpatialLayerEditor::roleNames() const
{
    return { { FieldNameRole, "fieldName" }, { FieldLabelRole, "fieldLabel" }, { FieldTypeRole, "fieldType" },
        { FieldLengthRole, "fieldLength" }, { DefaultTextRole, "defaultText" },
        { FieldPrecisionRole, "fieldPrecision" }, { FieldUnitRole, "fieldUnit" },
        { FieldCheckedRole, "fieldChecked" } };
}

QVariantMap SpatialLayerEditor::field(int row) const
{
    return row >= 0 && row < count() ? m_rows.at(row).toMap() : QVariantMap();
}

// The edited flag is raised only while the rows carry a template's name; rows without one have
// nothing to differ from. It sends no change signal, so callers notify after it.
void SpatialLayerEditor::markFieldsEdited()
{
    clearFeedback();
    if (!m_templateName.isEmpty())
        m_templateEdited = true;
}

// Makes the row current and the only checked one. A row that is current but not the sole checked
// row still goes through, so its check state is brought in line.
void SpatialLayerEditor::selectRow(int row)
{
    if (!isReady() || row < 0 || row >= count() || (row == m_selectedRow && m_checked == QSet<int> { row }))
        return;
    // The old set is copied because the signals go out only after both members hold their new
    // values; a view that calls data() from dataChanged then reads the new state. Old row numbers
    // past the end are skipped, as they have no index.
    const QSet<int> previous = m_checked;
    m_selectedRow = row;
    m_checked = { row };
    for (const int other : previous) {
        if (other != row && other < count())
            emit dataChanged(index(other), index(other), { FieldCheckedRole });
    }
    emit dataChanged(index(row), index(row), { FieldCheckedRole });
    notifyChanged();
}

// Changes only the check mark. The current row stays where it is, so the checked rows and
// m_selectedRow can differ after this.
void SpatialLayerEditor::setChecked(int row, bool checked)
{
    if (!isReady() || row < 0 || row >= count())
        return;
    if (checked)
        m_checked.insert(row);
    else
        m_checked.remove(row);
    emit dataChanged(index(row), index(row), { FieldCheckedRole });
    notifyChanged();
}

void SpatialLayerEditor::checkAll(bool checked)
{
    if (!isReady())
        return;
    m_checked.clear();
    // With `checked` false the loop ends before its first pass and the set stays empty, so this
    // one path serves both checking and unchecking.
    for (int row = 0; checked && row < count(); ++row)
        m_checked.insert(row);
    if (count() > 0)
        emit dataChanged(index(0), index(count() - 1), { FieldCheckedRole });
    notifyChanged();
}

// With `insert` the new row takes the current row's position and pushes that row down; otherwise
// it goes at the end. Inserting therefore needs a valid current row, while appending also works on
// an empty list.
void SpatialLayerEditor::addField(bool insert)
{
    if (!isReady())
        return;
    if (insert && (m_selectedRow < 0 || m_selectedRow >= count()))
        return;
    if (count() >= maxFieldsPerList) {
        reportError(QStringLiteral("invalid_layer_field_count"));
        return;
    }
    const QString name = nextFieldName(m_rows);
    const int position = insert ? m_selectedRow : count();
    // Checks are row numbers, so they are dropped before rows shift. With row 2 checked, an insert
    // at 1 would otherwise leave the mark on what used to be row 1.
    checkAll(false);
    beginInsertRows({}, position, position);
    m_rows.insert(position,
        QVariantMap { { QStringLiteral("name"), name }, { QStringLiteral("label"), QString() },
            { QStringLiteral("type"), QStringLiteral("String") }, { QStringLiteral("length"), 255 } });
    endInsertRows();
    markFieldsEdited();
    // This must follow endInsertRows(), when the new row has a valid index. As the checks were
    // emptied above, selectRow() does not return early even if `position` is already the current
    // row.
    selectRow(position);
}

// Writes one key of one row. An unknown key, an unknown type name or a row out of range is ignored
// without feedback.
void SpatialLayerEditor::setField(int row, const QString &key, const QVariant &value)
{
    static const QStringList keys { QStringLiteral("name"), QStringLiteral("label"), QStringLiteral("type"),
        QStringLiteral("length"), QStringLiteral("precision"), QStringLiteral("unit"), QStringLiteral("defaultValue") };
    if (!isReady() || row < 0 || row >= count() || !keys.contains(key)
        || (key == QStringLiteral("type") && !fieldTypeNames().contains(value.toString())))
        return;
    const QVariantMap before = m_rows.at(row).toMap();
    QVariantMap m = before;
    // Default, length and precision belong to the old type, so a real type change drops them and
    // sets the new type's starting values. A String of length 100 turned into Double loses its
    // length and gets precision 2; label and unit stay.
    if (key == QStringLiteral("type")
        && (!m.contains(QStringLiteral("type")) || m.value(QStringLiteral("type")) != value)) {
        m.remove(QStringLiteral("defaultValue"));
        m.remove(QStringLiteral("length"));
        m.remove(QStringLiteral("precision"));
        if (value.toString() == QStringLiteral("String"))
            m.insert(QStringLiteral("length"), 255);
        if (value.toString() == QStringLiteral("Double"))
            m.insert(QStringLiteral("precision"), 2);
    }
    // A cleared default is stored as the null field value, not as an empty string.
    m.insert(key, key == QStringLiteral("defaultValue") && value.toString().isEmpty() ? nullFieldValue() : value);
    // Comparing whole maps stops an edit that changes nothing from marking the template as edited
    // or signalling the views.
    if (m == before)
        return;
    // m_nameField refers to a row by its name, so it has to follow when that row is renamed;
    // `before` still holds the old name to compare with.
    if (key == QStringLiteral("name") && before.value(QStringLiteral("name")).toString() == m_nameField)
        m_nameField = value.toString();
    m_rows[row] = m;
    m_selectedRow = row;
    markFieldsEdited();
    emit dataChanged(index(row), index(row));
    notifyChanged();
}

// Moves the current row one place, -1 up and 1 down; any other direction, or a move past either
// end, does nothing.
void SpatialLayerEditor::moveField(int direction)
{
    if (!isReady() || (direction != -1 && direction != 1) || m_selectedRow < 0 || m_selectedRow >= count())
        return;
    const int target = m_selectedRow + direction;
    if (target < 0 || target >= count())
        return;
    checkAll(false);
    // Qt counts the destination as the row to land in front of, before the move, while
    // QList::move() takes the final position. Moving row 2 down passes 4 here and 3 to move();
    // moving it up passes 1 to both. Qt refuses a downward move given as 3.
    beginMoveRows({}, m_selectedRow, m_selectedRow, {}, direction > 0 ? target + 1 : target);
    m_rows.move(m_selectedRow, target);
    m_selectedRow = target;
    endMoveRows();
    markFieldsEdited();
    selectRow(target);
}

// Goes by the check marks, not the current row. The remaining rows keep their order and are handed
// to replaceRows() as one new list.
void SpatialLayerEditor::removeChecked()
{
    if (!isReady() || m_checked.isEmpty())
        return;
    QVariantList kept;
    for (int row = 0; row < count(); ++row) {
        if (!m_checked.contains(row))
            kept.append(m_rows.at(row));
    }
    markFieldsEdited();
    replaceRows(kept);
}

// Dropping the template name also means that later edits no longer raise the edited flag until a
// template is used again.
void SpatialLayerEditor::resetFields()
{
    if (!isReady())
        return;
    m_templateName.clear();
    m_templateEdited = false;
    clearFeedback();
    replaceRows(defaultLayerFields());
}

// Forgets only the template being picked. The name of the one already applied, m_templateName, is
// left alone.
void SpatialLayerEditor::clearTemplateChoice()
{
    m_templateChoice.clear();
    m_chosenFields.clear();
    m_chosenName.clear();
    m_templatePreview.clear();
}

void SpatialLayerEditor::queryTemplates(const QString &search, int offset)
{
    if (!isReady())
        return;
    const QVariantMap answer = m_document->queryAttributeTemplates(
        { { QStringLiteral("geometry"), m_geometry }, { QStringLiteral("search"), search } }, offset, 100, false);
    m_templateItems = answer.value(QStringLiteral("items")).toList();
    m_templateTotal = answer.value(QStringLiteral("total")).toInt();
    m_templateOffset = answer.value(QStringLiteral("offset")).toInt();
    // -1 stands for an answer without a next offset.
    m_templateNextOffset
        = answer.contains(QStringLiteral("nextOffset")) ? answer.value(QStringLiteral("nextOffset")).toInt() : -1;
    // The earlier choice belonged to the previous list, so useTemplate() returns false until
    // chooseTemplate() succeeds again.
    clearTemplateChoice();
    emit templatesChanged();
}

// Holds a template's fields for preview without touching the rows; useTemplate() applies them. A
// failed lookup or a geometry mismatch leaves the earlier choice in place.
void SpatialLayerEditor::chooseTemplate(const QString &id)
{
    if (!isReady())
        return;
    const QVariantMap details = m_document->attributeTemplateDetails(id, false);
    if (details.isEmpty()) {
        reportError(QStringLiteral("template_not_found"));
        return;
    }
    // A template that names no geometry fits any layer.
    const QString geometry = details.value(QStringLiteral("geometry")).toString();
    if (!geometry.isEmpty() && geometry != m_geometry) {
        reportError(QStringLiteral("incompatible_template_geometry"));
        return;
    }
    m_chosenFields = details.value(QStringLiteral("fieldDefinitions")).toList();
    m_templateChoice = id;
    m_chosenName = details.value(QStringLiteral("name")).toString();
    m_templatePreview.clear();
    for (const QVariant &entry : std::as_const(m_chosenFields)) {
        const QVariantMap field = entry.toMap();
        m_templatePreview.append(field.contains(QStringLiteral("label"))
                ? field.value(QStringLiteral("label")).toString()
                : field.value(QStringLiteral("name")).toString());
    }
    emit templatesChanged();
}

// Replaces the rows with the chosen template's fields. The count and the fields are checked before
// anything is changed, so a failure leaves the rows and the current template name as they were.
bool SpatialLayerEditor::useTemplate()
{
    if (!isReady() || m_templateChoice.isEmpty())
        return false;
    if (m_chosenFields.size() > maxFieldsPerList) {
        reportError(QStringLiteral("invalid_layer_field_count"));
        return false;
    }
    QVariantList normalized;
    QString error;
    if (!validateLayerFields(m_chosenFields, normalized, error)) {
        reportError(error);
        return false;
    }
    m_templateName = m_chosenName;
    // The flag starts again from false, so it reports only edits made after the template was
    // applied.
    m_templateEdited = false;
    clearFeedback();
    replaceRows(normalized);
    return true;
}

} // namespace tessary::spatial
