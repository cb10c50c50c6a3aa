// The input plans of the attribute template editor: for a layer's fields
// and for an attribute template, the operations, their order and values, the
// refusals; and every accepted plan performed on a second editor the way the
// UI-intent player performs it, which must reach the request.

#include "spatial/attributes/attributetemplates.h"
#include "spatial/attributes/fieldmigrationplan.h"
#include "spatial/editors/spatialtemplateeditor.h"
#include "spatial/schema/attributefieldmigration.h"
#include "spatial/schema/fielddefinition.h"
#include "templateeditorfixture.h"

#include <QTest>

using namespace tessary::spatial;
using namespace tessary::spatial::test;

namespace {

// The order is part of the check: a choose on "type" carries an index into this list, so 3 must
// mean Date. If the list and the plan's numbering drift apart, the replay sets another type, and
// an index outside 0 to 4 gives an empty type name.
const QStringList kTypes { QStringLiteral("String"), QStringLiteral("Integer64"), QStringLiteral("Double"),
    QStringLiteral("Date"), QStringLiteral("Boolean") };

// Performs one row's values as the player would: a fill types the text, a
// choose picks the entry of the cell's list, a clearValue sets null.
void enterValues(SpatialTemplateEditor &editor, int row, const QVariantList &values)
{
    // The steps run in list order, and a later step on the same key overwrites an earlier one.
    // Plans rely on this: an empty text default arrives as a blank followed by the empty text, and
    // only the second may remain.
    for (const QVariant &entry : values) {
        const QVariantMap step = entry.toMap();
        const QString key = step.value(QStringLiteral("key")).toString();
        const QString kind = step.value(QStringLiteral("kind")).toString();
        const QVariant value = step.value(QStringLiteral("value"));
        if (kind == QStringLiteral("fill")) {
            // Typing can't produce null, so a fill that carries a null value leaves the cell with
            // the empty text. Setting null is left to clearValue below.
            editor.setField(row, key, isNullFieldValue(value) ? QString() : value.toString());
        } else if (kind == QStringLiteral("clearValue")) {
            editor.setField(row, key, nullFieldValue());
        } else if (key == QStringLiteral("type")) {
            editor.setField(row, key, kTypes.value(value.toInt()));
        } else {
            // Any choose on a key other than type is read as a boolean cell with three entries: 0
            // is null, 1 is true, 2 is false. The expected values 2 for a default of false and 1
            // for a default of true in the tests below follow from this order.
            const QVariantList booleans { nullFieldValue(), QStringLiteral("true"), QStringLiteral("false") };
            editor.setField(row, key, booleans.value(value.toInt()));
        }
    }
}

// Replays a plan strictly in order, because each row number is an index into the rows as the
// operations before it have left them. The QCOMPARE inside leaves only this helper when it fails;
// the calling test carries on with the failure recorded.
void perform(SpatialTemplateEditor &editor, const QVariantList &operations)
{
    for (const QVariant &entry : operations) {
        const QVariantMap op = entry.toMap();
        const int row = op.value(QStringLiteral("row")).toInt();
        if (op.value(QStringLiteral("removing")).toBool()) {
            // A removal or a move ends the operation here, so "values" in such an entry would not
            // be entered.
            editor.removeField(row);
            continue;
        }
        if (const int up = op.value(QStringLiteral("moveUp")).toInt(); up > 0) {
            // moveField takes a step but no row, so the row is handed over through the selection.
            // The loop then relies on the selection following the moved field: row 3 with moveUp 3
            // passes 2 and 1 and ends at 0.
            editor.setSelectedRow(row);
            for (int i = 0; i < up; ++i)
                editor.moveField(-1);
            continue;
        }
        if (op.value(QStringLiteral("adding")).toBool()) {
            const bool insert = op.value(QStringLiteral("insert")).toBool();
            // An insertion is placed relative to the selected row, so the selection has to be set
            // before addField. Appending needs no selection.
            if (insert)
                editor.setSelectedRow(row);
            editor.addField(insert);
            // The new row must land on the index the plan names, since the values below are
            // entered by that index. A mismatch would otherwise overwrite a neighbouring field.
            QCOMPARE(editor.selectedRow(), row);
        }
        // Reached for a row just added and for an operation that only edits an existing row.
        enterValues(editor, row, op.value(QStringLiteral("values")).toList());
    }
}

// Takes the list by value, so the caller's rows keep their oldName. It lets two results be
// compared by their definitions alone; sourceFields is compared separately and in full.
QVariantList withoutOldName(QVariantList rows)
{
    for (QVariant &row : rows) {
        QVariantMap map = row.toMap();
        map.remove(QStringLiteral("oldName"));
        // toMap returns a copy, so the shortened map has to be written back through the reference.
        row = map;
    }
    return rows;
}

} // namespace

// Every case asks one editor for a plan and checks the plan's shape. Accepted plans are then
// replayed on a second editor over the same document, and the rows reached there are compared with
// what the request alone would give. Because planning must change nothing, both editors start from
// the same rows.
class TestTemplateInputPlan : public QObject
{
    Q_OBJECT
    SourceJobEnvironment environment;
    // Rebuilt by init and dropped by cleanup, which Qt Test runs around each data row, so no case
    // sees the changes of another. The editors get a bare pointer to it and are therefore locals
    // that end before cleanup.
    std::unique_ptr<SpatialDocument> document;
    QString layerId;
    // The starting rows every field case edits and the source side of both migrations compared at
    // the end of fieldPlans. Tests copy it and never change it.
    QVariantList base;

    // The layer's rows as a request: every field continues itself.
    QVariantList current() const
    {
        // Reads the rows through a throwaway editor, so they have exactly the form an editor
        // shows. The result of beginLayer is not checked here; init checks the number of rows
        // instead.
        SpatialTemplateEditor editor;
        editor.setDocument(document.get());
        editor.beginLayer(layerId);
        return editor.fields();
    }

    // Returns a copy: a changed map must be stored back with rows[i] = map to take effect. The row
    // must exist, since at() does not accept an index out of range.
    static QVariantMap field(const QVariantList &rows, int row) { return rows.at(row).toMap(); }

private slots:
    void initTestCase() { environment.isolate(); }
    void init()
    {
        document = std::make_unique<SpatialDocument>();
        layerId = createLayer(*document, QStringLiteral("line"), QStringLiteral("道路"));
        QVariantMap c = fieldDef(QStringLiteral("c"), QStringLiteral("Double"));
        c.insert(QStringLiteral("precision"), 2);
        // The cases address these rows by index: 0 KVR_NAME, 1 a, 2 b with default 5, 3 c with
        // precision 2, 4 d, 5 e. Reordering them breaks the expected row numbers below. KVR_NAME
        // gives its own name as oldName, so it continues a field the layer already has instead of
        // adding one.
        const QVariantList fields { QVariantMap { { QStringLiteral("name"), QStringLiteral("KVR_NAME") },
                                        { QStringLiteral("oldName"), QStringLiteral("KVR_NAME") },
                                        { QStringLiteral("type"), QStringLiteral("String") },
                                        { QStringLiteral("length"), 255 } },
            fieldDef(QStringLiteral("a"), QStringLiteral("String")),
            fieldDef(QStringLiteral("b"), QStringLiteral("Integer64"), 5), c,
            fieldDef(QStringLiteral("d"), QStringLiteral("Boolean")),
            fieldDef(QStringLiteral("e"), QStringLiteral("Date")) };
        const QVariantMap answer = document->executeCommand(QStringLiteral("spatial.attributes.fields.apply"),
            { { QStringLiteral("layerId"), layerId }, { QStringLiteral("fieldDefinitions"), fields } });
        QVERIFY2(
            answer.value(QStringLiteral("ok")).toBool(), qPrintable(answer.value(QStringLiteral("error")).toString()));
        // Taken after the fields are applied, so it holds the rows as the document stored them and
        // not the literals above.
        base = current();
        QCOMPARE(base.size(), 6);
    }
    void cleanup() { document.reset(); }

    // Each case changes the layer's own rows into a request (fieldPlans).
    void fieldPlans_data()
    {
        // The command picks the branch in fieldPlans that builds the request. An empty error means
        // the plan must be accepted and replayed; otherwise the refusal must carry exactly this
        // text.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("error");
        QTest::newRow("unchanged") << QStringLiteral("same") << QStringLiteral("");
        QTest::newRow("rows 1 and 4 removed") << QStringLiteral("remove14") << QStringLiteral("");
        QTest::newRow("row 3 to the top") << QStringLiteral("top3") << QStringLiteral("");
        QTest::newRow("new field between rows") << QStringLiteral("insert") << QStringLiteral("");
        QTest::newRow("new field at the end") << QStringLiteral("append") << QStringLiteral("");
        QTest::newRow("double default 0.1") << QStringLiteral("double") << QStringLiteral("");
        QTest::newRow("boolean default false") << QStringLiteral("boolean") << QStringLiteral("");
        QTest::newRow("line break in a default")
            << QStringLiteral("linebreak") << QStringLiteral("ui_field_not_editable");
        // Nine and ten are a pair around a limit: with the six existing rows, 15 rows in all are
        // still planned and 16 are refused.
        QTest::newRow("nine new fields") << QStringLiteral("nine") << QStringLiteral("");
        QTest::newRow("ten new fields") << QStringLiteral("ten") << QStringLiteral("ui_intent_unavailable");
        QTest::newRow("single save of an unchanged field") << QStringLiteral("single") << QStringLiteral("");
        QTest::newRow("single remove") << QStringLiteral("singleremove") << QStringLiteral("");
        QTest::newRow("another command") << QStringLiteral("other") << QStringLiteral("ui_intent_unavailable");
        QTest::newRow("another layer") << QStringLiteral("otherlayer") << QStringLiteral("ui_intent_unavailable");
        // The error names the zero-based row and the key at fault: row 2, formerly b, is renamed
        // to a, which row 1 already uses.
        QTest::newRow("a duplicate name")
            << QStringLiteral("duplicate") << QStringLiteral("invalid_layer_field:2:name");
    }

    void fieldPlans()
    {
        QFETCH(QString, command);
        QFETCH(QString, error);
        QVariantList rows = base;
        QString name = QStringLiteral("spatial.attributes.fields.apply");
        QVariantMap arguments { { QStringLiteral("layerId"), layerId } };
        // Only the keys listed here are compared, so an expectation may leave out whatever else
        // the plan puts into an operation.
        QVariantList expected; // of operations, each without "values"
        auto op = [](int row, const char *key, const QVariant &value) {
            return QVariantMap { { QStringLiteral("row"), row }, { QLatin1String(key), value } };
        };
        if (command == QStringLiteral("remove14")) {
            // Row 4 goes first so that index 1 still points at a. The plan is expected to go
            // bottom up for the same reason: with row 1 removed first, d would sit at 3 and a
            // removal of row 4 would hit e.
            rows.removeAt(4);
            rows.removeAt(1);
            expected = { op(4, "removing", true), op(1, "removing", true) };
        } else if (command == QStringLiteral("top3")) {
            // Moves c above KVR_NAME, a and b. One operation with a count of 3 is expected, not
            // three single moves.
            rows.move(3, 0);
            expected = { op(3, "moveUp", 3) };
        } else if (command == QStringLiteral("insert") || command == QStringLiteral("append")) {
            // Index 2 puts g between a and b. Index 6 is one past the last of the six rows, so
            // there g is appended and "insert" must be false.
            const int at = command == QStringLiteral("insert") ? 2 : 6;
            rows.insert(at, fieldDef(QStringLiteral("g"), QStringLiteral("Integer64"), 12));
            QVariantMap adding = op(at, "adding", true);
            adding.insert(QStringLiteral("insert"), at < 6);
            expected = { adding };
        } else if (command == QStringLiteral("double")) {
            QVariantMap c = field(rows, 3);
            // 0.1 has no exact binary form, which makes it a test of how the plan writes a double
            // as text. The unit is added to see that a second changed key of the same row is
            // entered too.
            c.insert(QStringLiteral("defaultValue"), 0.1);
            c.insert(QStringLiteral("unit"), QStringLiteral("m"));
            rows[3] = c;
        } else if (command == QStringLiteral("boolean")) {
            QVariantMap d = field(rows, 4);
            d.insert(QStringLiteral("defaultValue"), false);
            rows[4] = d;
        } else if (command == QStringLiteral("emptytext")) {
            QVariantMap a = field(rows, 1);
            a.insert(QStringLiteral("defaultValue"), QString());
            rows[1] = a;
        } else if (command == QStringLiteral("linebreak")) {
            QVariantMap a = field(rows, 1);
            // The line break is the point of this text: the plan must refuse it with
            // ui_field_not_editable rather than alter the value.
            a.insert(QStringLiteral("defaultValue"), QStringLiteral("两\n行"));
            rows[1] = a;
        } else if (command == QStringLiteral("nine") || command == QStringLiteral("ten")) {
            // Yields n0 to n8 or n0 to n9. The names differ from each other and from the existing
            // ones, so the refusal of ten can't come from a duplicate.
            for (int i = 0; i < (command == QStringLiteral("nine") ? 9 : 10); ++i)
                rows.append(fieldDef(QStringLiteral("n%1").arg(i), QStringLiteral("String")));
        } else if (command == QStringLiteral("single")) {
            name = QStringLiteral("spatial.attributes.field.save");
            // Sends b's own name, type and default back, so the save changes nothing. The plan
            // still has one operation on row 2, unlike the unchanged whole list, whose plan is
            // empty.
            const QVariantMap b = field(rows, 2);
            arguments.insert(QStringLiteral("oldName"), QStringLiteral("b"));
            arguments.insert(QStringLiteral("name"), QStringLiteral("b"));
            arguments.insert(QStringLiteral("type"), b.value(QStringLiteral("type")));
            arguments.insert(QStringLiteral("defaultValue"), b.value(QStringLiteral("defaultValue")));
        } else if (command == QStringLiteral("singleremove")) {
            name = QStringLiteral("spatial.attributes.field.remove");
            // The single remove names its field by key instead of by row; c is at row 3.
            arguments.insert(QStringLiteral("key"), QStringLiteral("attr:c"));
            expected = { op(3, "removing", true) };
        } else if (command == QStringLiteral("other")) {
            name = QStringLiteral("spatial.layer.update");
        } else if (command == QStringLiteral("otherlayer")) {
            arguments.insert(QStringLiteral("layerId"), QStringLiteral("another"));
        } else if (command == QStringLiteral("duplicate")) {
            QVariantMap b = field(rows, 2);
            b.insert(QStringLiteral("name"), QStringLiteral("a"));
            rows[2] = b;
        }
        // Only the whole-list command carries the rows. The single commands keep the arguments set
        // above and are expanded to a full list further down.
        if (name == QStringLiteral("spatial.attributes.fields.apply"))
            arguments.insert(QStringLiteral("fieldDefinitions"), rows);

        SpatialTemplateEditor editor;
        editor.setDocument(document.get());
        QVERIFY(editor.beginLayer(layerId));
        // Asking for a plan must be free of side effects: neither the document's revision nor the
        // editor's dirty state may move, even when the plan is refused.
        const quint64 revision = document->revision();
        const QVariantMap plan = editor.fieldInputPlan(name, arguments);
        QCOMPARE(document->revision(), revision);
        QVERIFY(!editor.dirty());
        if (!error.isEmpty()) {
            // Compares the whole map, so a refused plan may not carry operations or any other key
            // beside ok and error.
            QCOMPARE(plan, (QVariantMap { { QStringLiteral("ok"), false }, { QStringLiteral("error"), error } }));
            return;
        }
        QVERIFY2(plan.value(QStringLiteral("ok")).toBool(), qPrintable(plan.value(QStringLiteral("error")).toString()));
        const QVariantList operations = plan.value(QStringLiteral("operations")).toList();
        if (command == QStringLiteral("same"))
            QCOMPARE(operations, QVariantList());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const QVariantMap want = expected.at(i).toMap();
            // value() gives an empty map when the plan has fewer operations than expected, so the
            // comparison fails cleanly instead of reading past the end. Surplus operations are not
            // noticed here; they show in the replay if they change the rows.
            const QVariantMap got = operations.value(i).toMap();
            for (auto it = want.cbegin(); it != want.cend(); ++it)
                QCOMPARE(got.value(it.key()), it.value());
        }
        // The cases that look at values change a single row, so the last operation is the one of
        // interest. An unchanged list has no operations, and last() must not be called on an empty
        // list.
        const QVariantList values = operations.isEmpty()
            ? QVariantList()
            : operations.last().toMap().value(QStringLiteral("values")).toList();
        // Collects every step for one key in plan order, so a test can check how often a cell is
        // touched as well as what is entered.
        auto stepsOf = [&](const QString &key) {
            QVariantList steps;
            for (const QVariant &step : values) {
                if (step.toMap().value(QStringLiteral("key")).toString() == key)
                    steps.append(step);
            }
            return steps;
        };
        if (command == QStringLiteral("double")) {
            // Seventeen significant digits are enough for any double to be read back exactly, and
            // for 0.1 they end in 01. A shorter rounding, for instance to c's precision of 2,
            // would fail here.
            QCOMPARE(stepsOf(QStringLiteral("defaultValue")).value(0).toMap().value(QStringLiteral("value")).toString(),
                QStringLiteral("0.10000000000000001"));
            // The precision of 2 is not changed by the request, yet the row's values hold exactly
            // one step for it.
            QCOMPARE(stepsOf(QStringLiteral("precision")).size(), 1);
            QCOMPARE(stepsOf(QStringLiteral("unit")).value(0).toMap().value(QStringLiteral("value")).toString(),
                QStringLiteral("m"));
        } else if (command == QStringLiteral("boolean")) {
            // Compares the whole list: one step only, and a choice by index instead of a typed
            // "false".
            QCOMPARE(stepsOf(QStringLiteral("defaultValue")),
                (QVariantList { QVariantMap { { QStringLiteral("key"), QStringLiteral("defaultValue") },
                    { QStringLiteral("kind"), QStringLiteral("choose") }, { QStringLiteral("value"), 2 } } }));
        } else if (command == QStringLiteral("emptytext")) {
            const QVariantList steps = stepsOf(QStringLiteral("defaultValue"));
            QCOMPARE(steps.size(), 2);
            QCOMPARE(steps.at(0).toMap().value(QStringLiteral("value")).toString(), QStringLiteral(" "));
            QCOMPARE(steps.at(1).toMap().value(QStringLiteral("value")).toString(), QString());
        } else if (command == QStringLiteral("single")) {
            QCOMPARE(operations.size(), 1);
            QCOMPARE(operations.at(0).toMap().value(QStringLiteral("row")).toInt(), 2);
        } else if (command == QStringLiteral("append") || command == QStringLiteral("insert")) {
            QCOMPARE(stepsOf(QStringLiteral("defaultValue")).value(0).toMap().value(QStringLiteral("value")).toString(),
                QStringLiteral("12"));
        }

        // The player's road on a second editor reaches the request.
        SpatialTemplateEditor player;
        // Nothing has been saved since base was read, so this editor begins with the same rows the
        // plan was made for.
        player.setDocument(document.get());
        QVERIFY(player.beginLayer(layerId));
        perform(player, operations);
        QVariantMap request = arguments;
        if (name != QStringLiteral("spatial.attributes.fields.apply")) {
            QString expandError;
            // A single save or remove has no field list of its own. Expanding it against base
            // gives the full list it stands for, so all commands share the comparison below.
            request = expandFieldCommand(base, name, arguments, expandError);
            QVERIFY(expandError.isEmpty());
        }
        AttributeFieldMigration wanted;
        AttributeFieldMigration reached;
        QString planError;
        // The request and the player's rows both go through planFieldMigration from the same base.
        // They are then compared in the form it gives them, not as raw rows, where one side was
        // typed and the other was built in code.
        QVERIFY(
            planFieldMigration(base, request.value(QStringLiteral("fieldDefinitions")).toList(), wanted, planError));
        QVERIFY2(planFieldMigration(base, player.fields(), reached, planError), qPrintable(planError));
        // Equal definitions are not enough: a field removed and added again under its old name
        // could look the same. Comparing sourceFields also requires both sides to draw on the same
        // sources.
        QCOMPARE(reached.sourceFields, wanted.sourceFields);
        QCOMPARE(withoutOldName(reached.fields), withoutOldName(wanted.fields));
    }

    void fieldPlanGuards()
    {
        SpatialTemplateEditor editor;
        editor.setDocument(document.get());
        const QVariantMap arguments { { QStringLiteral("layerId"), layerId },
            { QStringLiteral("fieldDefinitions"), base } };
        const QString apply = QStringLiteral("spatial.attributes.fields.apply");
        // The document and the arguments are right, but no layer has been begun. The same call
        // succeeds right after beginLayer, which shows that this alone was lacking.
        QCOMPARE(editor.fieldInputPlan(apply, arguments).value(QStringLiteral("error")).toString(),
            QStringLiteral("ui_intent_unavailable"));
        QVERIFY(editor.beginLayer(layerId));
        QVERIFY(editor.fieldInputPlan(apply, arguments).value(QStringLiteral("ok")).toBool());
        // An unsaved edit blocks planning, since the plan's rows and values would start from
        // something other than the stored fields.
        editor.setField(1, QStringLiteral("label"), QStringLiteral("改"));
        QCOMPARE(editor.fieldInputPlan(apply, arguments).value(QStringLiteral("error")).toString(),
            QStringLiteral("ui_intent_unavailable"));
        QVERIFY(editor.beginLayer(layerId));
        // A new group leaves the layer's fields untouched, yet any such change to the document
        // after beginLayer makes the editor refuse. The layer is begun again before each case so
        // that one refusal does not carry over into the next.
        document->createGroup(QStringLiteral("另一组"));
        QCOMPARE(editor.fieldInputPlan(apply, arguments).value(QStringLiteral("error")).toString(),
            QStringLiteral("ui_intent_unavailable"));
        QVERIFY(editor.beginLayer(layerId));
        // Only the signal is raised; the document's content stays as it is. The notice of an
        // opened project is thus enough to end the editor's claim on the layer.
        emit document->projectOpened();
        QCOMPARE(editor.fieldInputPlan(apply, arguments).value(QStringLiteral("error")).toString(),
            QStringLiteral("ui_intent_unavailable"));
    }

    void templatePlans()
    {
        QVariantMap labelled = fieldDef(QStringLiteral("c"), QStringLiteral("String"));
        // This default makes c a row whose removal has to be confirmed, which the last plan of
        // this test checks.
        labelled.insert(QStringLiteral("defaultValue"), QStringLiteral("x"));
        const QString id = saveTemplate(*document, QStringLiteral("管线"), QStringLiteral("line"),
            { fieldDef(QStringLiteral("a"), QStringLiteral("String")),
                fieldDef(QStringLiteral("b"), QStringLiteral("Integer64"), 3), labelled });
        QVERIFY(!id.isEmpty());
        SpatialTemplateEditor editor;
        editor.setDocument(document.get());
        QVERIFY(editor.begin(id));
        const QVariantMap stored = document->attributeTemplateDetails(id);

        // Fewer fields: the surplus goes from the bottom; a changed field is
        // typed over; the empty geometry is the fourth choice.
        QVariantMap arguments { { QStringLiteral("id"), id }, { QStringLiteral("name"), QStringLiteral("管线二") },
            { QStringLiteral("categoryId"), QStringLiteral("default") },
            { QStringLiteral("geometry"), QStringLiteral("polygon") },
            { QStringLiteral("fieldDefinitions"),
                QVariantList { stored.value(QStringLiteral("fieldDefinitions")).toList().value(0),
                    fieldDef(QStringLiteral("z"), QStringLiteral("Boolean"), true, QStringLiteral("是否")),
                    fieldDef(QStringLiteral("w"), QStringLiteral("String"), QString(), QStringLiteral("空默认")) } } };
        const QVariantMap plan = editor.templateInputPlan(arguments);
        QVERIFY2(plan.value(QStringLiteral("ok")).toBool(), qPrintable(plan.value(QStringLiteral("error")).toString()));
        // The geometry is planned as an index into a list of choices, in which polygon is 2; the
        // template itself was saved as line.
        QCOMPARE(plan.value(QStringLiteral("geometryIndex")).toInt(), 2);
        QCOMPARE(plan.value(QStringLiteral("name")).toString(), QStringLiteral("管线二"));
        // Position by position: z is typed over b, w over c, w's empty
        // default as a blank and then the empty text.
        const QVariantList operations = plan.value(QStringLiteral("operations")).toList();
        // Both lists hold three fields and the first is the stored one unchanged, so only
        // positions 1 and 2 need an operation.
        QCOMPARE(operations.size(), 2);
        const QVariantMap edit = operations.at(0).toMap();
        QCOMPARE(edit.value(QStringLiteral("row")).toInt(), 1);
        QVERIFY(!edit.value(QStringLiteral("adding")).toBool());
        for (const QVariant &step : edit.value(QStringLiteral("values")).toList())
            QVERIFY(step.toMap().value(QStringLiteral("key")).toString() != QStringLiteral("unit"));
        const QVariantMap added = operations.at(1).toMap();
        QCOMPARE(added.value(QStringLiteral("row")).toInt(), 2);
        QVERIFY(!added.value(QStringLiteral("adding")).toBool());
        QVariantList defaults;
        // z defaults to true, so a single choose of entry 1 is expected: the old default 3 of b is
        // replaced without a typed step.
        for (const QVariant &step : edit.value(QStringLiteral("values")).toList()) {
            if (step.toMap().value(QStringLiteral("key")).toString() == QStringLiteral("defaultValue"))
                defaults.append(step);
        }
        QCOMPARE(defaults,
            (QVariantList { QVariantMap { { QStringLiteral("key"), QStringLiteral("defaultValue") },
                { QStringLiteral("kind"), QStringLiteral("choose") }, { QStringLiteral("value"), 1 } } }));

        // Performed on a second editor, it saves what the request asks.
        SpatialTemplateEditor player;
        player.setDocument(document.get());
        QVERIFY(player.begin(id));
        player.setName(plan.value(QStringLiteral("name")).toString());
        player.setCategoryId(plan.value(QStringLiteral("categoryId")).toString());
        player.setGeometry(QString());
        perform(player, operations);
        QVariantMap wanted;
        QVariantMap reached;
        QString error;
        // The stored template is the same second argument on both sides. In playerArguments only
        // the field definitions come from the player, so the final comparison is about the fields
        // alone.
        QVERIFY(normalizeTemplate(arguments, stored, wanted, error));
        QVariantMap playerArguments = arguments;
        playerArguments.insert(QStringLiteral("fieldDefinitions"), player.fields());
        QVERIFY2(normalizeTemplate(playerArguments, stored, reached, error), qPrintable(error));
        QCOMPARE(reached.value(QStringLiteral("fieldDefinitions")), wanted.value(QStringLiteral("fieldDefinitions")));

        // Fewer fields: the surplus goes from the bottom, asking first for a
        // row with a default.
        QVariantMap fewer = arguments;
        fewer.insert(QStringLiteral("fieldDefinitions"),
            QVariantList { stored.value(QStringLiteral("fieldDefinitions")).toList().value(0) });
        // The first editor has only been asked for plans, so it still holds the three stored rows.
        // Keeping just a removes c at row 2 and then b at row 1, an order in which no index
        // shifts.
        const QVariantList removals = editor.templateInputPlan(fewer).value(QStringLiteral("operations")).toList();
        QCOMPARE(removals.size(), 2);
        QCOMPARE(removals.at(0).toMap().value(QStringLiteral("row")).toInt(), 2);
        QCOMPARE(removals.at(1).toMap().value(QStringLiteral("row")).toInt(), 1);
        QVERIFY(removals.at(0).toMap().value(QStringLiteral("confirmation")).toBool());

        // Refusals.
        arguments.insert(QStringLiteral("description"), QStringLiteral("另一段说明"));
        QCOMPARE(editor.templateInputPlan(arguments).value(QStringLiteral("error")).toString(),
            QStringLiteral("ui_template_not_editable"));
        arguments.remove(QStringLiteral("description"));
        arguments.insert(QStringLiteral("id"), QStringLiteral("another"));
        QCOMPARE(editor.templateInputPlan(arguments).value(QStringLiteral("error")).toString(),
            QStringLiteral("ui_intent_unavailable"));
        arguments.insert(QStringLiteral("id"), id);
        // The counterpart to the refusals: with the id restored, a name containing a space is
        // accepted.
        arguments.insert(QStringLiteral("name"), QStringLiteral("有空格 的名称也可以"));
        QVERIFY(editor.templateInputPlan(arguments).value(QStringLiteral("ok")).toBool());
        // A name of 61 characters is refused with the error for an invalid name, not with one of
        // the two refusals above.
        arguments.insert(QStringLiteral("name"), QString(61, u'长'));
        QCOMPARE(editor.templateInputPlan(arguments).value(QStringLiteral("error")).toString(),
            QStringLiteral("invalid_template_name"));
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so its moc output
// has to be included after it.
QTEST_MAIN(TestTemplateInputPlan)
#include "tst_templateinputplan.moc"
