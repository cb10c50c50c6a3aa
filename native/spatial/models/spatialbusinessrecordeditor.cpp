/*
 * Keeps an editable draft of one page of records beside the rows as they were loaded, and writes
 * the page back through one document command. begin() queries the page, fills both lists from it
 * and notes its revision; the edit methods then change the draft alone. save() compares the two
 * lists and sends, for a record that already has an id, just the fields that differ. After a
 * successful command it calls begin() again, so the next round of edits starts from what the
 * document then holds.
 */
#include "spatial/models/spatialbusinessrecordeditor.h"

#include <QThread>

namespace tessary::spatial {

namespace {

const QString idKey = QStringLiteral("id");
const QString valuesKey = QStringLiteral("values");

// A key missing from a QVariantMap reads as an invalid QVariant, so an absent value and an
// explicit null count alike.
bool isNullValue(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

// The form a draft value is sent in: texts, and nulls where the field's
// type has no empty value.
QVariant sentValue(const QVariant &value, const QString &type)
{
    if (isNullValue(value))
        return QVariant::fromValue(nullptr);
    const QString text = value.toString();
    if (text.isEmpty())
        return type == QLatin1String("String") ? QVariant(QString()) : QVariant::fromValue(nullptr);
    return text;
}

} // namespace

SpatialBusinessRecordEditor::SpatialBusinessRecordEditor(QObject *parent)
    : QAbstractListModel(parent)
{
}

bool SpatialBusinessRecordEditor::onOwnerThread() const
{
    return QThread::currentThread() == thread();
}

// An empty map reads as false, so addRow() and save() refuse to work before a page is loaded and
// after setDocument() has emptied it.
bool SpatialBusinessRecordEditor::pageOk() const
{
    return pageMap.value(QStringLiteral("ok")).toBool();
}

int SpatialBusinessRecordEditor::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : int(draftRows.size());
}

QVariant SpatialBusinessRecordEditor::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.column() < 0 || index.row() >= draftRows.size())
        return {};
    const QVariantMap row = draftRows.at(index.row()).toMap();
    if (role == RecordValuesRole)
        return row.value(valuesKey);
    if (role == RecordIdRole)
        return row.value(idKey);
    return {};
}

QHash<int, QByteArray> SpatialBusinessRecordEditor::roleNames() const
{
    return { { RecordValuesRole, QByteArrayLiteral("recordValues") }, { RecordIdRole, QByteArrayLiteral("recordId") } };
}

// Drops the draft, the loaded rows and the page, even when the same document is set again. A null
// document is accepted and leaves the model empty; one that lives in another thread changes
// nothing.
void SpatialBusinessRecordEditor::setDocument(SpatialDocument *document)
{
    if (!onOwnerThread() || (document && document->thread() != thread()))
        return;
    documentRef = document;
    beginResetModel();
    draftRows.clear();
    loadedRows.clear();
    pageMap.clear();
    selected = -1;
    endResetModel();
    emit changed();
}

void SpatialBusinessRecordEditor::setSelectedRow(int row)
{
    if (!onOwnerThread())
        return;
    // A row out of range, such as -1 or the row count, clears the selection instead of keeping the
    // old one.
    selected = row >= 0 && row < draftRows.size() ? row : -1;
    emit changed();
}

bool SpatialBusinessRecordEditor::begin(const QString &featureId, const QString &tableId)
{
    return begin(featureId, tableId, 0);
}

bool SpatialBusinessRecordEditor::begin(const QString &featureId, const QString &tableId, int offset)
{
    // The QPointer reads null once the document is destroyed, so a late call ends here.
    SpatialDocument *doc = documentRef.data();
    if (!onOwnerThread() || !doc)
        return false;
    featureIdValue = featureId;
    tableIdValue = tableId;
    QVariantMap answer = doc->queryBusinessRecords(featureId, tableId, offset, PageSize);
    // With 250 records and an offset of 400 the answer's offset is 249; 249 / 100 * 100 gives 200,
    // and the page from 200 is queried instead. An answer at the requested offset is kept as it
    // is.
    const int answered = answer.value(QStringLiteral("offset")).toInt();
    // The document clamps an offset past the end to the last record; the
    // page starts on a multiple of the page size.
    if (answer.value(QStringLiteral("ok")).toBool() && answered != offset && answered % PageSize != 0)
        answer = doc->queryBusinessRecords(featureId, tableId, answered / PageSize * PageSize, PageSize);
    pageMap = answer;
    // save() passes this on as the revision it expects; -1 stands for an answer that carries none.
    expectedRevision = pageMap.contains(QStringLiteral("revision"))
        ? pageMap.value(QStringLiteral("revision")).toLongLong()
        : -1;
    beginResetModel();
    draftRows = pageMap.value(QStringLiteral("items")).toList();
    // Both lists share their data until the first edit detaches the draft, so the copy costs
    // little. dirty() and save() compare against it.
    loadedRows = draftRows;
    selected = draftRows.isEmpty() ? -1 : 0;
    endResetModel();
    feedbackText = pageOk() ? QString() : QStringLiteral("尚未关联业务表或对象已不存在。");
    emit changed();
    return pageOk();
}

bool SpatialBusinessRecordEditor::isField(const QString &key) const
{
    const QVariantList fields = pageMap.value(QStringLiteral("fields")).toList();
    for (const QVariant &field : fields) {
        if (field.toMap().value(QStringLiteral("name")).toString() == key)
            return true;
    }
    return false;
}

// Maps come out of a QVariant as copies, so the record and its values are taken out, changed and
// put back; changing the copies alone would leave the draft as it was. The callers have checked
// the row.
void SpatialBusinessRecordEditor::storeValue(int row, const QString &key, const QVariant &value)
{
    QVariantMap record = draftRows.at(row).toMap();
    QVariantMap values = record.value(valuesKey).toMap();
    values.insert(key, value);
    record.insert(valuesKey, values);
    draftRows[row] = record;
    feedbackText.clear();
    emit dataChanged(index(row), index(row), { RecordValuesRole });
    emit changed();
}

void SpatialBusinessRecordEditor::setValue(int row, const QString &key, const QString &text)
{
    if (!onOwnerThread() || row < 0 || row >= draftRows.size())
        return;
    // The length counts UTF-16 units; a longer text is refused, not cut.
    if (!isField(key) || text.size() > MaxValueLength)
        return;
    // A null also reads as an empty text, so it is tested apart: an empty text may replace a null.
    // A number 5 given the text "5" counts as unchanged and keeps its type, so the row does not
    // turn dirty.
    const QVariant current = draftRows.at(row).toMap().value(valuesKey).toMap().value(key);
    if (!isNullValue(current) && current.toString() == text)
        return;
    storeValue(row, key, text);
}

void SpatialBusinessRecordEditor::clearValue(int row, const QString &key)
{
    if (!onOwnerThread() || row < 0 || row >= draftRows.size())
        return;
    const QVariantMap values = draftRows.at(row).toMap().value(valuesKey).toMap();
    if (!values.contains(key) || isNullValue(values.value(key)))
        return;
    // The key stays in the map with an invalid value, which sentValue() turns into a null on
    // saving.
    storeValue(row, key, QVariant());
}

void SpatialBusinessRecordEditor::addRow()
{
    addRow(false);
}

void SpatialBusinessRecordEditor::addRow(bool insert)
{
    if (!onOwnerThread() || !pageOk())
        return;
    if (draftRows.size() >= MaxDraftRows) {
        feedbackText = QStringLiteral("单页草稿最多 200 条，请先保存。");
        emit changed();
        return;
    }
    // With row 3 selected, an insert puts the new row at 3 and pushes the old one to 4. Without a
    // selection it goes to the end.
    const int position = insert && selected >= 0 ? selected : int(draftRows.size());
    QVariantMap values;
    const QVariantList fields = pageMap.value(QStringLiteral("fields")).toList();
    for (const QVariant &field : fields) {
        const QVariantMap map = field.toMap();
        values.insert(map.value(QStringLiteral("name")).toString(), map.value(QStringLiteral("defaultValue")));
    }
    beginInsertRows({}, position, position);
    // The empty id marks a record that was not loaded from the document; save() sends every field
    // for it.
    draftRows.insert(position, QVariantMap { { idKey, QString() }, { valuesKey, values } });
    endInsertRows();
    selected = position;
    feedbackText.clear();
    emit changed();
}

void SpatialBusinessRecordEditor::removeRow(int row)
{
    if (!onOwnerThread() || row < 0 || row >= draftRows.size())
        return;
    beginRemoveRows({}, row, row);
    draftRows.removeAt(row);
    endRemoveRows();
    // The row that moves up into the gap is selected, or the new last row if the last one went.
    // Removing the only row gives min(0, -1), which is no selection.
    selected = std::min(row, int(draftRows.size()) - 1);
    feedbackText.clear();
    emit changed();
}

void SpatialBusinessRecordEditor::moveRow(int direction)
{
    if (!onOwnerThread() || (direction != -1 && direction != 1) || selected < 0)
        return;
    const int target = selected + direction;
    if (target < 0 || target >= draftRows.size())
        return;
    // beginMoveRows() wants the row before which the moved one lands, counted before the move.
    // Moving row 2 down passes 4 here, while QList::move() takes the final index 3; passing 3 to
    // both would describe no move, which Qt rejects.
    beginMoveRows({}, selected, selected, {}, direction > 0 ? target + 1 : target);
    draftRows.move(selected, target);
    endMoveRows();
    selected = target;
    emit changed();
}

bool SpatialBusinessRecordEditor::save()
{
    SpatialDocument *doc = documentRef.data();
    if (!onOwnerThread() || !doc || !pageOk())
        return false;
    // An unchanged draft counts as saved and sends no command. Lists compare by position, so a
    // mere change of order is still written.
    if (draftRows == loadedRows)
        return true;

    // Loaded ids go along in their loaded order: a removed row shows as an id without a record, a
    // moved one as the same id at another place.
    QStringList originalIds;
    QHash<QString, QVariantMap> loadedValues;
    for (const QVariant &row : std::as_const(loadedRows)) {
        const QVariantMap map = row.toMap();
        const QString id = map.value(idKey).toString();
        originalIds.append(id);
        loadedValues.insert(id, map.value(valuesKey).toMap());
    }
    const QVariantList fields = pageMap.value(QStringLiteral("fields")).toList();
    QVariantList records;
    for (const QVariant &row : std::as_const(draftRows)) {
        const QVariantMap map = row.toMap();
        const QString id = map.value(idKey).toString();
        const QVariantMap values = map.value(valuesKey).toMap();
        const QVariantMap loaded = loadedValues.value(id);
        QVariantMap written;
        for (const QVariant &field : fields) {
            const QVariantMap definition = field.toMap();
            const QString name = definition.value(QStringLiteral("name")).toString();
            // If one of three fields was edited, a loaded record sends that one; a new record
            // sends all three, with nulls where it has no value.
            if (!id.isEmpty() && values.value(name) == loaded.value(name))
                continue;
            written.insert(name, sentValue(values.value(name), definition.value(QStringLiteral("type")).toString()));
        }
        // A record without edits is sent too, with an empty value map, since its place in the list
        // carries the order.
        records.append(QVariantMap { { idKey, id }, { valuesKey, written } });
    }
    const QVariantMap payload { { QStringLiteral("featureId"), featureIdValue },
        { QStringLiteral("tableId"), tableIdValue }, { QStringLiteral("offset"), pageMap.value(QStringLiteral("offset")) },
        { QStringLiteral("originalIds"), originalIds }, { QStringLiteral("records"), records } };
    const QVariantMap result
        = doc->executeCommand(QStringLiteral("spatial.business.records.applyPage"), payload, expectedRevision);
    // Loading again replaces the draft and picks up the revision the next save() needs.
    if (result.value(QStringLiteral("ok")).toBool())
        return begin(featureIdValue, tableIdValue, pageMap.value(QStringLiteral("offset")).toInt());

    const QString error = result.value(QStringLiteral("error")).toString();
    // What follows the prefix is shown to the user: "invalid_field_value:height" adds "height" to
    // the feedback.
    static const QString invalidValue = QStringLiteral("invalid_field_value:");
    if (error == QLatin1String("revision_conflict") || error == QLatin1String("business_page_conflict"))
        feedbackText = QStringLiteral("数据已变化，未保存；草稿已保留，请取消后重新打开。");
    else if (error.startsWith(invalidValue))
        feedbackText = QStringLiteral("字段值不符合类型或长度：") + error.mid(invalidValue.size());
    else
        feedbackText = QStringLiteral("保存失败：") + error;
    emit changed();
    return false;
}

} // namespace tessary::spatial
