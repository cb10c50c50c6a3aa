// The business record editor and the business view model over a real
// document: paging aligned to 100, the draft operations and their signals,
// the save payload's effect and its refusals, the page a closed dialog's
// table keeps, and records edited through the editor surviving a project
// save and reopen, read back through the view.

#include "modelfixture.h"

#include "spatial/models/heldtablemodel.h"
#include "spatial/models/spatialbusinessrecordeditor.h"
#include "spatial/models/spatialbusinessviewmodel.h"

#include <QAbstractItemModelTester>
#include <QFontMetricsF>
#include <QTest>

using namespace tessary::spatial;
using namespace Qt::StringLiterals;
using namespace tessary::spatial::test;

namespace {

// Describes one field for `spatial.business.table.save`. The label is the name plus 名, which is
// why viewPages expects the header "code名" for the field `code`.
QVariantMap fieldDefinition(const QString &name, const QString &type, const QVariant &defaultValue = QVariant())
{
    QVariantMap map { { u"name"_s, name }, { u"label"_s, name + QStringLiteral("名") }, { u"type"_s, type } };
    if (type == QLatin1String("String"))
        map.insert(u"length"_s, 20);
    // An invalid QVariant stands for "no default" and leaves the key out altogether. `code` is
    // built that way, while `level` gets the default 1.
    if (defaultValue.isValid())
        map.insert(u"defaultValue"_s, defaultValue);
    return map;
}

// A point layer with two features and the business table "巡检" (code
// String, level Integer64 default 1) attached; the first feature holds
// `records` records "c0" … .
struct Business
{
    // The fixture owns the document, so a view or editor pointed at it may outlive it only if it
    // copes with the document's end, as viewEndsWithItsDocument checks.
    SpatialDocument document;
    QString group, layer, feature, other, table;

    // Builds in a fixed order, because each step uses ids the former one returned: group, layer,
    // features, table, attachment, records. A project, if wanted, is created before all of them,
    // since creating one replaces what a view was showing, as viewPages demonstrates.
    explicit Business(int records = 0, const QString &projectPath = QString())
    {
        if (!projectPath.isEmpty()) {
            run(u"spatial.project.create"_s, { { u"path"_s, projectPath } });
            // The command leaves the document busy for a while. The wait keeps the event loop
            // running, so the creation can finish before the first node is added.
            QTest::qWaitFor([this] { return !document.projectState().value(u"busy"_s).toBool(); }, 30000);
        }
        group = document.createGroup(QStringLiteral("G"));
        layer = document.createLayer(group, QStringLiteral("井"), QStringLiteral("point"));
        feature = document.addFeature(layer, u"point"_s, QVariantList { QVariant(QVariantList { 1, 1 }) }, {});
        other = document.addFeature(layer, u"point"_s, QVariantList { QVariant(QVariantList { 2, 2 }) }, {});
        table = run(u"spatial.business.table.save"_s,
            { { u"name"_s, QStringLiteral("巡检") }, { u"categoryId"_s, u"default"_s },
                { u"fieldDefinitions"_s,
                    QVariantList { fieldDefinition(u"code"_s, u"String"_s), fieldDefinition(u"level"_s, u"Integer64"_s, 1) } } })
                    .value(u"value"_s)
                    .toString();
        // The table belongs to no layer until it is attached. The record page and the editor both
        // work with a feature and a table joined in this way.
        const QVariantMap attached
            = run(u"spatial.business.attach"_s, { { u"layerId"_s, layer }, { u"tableIds"_s, QStringList { table } } });
        // Only a printed warning: the constructor carries on, and the checks of the test itself
        // then fail with this line in the log to explain them.
        if (!attached.value(u"ok"_s).toBool() || feature.isEmpty() || other.isEmpty())
            qWarning("business fixture: %s %s %s", qPrintable(attached.value(u"error"_s).toString()), qPrintable(feature),
                qPrintable(table));
        // Records go in by batches of at most 200. With 250 the first turn writes c0 to c199 at
        // offset 0 and the second c200 to c249 at offset 200. With 0 the loop does not run, so an
        // empty batch is never sent.
        for (int done = 0; done < records;) {
            QVariantList batch;
            // `level` is left out on purpose: viewPages later reads it back as the default 1. The
            // ids are empty too, and editorPages finds ids starting with "business-record-" in
            // their place.
            for (int i = done; i < std::min(records, done + 200); ++i)
                batch.append(QVariantMap { { u"id"_s, QString() }, { u"values"_s, QVariantMap { { u"code"_s, QStringLiteral("c%1").arg(i) } } } });
            // An empty `originalIds` means the batch replaces no stored record, so each batch is
            // added behind the ones before it.
            run(u"spatial.business.records.applyPage"_s,
                { { u"featureId"_s, feature }, { u"tableId"_s, table }, { u"offset"_s, done }, { u"originalIds"_s, QStringList() },
                    { u"records"_s, batch } });
            done += int(batch.size());
        }
    }

    QVariantMap run(const QString &name, const QVariantMap &arguments)
    {
        return document.executeCommand(name, arguments, -1);
    }

    // Reads the stored records straight from the node, past the editor and the view, so a test can
    // tell what was saved from what is only a draft. The id must name an existing node, as the
    // lookup result is used at once.
    QStringList codes(const QString &featureId)
    {
        QStringList list;
        for (const QVariant &record : document.lookupNode(featureId)->businessRecords.value(table))
            list.append(record.toMap().value(u"values"_s).toMap().value(u"code"_s).toString());
        return list;
    }
};

// The counterpart of Business::codes for unsaved work: role 257 gives the whole value map of a
// draft row, edits included.
QStringList draftCodes(const SpatialBusinessRecordEditor &editor)
{
    QStringList codes;
    for (int i = 0; i < editor.rowCount(); ++i)
        codes.append(editor.data(editor.index(i), 257).toMap().value(u"code"_s).toString());
    return codes;
}

} // namespace

// Each test builds its own Business, so no test depends on records left by another. Only the
// settings folder is shared, and it lives as long as the test object.
class SpatialBusinessModelsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir settingsFolder;

private slots:
    // Qt Test runs this once before the other slots, so the settings are redirected before the
    // first document or model exists.
    void initTestCase() { isolateSettings(settingsFolder); }

    void editorPages()
    {
        Business b(250);
        SpatialBusinessRecordEditor editor;
        // In fatal mode the tester aborts at the first breach of the model contract, so every
        // later call on the editor also checks its row signals.
        QAbstractItemModelTester tester(&editor, QAbstractItemModelTester::FailureReportingMode::Fatal);
        // Without a document there is nothing to read, and begin must answer false.
        QVERIFY(!editor.begin(b.feature, b.table));
        editor.setDocument(&b.document);

        // Offset 300 lies past the 250 records, so the editor falls back to the page with the last
        // one: index 249 is on the page starting at 200, which holds 50 rows.
        QVERIFY(editor.begin(b.feature, b.table, 300));
        QCOMPARE(editor.page().value(u"offset"_s).toInt(), 200);
        QCOMPARE(editor.count(), 50);
        QCOMPARE(draftCodes(editor).first(), QStringLiteral("c200"));
        QCOMPARE(editor.selectedRow(), 0);
        QVERIFY(!editor.dirty());
        QCOMPARE(editor.roleNames(), (QHash<int, QByteArray> { { 257, "recordValues" }, { 258, "recordId" } }));
        QVERIFY(editor.data(editor.index(0), 258).toString().startsWith(QStringLiteral("business-record-")));
        // 256 is Qt::UserRole itself. The model's roles start one above it, so this one must give
        // nothing.
        QVERIFY(!editor.data(editor.index(0), 256).isValid());

        // A failed begin must not leave the former page behind: the 50 rows go, the selection
        // becomes -1 and the page holds only the refusal.
        QVERIFY(!editor.begin(b.feature, QStringLiteral("no table")));
        QCOMPARE(editor.page(), (QVariantMap { { u"ok"_s, false }, { u"error"_s, u"business_relation_not_found"_s } }));
        QCOMPARE(editor.count(), 0);
        QCOMPARE(editor.selectedRow(), -1);
        QCOMPARE(editor.feedback(), QStringLiteral("尚未关联业务表或对象已不存在。"));
        // With no page open, addRow has no table to take fields from and save has nowhere to
        // write, so both must do nothing.
        editor.addRow();
        QCOMPARE(editor.count(), 0);
        QVERIFY(!editor.save());
    }

    void editorDraft()
    {
        // The steps below form one sequence on the same draft. Each block relies on the rows and
        // selection left by the one before, so a block cannot be moved or dropped alone.
        Business b;
        SpatialBusinessRecordEditor editor;
        QAbstractItemModelTester tester(&editor, QAbstractItemModelTester::FailureReportingMode::Fatal);
        editor.setDocument(&b.document);
        QVERIFY(editor.begin(b.feature, b.table));
        QCOMPARE(editor.selectedRow(), -1);
        editor.addRow();
        QCOMPARE(editor.selectedRow(), 0);
        // A new row starts with the default of `level` and an entry for `code`, which has no
        // default. That already makes the draft dirty, before anything is typed.
        const QVariantMap defaults = editor.data(editor.index(0), 257).toMap();
        QCOMPARE(defaults.value(u"level"_s).toString(), QStringLiteral("1"));
        QVERIFY(defaults.contains(u"code"_s));
        QVERIFY(editor.dirty());

        // Naming row i right after adding it works only because addRow() puts the new row at the
        // end.
        for (int i = 1; i < 5; ++i) {
            editor.addRow();
            editor.setValue(i, u"code"_s, QStringLiteral("r%1").arg(i));
        }
        editor.setValue(0, u"code"_s, u"r0"_s);
        editor.setSelectedRow(3);
        // With true the row goes in before the selected one. The new row takes index 3 and the
        // selection, and r3 and r4 move down to 4 and 5.
        editor.addRow(true);
        QCOMPARE(editor.selectedRow(), 3);
        QCOMPARE(draftCodes(editor), (QStringList { u"r0"_s, u"r1"_s, u"r2"_s, u""_s, u"r3"_s, u"r4"_s }));
        editor.removeRow(3);

        // Edits that change nothing emit nothing.
        ModelSignals spy(&editor);
        // The model signals and the editor's own `changed` are watched together, so the combined
        // text "0" means that both stayed silent.
        QSignalSpy changed(&editor, &SpatialBusinessRecordEditor::changed);
        // Four edits without effect: the value already there, a field the table lacks, a text one
        // character over the limit of 65535, and row 9 in a draft of five.
        editor.setValue(1, u"code"_s, u"r1"_s);
        editor.setValue(1, u"nofield"_s, u"x"_s);
        editor.setValue(1, u"code"_s, QString(65536, QLatin1Char('x')));
        editor.setValue(9, u"code"_s, u"x"_s);
        QCOMPARE(spy.summary() + QString::number(changed.size()), QStringLiteral("0"));
        // 65535 characters is the longest text a draft takes, although the field declares a length
        // of 20. One change for row 1 is announced, and only for the value role, as the record id
        // stays the same.
        editor.setValue(1, u"code"_s, QString(65535, QLatin1Char('x')));
        QCOMPARE(spy.summary(), QStringLiteral("c1-1"));
        QCOMPARE(spy.changed.at(0).at(2).value<QList<int>>(), QList<int> { 257 });
        editor.setValue(1, u"code"_s, u"r1"_s);
        editor.clearValue(1, u"code"_s);
        // The first clear did change the value, so the spies are emptied here and count only the
        // second one, which finds nothing left to clear.
        spy.reset();
        changed.clear();
        editor.clearValue(1, u"code"_s);
        QCOMPARE(spy.summary() + QString::number(changed.size()), QStringLiteral("0"));
        editor.setValue(1, u"code"_s, u"r1"_s);

        // Moves: out of range and other directions do nothing.
        editor.setSelectedRow(7);
        // A row outside the draft clears the selection instead of keeping the old one.
        QCOMPARE(editor.selectedRow(), -1);
        editor.setSelectedRow(0);
        // From row 0 there is no row above, and 2 is no direction: only -1 and 1 move a row.
        editor.moveRow(-1);
        editor.moveRow(2);
        QCOMPARE(draftCodes(editor), (QStringList { u"r0"_s, u"r1"_s, u"r2"_s, u"r3"_s, u"r4"_s }));
        editor.moveRow(1);
        // The selection follows the moved row, so repeated moves carry the same record on.
        QCOMPARE(editor.selectedRow(), 1);
        QCOMPARE(draftCodes(editor), (QStringList { u"r1"_s, u"r0"_s, u"r2"_s, u"r3"_s, u"r4"_s }));
        editor.setSelectedRow(4);
        editor.moveRow(1);
        QCOMPARE(editor.selectedRow(), 4);

        // Remove: the last of several selects the new last row.
        editor.removeRow(4);
        QCOMPARE(editor.selectedRow(), 3);

        QVERIFY(editor.save());
        QVERIFY(!editor.dirty());
        // The stored order is that of the draft, so the move made above is saved as well as the
        // texts. The draft shows the same rows afterwards and is clean.
        QCOMPARE(b.codes(b.feature), (QStringList { u"r1"_s, u"r0"_s, u"r2"_s, u"r3"_s }));
        QCOMPARE(draftCodes(editor), (QStringList { u"r1"_s, u"r0"_s, u"r2"_s, u"r3"_s }));

        // Unchanged: nothing is sent.
        QSignalSpy commands(&b.document, &SpatialDocument::commandCompleted);
        // Saving a clean draft counts as success, yet the document must not see a command.
        QVERIFY(editor.save());
        QCOMPARE(commands.size(), 0);

        // Two opposite moves leave the draft clean; a reorder alone is saved.
        editor.setSelectedRow(0);
        // Down and up again gives the order that was read. The draft is clean once more, so
        // `dirty` cannot be a flag that any move sets for good.
        editor.moveRow(1);
        editor.moveRow(-1);
        QVERIFY(!editor.dirty());
        // The stored order r1, r0, r2, r3 becomes r0, r1, r2, r3. No value differs, so the order
        // alone must count as a change.
        editor.moveRow(1);
        QVERIFY(editor.dirty());
        QVERIFY(editor.save());
        QCOMPARE(b.codes(b.feature), (QStringList { u"r0"_s, u"r1"_s, u"r2"_s, u"r3"_s }));

        // Emptied fields: an empty text for a text field (which the table
        // stores as null, as it does every empty value), null for a number.
        editor.addRow();
        editor.setValue(4, u"code"_s, u""_s);
        // `level` has the default 1, but a field emptied by the user must be stored as null and
        // not fall back to that default.
        editor.setValue(4, u"level"_s, u""_s);
        QVERIFY(editor.save());
        const QVariantMap stored
            = b.document.lookupNode(b.feature)->businessRecords.value(b.table).at(4).toMap().value(u"values"_s).toMap();
        QVERIFY(stored.value(u"code"_s).toString().isEmpty());
        QVERIFY(stored.value(u"level"_s).isNull());

        // The 200-row limit of a draft.
        for (int i = editor.count(); i < 200; ++i)
            editor.addRow();
        QCOMPARE(editor.count(), 200);
        editor.addRow();
        QCOMPARE(editor.count(), 200);
        QCOMPARE(editor.feedback(), QStringLiteral("单页草稿最多 200 条，请先保存。"));
        // Going back below the limit also takes the message away, so it does not outlast its
        // cause.
        editor.removeRow(0);
        QCOMPARE(editor.feedback(), QString());
    }

    void editorRefusals()
    {
        Business b(3);
        SpatialBusinessRecordEditor editor;
        editor.setDocument(&b.document);
        QVERIFY(editor.begin(b.feature, b.table));
        // The draft accepts a text that is no number. Type and length are checked when saving, and
        // the message names the field at fault.
        editor.setValue(0, u"level"_s, u"abc"_s);
        QVERIFY(!editor.save());
        QCOMPARE(editor.feedback(), QStringLiteral("字段值不符合类型或长度：level"));
        QVERIFY(editor.dirty());

        // A valid value first, so that the next refusal can come only from the changed document.
        editor.setValue(0, u"level"_s, u"5"_s);
        // Any change of the document after the page was read.
        QVERIFY(b.document.renameNode(b.other, QStringLiteral("别的")));
        QVERIFY(!editor.save());
        QCOMPARE(editor.feedback(), QStringLiteral("数据已变化，未保存；草稿已保留，请取消后重新打开。"));
        QVERIFY(editor.dirty());
        // The refused value is still in the draft, while the stored records keep their codes.
        QCOMPARE(editor.data(editor.index(0), 257).toMap().value(u"level"_s).toString(), QStringLiteral("5"));
        QCOMPARE(b.codes(b.feature), (QStringList { u"c0"_s, u"c1"_s, u"c2"_s }));
    }

    // Bounded widths shape only the texts that can matter, and answer what
    // the exact widths clamped to each column's floor and ceiling are:
    // texts of several scripts (kerning pairs, CJK, joined Arabic,
    // combining marks, emoji), with bounds below, among and above them.
    void boundedWidthsEqualClampedExactWidths()
    {
        Business b;
        const QStringList texts { u"AVAVAVAVAVAV"_s, u"WAWAWA.To"_s, u"記録 99-255"_s, u"记录 1-2"_s, u"مرحبا بالعالم"_s,
            u"e\u0301e\u0301e\u0301e\u0301"_s, u"\U0001F600\U0001F600 ok"_s, u"iiiiiiiiiiiiiiiiiiii"_s, u"MMMM"_s,
            QString(), u"Ünïcödé ÆØÅ"_s };
        QVariantList batch;
        for (const QString &text : texts)
            batch.append(QVariantMap { { u"id"_s, QString() }, { u"values"_s, QVariantMap { { u"code"_s, text } } } });
        QVERIFY(b.run(u"spatial.business.records.applyPage"_s,
                     { { u"featureId"_s, b.feature }, { u"tableId"_s, b.table }, { u"offset"_s, 0 },
                         { u"originalIds"_s, QStringList() }, { u"records"_s, batch } })
                    .value(u"ok"_s)
                    .toBool());
        SpatialBusinessViewModel view;
        view.setDocument(&b.document);
        QVERIFY(view.showRecords(b.layer, b.feature, b.table, 0));
        QCOMPARE(view.rowCount(), int(texts.size()));
        // The header and cell fonts differ in size and weight, so measuring a text with the wrong
        // one would show in the widths.
        QFont header;
        header.setPixelSize(15);
        header.setBold(true);
        QFont cell;
        cell.setPixelSize(16);
        // 256 is longer than every text here and leaves them whole, while 3 cuts every code that
        // is not empty.
        for (const int length : { 256, 3 }) {
            const QList<qreal> exact = view.textWidths(header, cell, length);
            QCOMPARE(exact.size(), view.columnCount());
            // Empty bound lists mean no bounds, and the result must equal the exact widths.
            QCOMPARE(view.boundedTextWidths(header, cell, length, {}, {}), exact);
            for (const qreal floor : { 0.0, 20.0, 60.0, 100.0, 400.0 }) {
                for (const qreal ceiling : { 30.0, 90.0, 1000.0 }) {
                    const QList<qreal> bounded = view.boundedTextWidths(header, cell, length,
                        QList<qreal>(view.columnCount(), floor), QList<qreal>(view.columnCount(), ceiling));
                    // The floor is applied first and the ceiling last, so the ceiling wins where
                    // the two cross: an exact width of 50 with floor 100 and ceiling 90 gives 90.
                    // std::clamp would not do here, as it requires the lower bound not to exceed
                    // the upper.
                    for (int column = 0; column < exact.size(); ++column)
                        QCOMPARE(bounded.at(column), std::min(std::max(exact.at(column), floor), ceiling));
                }
            }
        }
    }

    void viewPages()
    {
        QTemporaryDir folder;
        Business b(250);
        SpatialBusinessViewModel view;
        QAbstractItemModelTester tester(&view, QAbstractItemModelTester::FailureReportingMode::Fatal);
        // Each refusal has its own cause: no document here, then a table that is not attached,
        // then a group id where a layer is expected. The view stays inactive.
        QVERIFY(!view.showRecords(b.layer, b.feature));
        view.setDocument(&b.document);
        QVERIFY(!view.showRecords(b.layer, b.feature, QStringLiteral("other table")));
        QVERIFY(!view.active());
        QVERIFY(!view.showRecords(b.group, b.feature));

        // An empty table id lets the view pick the layer's attached table. Offset 250 is one past
        // the last index, 249, and so lands on the page at 200.
        QVERIFY(view.showRecords(b.layer, b.feature, QString(), 250));
        QCOMPARE(view.tableId(), b.table);
        QCOMPARE(view.page().value(u"offset"_s).toInt(), 200);
        QCOMPARE(view.rowCount(), 50);
        // Two fixed columns come before the fields, so `code` is model column 2 and `level` column
        // 3.
        QCOMPARE(view.headers(), (QStringList { u"序号"_s, u"记录 ID"_s, u"code名"_s, u"level名"_s }));
        QCOMPARE(view.columnCount(), 4);
        // The number counts through all records and not the page: offset 200 plus row 0 plus 1
        // gives 201.
        QCOMPARE(view.data(view.index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("201"));
        QCOMPARE(view.data(view.index(0, 2), Qt::DisplayRole).toString(), QStringLiteral("c200"));
        QCOMPARE(view.data(view.index(0, 3), Qt::DisplayRole).toString(), u"1"_s);
        QVERIFY(!view.data(view.index(0, 2), Qt::UserRole).isValid());
        QCOMPARE(view.layerName(), QStringLiteral("井"));
        QCOMPARE(view.tables().size(), 1);
        QVERIFY(!view.page().contains(u"items"_s));

        // Column widths come from the page: each column is as wide as its
        // widest header or cell, each text cut at the length given.
        QFont font;
        font.setPixelSize(15);
        const QFontMetricsF metrics(font);
        const QList<qreal> widths = view.textWidths(font, font, 256);
        QCOMPARE(widths.size(), 4);
        // The numbers 201 to 250 are narrower than the two characters of the header, so the header
        // sets this width.
        QCOMPARE(widths.at(0), metrics.horizontalAdvance(u"序号"_s));
        qreal widest = metrics.horizontalAdvance(u"code名"_s);
        for (int row = 0; row < view.rowCount(); ++row)
            widest = std::max(widest, metrics.horizontalAdvance(view.data(view.index(row, 2), Qt::DisplayRole).toString()));
        QCOMPARE(widths.at(2), widest);
        // Cut to one character, the header and all cells of this column become "c".
        QCOMPARE(view.textWidths(font, font, 1).at(2), metrics.horizontalAdvance(u"c"_s));

        // A negative offset is raised to 0, and row 99 is then the last of a full page.
        view.setOffset(-5);
        QCOMPARE(view.page().value(u"offset"_s).toInt(), 0);
        QCOMPARE(view.data(view.index(99, 0), Qt::DisplayRole).toString(), QStringLiteral("100"));

        // The records shrink to 150: the page past the end moves to the
        // page that holds the last record.
        view.setOffset(200);
        QVariantList keep;
        const QVariantList stored = b.document.lookupNode(b.feature)->businessRecords.value(b.table);
        QStringList ids;
        // Takes the ids of the records from index 150 on, 100 of them. Replacing these with an
        // empty page deletes them, and with 150 left the last index, 149, is on the page at 100.
        // The view gets there by itself, as no call is made on it.
        for (const QVariant &record : stored.mid(150))
            ids.append(record.toMap().value(u"id"_s).toString());
        QVERIFY(b.run(u"spatial.business.records.applyPage"_s,
                     { { u"featureId"_s, b.feature }, { u"tableId"_s, b.table }, { u"offset"_s, 150 }, { u"originalIds"_s, ids },
                         { u"records"_s, QVariantList() } })
                    .value(u"ok"_s)
                    .toBool());
        QCOMPARE(view.page().value(u"offset"_s).toInt(), 100);
        QCOMPARE(view.rowCount(), 50);

        view.setActive(false);
        QCOMPARE(view.rowCount(), 0);
        // Choosing a page must not wake an inactive view.
        view.setOffset(100);
        QCOMPARE(view.rowCount(), 0);

        // Opening a project empties the view after one reload.
        QVERIFY(view.showRecords(b.layer, b.feature));
        QSignalSpy changes(&view, &SpatialBusinessViewModel::changed);
        b.run(u"spatial.project.create"_s, { { u"path"_s, folder.filePath(u"p.tessary"_s) } });
        QTRY_VERIFY_WITH_TIMEOUT(!b.document.projectState().value(u"busy"_s).toBool(), 30000);
        // Polled, because the view may learn of the new content only after the document has
        // stopped being busy.
        QTRY_VERIFY(!view.active());
        QCOMPARE(view.rowCount(), 0);
        QCOMPARE(view.layerId(), QString());

        // The ids belong to the content that was replaced, so the view finds nothing under them.
        QVERIFY(!view.showRecords(b.layer, b.feature));
        view.setDocument(nullptr);
        QCOMPARE(view.document(), nullptr);
    }

    // The cells of the view as a closed dialog's table holds them: the shape
    // stays over the empty spell, a page of the same shape is a change in
    // place, another shape resets, and without holding the view is followed.
    void heldTable()
    {
        // 150 records give two pages of different shape, 100 rows and 50, which the reset check
        // below needs.
        Business b(150);
        SpatialBusinessViewModel view;
        view.setDocument(&b.document);
        HeldTableModel held;
        // The tester watches the holding table and not the view, since its signals are the ones a
        // table on screen would follow.
        QAbstractItemModelTester tester(&held, QAbstractItemModelTester::FailureReportingMode::Fatal);
        held.setSource(&view);
        QVERIFY(view.showRecords(b.layer, b.feature, b.table, 0));
        QCOMPARE(held.rowCount(), 100);
        QCOMPARE(held.columnCount(), 4);
        QCOMPARE(held.roleNames(), view.roleNames());
        QCOMPARE(held.data(held.index(99, 2), Qt::DisplayRole).toString(), u"c99"_s);

        // Holding starts once the cells are filled, and the spies after it, so they count only
        // what happens while the shape is held.
        held.setHolding(true);
        QSignalSpy resets(&held, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&held, &QAbstractItemModel::dataChanged);
        view.setActive(false);
        QCOMPARE(view.rowCount(), 0);
        QCOMPARE(held.rowCount(), 100);
        // Only the shape is held: the cells exist but are empty.
        QCOMPARE(held.data(held.index(0, 2), Qt::DisplayRole), QVariant());
        // The same shape again: one change over every cell, no reset.
        QVERIFY(view.showRecords(b.layer, b.feature, b.table, 0));
        QCOMPARE(resets.size(), 0);
        QCOMPARE(changes.size(), 1);
        // The second argument of dataChanged is the bottom right cell. Row 99 and column 3 show
        // that the single signal reaches the end of the table.
        QCOMPARE(changes.first().at(1).toModelIndex(), held.index(99, 3));
        QCOMPARE(held.data(held.index(0, 2), Qt::DisplayRole).toString(), u"c0"_s);
        // The second page has 50 records: another shape resets.
        view.setOffset(100);
        QCOMPARE(resets.size(), 1);
        QCOMPARE(held.rowCount(), 50);
        QCOMPARE(held.data(held.index(0, 0), Qt::DisplayRole).toString(), u"101"_s);
        // A record edited on the shown page: the view reloads, the cells
        // change in place.
        const QString id
            = b.document.lookupNode(b.feature)->businessRecords.value(b.table).at(100).toMap().value(u"id"_s).toString();
        // Stored index 100 is row 0 of the page at offset 100, so the edit falls on the shown
        // page. The spies are emptied so that the earlier reset does not count.
        resets.clear();
        changes.clear();
        QVERIFY(b.run(u"spatial.business.record.save"_s,
                     { { u"featureId"_s, b.feature }, { u"tableId"_s, b.table }, { u"id"_s, id },
                         { u"values"_s, QVariantMap { { u"code"_s, u"改"_s } } } })
                    .value(u"ok"_s)
                    .toBool());
        QCOMPARE(resets.size(), 0);
        QVERIFY(!changes.isEmpty());
        QCOMPARE(held.data(held.index(0, 2), Qt::DisplayRole).toString(), u"改"_s);

        // Emptied while holding, then holding let go: empty as the view.
        view.setActive(false);
        QCOMPARE(held.rowCount(), 50);
        // Letting go must bring the held table in line with its source at once, without waiting
        // for the view's next change.
        held.setHolding(false);
        QCOMPARE(held.rowCount(), 0);
        held.setSource(nullptr);
        QCOMPARE(held.columnCount(), 0);
    }

    void viewEndsWithItsDocument()
    {
        // Declared outside the block so that it outlives the document. The view must let go by
        // itself, as nobody calls setDocument(nullptr).
        SpatialBusinessViewModel view;
        {
            Business b(3);
            view.setDocument(&b.document);
            QVERIFY(view.showRecords(b.layer, b.feature));
            QCOMPARE(view.rowCount(), 3);
        }
        QCOMPARE(view.rowCount(), 0);
        QVERIFY(!view.active());
        QCOMPARE(view.document(), nullptr);
    }

    void editedRecordsSurviveSaveAndReopen()
    {
        // The first document is destroyed at the end of the inner block, so what is read after it
        // can come only from the project file.
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("business.tessary"));
        QString feature, layer, table;
        {
            Business b(2, path);
            QVERIFY(b.document.projectState().value(u"bound"_s).toBool());
            feature = b.feature;
            layer = b.layer;
            table = b.table;
            SpatialBusinessRecordEditor editor;
            editor.setDocument(&b.document);
            QVERIFY(editor.begin(feature, table));
            editor.setValue(1, u"code"_s, QStringLiteral("改过"));
            editor.addRow();
            editor.setValue(2, u"code"_s, QStringLiteral("新的"));
            editor.setValue(2, u"level"_s, QStringLiteral("9"));
            QVERIFY(editor.save());
            QVERIFY(b.run(u"spatial.project.save"_s, {}).value(u"ok"_s).toBool());
            // Leaving the block destroys the document, so the test waits until the save is over
            // and nothing unsaved remains.
            QVERIFY(QTest::qWaitFor([&] {
                const QVariantMap state = b.document.projectState();
                return !state.value(u"busy"_s).toBool() && !state.value(u"dirty"_s).toBool();
            }, 30000));
        }
        SpatialDocument reopened;
        QVERIFY(reopened.executeCommand(u"spatial.project.open"_s, { { u"path"_s, path } }, -1).value(u"ok"_s).toBool());
        QVERIFY(QTest::qWaitFor([&] { return !reopened.projectState().value(u"busy"_s).toBool(); }, 30000));
        SpatialBusinessViewModel view;
        QAbstractItemModelTester tester(&view, QAbstractItemModelTester::FailureReportingMode::Fatal);
        view.setDocument(&reopened);
        // The ids taken from the first document are used again, so this also checks that layer,
        // feature and table keep their ids through the file.
        QVERIFY(view.showRecords(layer, feature, table));
        QCOMPARE(view.rowCount(), 3);
        QStringList shown;
        // Code and level are joined to check both at once: the first two records still have the
        // default 1, and the added one the 9 that was entered as text.
        for (int i = 0; i < 3; ++i)
            shown.append(view.data(view.index(i, 2), Qt::DisplayRole).toString() + QLatin1Char('/')
                + view.data(view.index(i, 3), Qt::DisplayRole).toString());
        QCOMPARE(shown, (QStringList { u"c0/1"_s, QStringLiteral("改过/1"), QStringLiteral("新的/9") }));
    }
};

// Font metrics need a QGuiApplication, which QTEST_MAIN sets up in a build with Qt Gui; the
// guiless variant would not. The moc file is included below because the class with Q_OBJECT is
// declared in this source file.
QTEST_MAIN(SpatialBusinessModelsTest)
#include "tst_spatialbusinessmodels.moc"
