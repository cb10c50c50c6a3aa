// The attribute template editor on a real document: templates and business
// tables loaded, edited and saved with their command, payload and revision;
// refusals that keep the draft and mark a cell; and the fields of the
// Natural Earth countries changed as a source job that the editor follows,
// cancels, or sees refused, checked against what ogr2ogr reads.

#include "spatial/editors/spatialtemplateeditor.h"
#include "templateeditorfixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace tessary::spatial;
using namespace tessary::spatial::test;

// The test functions build their own documents and editors, so only the isolated environment and
// the countries shapefile are shared. Rows are counted from 0 in the editor and its error keys,
// but from 1 in the messages shown to the user, which is why an expected text names row 2 for the
// key "1.name".
class TestSpatialTemplateEditor : public QObject
{
    Q_OBJECT
    SourceJobEnvironment environment;
    tessary::test::TempFolder data;
    QString countriesFile;

private slots:
    // The count of 176 proves that the file was written and that ogr2ogr can read it. Without it,
    // two empty lists of texts would compare equal later and the value checks would prove nothing.
    void initTestCase()
    {
        environment.isolate();
        countriesFile = data.filePath(QStringLiteral("countries.shp"));
        writeWorldCountries(countriesFile);
        QCOMPARE(ogrFieldTexts(countriesFile, QStringLiteral("name")).size(), 176);
    }
    // QTest runs this after each test function and each data row, even when a failed check
    // returned early, so a job left halfway has its settling here and not in the next test.
    void cleanup() { settleSourceWork(); }

    void newTemplateStartsClean()
    {
        SpatialDocument document;
        SpatialTemplateEditor editor;
        editor.setDocument(&document);
        QVERIFY(editor.begin());
        QCOMPARE(editor.count(), 1);
        const QVariantMap row = editor.field(0);
        QCOMPARE(row.value(QStringLiteral("name")).toString(), QStringLiteral("field_1"));
        QCOMPARE(row.value(QStringLiteral("length")).toInt(), 100);
        // The default of a new row is the null marker, not an empty text. The two are different
        // values, as the rows of typeAndDefault show.
        QVERIFY(isNullFieldValue(row.value(QStringLiteral("defaultValue"))));
        QCOMPARE(editor.categoryId(), QStringLiteral("default"));
        QCOMPARE(editor.geometry(), QStringLiteral("point"));
        QCOMPARE(editor.selectedRow(), 0);
        QVERIFY(!editor.dirty());

        // A template that is gone leaves everything as it was.
        editor.setField(0, QStringLiteral("label"), QStringLiteral("道路"));
        QVERIFY(!editor.begin(QStringLiteral("no-such-template")));
        QCOMPARE(editor.feedback(), QStringLiteral("模板已不存在，请返回列表"));
        QCOMPARE(editor.field(0).value(QStringLiteral("label")).toString(), QStringLiteral("道路"));
        QVERIFY(editor.dirty());
        // The draft is compared with its starting state: putting the empty label back makes it
        // clean again, though two edits were made.
        editor.setField(0, QStringLiteral("label"), QString());
        QVERIFY(!editor.dirty());
    }

    void rowEdits()
    {
        SpatialDocument document;
        SpatialTemplateEditor editor;
        editor.setDocument(&document);
        QVERIFY(editor.begin());
        // New names take the lowest free number, compared without case. With FIELD_2 in row 0, the
        // first added row gets field_1, and the second skips 2 and gets field_3.
        editor.setField(0, QStringLiteral("name"), QStringLiteral("FIELD_2"));
        editor.addField(false);
        editor.addField(false);
        QCOMPARE(editor.field(1).value(QStringLiteral("name")).toString(), QStringLiteral("field_1"));
        QCOMPARE(editor.field(2).value(QStringLiteral("name")).toString(), QStringLiteral("field_3"));
        QCOMPARE(editor.selectedRow(), 2);

        // Passing true inserts before the selected row. With nothing selected there is no place to
        // insert, so the count stays at 3.
        editor.setSelectedRow(-1);
        editor.addField(true);
        QCOMPARE(editor.count(), 3);
        // Inserting at row 1 pushes field_1 down to row 2. The numbers 1, 2 and 3 are taken, so
        // the new row is field_4.
        editor.setSelectedRow(1);
        editor.addField(true);
        QCOMPARE(editor.count(), 4);
        QCOMPARE(editor.field(1).value(QStringLiteral("name")).toString(), QStringLiteral("field_4"));
        QCOMPARE(editor.field(2).value(QStringLiteral("name")).toString(), QStringLiteral("field_1"));

        // Moves off either end, or by anything but one place, change nothing.
        editor.setSelectedRow(0);
        for (const int direction : { -1, 0, 2 }) {
            editor.moveField(direction);
            QCOMPARE(editor.selectedRow(), 0);
        }
        // The one valid move swaps rows 0 and 1, and the selection goes along with the moved field
        // instead of staying at its old place.
        editor.moveField(1);
        QCOMPARE(editor.field(1).value(QStringLiteral("name")).toString(), QStringLiteral("FIELD_2"));
        QCOMPARE(editor.selectedRow(), 1);

        // Removing the selected last row selects the new last one.
        editor.setSelectedRow(3);
        editor.removeField(3);
        QCOMPARE(editor.selectedRow(), 2);
        // Once the list is empty the selection must be -1, because no row 0 is left to point at.
        while (editor.count() > 0)
            editor.removeField(0);
        QCOMPARE(editor.selectedRow(), -1);

        // The list starts empty here, so the loop ends with exactly 256 rows. One more call is
        // refused with a message and leaves the count alone.
        while (editor.count() < 256)
            editor.addField();
        editor.addField();
        QCOMPARE(editor.count(), 256);
        QCOMPARE(editor.feedback(), QStringLiteral("每个模板最多 256 个字段"));

        // The filter trims, matches names and labels without case, and
        // follows the rows.
        editor.setField(5, QStringLiteral("label"), QStringLiteral("道路名称"));
        editor.setFilterText(QStringLiteral("  道路 "));
        QCOMPARE(editor.filteredCount(), 1);
        editor.setFilterText(QStringLiteral("FIELD_10"));
        QCOMPARE(editor.filteredCount(), 11); // field_10 and field_100 to field_109
        // Row 0 of the filtered list is not row 0 of the template. FieldIndexRole gives the place
        // in the full list, which is the index that setField and removeField expect.
        QCOMPARE(editor.filteredFields()
                     ->data(editor.filteredFields()->index(0, 0), SpatialTemplateEditor::FieldIndexRole)
                     .toInt(),
            rowOf(editor.fields(), QStringLiteral("field_10")));
    }

    // Each row names a mode, the type the field has first, one edit, and the keys to look at
    // afterwards. Keys left out of the expected map are not compared, so a row states only what
    // its edit is about.
    void typeAndDefault_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("fromType");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariantMap>("expected");
        const QVariant null = nullFieldValue();
        auto row = [](std::initializer_list<std::pair<const char *, QVariant>> pairs) {
            QVariantMap map;
            for (const auto &[key, value] : pairs)
                map.insert(QLatin1String(key), value);
            return map;
        };
        const QVariant text = QStringLiteral("String");
        // Starting from the default "7" and a text length, the change to Double must null both
        // values while their keys stay in the row.
        QTest::newRow("template: text to Double drops default and length")
            << u"template"_qs << u"String"_qs << u"type"_qs << QVariant(u"Double"_qs)
            << row({ { "type", QVariant(u"Double"_qs) }, { "length", null }, { "defaultValue", null } });
        QTest::newRow("template: empty default of a text row stays text")
            << u"template"_qs << u"String"_qs << u"defaultValue"_qs << QVariant(QString())
            << row({ { "type", text }, { "defaultValue", QVariant(QString()) } });
        // A number has no empty value, so clearing the default "7" of an Integer64 row gives the
        // null marker, where the text row above keeps an empty text.
        QTest::newRow("template: empty default of a number row is null")
            << u"template"_qs << u"Integer64"_qs << u"defaultValue"_qs << QVariant(QString())
            << row({ { "type", QVariant(u"Integer64"_qs) }, { "defaultValue", null } });
        QTest::newRow("template: precision is not a template key")
            << u"template"_qs << u"Double"_qs << u"precision"_qs << QVariant(3)
            << row({ { "type", QVariant(u"Double"_qs) } });
        // This is the same edit as in the second row with another outcome: in business mode an
        // empty default means null even for text.
        QTest::newRow("business: empty default of a text row is null")
            << u"business"_qs << u"String"_qs << u"defaultValue"_qs << QVariant(QString())
            << row({ { "type", text }, { "defaultValue", null } });
    }

    void typeAndDefault()
    {
        QFETCH(QString, mode);
        QFETCH(QString, fromType);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(QVariantMap, expected);
        SpatialDocument document;
        SpatialTemplateEditor editor;
        editor.setDocument(&document);
        editor.setBusiness(mode == QStringLiteral("business"));
        QVERIFY(editor.begin());
        // The type is set before the default because a type change can drop the default, and the
        // "7" has to be in place when the tested edit arrives.
        editor.setField(0, QStringLiteral("type"), fromType);
        editor.setField(0, QStringLiteral("defaultValue"), QStringLiteral("7"));
        QSignalSpy changed(&editor, &SpatialTemplateEditor::changed);
        editor.setField(0, key, value);
        const QVariantMap row = editor.field(0);
        // The key is looked up before its value, since value() on a map gives an invalid QVariant
        // for a missing key, and a lost key should be reported as such and not as a wrong value.
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            QVERIFY2(row.contains(it.key()), qPrintable(it.key()));
            if (isNullFieldValue(it.value()))
                QVERIFY2(isNullFieldValue(row.value(it.key())), qPrintable(it.key()));
            else
                QCOMPARE(row.value(it.key()), it.value());
        }
        QVERIFY(!row.contains(QStringLiteral("precision")));
        // The same value again emits nothing.
        const int before = int(changed.size());
        editor.setField(0, key, value);
        QCOMPARE(int(changed.size()), before);
    }

    void templateSaves()
    {
        SpatialDocument document;
        CommandLog log(document);
        SpatialTemplateEditor editor;
        editor.setDocument(&document);
        QVERIFY(editor.begin());
        editor.setName(QStringLiteral("道路"));
        editor.setGeometry(QStringLiteral("line"));
        editor.setField(0, QStringLiteral("name"), QStringLiteral("road_name"));
        editor.setField(0, QStringLiteral("label"), QStringLiteral("道路名称"));
        editor.addField();
        editor.setField(1, QStringLiteral("name"), QStringLiteral("road name"));
        // Nothing has changed the document since begin(), so its present revision is also the one
        // the draft was opened at, and that is what the command has to carry.
        const qint64 revision = qint64(document.revision());

        // A name with a blank: the command refuses, the cell is marked and
        // the draft stays.
        QVERIFY(!editor.save());
        QCOMPARE(log.last(QStringLiteral("spatial.attributeTemplate.save")).expectedRevision, revision);
        QCOMPARE(
            editor.feedback(), QStringLiteral("第 2 行：字段名称须唯一，以字母或下划线开头，仅含字母、数字、下划线"));
        // The mark is keyed by row index and field key, here "1.name", and holds the same text as
        // the feedback, so the cell and the message line agree.
        QCOMPARE(editor.fieldErrors().value(QStringLiteral("1.name")).toString(), editor.feedback());
        QCOMPARE(editor.selectedRow(), 1);
        QVERIFY(editor.dirty());

        // Editing the marked cell takes its mark away at once, without waiting for the next save.
        editor.setField(1, QStringLiteral("name"), QStringLiteral("width"));
        QVERIFY(editor.fieldErrors().isEmpty());
        editor.setField(1, QStringLiteral("label"), QStringLiteral("宽度"));
        QVERIFY2(editor.save(), qPrintable(editor.feedback()));
        QCOMPARE(editor.feedback(), QStringLiteral("已保存"));
        QVERIFY(!editor.templateId().isEmpty());
        QVERIFY(!editor.dirty());
        // Read from the log after the second save, so this is the accepted command and not the
        // refused one before it.
        const QVariantMap payload = log.last(QStringLiteral("spatial.attributeTemplate.save")).arguments;
        QCOMPARE(payload.value(QStringLiteral("geometry")).toString(), QStringLiteral("line"));
        QCOMPARE(document.attributeTemplateDetails(editor.templateId()).value(QStringLiteral("name")).toString(),
            QStringLiteral("道路"));

        // Another change of the document: the draft survives the conflict.
        document.createGroup(QStringLiteral("别的"));
        editor.setName(QStringLiteral("道路2"));
        QSignalSpy changed(&editor, &SpatialTemplateEditor::changed);
        editor.setName(QStringLiteral("道路2"));
        QCOMPARE(changed.size(), 0);
        // The second editor opens the template at the current revision and can save. The first
        // still holds the revision of its own last save, so its next save is a conflict and must
        // not overwrite the new name.
        SpatialTemplateEditor second;
        second.setDocument(&document);
        QVERIFY(second.begin(editor.templateId()));
        second.setName(QStringLiteral("另一个"));
        QVERIFY(second.save());
        QVERIFY(!editor.save());
        QCOMPARE(editor.feedback(), QStringLiteral("文档已更改，请返回列表重新打开后再保存。当前草稿已保留。"));
        QCOMPARE(editor.name(), QStringLiteral("道路2"));

        // Business tables go to their own command without a geometry.
        SpatialTemplateEditor business;
        business.setDocument(&document);
        business.setBusiness(true);
        QVERIFY(business.begin());
        business.setName(QStringLiteral("巡检记录"));
        business.setField(0, QStringLiteral("label"), QStringLiteral("编号"));
        QVERIFY2(business.save(), qPrintable(business.feedback()));
        QVERIFY(
            !log.last(QStringLiteral("spatial.business.table.save")).arguments.contains(QStringLiteral("geometry")));

        // A code naming a row this list does not have selects nothing.
        QVERIFY(editor.begin(editor.templateId()));
        editor.setSelectedRow(0);
        editor.setName(QStringLiteral("道路3"));
        // The executor answers in place of the real command with a code for row index 7. The
        // message counts from 1 and says row 8, but the template has two rows, so the selection
        // has to stay on row 0.
        log.access.setExecutor([](const QString &, const QVariantMap &, QString &error) {
            error = QStringLiteral("invalid_template_field:7:name");
            return QVariant();
        });
        QVERIFY(!editor.save());
        log.access.setExecutor({});
        QCOMPARE(editor.selectedRow(), 0);
        QCOMPARE(
            editor.feedback(), QStringLiteral("第 8 行：字段名称须唯一，以字母或下划线开头，仅含字母、数字、下划线"));
    }

    void staleTemplateSaveIsRefused()
    {
        // After a switch to another document an old revision may match the
        // new one; the save must not land there.
        SpatialDocument first;
        SpatialDocument other;
        // The log watches the second document, the one a misdirected save would reach. Its empty
        // list proves that the editor refused before it sent a command.
        CommandLog log(other);
        SpatialTemplateEditor editor;
        editor.setDocument(&first);
        QVERIFY(editor.begin());
        editor.setName(QStringLiteral("水系"));
        // This is the precondition of the case: with equal revisions, a check of the revision
        // alone would let the save through, so the refusal must come from the change of document.
        QCOMPARE(first.revision(), other.revision());
        editor.setDocument(&other);
        QVERIFY(!editor.save());
        QCOMPARE(editor.feedback(), QStringLiteral("已切换工程，请关闭后重新打开窗口"));
        QVERIFY(log.entries.isEmpty());
        QCOMPARE(editor.name(), QStringLiteral("水系"));

        // So is a save after the document opened another project.
        QVERIFY(editor.begin());
        emit other.projectOpened();
        QVERIFY(!editor.save());
        QVERIFY(log.entries.isEmpty());
    }

    // The steps build on each other: the cancelled change stays in the draft and is saved next,
    // then turned back, and the last part starts again from the layer. The results are read from
    // exported files, so they show the layer's data and not just what the editor displays.
    void countriesFieldTypeChangeAsJob()
    {
        SpatialDocument document;
        const QString layerId = loadSource(document, countriesFile);
        QVERIFY(!layerId.isEmpty());
        SpatialTemplateEditor editor;
        editor.setDocument(&document);
        // The second argument picks the row to select, written as "attr:" and the field name.
        QVERIFY(editor.beginLayer(layerId, QStringLiteral("attr:gdp_md_est")));
        QVERIFY(editor.layerMode());
        const int gdp = rowOf(editor.fields(), QStringLiteral("gdp_md_est"));
        QCOMPARE(editor.selectedRow(), gdp);
        QCOMPARE(editor.field(gdp).value(QStringLiteral("type")).toString(), QStringLiteral("Integer64"));
        // The texts of the untouched source file are the reference for each of the three exports
        // below.
        const QStringList numbers = ogrFieldTexts(countriesFile, QStringLiteral("gdp_md_est"));

        // Cancelled before the job gets a thread: nothing changes.
        editor.setField(gdp, QStringLiteral("type"), QStringLiteral("String"));
        // A text field of a layer gets the length 255, unlike the 100 of a new template row.
        QCOMPARE(editor.field(gdp).value(QStringLiteral("length")).toInt(), 255);
        QSignalSpy finished(&editor, &SpatialTemplateEditor::layerSaveFinished);
        {
            // The gate keeps the source thread pool busy, so the job waits in the queue while the
            // block runs. Its end opens the gate, which is why cancelSave() has to be called
            // inside the block.
            SpatialDocumentTestAccess::PoolGate gate(sourceThreadPool());
            // For a job, false means only that the save is not done yet. saving() tells this from
            // a refusal, and the outcome comes later with layerSaveFinished.
            QVERIFY(!editor.save());
            QVERIFY(editor.saving());
            QVERIFY(editor.readOnly());
            // While the job is pending the editor is read-only, so this edit has to be dropped
            // without a trace.
            editor.setField(0, QStringLiteral("label"), QStringLiteral("x"));
            QVERIFY(editor.field(0).value(QStringLiteral("label")).toString() != QStringLiteral("x"));
            editor.cancelSave();
        }
        QVERIFY(QTest::qWaitFor([&] { return !finished.isEmpty(); }, 60000));
        // takeFirst() also empties the spy. Otherwise the next wait would end at once on this old
        // signal.
        QCOMPARE(finished.takeFirst().value(0).toBool(), false);
        QCOMPARE(editor.feedback(), QStringLiteral("保存已取消，原字段和数据保持不变。"));
        QVERIFY(!editor.saving());
        QVERIFY(editor.dirty());
        const QString cancelledExport = exportLayer(document, layerId, data.filePath(QStringLiteral("cancelled.shp")));
        QVERIFY(!cancelledExport.isEmpty());
        QCOMPARE(ogrFieldType(cancelledExport, QStringLiteral("gdp_md_est")), QStringLiteral("Integer64"));
        QCOMPARE(ogrFieldTexts(cancelledExport, QStringLiteral("gdp_md_est")), numbers);

        // Run to its end: the same values as text.
        QVERIFY(!editor.save());
        QVERIFY(QTest::qWaitFor([&] { return !finished.isEmpty(); }, 120000));
        QCOMPARE(finished.takeFirst().value(0).toBool(), true);
        QCOMPARE(editor.feedback(), QStringLiteral("已保存字段修改"));
        QCOMPARE(editor.progress(), 100);
        QVERIFY(!editor.dirty());
        QCOMPARE(editor.field(gdp).value(QStringLiteral("type")).toString(), QStringLiteral("String"));
        const QString textExport = exportLayer(document, layerId, data.filePath(QStringLiteral("text.shp")));
        QCOMPARE(ogrFieldType(textExport, QStringLiteral("gdp_md_est")), QStringLiteral("String"));
        QCOMPARE(ogrFieldTexts(textExport, QStringLiteral("gdp_md_est")), numbers);

        // A field schema change clears the document's undo history; the way
        // back is the editor again, and it brings back the same numbers.
        QCOMPARE(runWaiting(document, QStringLiteral("spatial.history.undo")), QStringLiteral("nothing_to_undo"));
        // The editor is not opened again after its own save. That this second change is accepted
        // shows that it took over the revision and fields the job left behind.
        editor.setField(gdp, QStringLiteral("type"), QStringLiteral("Integer64"));
        QVERIFY(!editor.save());
        QVERIFY(QTest::qWaitFor([&] { return !finished.isEmpty(); }, 120000));
        QCOMPARE(finished.takeFirst().value(0).toBool(), true);
        const QString undone = exportLayer(document, layerId, data.filePath(QStringLiteral("undone.shp")));
        QCOMPARE(ogrFieldType(undone, QStringLiteral("gdp_md_est")), QStringLiteral("Integer64"));
        QCOMPARE(ogrFieldTexts(undone, QStringLiteral("gdp_md_est")), numbers);

        // Names are no numbers: the row is marked and nothing moves.
        QVERIFY(editor.beginLayer(layerId));
        const int name = rowOf(editor.fields(), QStringLiteral("name"));
        editor.setField(name, QStringLiteral("type"), QStringLiteral("Integer64"));
        // The revision is read after the edit and just before the save, so the comparison below
        // covers the refused job alone.
        const quint64 revision = document.revision();
        QVERIFY(!editor.save());
        QVERIFY(QTest::qWaitFor([&] { return !finished.isEmpty(); }, 120000));
        QCOMPARE(finished.takeFirst().value(0).toBool(), false);
        // The number in the text is the row index plus one, while the key of the mark below uses
        // the index itself.
        const QString text = QStringLiteral("第 %1 行：已有值不符合字段类型或长度，未保存任何修改。").arg(name + 1);
        QCOMPARE(editor.feedback(), text);
        QCOMPARE(editor.fieldErrors().value(QString::number(name) + QStringLiteral(".type")).toString(), text);
        QCOMPARE(editor.selectedRow(), name);
        QCOMPARE(document.revision(), revision);
        QVERIFY(editor.dirty());
    }

    void layerModeAfterProjectSwitch()
    {
        SpatialDocument document;
        CommandLog log(document);
        const QString layerId = createLayer(document, QStringLiteral("point"), QStringLiteral("空图层"));
        SpatialTemplateEditor editor;
        editor.setDocument(&document);
        // Without the "attr:" prefix the text names no field. The layer still opens, but no row is
        // selected.
        QVERIFY(editor.beginLayer(layerId, QStringLiteral("no-prefix")));
        QCOMPARE(editor.selectedRow(), -1);
        editor.addField();
        QCOMPARE(editor.field(editor.count() - 1).value(QStringLiteral("length")).toInt(), 255);

        // An in-memory layer applies at once.
        QVERIFY(editor.save());
        QCOMPARE(editor.feedback(), QStringLiteral("已保存字段修改"));
        QCOMPARE(log.last(QStringLiteral("spatial.attributes.fields.apply")).arguments.value(QStringLiteral("layerId")),
            QVariant(layerId));

        // The message appears with the signal itself, before a save is tried.
        emit document.projectOpened();
        QCOMPARE(editor.feedback(), QStringLiteral("已切换工程，请关闭后重新打开窗口"));
        // The number of commands is kept from before the edit, so the check below shows that the
        // refused save sent nothing, even with a changed draft.
        const qsizetype sent = log.entries.size();
        editor.addField();
        QVERIFY(!editor.save());
        QCOMPARE(log.entries.size(), sent);
        QCOMPARE(editor.feedback(), QStringLiteral("已切换工程，请关闭后重新打开窗口"));
        // A code without a text of its own is shown behind a general message, so the user still
        // sees something to report.
        QCOMPARE(editor.errorText(QStringLiteral("nope")), QStringLiteral("操作失败：nope"));
    }
};

QTEST_MAIN(TestSpatialTemplateEditor)
#include "tst_spatialtemplateeditor.moc"
