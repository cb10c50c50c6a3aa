// The layer editor on a real document: where a new layer goes, the working
// copy and its dirty test, the field rows with their check marks and edits,
// the attribute template picker, and the saves with their command, payload
// and revision (a refusal keeps the input and marks a cell).

#include "spatial/editors/spatiallayereditor.h"
#include "templateeditorfixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace tessary::spatial;
using namespace tessary::spatial::test;

// Drives a SpatialLayerEditor through its public calls and compares what the user would see: the
// rows, the selected row, the feedback text and the dirty state. Qt Test runs init and cleanup
// around every test function and every data row, so each starts with its own document and editor
// and shares only the environment. A test first gives the editor its document, then opens a
// working copy with begin or beginEdit, edits it and saves. Where the command itself matters, a
// CommandLog on the document shows what was sent.
class TestSpatialLayerEditor : public QObject
{
    Q_OBJECT
    SourceJobEnvironment environment;
    // Declared before the editor, so that default destruction too would remove the editor first.
    std::unique_ptr<SpatialDocument> document;
    std::unique_ptr<SpatialLayerEditor> editor;

    // Reads the names through the model role, in row order, so it checks what a view would show.
    QStringList rowNames() const
    {
        QStringList names;
        for (int row = 0; row < editor->count(); ++row)
            names.append(editor->data(editor->index(row), SpatialLayerEditor::FieldNameRole).toString());
        return names;
    }

private slots:
    // Runs once before the first init, so the isolation is in place before any document exists.
    void initTestCase() { environment.isolate(); }
    void init()
    {
        document = std::make_unique<SpatialDocument>();
        editor = std::make_unique<SpatialLayerEditor>();
    }
    void cleanup()
    {
        // The editor was given a raw pointer to the document, so it has to go first.
        editor.reset();
        document.reset();
    }

    void beginFindsTheGroup()
    {
        editor->setDocument(document.get());
        // The document has no group yet, so begin has no target to fall back on and reports that
        // the target group no longer exists.
        QVERIFY(!editor->begin());
        QCOMPARE(editor->feedback(), QStringLiteral("目标分组已不存在，请关闭后重新选择分组"));
        const QString cities = importCities(*document, 5);
        const QString first = document->createGroup(QStringLiteral("首组"));
        // Looked up after createGroup, so the node pointer is not held across a change to the
        // tree.
        const SpatialNode *layer = document->lookupNode(cities);
        // The selection is a feature, two levels below the group. begin without an argument has to
        // climb from the feature to its layer and on to the layer's parent.
        document->selectNode(featureIds(*document, cities).value(1));
        QVERIFY(editor->begin());
        QCOMPARE(editor->groupId(), layer->parentId);
        QCOMPARE(editor->groupName(), QStringLiteral("城市"));
        // An explicit id must itself be a group. A layer id is refused, although the current
        // selection alone would have led to a valid group.
        QVERIFY(!editor->begin(cities));
        QCOMPARE(editor->feedback(), QStringLiteral("目标分组已不存在，请关闭后重新选择分组"));
        // The explicit id wins over the selection, which still lies in the cities group.
        QVERIFY(editor->begin(first));
        QCOMPARE(editor->name(), QStringLiteral("新建图层"));
        QCOMPARE(editor->geometry(), QStringLiteral("point"));
        QCOMPARE(rowNames(), QStringList { QStringLiteral("KVR_NAME") });
        QCOMPARE(editor->data(editor->index(0), SpatialLayerEditor::FieldLengthRole).toString(), QStringLiteral("255"));
        QCOMPARE(editor->selectedRow(), 0);
        QCOMPARE(editor->selectedCount(), 1);
        QVERIFY(!editor->dirty());

        // A layer with features cannot be edited; the working copy stays.
        QVERIFY(!editor->beginEdit(cities));
        // The import gave the layer five features, which is why the edit is refused. The group
        // checked next is the one from the begin before it.
        QCOMPARE(editor->feedback(), QStringLiteral("图层已有要素，无法编辑图层参数；当前配置已保留"));
        QCOMPARE(editor->groupId(), first);

        // Geometry, length typed as text, and back again: not dirty.
        editor->setGeometry(QStringLiteral("Point"));
        // An unknown geometry is ignored rather than stored.
        editor->setGeometry(QStringLiteral("curve"));
        QCOMPARE(editor->geometry(), QStringLiteral("point"));
        editor->setGeometry(QStringLiteral("line"));
        QVERIFY(editor->dirty());
        // The first choice stands for default naming, and its label follows the geometry: 线 for a
        // line layer here, 面 for a polygon layer in editingAnEmptyLayer.
        QCOMPARE(editor->nameFieldItems().value(0).toMap().value(QStringLiteral("name")).toString(),
            QStringLiteral("默认名称（线 1、线 2…）"));
        editor->setGeometry(QStringLiteral("point"));
        // Dirty is a comparison with the state at begin, not a flag that edits set: point to line
        // and back to point is clean again.
        QVERIFY(!editor->dirty());
        editor->setField(0, QStringLiteral("length"), QStringLiteral("255"));
        QVERIFY(!editor->dirty());
        editor->setGroupId(QStringLiteral("nope"));
        QCOMPARE(editor->groupId(), first);
    }

    void rowsAndChecks()
    {
        editor->setDocument(document.get());
        document->createGroup(QStringLiteral("组"));
        QVERIFY(editor->begin());
        editor->setField(0, QStringLiteral("name"), QStringLiteral("FIELD_1"));
        editor->addField();
        // The new row must not be field_1, which would differ from FIELD_1 only by case, and such
        // names count as duplicates when saving.
        QCOMPARE(rowNames(), (QStringList { QStringLiteral("FIELD_1"), QStringLiteral("field_2") }));
        editor->addField();
        editor->addField();
        editor->selectRow(2);
        // With true the new row goes in front of the selected one. The rows were FIELD_1, field_2,
        // field_3, field_4 with row 2 selected, so field_5 takes row 2 and field_3 moves to row 3.
        editor->addField(true);
        QCOMPARE(rowNames().value(2), QStringLiteral("field_5"));
        QCOMPARE(rowNames().value(3), QStringLiteral("field_3"));
        QCOMPARE(editor->selectedRow(), 2);

        // Created after the setup, so only the repeated selection is counted; selecting the
        // current row again must emit nothing.
        QSignalSpy changed(editor.get(), &SpatialLayerEditor::changed);
        editor->selectRow(2);
        QCOMPARE(changed.size(), 0);
        // Check marks and the current row are separate states: clearing the only mark leaves row 2
        // current.
        editor->setChecked(2, false);
        QCOMPARE(editor->selectedCount(), 0);
        QCOMPARE(editor->selectedRow(), 2);

        // A text row with a default and a unit becomes Double.
        editor->setField(1, QStringLiteral("defaultValue"), QStringLiteral("x"));
        editor->setField(1, QStringLiteral("unit"), QStringLiteral("m"));
        editor->setField(1, QStringLiteral("type"), QStringLiteral("double"));
        // Type names are matched exactly, so the lower-case spelling leaves the row a String.
        QCOMPARE(editor->field(1).value(QStringLiteral("type")).toString(), QStringLiteral("String"));
        editor->setField(1, QStringLiteral("type"), QStringLiteral("Double"));
        const QVariantMap row = editor->field(1);
        // The length belongs to text and the default x is no number, so both go with the type
        // change. The unit still applies and stays, and a precision of 2 is filled in.
        QVERIFY(!row.contains(QStringLiteral("length")));
        QVERIFY(!row.contains(QStringLiteral("defaultValue")));
        QCOMPARE(row.value(QStringLiteral("precision")).toInt(), 2);
        QCOMPARE(row.value(QStringLiteral("unit")).toString(), QStringLiteral("m"));
        editor->setField(1, QStringLiteral("defaultValue"), QString());
        QCOMPARE(editor->data(editor->index(1), SpatialLayerEditor::DefaultTextRole).toString(), QString());

        // Moves, renaming the name source field, removing.
        editor->setNameField(QStringLiteral("field_3"));
        // Row 3 is field_3 since the insert above. The name source is held by name, so renaming
        // the row has to carry it along.
        editor->setField(3, QStringLiteral("name"), QStringLiteral("road"));
        QCOMPARE(editor->nameField(), QStringLiteral("road"));
        editor->selectRow(3);
        editor->moveField(-1);
        QCOMPARE(editor->selectedRow(), 2);
        QCOMPARE(editor->selectedCount(), 1);
        // Only steps of one row are accepted. Row 2 plus 2 is row 4, still inside the five rows,
        // so it is the step that is refused and not the target.
        for (const int direction : { 0, 2 }) {
            editor->moveField(direction);
            QCOMPARE(editor->selectedRow(), 2);
        }
        // The moved row is the checked one and also the name source, so removing it puts the
        // choice back to default naming.
        editor->removeChecked();
        QCOMPARE(editor->nameField(), QString());
        editor->checkAll(true);
        editor->removeChecked();
        QCOMPARE(editor->count(), 0);
        QCOMPARE(editor->selectedRow(), -1);
        // With no selected row there is nothing to insert in front of, so the call adds nothing.
        editor->addField(true);
        QCOMPARE(editor->count(), 0);
        // The standard name field stays on offer even when the list has no rows.
        const QVariantList items = editor->nameFieldItems();
        QCOMPARE(items.last().toMap().value(QStringLiteral("key")).toString(), QStringLiteral("KVR_NAME"));

        // The loop ends because each call adds one row up to 256; the call after it is the first
        // one over the limit.
        while (editor->count() < 256)
            editor->addField();
        editor->addField();
        QCOMPARE(editor->count(), 256);
        QCOMPARE(editor->feedback(), QStringLiteral("每个图层最多 256 个属性字段"));
    }

    void templatesAndSaves()
    {
        CommandLog log(*document);
        editor->setDocument(document.get());
        // A document is set but begin has not run, so there is no working copy to save.
        QCOMPARE(editor->save(), QString());
        QCOMPARE(editor->feedback(), QStringLiteral("已切换工程，请关闭后重新打开窗口"));
        document->createGroup(QStringLiteral("组"));
        const QString line = saveTemplate(*document, QStringLiteral("道路"), QStringLiteral("line"),
            { fieldDef(QStringLiteral("road"), QStringLiteral("String")) });
        // Despite its variable name this is a line template too, so it fits the line layer below.
        const QString any = saveTemplate(*document, QStringLiteral("通用"), QStringLiteral("line"),
            { fieldDef(QStringLiteral("code"), QStringLiteral("Integer64"), 1, QStringLiteral("编码")) });
        saveTemplate(*document, QStringLiteral("点位"), QStringLiteral("point"),
            { fieldDef(QStringLiteral("p"), QStringLiteral("String")) });
        QVERIFY(editor->begin());
        editor->setGeometry(QStringLiteral("line"));
        // The geometry filter holds for a text search as well: the point template exists under
        // exactly this name, yet a line layer gets no hit.
        editor->queryTemplates(QStringLiteral("点位"));
        QCOMPARE(editor->templateTotal(), 0);
        editor->queryTemplates();
        QVERIFY(rowOf(editor->templateItems(), QStringLiteral("道路")) >= 0);
        QVERIFY(rowOf(editor->templateItems(), QStringLiteral("点位")) < 0);
        editor->chooseTemplate(line);
        QCOMPARE(editor->templatePreview(), QStringList { QStringLiteral("road") });
        // A new query drops the choice, so useTemplate has nothing to apply until a template is
        // chosen again.
        editor->queryTemplates();
        QCOMPARE(editor->templateChoice(), QString());
        QVERIFY(!editor->useTemplate());
        editor->chooseTemplate(any);
        QVERIFY(editor->useTemplate());
        QCOMPARE(editor->templateName(), QStringLiteral("通用"));
        QVERIFY(!editor->templateEdited());
        // One changed label is enough for the rows to count as differing from the applied
        // template, while its name stays linked.
        editor->setField(0, QStringLiteral("label"), QStringLiteral("编号"));
        QVERIFY(editor->templateEdited());
        editor->setGeometry(QStringLiteral("polygon"));
        // The id is passed in directly and not taken from a filtered list, so chooseTemplate has
        // to compare the geometry itself.
        editor->chooseTemplate(line);
        QCOMPARE(editor->feedback(), QStringLiteral("此模板与当前图层类型不匹配"));

        // A name with a blank: refused with the cell marked; then saved.
        editor->resetFields();
        QCOMPARE(editor->templateName(), QString());
        editor->addField();
        const int bad = editor->count() - 1;
        editor->setField(bad, QStringLiteral("name"), QStringLiteral("bad name"));
        // Taken before the save, because the command must carry the revision the document had at
        // that moment.
        const qint64 revision = qint64(document->revision());
        QCOMPARE(editor->save(), QString());
        // The log holds the command although the save failed, so this refusal comes back from the
        // command and not from a check ahead of it.
        QCOMPARE(log.last(QStringLiteral("spatial.layer.create")).expectedRevision, revision);
        QVERIFY2(editor->feedback().startsWith(QStringLiteral("第 %1 行：属性名须唯一").arg(bad + 1)),
            qPrintable(editor->feedback()));
        // Error keys count rows from 0 and the feedback text counts from 1: row 1 is marked as
        // 1.name and reported as 第 2 行.
        QVERIFY(editor->fieldErrors().contains(QStringLiteral("%1.name").arg(bad)));
        QCOMPARE(editor->selectedRow(), bad);
        editor->setField(bad, QStringLiteral("name"), QStringLiteral("good_name"));
        const QString created = editor->save();
        QVERIFY(!created.isEmpty());
        QVERIFY(!editor->dirty());
        QCOMPARE(document->lookupNode(created)->name, QStringLiteral("新建图层"));
        // The working copy stays usable after a save, and create makes a further layer from it
        // with an id of its own.
        const QString second = editor->create();
        QVERIFY(!second.isEmpty() && second != created);

        // A code naming a row past the list selects nothing.
        editor->selectRow(0);
        // Replaces the executor, so the answer is a fixed error code whatever is sent. Its row 9
        // counts from 0 and reads as 第 10 行 in the feedback.
        log.access.setExecutor([](const QString &, const QVariantMap &, QString &error) {
            error = QStringLiteral("invalid_layer_field:9:name");
            return QVariant();
        });
        QCOMPARE(editor->save(), QString());
        QCOMPARE(editor->selectedRow(), 0);
        QVERIFY(editor->feedback().startsWith(QStringLiteral("第 10 行：")));
    }

    // The command adds the standard name field in front of a list that lacks
    // one; a refused row must still be the row the user sees.
    void rowErrorsNameTheShownRow_data()
    {
        // The columns are the template's fields and then the one cell edit that makes a single row
        // invalid.
        QTest::addColumn<QVariantList>("fields");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        // With the name field added in front, the command's row 1 is row 0 here, so its row
        // numbers have to be shifted back by one.
        const QVariantList plain { fieldDef(QStringLiteral("code"), QStringLiteral("Integer64")),
            fieldDef(QStringLiteral("road"), QStringLiteral("String")),
            fieldDef(QStringLiteral("width"), QStringLiteral("Double")) };
        QVariantList named = plain;
        // This list brings its own name field at row 1, so nothing is added and no shift may be
        // applied, neither for row 0 before it nor for row 2 after it.
        named.insert(1, fieldDef(QStringLiteral("KVR_NAME"), QStringLiteral("String")));
        QTest::newRow("no name field, first row") << plain << 0 << u"defaultValue"_qs << QVariant(u"x"_qs);
        QTest::newRow("no name field, middle row") << plain << 1 << u"name"_qs << QVariant(u"bad name"_qs);
        QTest::newRow("no name field, last row") << plain << 2 << u"defaultValue"_qs << QVariant(u"abc"_qs);
        // Same as the added name field but for case: the duplicate is this row.
        QTest::newRow("no name field, its name again") << plain << 2 << u"name"_qs << QVariant(u"kvr_name"_qs);
        QTest::newRow("name field second, row after it") << named << 2 << u"name"_qs << QVariant(u"bad name"_qs);
        QTest::newRow("name field second, row before it") << named << 0 << u"defaultValue"_qs << QVariant(u"x"_qs);
    }

    void rowErrorsNameTheShownRow()
    {
        QFETCH(QVariantList, fields);
        QFETCH(int, row);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        editor->setDocument(document.get());
        document->createGroup(QStringLiteral("组"));
        const QString id = saveTemplate(*document, QStringLiteral("管线"), QStringLiteral("point"), fields);
        QVERIFY(!id.isEmpty());
        QVERIFY(editor->begin());
        editor->queryTemplates();
        editor->chooseTemplate(id);
        QVERIFY2(editor->useTemplate(), qPrintable(editor->feedback()));
        // Applying a template replaces all rows and adds no name field to the shown list.
        // Otherwise the row column would point at another field.
        QCOMPARE(editor->count(), fields.size());
        editor->setField(row, key, value);
        // Selects a row other than the bad one, so the last check proves that the refusal moved
        // the selection. For three fields, bad row 2 selects row 0, and bad rows 0 and 1 select
        // row 2.
        editor->selectRow(fields.size() - 1 == row ? 0 : fields.size() - 1);
        const double revision = document->revision();
        QCOMPARE(editor->save(), QString());
        QCOMPARE(document->revision(), revision);
        QVERIFY2(editor->feedback().startsWith(QStringLiteral("第 %1 行：").arg(row + 1)), qPrintable(editor->feedback()));
        // Compares the whole key list, so a mark on any further cell fails too.
        QCOMPARE(editor->fieldErrors().keys(), QStringList { QStringLiteral("%1.%2").arg(row).arg(key) });
        QCOMPARE(editor->selectedRow(), row);
    }

    void styleOfANewLayer()
    {
        CommandLog log(*document);
        editor->setDocument(document.get());
        document->createGroup(QStringLiteral("组"));
        QVERIFY(editor->begin());
        QSignalSpy changed(editor.get(), &SpatialLayerEditor::changed);
        // The style editor is a separate object. Its edits, even invalid ones, must reach the
        // layer editor's changed signal and dirty state.
        editor->styleEditor()->setValue(QStringLiteral("size"), QStringLiteral("abc"));
        QVERIFY(!changed.isEmpty());
        QVERIFY(!editor->styleEditor()->valid());
        QVERIFY(editor->dirty());
        // Unlike a bad field row, an invalid style stops the save before any command is sent, so
        // the log must not grow.
        const qsizetype sent = log.entries.size();
        QCOMPARE(editor->save(), QString());
        QCOMPARE(log.entries.size(), sent);
        QCOMPARE(editor->feedback(), editor->styleEditor()->feedback());

        editor->styleEditor()->setValue(QStringLiteral("size"), 14);
        QVERIFY(editor->styleEditor()->valid());
        QVERIFY(editor->dirty());
        const QString created = editor->save();
        QVERIFY2(!created.isEmpty(), qPrintable(editor->feedback()));
        const QVariantMap payload = log.last(QStringLiteral("spatial.layer.create")).arguments;
        // The style travels whole: the payload's symbol is the style editor's entry.
        QCOMPARE(payload.value(QStringLiteral("symbol")).toMap(), editor->styleEditor()->entry());
        QVERIFY(!editor->dirty());

        // Each geometry keeps its own style.
        editor->setGeometry(QStringLiteral("line"));
        // Asked for again after the geometry change, so the check does not rest on an object
        // obtained for the point style.
        QVERIFY(editor->styleEditor() != nullptr);
        QCOMPARE(editor->styleEditor()->entry().value(QStringLiteral("geometry")).toString(), QStringLiteral("line"));
    }

    void editedRowsFollowTheTemplateOrder()
    {
        editor->setDocument(document.get());
        const QString layerId = createLayer(*document, QStringLiteral("point"), QStringLiteral("井"));
        // The names run against the alphabet, so a list sorted by name would fail the order check.
        const QVariantList fields { fieldDef(QStringLiteral("c"), QStringLiteral("String")),
            fieldDef(QStringLiteral("b"), QStringLiteral("Integer64"), 4),
            fieldDef(QStringLiteral("a"), QStringLiteral("Double")) };
        const QVariantMap answer = document->executeCommand(QStringLiteral("spatial.attributes.fields.apply"),
            { { QStringLiteral("layerId"), layerId }, { QStringLiteral("fieldDefinitions"), fields } });
        QVERIFY2(
            answer.value(QStringLiteral("ok")).toBool(), qPrintable(answer.value(QStringLiteral("error")).toString()));
        QVERIFY(editor->beginEdit(layerId));
        QStringList names = rowNames();
        // Only the order of the applied fields matters here, so the standard name field is taken
        // out wherever it stands.
        names.removeAll(QStringLiteral("KVR_NAME"));
        QCOMPARE(names, (QStringList { QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a") }));
        const QVariantMap b = editor->field(rowNames().indexOf(QStringLiteral("b")));
        QCOMPARE(b.value(QStringLiteral("defaultValue")).toLongLong(), 4);
        QVERIFY(!editor->dirty());
        // Field c is expected to hold length 100 already, so entering it as text is no change.
        editor->setField(rowNames().indexOf(QStringLiteral("c")), QStringLiteral("length"), QStringLiteral("100"));
        QVERIFY(!editor->dirty());
    }

    void editingAnEmptyLayer()
    {
        editor->setDocument(document.get());
        const QString layerId = createLayer(*document, QStringLiteral("polygon"), QStringLiteral("注记"));
        QVERIFY(editor->beginEdit(layerId));
        QVERIFY(editor->editing());
        QCOMPARE(editor->geometry(), QStringLiteral("polygon"));
        QCOMPARE(editor->nameFieldItems().value(0).toMap().value(QStringLiteral("name")).toString(),
            QStringLiteral("默认名称（面 1、面 2…）"));
        editor->setName(QStringLiteral("注记二"));
        QVERIFY(editor->dirty());
        // Saving an edited layer returns the id it already had; the layer is renamed in place.
        QCOMPARE(editor->save(), layerId);
        QCOMPARE(document->lookupNode(layerId)->name, QStringLiteral("注记二"));
        // Emitted by hand, so the layer still exists and only the signal ends the editing session.
        // The save is then refused, but the typed name stays.
        emit document->projectOpened();
        editor->setName(QStringLiteral("注记三"));
        QCOMPARE(editor->save(), QString());
        QCOMPARE(editor->feedback(), QStringLiteral("已切换工程，请关闭后重新打开窗口"));
        QCOMPARE(editor->name(), QStringLiteral("注记三"));
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_MAIN(TestSpatialLayerEditor)
#include "tst_spatiallayereditor.moc"
