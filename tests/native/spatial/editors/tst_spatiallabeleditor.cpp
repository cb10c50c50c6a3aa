// The label editor on a document holding the Natural Earth cities: loading a
// layer, a feature or a selection, key edits with their conversions, regions
// and list rows, the expression page, and the saves with their command,
// payload and expected revision (refused saves keep the user's input).

#include "editorfixture.h"
#include "spatial/editors/spatiallabeleditor.h"
#include "spatial/labels/labelsettings.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace tessary::spatial;
using namespace tessary::spatial::test;

namespace {

// Reads the regions through settings(), so while the expression page is open it gives the draft
// and not the settings underneath.
QStringList regionsOf(const SpatialLabelEditor &editor)
{
    return editor.settings().value(QStringLiteral("regions")).toStringList();
}

} // namespace

// Every test and data row gets a document of its own from init(), because many of them write
// settings, rename nodes or move the revision. The editors are local to the tests and hold a plain
// pointer to the document, so they are gone before cleanup() destroys it.
class TestSpatialLabelEditor : public QObject
{
    Q_OBJECT

    SourceJobEnvironment environment;
    std::unique_ptr<SpatialDocument> document;
    QString cities;
    QStringList cityIds;

private slots:
    void initTestCase() { environment.isolate(); }
    // Runs before each test and each data row. The ids are kept in featureIds() order, so the
    // tests can name cities by index.
    void init()
    {
        document = std::make_unique<SpatialDocument>();
        cities = importCities(*document, 30);
        cityIds = featureIds(*document, cities);
        QCOMPARE(cityIds.size(), 30);
    }
    void cleanup() { document.reset(); }

    void contexts_data();
    void contexts();
    void selectionLimit();
    void values_data();
    void values();
    void layoutKeepsOrPadsRegions();
    void rows_data();
    void rows();
    void appendField_data();
    void appendField();
    void listRowLimits();
    void expressionPage();
    void saves_data();
    void saves();
    void refusedSaveKeepsTheDraft();
    void applyValues();
    void selectionSavesPatchOnly();
    void guards();
};

// "picked" is an index into the cities, -1 for the layer row, where it is not used.
// "selectionCount" is what the editor should report; 0 means that it edits a single node.
void TestSpatialLabelEditor::contexts_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("picked");
    QTest::addColumn<bool>("layer");
    QTest::addColumn<int>("selectionCount");

    QTest::newRow("the layer") << QList<int> {} << -1 << true << 0;
    // One selected feature is edited as a single feature, not as a selection of one.
    QTest::newRow("the only selected feature") << QList<int> { 2 } << 2 << false << 0;
    QTest::newRow("one of two selected features") << QList<int> { 2, 5 } << 5 << false << 2;
    // A click outside the selection edits the clicked feature alone and leaves the selected ones
    // out.
    QTest::newRow("a feature outside the selection") << QList<int> { 2, 5 } << 6 << false << 0;
}

// beginContext() decides between a single node and the whole selection from the id it is given;
// the checks read that decision from the details and from layerId().
void TestSpatialLabelEditor::contexts()
{
    QFETCH(QList<int>, selected);
    QFETCH(int, picked);
    QFETCH(bool, layer);
    QFETCH(int, selectionCount);

    QStringList ids;
    for (int index : selected)
        ids.append(cityIds.at(index));
    if (!ids.isEmpty())
        QVERIFY(selectFeatures(*document, ids).value(QStringLiteral("ok")).toBool());
    SpatialLabelEditor editor;
    editor.setDocument(document.get());
    const QString id = layer ? cities : cityIds.at(picked);
    QVERIFY(editor.beginContext(id));
    QCOMPARE(editor.details().value(QStringLiteral("selectionCount")).toInt(), selectionCount);
    // For a selection the editor goes by the first selected feature and not the picked one: with 2
    // and 5 selected and 5 picked, layerId() is the id of city 2.
    QCOMPARE(editor.layerId(), selectionCount ? ids.first() : id);
    QCOMPARE(editor.details().contains(QStringLiteral("feature")), !layer);
    // None of these nodes has settings of its own yet, so the editor shows the defaults and counts
    // them as unchanged.
    QCOMPARE(editor.settings(), defaultLabelSettings());
    QVERIFY(!editor.dirty());
    QCOMPARE(editor.sampleIndex(), 0);
    QCOMPARE(editor.scale(), 2000.0);
}

// Tests both ends of the limit, nothing selected and 501 features, then the largest accepted
// selection of 500, where it also checks which fields are offered.
void TestSpatialLabelEditor::selectionLimit()
{
    SpatialLabelEditor editor;
    editor.setDocument(document.get());
    // With nothing selected the refusal carries the same message as for too many features.
    QVERIFY(!editor.beginSelection());
    QCOMPARE(editor.feedback(), QStringLiteral("每次最多设置 500 个要素的标注，请缩小选择范围。"));
    QVERIFY(editor.details().isEmpty());

    // 501 features: the 30 cities and 471 more points.
    QVariantList extra;
    for (int i = 0; i < 471; ++i)
        extra.append(QVariantMap { { QStringLiteral("coordinates"), QVariantList { 100.0 + i * 0.01, 30.0 } } });
    const QVariantMap added = document->executeCommand(QStringLiteral("spatial.external.import"),
        { { QStringLiteral("groupName"), QStringLiteral("城市") },
            { QStringLiteral("layerName"), QStringLiteral("extra") },
            { QStringLiteral("geometryType"), QStringLiteral("point") }, { QStringLiteral("items"), extra } });
    QVERIFY(added.value(QStringLiteral("ok")).toBool());
    const QString extraLayer = added.value(QStringLiteral("value")).toMap().value(QStringLiteral("layerId")).toString();
    // The cities come first, so cutting the list to 500 drops one extra point and keeps features
    // of both layers: 30 cities and 470 points.
    const QStringList all = cityIds + featureIds(*document, extraLayer);
    QCOMPARE(all.size(), 501);
    QVERIFY(selectFeatures(*document, all).value(QStringLiteral("ok")).toBool());
    // The clicked feature belongs to the selection, so the whole selection is meant. The editor
    // refuses it and does not fall back to the one feature.
    QVERIFY(!editor.beginContext(all.first()));
    QCOMPARE(editor.feedback(), QStringLiteral("每次最多设置 500 个要素的标注，请缩小选择范围。"));
    QVERIFY(selectFeatures(*document, all.mid(0, 500)).value(QStringLiteral("ok")).toBool());
    QVERIFY(editor.beginSelection());
    QCOMPARE(editor.details().value(QStringLiteral("selectionCount")).toInt(), 500);
    // Both layers have a name field, the extra points no "name" attribute.
    QStringList keys;
    for (const QVariant &field : editor.details().value(QStringLiteral("fields")).toList())
        keys.append(field.toMap().value(QStringLiteral("key")).toString());
    QVERIFY(keys.contains(QStringLiteral("id")));
    // The cities alone have this attribute. A field that some of the features lack must not be
    // offered for all of them.
    QVERIFY(!keys.contains(QStringLiteral("attr:name")));
    // The fields every one of the 500 offers, in the first one's order.
    QStringList common;
    // Works out the expected list separately: take the first feature's fields, then strike out
    // those that another feature does not offer. Removing entries keeps the order, so the order is
    // compared as well.
    for (const QVariant &field : document->featureLabelDetails(all.first()).value(QStringLiteral("fields")).toList())
        common.append(field.toMap().value(QStringLiteral("key")).toString());
    for (const QString &id : all.mid(0, 500)) {
        QStringList offered;
        for (const QVariant &field : document->featureLabelDetails(id).value(QStringLiteral("fields")).toList())
            offered.append(field.toMap().value(QStringLiteral("key")).toString());
        common.removeIf([&offered](const QString &key) { return !offered.contains(key); });
    }
    QCOMPARE(keys, common);
}

// An invalid "stored" marks the row where nothing may change. "anchor" is the expected anchor
// after the edit, 4 when it was not touched, and "valid" says whether the preview accepts the
// settings.
void TestSpatialLabelEditor::values_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<bool>("valid");

    QTest::newRow("size typed as text") << "size" << QVariant(QStringLiteral("12")) << QVariant(12.0) << 4 << true;
    // Text that is no number is kept as typed and not dropped or set to 0, so the user still sees
    // the input and the settings check can report it.
    QTest::newRow("size not a number") << "size" << QVariant(QStringLiteral("abc")) << QVariant(QStringLiteral("abc"))
                                       << 4 << false;
    // An integer is stored as a double, the same type that typed text such as "12" becomes.
    QTest::newRow("anchor as a number") << "anchor" << QVariant(2) << QVariant(2.0) << 2 << true;
    // Choosing a position also moves the anchor: left gives 5, top-right 6 and bottom 1.
    QTest::newRow("position left") << "position" << QVariant(QStringLiteral("left")) << QVariant(QStringLiteral("left"))
                                   << 5 << true;
    QTest::newRow("position top-right") << "position" << QVariant(QStringLiteral("top-right"))
                                        << QVariant(QStringLiteral("top-right")) << 6 << true;
    QTest::newRow("position bottom") << "position" << QVariant(QStringLiteral("bottom"))
                                     << QVariant(QStringLiteral("bottom")) << 1 << true;
    QTest::newRow("unknown key changes nothing") << "shadow" << QVariant(true) << QVariant() << 4 << true;
    QTest::newRow("colour") << "color" << QVariant(QStringLiteral("#00ff00")) << QVariant(QStringLiteral("#00ff00"))
                            << 4 << true;
}

void TestSpatialLabelEditor::values()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(QVariant, stored);
    QFETCH(int, anchor);
    QFETCH(bool, valid);

    SpatialLabelEditor editor;
    editor.setDocument(document.get());
    QVERIFY(editor.begin(cities));
    QSignalSpy changed(&editor, &SpatialLabelEditor::changed);
    editor.setValue(key, value);
    // An unknown key must leave no trace: no signal and no entry in the settings.
    if (!stored.isValid()) {
        QCOMPARE(changed.count(), 0);
        QVERIFY(!editor.settings().contains(key));
        return;
    }
    QCOMPARE(changed.count(), 1);
    QCOMPARE(editor.settings().value(key), stored);
    // Comparing two variants can treat 12 and 12.0 as equal, so the type is checked separately.
    QCOMPARE(editor.settings().value(key).typeId(), stored.typeId());
    QCOMPARE(editor.settings().value(QStringLiteral("anchor")).toInt(), anchor);
    QVERIFY(editor.dirty());
    // Labels are off in the defaults, so good settings give either no message or the one about
    // switched-off labels. Other messages come from the settings check.
    QCOMPARE(editor.preview().value(QStringLiteral("message")).toString().isEmpty()
            || editor.preview().value(QStringLiteral("message")).toString() == QStringLiteral("本图层的标注已关闭"),
        valid);
}

// Follows the regions through two layout changes. Four regions with one filled become a list of
// one row, as the empty ones are dropped; going back to "single" fills the list up to four again.
void TestSpatialLabelEditor::layoutKeepsOrPadsRegions()
{
    SpatialLabelEditor editor;
    editor.setDocument(document.get());
    QVERIFY(editor.begin(cities));
    QCOMPARE(regionsOf(editor).size(), 4);
    editor.setValue(QStringLiteral("layout"), QStringLiteral("list"));
    QCOMPARE(regionsOf(editor), QStringList({ QStringLiteral("[attr:KVR_NAME]") }));
    editor.setValue(QStringLiteral("layout"), QStringLiteral("single"));
    QCOMPARE(regionsOf(editor), QStringList({ QStringLiteral("[attr:KVR_NAME]"), QString(), QString(), QString() }));
}

// Each row gives a name and value as typed, the expression they are stored as, and the parts read
// back from it. The last two can differ from the input, since colons and surrounding spaces are
// cleaned up.
void TestSpatialLabelEditor::rows_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("partName");
    QTest::addColumn<QString>("partValue");

    // A colon typed after the name, plain or full-width, is replaced by exactly one full-width
    // colon inside the quotes: "人口:" is stored as "人口：" and read back as "人口".
    QTest::newRow("name with a colon") << "人口:"
                                       << "[attr:name]" << QStringLiteral("\"人口：\" + [attr:name]") << "人口"
                                       << "[attr:name]";
    QTest::newRow("name with a full-width colon") << "名称："
                                                  << "[id]" << QStringLiteral("\"名称：\" + [id]") << "名称"
                                                  << "[id]";
    // Without a name the value is stored alone, with no empty quoted text and no plus sign.
    QTest::newRow("no name") << ""
                             << "[attr:name]"
                             << "[attr:name]"
                             << ""
                             << "[attr:name]";
    // A value of spaces counts as empty, so the expression ends after the quoted name and no plus
    // is left hanging.
    QTest::newRow("name without value") << "标题"
                                        << "  " << QStringLiteral("\"标题：\"") << "标题"
                                        << "";
    // Quotes and backslashes in the name are escaped, since it becomes a string literal. Left as
    // they are, the quote in a"b would end the literal early.
    QTest::newRow("quotes and backslashes") << "a\"b\\c"
                                            << "[id]" << QStringLiteral("\"a\\\"b\\\\c：\" + [id]") << "a\"b\\c"
                                            << "[id]";
}

// Writes a row, reads it back through rowParts(), then tries a value that is too long.
void TestSpatialLabelEditor::rows()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(QString, stored);
    QFETCH(QString, partName);
    QFETCH(QString, partValue);

    SpatialLabelEditor editor;
    editor.setDocument(document.get());
    QVERIFY(editor.begin(cities));
    // The layout is still "single", so this call must leave the region alone.
    editor.setRow(0, name, value);
    QCOMPARE(regionsOf(editor).first(), QStringLiteral("[attr:KVR_NAME]")); // not a list yet
    editor.beginExpression();
    editor.setValue(QStringLiteral("layout"), QStringLiteral("list"));
    editor.setRow(0, name, value);
    QCOMPARE(regionsOf(editor).first(), stored);
    QCOMPARE(editor.rowParts(0),
        QVariantMap({ { QStringLiteral("name"), partName }, { QStringLiteral("value"), partValue } }));
    // The list has one row, so asking for row 1 gives an empty map.
    QCOMPARE(editor.rowParts(1), QVariantMap());
    // The value alone has 4000 characters, but the name, its quotes and colon and the plus with
    // its spaces add 7, which makes 4007. The limit applies to the assembled expression, and the
    // row keeps its former content.
    editor.setRow(0, QStringLiteral("x"), QString(4000, u'a'));
    QCOMPARE(editor.feedback(), QStringLiteral("表达式最多 4000 字符"));
    QCOMPARE(regionsOf(editor).first(), stored);
}

// Each row gives the region before the call, the field to add and the region afterwards. For
// refused fields the last column repeats the first text, as the region must not change.
void TestSpatialLabelEditor::appendField_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("after");

    // The text already ends in an operator, so the field follows after a space; adding another
    // plus would break the expression.
    QTest::newRow("after a plus") << "single"
                                  << "[id] +"
                                  << "attr:name" << true << "[id] + [attr:name]";
    // After a complete operand the plus is supplied, which keeps two fields from standing side by
    // side without an operator.
    QTest::newRow("after a field") << "single"
                                   << "[id]"
                                   << "attr:name" << true << "[id] + [attr:name]";
    QTest::newRow("into an empty region") << "single"
                                          << ""
                                          << "id" << true << "[id]";
    // An opening parenthesis also expects an operand, so it gets the space but no plus.
    QTest::newRow("after an opening parenthesis") << "single"
                                                  << "("
                                                  << "id" << true << "( [id]";
    QTest::newRow("unknown field") << "single"
                                   << "[id]"
                                   << "attr:nope" << false << "[id]";
    // In a list row the field goes behind the existing value, and the quoted name in front stays
    // as it is.
    QTest::newRow("list row keeps its name") << "list"
                                             << "\"名称：\" + [id]"
                                             << "attr:name" << true << "\"名称：\" + [id] + [attr:name]";
    // " + [attr:name]" is 14 characters long, so the result would have 3995 + 14 = 4009. The
    // region is kept in full and not cut at the limit.
    QTest::newRow("over 4000 characters")
        << "single" << QString(3995, u'1') << "attr:name" << false << QString(3995, u'1');
}

void TestSpatialLabelEditor::appendField()
{
    QFETCH(QString, layout);
    QFETCH(QString, before);
    QFETCH(QString, key);
    QFETCH(bool, accepted);
    QFETCH(QString, after);

    SpatialLabelEditor editor;
    editor.setDocument(document.get());
    QVERIFY(editor.begin(cities));
    // The call is refused here although "id" is a known field, because the expression page has not
    // been opened.
    QVERIFY(!editor.appendField(0, QStringLiteral("id"))); // only on the expression page
    editor.beginExpression();
    editor.setValue(QStringLiteral("layout"), layout);
    // The layout is set first, because changing it rebuilds the region list; the text is then
    // written into the region that is tested.
    editor.setRegion(0, before);
    QCOMPARE(editor.appendField(0, key), accepted);
    QCOMPARE(regionsOf(editor).first(), after);
    // The length check tells the overlong row from the one with an unknown field, for which no
    // message is checked.
    if (!accepted && before.size() > 100)
        QCOMPARE(editor.feedback(), QStringLiteral("表达式最多 4000 字符，无法追加字段"));
}

// Tests the smallest list of 1 row, the largest of 32, and the results of addRow() and
// removeRow(), which are row indexes, or -1 when the call is refused.
void TestSpatialLabelEditor::listRowLimits()
{
    SpatialLabelEditor editor;
    editor.setDocument(document.get());
    QVERIFY(editor.begin(cities));
    QCOMPARE(editor.addRow(), -1);
    editor.beginExpression();
    QCOMPARE(editor.addRow(), -1); // not a list
    editor.setValue(QStringLiteral("layout"), QStringLiteral("list"));
    QCOMPARE(editor.removeRow(0), -1); // the only row
    // The list starts with one row, so 31 additions fill it. Each returns the index of the new
    // row, 1 up to 31.
    for (int row = 1; row < 32; ++row)
        QCOMPARE(editor.addRow(), row);
    QCOMPARE(editor.addRow(), -1);
    // Removing the last row returns the new last one, 30. Removing row 5 returns 5, where the row
    // that moved up now stands.
    QCOMPARE(editor.removeRow(31), 30);
    QCOMPARE(editor.removeRow(5), 5);
    QCOMPARE(editor.removeRow(40), -1);
    // The refused calls must not have changed the list: 32 rows less the two removed are 30.
    QCOMPARE(regionsOf(editor).size(), 30);
}

// Walks through the expression page: a refused accept, a cancel, a successful accept, and then a
// layout that the page converts on opening.
void TestSpatialLabelEditor::expressionPage()
{
    SpatialLabelEditor editor;
    editor.setDocument(document.get());
    QVERIFY(editor.begin(cities));
    const QVariantMap live = editor.settings();
    editor.beginExpression();
    QVERIFY(editor.expressionEditing());
    QCOMPARE(editor.settings().value(QStringLiteral("source")).toString(), QStringLiteral("expression"));
    // Opening the page switches the source to "expression", so the settings already differ from
    // the stored ones. expressionDirty() counts just the edits made since the page was opened and
    // is still false.
    QVERIFY(editor.dirty());
    QVERIFY(!editor.expressionDirty());
    // Two fields without an operator between them, an expression that cannot be accepted.
    editor.setRegion(0, QStringLiteral("[id] [id]"));
    QVERIFY(editor.expressionDirty());
    QVERIFY(!editor.endExpression(true));
    QCOMPARE(editor.feedback(), QStringLiteral("内容之间缺少运算符"));
    // The refused accept leaves the page open, so the user can correct the text or cancel.
    QVERIFY(editor.expressionEditing());
    QVERIFY(editor.endExpression(false));
    QVERIFY(!editor.expressionEditing());
    // Cancelling brings back all the settings from before the page was opened, the source
    // included.
    QCOMPARE(editor.settings(), live);
    QVERIFY(!editor.dirty());

    editor.beginExpression();
    editor.setRegion(0, QStringLiteral("[attr:name] + \"市\""));
    QVERIFY(editor.endExpression(true));
    QCOMPARE(editor.settings().value(QStringLiteral("source")).toString(), QStringLiteral("expression"));
    QCOMPARE(regionsOf(editor).first(), QStringLiteral("[attr:name] + \"市\""));
    // Accepting takes the draft over into the editor but does not save it, so the editor is still
    // dirty.
    QVERIFY(editor.dirty());

    // A stored "four" layout opens as a list.
    QVariantMap four = defaultLabelSettings();
    four.insert(QStringLiteral("layout"), QStringLiteral("four"));
    QVERIFY(document
                ->executeCommand(QStringLiteral("spatial.layer.labels"),
                    { { QStringLiteral("layerId"), cities }, { QStringLiteral("settings"), four } })
                .value(QStringLiteral("ok"))
                .toBool());
    // Begins again because the command changed the settings outside the editor. This also discards
    // the accepted but unsaved expression.
    QVERIFY(editor.begin(cities));
    editor.beginExpression();
    QCOMPARE(editor.settings().value(QStringLiteral("layout")).toString(), QStringLiteral("list"));
    editor.reset();
    // reset() must not close the page the user is working on.
    QCOMPARE(editor.expressionEditing(), true);
    QVERIFY(editor.endExpression(false));
    // The stored layout is still "four", yet the settings after the cancel are the defaults.
    // reset() therefore also replaced the settings under the page, the ones a cancel goes back to.
    QCOMPARE(editor.settings(), defaultLabelSettings());
}

// One row for each kind of context, with the command its save has to send and the message shown
// afterwards.
void TestSpatialLabelEditor::saves_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("feedback");

    QTest::newRow("layer") << "layer"
                           << "spatial.layer.labels"
                           << "已应用到当前图层";
    QTest::newRow("feature") << "feature"
                             << "spatial.feature.labels"
                             << "已应用到当前要素";
    QTest::newRow("selection") << "selection"
                               << "spatial.feature.batchLabels"
                               << "已应用到 3 个要素";
}

// Makes the same three edits in each context, then checks the command sent, its arguments and the
// revision it expected, and that the editor can save again without a new begin().
void TestSpatialLabelEditor::saves()
{
    QFETCH(QString, context);
    QFETCH(QString, command);
    QFETCH(QString, feedback);

    SpatialLabelEditor editor;
    editor.setDocument(document.get());
    if (context == u"layer") {
        QVERIFY(editor.begin(cities));
    } else if (context == u"feature") {
        QVERIFY(editor.begin(cityIds.at(4)));
    } else {
        // Takes the cities 3, 4 and 5, the order in which the items are compared below.
        QVERIFY(selectFeatures(*document, cityIds.mid(3, 3)).value(QStringLiteral("ok")).toBool());
        QVERIFY(editor.beginSelection());
    }
    editor.setValue(QStringLiteral("enabled"), true);
    editor.setValue(QStringLiteral("field"), QStringLiteral("attr:name"));
    editor.setValue(QStringLiteral("size"), QStringLiteral("18"));
    // Taken after the edits, so it holds the size as converted from the text "18". The command has
    // to carry these settings exactly.
    const QVariantMap live = editor.settings();
    // The save must name the revision the editor was loaded at, which is how a change made in the
    // meantime is noticed.
    const qint64 revision = qint64(document->revision());
    // Logging starts after the selection is made, so the log should hold nothing but the editor's
    // own command.
    CommandLog log(*document);
    QVERIFY2(editor.save(), qPrintable(editor.feedback()));
    QCOMPARE(editor.feedback(), feedback);
    QVERIFY(!editor.dirty());
    const CommandLog::Entry sent = log.last(command);
    QCOMPARE(log.names(), QStringList({ command }));
    QCOMPARE(sent.expectedRevision, revision);
    // One step for the three features of a selection too, since they go in a single batch command.
    QCOMPARE(qint64(document->revision()), revision + 1);
    if (context == u"layer") {
        QCOMPARE(sent.arguments,
            QVariantMap({ { QStringLiteral("layerId"), cities }, { QStringLiteral("settings"), live } }));
        QCOMPARE(normalizeLabelSettings(document->layerLabelDetails(cities).value(QStringLiteral("settings")).toMap()),
            normalizeLabelSettings(live));
    } else if (context == u"feature") {
        QCOMPARE(sent.arguments,
            QVariantMap({ { QStringLiteral("id"), cityIds.at(4) }, { QStringLiteral("settings"), live } }));
    } else {
        // The three features started from the same default settings, so each item is expected to
        // hold the same complete map; selectionSavesPatchOnly() covers features that differ.
        const QVariantList items = sent.arguments.value(QStringLiteral("items")).toList();
        QCOMPARE(items.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(items.at(i).toMap(),
                QVariantMap({ { QStringLiteral("id"), cityIds.at(3 + i) }, { QStringLiteral("settings"), live } }));
        }
    }
    // A second save goes at the answered revision.
    editor.setValue(QStringLiteral("size"), 20);
    QVERIFY(editor.save());
    // The editor must have taken over the new revision from its first save. With the old one, the
    // second save would be refused as outdated.
    QCOMPARE(log.last(command).expectedRevision, revision + 1);
}

// Two ways for a save to fail, an outdated revision and invalid settings. After either one the
// user's edits must still be there.
void TestSpatialLabelEditor::refusedSaveKeepsTheDraft()
{
    SpatialLabelEditor editor;
    editor.setDocument(document.get());
    QVERIFY(editor.begin(cities));
    editor.setValue(QStringLiteral("size"), 30);
    // Renaming a city has nothing to do with labels, but it moves the document's revision, and
    // that alone makes the save fail.
    QVERIFY(document->renameNode(cityIds.first(), QStringLiteral("改名")));
    QVERIFY(!editor.save());
    QCOMPARE(editor.feedback(), QStringLiteral("数据已变化，请关闭后重新打开。当前草稿仍保留。"));
    QVERIFY(editor.dirty());
    QCOMPARE(editor.settings().value(QStringLiteral("size")).toDouble(), 30.0);

    // A refusal of the settings check shows the command's own message.
    QVERIFY(editor.begin(cities));
    // The text is no number, so the editor keeps it as typed and the save is refused. The exact
    // message is left open, as long as there is one.
    editor.setValue(QStringLiteral("size"), QStringLiteral("很大"));
    QVERIFY(!editor.save());
    QVERIFY(!editor.feedback().isEmpty());
    QVERIFY(editor.dirty());
}

// applyValues() edits and saves in one call. The test covers a success, a call without changes,
// unknown and invalid values, an editor with unsaved edits and a document that has moved on.
void TestSpatialLabelEditor::applyValues()
{
    SpatialLabelEditor editor;
    editor.setDocument(document.get());
    QVERIFY(editor.begin(cities));
    CommandLog log(*document);
    // An explicit anchor wins over the one the position gives.
    QVERIFY(editor.applyValues({ { QStringLiteral("position"), QStringLiteral("left") },
        { QStringLiteral("anchor"), 3 }, { QStringLiteral("enabled"), true } }));
    // Position "left" alone would give 5. The map is sorted, so "anchor" comes before "position",
    // and applying the keys simply in turn would overwrite the 3.
    QCOMPARE(editor.settings().value(QStringLiteral("anchor")).toInt(), 3);
    QCOMPARE(log.names(), QStringList({ QStringLiteral("spatial.layer.labels") }));
    QVERIFY(!editor.dirty());
    QCOMPARE(editor.feedback(), QStringLiteral("已应用到当前图层"));

    // The same values again: nothing to save.
    QVERIFY(editor.applyValues({ { QStringLiteral("enabled"), true } }));
    // The call succeeded, but no second command was sent and the revision was not moved for
    // nothing.
    QCOMPARE(log.entries.size(), 1);

    // With several unknown keys the first in sorted order is named, "aaa" here, although "zzz" is
    // written first.
    QVERIFY(!editor.applyValues({ { QStringLiteral("zzz"), 1 }, { QStringLiteral("aaa"), 1 } }));
    QCOMPARE(editor.feedback(), QStringLiteral("未知设置：aaa"));
    QVERIFY(!editor.applyValues({ { QStringLiteral("size"), 500 } }));
    // The expected message comes from the validator itself, so its wording is not repeated here.
    // The size is given as a double, as the editor would hold it, and the field list names the
    // field used by the defaults.
    QCOMPARE(editor.feedback(),
        validateLabelSettings(
            [] {
                QVariantMap s = defaultLabelSettings();
                s.insert(QStringLiteral("size"), 500.0);
                return s;
            }(),
            { QStringLiteral("attr:KVR_NAME") }));
    // Refused values must not stay behind in the editor, unlike the edits of a failed save().
    QVERIFY(!editor.dirty());

    // While dirty: refused without a word.
    editor.setValue(QStringLiteral("size"), 16);
    editor.setValue(QStringLiteral("bold"), true);
    // Kept for comparison, since the refusal must leave the feedback as it was.
    const QString before = editor.feedback();
    QVERIFY(!editor.applyValues({ { QStringLiteral("italic"), true } }));
    QCOMPARE(editor.feedback(), before);

    QVERIFY(editor.begin(cities));
    // Moves the revision behind the editor. The message asks the user to try the setting again,
    // where save() asks to reopen the window and says that the draft is kept.
    QVERIFY(document->renameNode(cities, QStringLiteral("世界城市")));
    QVERIFY(!editor.applyValues({ { QStringLiteral("bold"), true } }));
    QCOMPARE(editor.feedback(), QStringLiteral("数据已变化，请重试当前设置。"));

    // resetLive writes the defaults.
    QVERIFY(editor.begin(cities));
    QVERIFY(editor.resetLive());
    // Read back from the document, which shows that the defaults were saved and not just loaded
    // into the editor.
    QCOMPARE(normalizeLabelSettings(document->layerLabelDetails(cities).value(QStringLiteral("settings")).toMap()),
        normalizeLabelSettings(defaultLabelSettings()));
}

void TestSpatialLabelEditor::selectionSavesPatchOnly()
{
    // Each of three features has settings of its own.
    for (int i = 0; i < 3; ++i) {
        QVariantMap settings = defaultLabelSettings();
        // Sizes 10, 11 and 12, so a save that copied one feature's settings to the others would be
        // noticed.
        settings.insert(QStringLiteral("size"), 10.0 + i);
        QVERIFY(document
                    ->executeCommand(QStringLiteral("spatial.feature.labels"),
                        { { QStringLiteral("id"), cityIds.at(i) }, { QStringLiteral("settings"), settings } })
                    .value(QStringLiteral("ok"))
                    .toBool());
    }
    QVERIFY(selectFeatures(*document, cityIds.mid(0, 3)).value(QStringLiteral("ok")).toBool());
    SpatialLabelEditor editor;
    editor.setDocument(document.get());
    QVERIFY(editor.beginSelection());
    CommandLog log(*document);
    // Neither value touches the size, which is the setting the features differ in.
    QVERIFY(editor.applyValues(
        { { QStringLiteral("bold"), true }, { QStringLiteral("position"), QStringLiteral("top") } }));
    const QVariantList items
        = log.last(QStringLiteral("spatial.feature.batchLabels")).arguments.value(QStringLiteral("items")).toList();
    QCOMPARE(items.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QVariantMap settings = items.at(i).toMap().value(QStringLiteral("settings")).toMap();
        // Each feature keeps its own size while the new values are laid over its settings.
        QCOMPARE(settings.value(QStringLiteral("size")).toDouble(), 10.0 + i);
        QCOMPARE(settings.value(QStringLiteral("bold")).toBool(), true);
        QCOMPARE(settings.value(QStringLiteral("position")).toString(), QStringLiteral("top"));
        // The anchor was not given; 7 follows from the position "top" and has to be sent along
        // with it.
        QCOMPARE(settings.value(QStringLiteral("anchor")).toInt(), 7);
    }
    QCOMPARE(editor.feedback(), QStringLiteral("已应用到 3 个要素"));
}

// Calls that must be refused: without a document, with an unknown node, with nothing loaded, from
// another thread, and after a change of project.
void TestSpatialLabelEditor::guards()
{
    SpatialLabelEditor editor;
    QVERIFY(!editor.begin(cities));
    editor.setDocument(document.get());
    QVERIFY(!editor.begin(QStringLiteral("no-such-node")));
    QVERIFY(!editor.save());
    QVERIFY(editor.begin(cities));
    // Starts as true, so that false below proves that begin() was really called and refused.
    bool began = true;
    QThread *worker = QThread::create([&] { began = editor.begin(cityIds.first()); });
    worker->start();
    // The result is written by the worker, so it is read after the wait.
    QVERIFY(worker->wait(10000));
    delete worker;
    QVERIFY(!began);
    // The refused call from the other thread must leave the editor on the layer it had.
    QCOMPARE(editor.layerId(), cities);
    // Emits the signal directly, so the document keeps its content and revision. The refusal below
    // can then come just from the signal and not from changed data.
    emit document->projectOpened();
    editor.setValue(QStringLiteral("size"), 22);
    QVERIFY(!editor.save());
    QCOMPARE(editor.feedback(), QStringLiteral("已切换工程，请关闭后重新打开窗口"));
    // The edit made after the switch is kept, although it can no longer be saved from here.
    QVERIFY(editor.dirty());
}

QTEST_MAIN(TestSpatialLabelEditor)
#include "tst_spatiallabeleditor.moc"
