// The input plans of SpatialTemplateEditor: the real inputs by which the
// assistant's UI-intent player turns the loaded field list of a layer, or the
// loaded attribute template, into the requested one. A plan reads the editor
// and the document and changes neither; it is whole or it is a failure.

#include "spatial/attributes/attributetemplates.h"
#include "spatial/attributes/fieldmigrationplan.h"
#include "spatial/editors/spatialtemplateeditor.h"
#include "spatial/editors/uiinputplan.h"
#include "spatial/schema/attributefieldmigration.h"
#include "spatial/schema/fielddefinition.h"

namespace tessary::spatial {

namespace {

// Compares the loaded fields with the requested ones and lists the row removals, moves and entries
// that lead from one to the other. Row numbers in an operation count the rows as they stand after
// the operations before it, so the list has to be played in order. Both plans start from an editor
// without unsaved edits at the document's current revision, since m_fields serves as the picture
// of what is on screen. They share fieldValueSteps, which tests a default value by converting its
// text back before any step is written.
const QString kUnavailable = QStringLiteral("ui_intent_unavailable");
const QString kNotEditable = QStringLiteral("ui_field_not_editable");

QVariantMap rowValue(const QString &key, const QString &kind, const QVariant &value)
{
    return { { QStringLiteral("key"), key }, { QStringLiteral("kind"), kind }, { QStringLiteral("value"), value } };
}

bool hasLineBreak(const QString &text)
{
    return text.contains(u'\n') || text.contains(u'\r');
}

// The row values that enter one field definition through the field row's
// cells, or false when typing cannot reproduce it exactly.
bool fieldValueSteps(const QVariantMap &d, bool layerMode, QVariantList &steps)
{
    const QString type = d.value(QStringLiteral("type")).toString();
    QVariant v = d.value(QStringLiteral("defaultValue"));
    const bool null = isNullFieldValue(v);
    // The null forms are brought to one value, so the comparison after the trial conversion need
    // not tell them apart.
    if (null)
        v = nullFieldValue();
    // Seventeen significant digits identify a double exactly: 0.1 is written as
    // 0.10000000000000001, which reads back as the same number. A shorter form could come back as
    // a neighbouring value.
    const QString text = null             ? QString()
        : v.typeId() == QMetaType::Double ? QString::asprintf("%.17g", v.toDouble())
                                          : v.toString();
    if (hasLineBreak(text) || text.size() > 65535)
        return false;
    // A trial run of the typing: the text is converted under the definition and must give back the
    // same value in the same variant type. An equal number held in another type is refused too.
    QVariant typed;
    if (!coerceFieldValue(null ? nullFieldValue() : QVariant(text), d, typed))
        return false;
    if (null ? !isNullFieldValue(typed) : (typed.typeId() != v.typeId() || typed != v))
        return false;
    for (const QString &key : { QStringLiteral("name"), QStringLiteral("label"), QStringLiteral("unit") }) {
        if (hasLineBreak(d.value(key).toString()))
            return false;
    }
    static const QStringList types { QStringLiteral("String"), QStringLiteral("Integer64"), QStringLiteral("Double"),
        QStringLiteral("Date"), QStringLiteral("Boolean") };
    steps.append(rowValue(QStringLiteral("name"), QStringLiteral("fill"), d.value(QStringLiteral("name"))));
    steps.append(rowValue(QStringLiteral("label"), QStringLiteral("fill"), d.value(QStringLiteral("label"))));
    // A "choose" value is a position, so the order of this list must match the row's type choices;
    // "Double" gives 2.
    steps.append(rowValue(QStringLiteral("type"), QStringLiteral("choose"), int(types.indexOf(type))));
    if (type == QStringLiteral("String"))
        steps.append(rowValue(QStringLiteral("length"), QStringLiteral("fill"), d.value(QStringLiteral("length"))));
    if (layerMode) {
        if (type == QStringLiteral("Double")) {
            steps.append(
                rowValue(QStringLiteral("precision"), QStringLiteral("fill"), d.value(QStringLiteral("precision"))));
        }
        steps.append(rowValue(QStringLiteral("unit"), QStringLiteral("fill"), d.value(QStringLiteral("unit"))));
    }
    if (type == QStringLiteral("Boolean")) {
        // Positions of the Boolean choice: 0 for null, 1 for true, 2 for false.
        steps.append(
            rowValue(QStringLiteral("defaultValue"), QStringLiteral("choose"), null ? 0 : (v.toBool() ? 1 : 2)));
    } else {
        // An empty text is a value of its own and differs from null, which is entered by
        // clearValue. Filling an empty cell with empty text would change nothing, so a space goes
        // in first and the second fill replaces it.
        if (!null && text.isEmpty())
            steps.append(rowValue(QStringLiteral("defaultValue"), QStringLiteral("fill"), QStringLiteral(" ")));
        steps.append(rowValue(
            QStringLiteral("defaultValue"), null ? QStringLiteral("clearValue") : QStringLiteral("fill"), text));
    }
    return true;
}

} // namespace

// Removes the rows that no wanted field comes from, then walks the wanted list from the top and
// moves, inserts or edits until row i holds field i.
QVariantMap SpatialTemplateEditor::fieldInputPlan(const QString &command, const QVariantMap &arguments) const
{
    static const QStringList commands { QStringLiteral("spatial.attributes.fields.apply"),
        QStringLiteral("spatial.attributes.field.save"), QStringLiteral("spatial.attributes.field.remove") };
    // Unsaved edits, a running save or another revision would make m_fields differ from what the
    // plan is computed against, so each of them refuses the plan.
    if (!onOwnThread() || !m_document || !layerMode() || dirty() || !m_jobId.isEmpty() || m_stale
        || arguments.value(QStringLiteral("layerId")) != QVariant(m_layerId)
        || m_expectedRevision != qint64(m_document->revision()) || !commands.contains(command))
        return errorResult(kUnavailable);
    const bool bulk = command == commands.first();
    QVariantMap request = arguments;
    // A command on a single field is widened to the full field list, so the rest of the method
    // handles one form of request.
    if (!bulk) {
        QString error;
        request = expandFieldCommand(m_fields, command, arguments, error);
        if (!error.isEmpty())
            return errorResult(error);
    }
    AttributeFieldMigration migration;
    QString error;
    if (!planFieldMigration(m_fields, request.value(QStringLiteral("fieldDefinitions")).toList(), migration, error))
        return errorResult(error);
    // A bulk request with 9 changes can still be planned, one with 10 is refused; commands on a
    // single field have no such limit.
    if (bulk && countFieldChanges(m_fields, migration) >= 10)
        return errorResult(kUnavailable);

    // `working` mirrors the row names as the operations change them, while `current` keeps the
    // loaded definitions under their old names. oldName is dropped because it would spoil the
    // comparison of whole maps further down.
    QStringList working;
    QHash<QString, QVariantMap> current;
    for (const QVariant &row : m_fields) {
        QVariantMap map = row.toMap();
        map.remove(QStringLiteral("oldName"));
        const QString name = map.value(QStringLiteral("name")).toString();
        working.append(name);
        current.insert(name, map);
    }
    QVariantList operations;
    // Going from the bottom up keeps the numbers of the rows still to be checked. With A, B, C, D
    // and only A and D kept, row 2 goes first, then row 1.
    for (qsizetype i = working.size() - 1; i >= 0; --i) {
        if (!migration.sourceFields.contains(working.at(i))) {
            operations.append(QVariantMap { { QStringLiteral("row"), int(i) }, { QStringLiteral("removing"), true } });
            working.removeAt(i);
        }
    }
    const QString named = arguments.value(QStringLiteral("oldName")).toString();
    for (qsizetype i = 0; i < migration.fields.size(); ++i) {
        const QString old = migration.sourceFields.value(i);
        const QVariantMap d = migration.fields.at(i).toMap();
        bool enter = old.isEmpty();
        if (!old.isEmpty()) {
            const qsizetype at = working.indexOf(old);
            if (at < 0)
                return errorResult(kUnavailable);
            // The rows above i are already in place, so a wanted row is found at i or further down
            // and moves up. To turn A, B, C into C, A, B, row 2 moves up by 2; A and B then need
            // no move.
            if (at != i) {
                operations.append(
                    QVariantMap { { QStringLiteral("row"), int(at) }, { QStringLiteral("moveUp"), int(at - i) } });
                working.move(at, i);
            }
            // A renamed field differs from its loaded map and is entered again. The field named by
            // a single-field command is entered even when nothing in it differs.
            enter = current.value(old) != d || (!bulk && named == old);
        }
        if (enter) {
            QVariantList steps;
            if (!fieldValueSteps(d, true, steps))
                return errorResult(kNotEditable);
            // "insert" tells a new row between existing ones from one added at the end: with 3
            // rows, a new field at 1 is an insert, at 3 it is not.
            operations.append(
                QVariantMap { { QStringLiteral("row"), int(i) }, { QStringLiteral("adding"), old.isEmpty() },
                    { QStringLiteral("insert"), old.isEmpty() && i < working.size() },
                    { QStringLiteral("values"), steps } });
        }
        // The empty name holds the place of the new row. Without it the positions found for later
        // fields would be one too low.
        if (old.isEmpty())
            working.insert(i, QString());
    }
    return { { QStringLiteral("ok"), true }, { QStringLiteral("operations"), operations } };
}

// Rows are matched by position here, not by name, so a field that changed its place is entered as
// edits of the rows concerned and no move is planned.
QVariantMap SpatialTemplateEditor::templateInputPlan(const QVariantMap &arguments) const
{
    if (!ready() || layerMode() || m_business || dirty() || !m_jobId.isEmpty() || m_stale
        || arguments.value(QStringLiteral("id")).toString() != m_templateId
        || m_expectedRevision != qint64(m_document->revision()))
        return errorResult(kUnavailable);
    const QVariantMap stored = m_document->attributeTemplateDetails(m_templateId, false);
    QVariantMap normalized;
    QString error;
    if (!normalizeTemplate(arguments, stored, normalized, error))
        return errorResult(error);
    // The result has no entry for the description, so a request that changes it cannot be carried
    // out and is refused. The stored text is trimmed for the comparison, so outer spaces alone do
    // not count as a change.
    if (normalized.value(QStringLiteral("description")).toString()
            != stored.value(QStringLiteral("description")).toString().trimmed()
        || hasLineBreak(normalized.value(QStringLiteral("name")).toString()))
        return errorResult(QStringLiteral("ui_template_not_editable"));
    const QVariantList wanted = normalized.value(QStringLiteral("fieldDefinitions")).toList();
    const int n = int(wanted.size());
    const int c = count();
    QVariantList operations;
    // Surplus rows go from the last one up, so each number still fits when its turn comes: 5 rows
    // cut to 3 give rows 4 and 3. "confirmation" is true for a row with a label or a default that
    // is neither null nor empty.
    for (int row = c - 1; row >= n; --row) {
        const QVariantMap field = m_fields.at(row).toMap();
        const QVariant value = field.value(QStringLiteral("defaultValue"));
        const bool content = !field.value(QStringLiteral("label")).toString().isEmpty()
            || (!isNullFieldValue(value) && !value.toString().isEmpty());
        operations.append(QVariantMap { { QStringLiteral("row"), row }, { QStringLiteral("removing"), true },
            { QStringLiteral("confirmation"), content } });
    }
    for (int j = 0; j < n; ++j) {
        if (j < c && m_fields.at(j).toMap() == wanted.at(j).toMap())
            continue;
        QVariantList steps;
        if (!fieldValueSteps(wanted.at(j).toMap(), false, steps))
            return errorResult(kNotEditable);
        operations.append(QVariantMap {
            { QStringLiteral("row"), j }, { QStringLiteral("adding"), j >= c }, { QStringLiteral("values"), steps } });
    }
    // An empty geometry has its own position, 3. The index is -1 when the normalized template has
    // no geometry key, which keeps the two cases apart.
    static const QStringList geometries { QStringLiteral("point"), QStringLiteral("line"), QStringLiteral("polygon"),
        QString() };
    return { { QStringLiteral("ok"), true }, { QStringLiteral("name"), normalized.value(QStringLiteral("name")) },
        { QStringLiteral("categoryId"), normalized.value(QStringLiteral("categoryId")) },
        { QStringLiteral("geometryIndex"),
            normalized.contains(QStringLiteral("geometry"))
                ? int(geometries.indexOf(normalized.value(QStringLiteral("geometry")).toString()))
                : -1 },
        { QStringLiteral("operations"), operations } };
}

} // namespace tessary::spatial
