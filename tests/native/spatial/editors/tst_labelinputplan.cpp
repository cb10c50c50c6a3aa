// The label dialog's input plan on the cities layer: one row per case, each
// with the layer's stored settings, the request, and the exact steps (or the
// exact failure map); every plan is then replayed on a second editor the way
// the dialog's controls would apply it, and the save must store the request.

#include "editorfixture.h"
#include "spatial/editors/spatiallabeleditor.h"
#include "spatial/labels/labelsettings.h"

#include <QTest>
#include <QThread>

using namespace tessary::spatial;
using namespace tessary::spatial::test;

namespace {

// The one answer a refused plan may give. plans() and editorStates() compare the whole map with
// it, so a refusal that also carried an "inputs" key, or named a different error for some cause,
// would fail.
QVariantMap failure()
{
    return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), QStringLiteral("ui_label_not_editable") } };
}

// Builds complete settings from a few changes: the defaults, then the name field and region, then
// the row's own keys on top. Base and request both pass through here, so they differ just where
// the row says. With {enabled} as base and {enabled, size 20} as request, size is the single
// difference the plan has to cover.
QVariantMap merged(const QVariantMap &changes)
{
    QVariantMap settings = defaultLabelSettings();
    settings.insert(
        QStringLiteral("regions"), QStringList { QStringLiteral("[attr:name]"), QString(), QString(), QString() });
    settings.insert(QStringLiteral("field"), QStringLiteral("attr:name"));
    // Each change replaces the whole value of its key. A one-element "regions" therefore leaves a
    // list of one, not the four-element list with its first entry replaced.
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
        settings.insert(it.key(), it.value());
    return settings;
}

// Flattens each step to "kind|target|value" so that a mismatch prints readably. A missing value
// becomes empty text, which is why click steps end in a bare bar, as in "click|labelSave|"; a
// boolean becomes "true" or "false".
QStringList describe(const QVariantList &steps)
{
    QStringList out;
    for (const QVariant &step : steps) {
        const QVariantMap map = step.toMap();
        out.append(map.value(QStringLiteral("kind")).toString() + QLatin1Char('|')
            + map.value(QStringLiteral("target")).toString() + QLatin1Char('|')
            + map.value(QStringLiteral("value")).toString());
    }
    return out;
}

// The dialog's controls, as the UI-intent player drives them.
void replay(SpatialLabelEditor &editor, const QVariantList &steps)
{
    // A choose step carries an index, not the text, so the order of these lists matters:
    // label-position with 4 means "left", and label-font with 2 means "SimHei".
    const QHash<QString, QStringList> choices {
        { QStringLiteral("font"),
            { QStringLiteral("Microsoft YaHei"), QStringLiteral("SimSun"), QStringLiteral("SimHei"),
                QStringLiteral("Arial") } },
        { QStringLiteral("position"),
            { QStringLiteral("top-right"), QStringLiteral("top"), QStringLiteral("right"), QStringLiteral("bottom"),
                QStringLiteral("left"), QStringLiteral("center") } },
        { QStringLiteral("direction"), { QStringLiteral("horizontal"), QStringLiteral("vertical") } },
    };
    // The field choices depend on the loaded layer, so they are read from the editor, which must
    // already have begun on it.
    QStringList fieldKeys;
    for (const QVariant &field : editor.details().value(QStringLiteral("fields")).toList())
        fieldKeys.append(field.toMap().value(QStringLiteral("key")).toString());
    // These two variables carry state between steps. A labelRegion click sets the region that
    // later labelExpressionInput fills write to, 0 if none was clicked, and rowName holds a list
    // row's name until its value arrives.
    int region = 0;
    QString rowName;
    for (const QVariant &stepValue : steps) {
        const QVariantMap step = stepValue.toMap();
        const QString kind = step.value(QStringLiteral("kind")).toString();
        const QString target = step.value(QStringLiteral("target")).toString();
        const QVariant value = step.value(QStringLiteral("value"));
        // The text after the last dash, "1" for "labelListRow-1". It is turned into a number just
        // in the branches whose targets end in an index.
        const QString suffix = target.section(QLatin1Char('-'), -1);
        if (kind == u"layout") {
            editor.setValue(QStringLiteral("layout"), value);
        } else if (kind == u"checked") {
            // Dropping the six characters of "label-" leaves the settings key, so "label-outline"
            // becomes "outline".
            editor.setValue(target.mid(6), value.toBool());
        } else if (kind == u"choose") {
            const QString key = target.mid(6);
            const QStringList list = key == u"field" ? fieldKeys : choices.value(key);
            // value() gives an empty string for an index outside the list, so a wrong index does
            // not stop the replay here.
            editor.setValue(key, list.value(value.toInt()));
        } else if (kind == u"fill" && target.startsWith(QLatin1String("labelListName-"))) {
            // Nothing is written yet, because setRow() takes name and value together. The plan
            // must therefore give a row's name before its value.
            rowName = value.toString();
        } else if (kind == u"fill" && target.startsWith(QLatin1String("labelListRow-"))) {
            editor.setRow(suffix.toInt(), rowName, value.toString());
        } else if (kind == u"fill" && target == u"labelExpressionInput") {
            editor.setRegion(region, value.toString());
        } else if (kind == u"fill") {
            // The general fill has to come after the three special ones: "labelListName-0" without
            // its first six characters would be the meaningless key "istName-0". The value goes in
            // as text, as a user would type it.
            editor.setValue(target.mid(6), value.toString());
        } else if (target == u"labelSourceField") {
            // From here on the target alone decides. "labelPage-1" matches no branch, so a page
            // click changes nothing in the replayed editor.
            editor.setValue(QStringLiteral("source"), QStringLiteral("field"));
        } else if (target == u"labelExpressionOpen") {
            editor.beginExpression();
        } else if (target == u"labelAddRow") {
            editor.addRow();
        } else if (target.startsWith(QLatin1String("labelRemoveRow-"))) {
            editor.removeRow(suffix.toInt());
        } else if (target.startsWith(QLatin1String("labelRegion-"))) {
            region = suffix.toInt();
        } else if (target == u"labelSave") {
            // The result is not looked at here. If the expressions were refused the page would
            // stay open, and plans() checks for that after the replay.
            editor.endExpression(true);
        } else if (target.startsWith(QLatin1String("label-anchorDirection-"))) {
            // The direction buttons count opposite to the anchors: button 5 stores anchor 3,
            // button 0 stores 8, and the middle one, 4, stores 4.
            editor.setValue(QStringLiteral("anchor"), 8 - suffix.toInt());
        }
    }
}

// Splits a row's expected steps at spaces, so a space inside a step is written as an underscore
// and turned back in plans(). Empty parts are dropped, so a doubled space between steps does no
// harm.
QStringList words(const char *text)
{
    return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

// Each data row builds its own document and editors on the stack, so the rows share nothing here
// but the environment, which is isolated once before the first of them.
class TestLabelInputPlan : public QObject
{
    Q_OBJECT

    SourceJobEnvironment environment;

private slots:
    void initTestCase() { environment.isolate(); }
    void plans_data();
    void plans();
    void editorStates_data();
    void editorStates();
};

// Base and request hold just the changes that merged() lays over the defaults. An empty step list
// has two meanings, told apart by the last column: a plan that succeeds with nothing to do, or a
// refusal, where plans() returns before it looks at the steps.
void TestLabelInputPlan::plans_data()
{
    QTest::addColumn<QVariantMap>("base");
    QTest::addColumn<QVariantMap>("request");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("refused");

    const QVariantMap on { { QStringLiteral("enabled"), true } };
    // Takes the map by value and returns the changed copy, so calls can be nested and the shared
    // maps, such as "on", stay as they are for the next rows.
    auto with = [](QVariantMap map, const QString &key, const QVariant &value) {
        map.insert(key, value);
        return map;
    };
    const QVariantMap oneRowList { { QStringLiteral("enabled"), true },
        { QStringLiteral("source"), QStringLiteral("expression") },
        { QStringLiteral("layout"), QStringLiteral("list") },
        { QStringLiteral("regions"), QStringList { QStringLiteral("[attr:name]") } } };
    const QVariantMap threeRowList = with(oneRowList, QStringLiteral("regions"),
        QStringList { QStringLiteral("[attr:name]"), QStringLiteral("[id]"), QStringLiteral("\"x\"") });

    // Nothing differs, so the plan succeeds without even the page click that the other successful
    // rows contain.
    QTest::newRow("equal to the current settings") << on << on << QStringList() << false;
    QTest::newRow("labels turned off") << on << with(on, QStringLiteral("enabled"), false)
                                       << words("click|labelPage-1| checked|label-enabled|false") << false;
    // The size is filled before the page click, while the row above clicks the page first and then
    // switches labels off. The expected lists fix this order along with the steps themselves.
    QTest::newRow("size while on") << on << with(on, QStringLiteral("size"), 20)
                                   << words("fill|label-size|20 click|labelPage-1|") << false;
    // Labels are off in the defaults. The plan switches them on for the fill and off again at the
    // end, so that the saved settings differ in size alone; without the last step the replay would
    // store enabled labels.
    QTest::newRow("size while off")
        << QVariantMap() << QVariantMap { { QStringLiteral("size"), 20 } }
        << words("checked|label-enabled|true fill|label-size|20 click|labelPage-1| checked|label-enabled|false")
        << false;
    // The same on, fill, off pattern, one level down: the outline is switched on for the width and
    // back off before the page changes.
    QTest::newRow("outline width with the outline off")
        << with(on, QStringLiteral("outline"), false)
        << with(with(on, QStringLiteral("outline"), false), QStringLiteral("outlineWidth"), 4)
        << words("checked|label-outline|true fill|label-outlineWidth|4 checked|label-outline|false click|labelPage-1|")
        << false;
    // Choosing "left" already sets anchor 5, so a request for 5 needs no anchor click.
    QTest::newRow("left with its own anchor")
        << on << with(with(on, QStringLiteral("position"), QStringLiteral("left")), QStringLiteral("anchor"), 5)
        << words("click|labelPage-1| choose|label-position|4") << false;
    // The position must come first because choosing it overwrites the anchor with 5. The click on
    // direction 5 then stores 8 - 5 = 3.
    QTest::newRow("left with another anchor")
        << on << with(with(on, QStringLiteral("position"), QStringLiteral("left")), QStringLiteral("anchor"), 3)
        << words("click|labelPage-1| choose|label-position|4 click|label-anchorDirection-5|") << false;
    // The click on the field source precedes the choice of a field. Index 0 is "id" in the layer's
    // own field list, and 2 is "SimHei" in the font list.
    QTest::newRow("field and font")
        << on
        << with(with(with(on, QStringLiteral("field"), QStringLiteral("id")), QStringLiteral("font"),
                    QStringLiteral("SimHei")),
               QStringLiteral("bold"), true)
        << words("click|labelSourceField| choose|label-field|0 choose|label-font|2 checked|label-bold|true "
                 "click|labelPage-1|")
        << false;
    // The limit is filled between switching the scale range on and off, this time after the page
    // click.
    QTest::newRow("scale range while off")
        << on << with(on, QStringLiteral("scaleMin"), 1000)
        << words("click|labelPage-1| checked|label-scaleEnabled|true fill|label-scaleMin|1000 "
                 "checked|label-scaleEnabled|false")
        << false;
    // Opening the expression page turns a stored "four" into a list, as expressionPage() in the
    // editor's own test shows. A request for "four" is refused here.
    QTest::newRow("layout four") << on
                                 << with(with(on, QStringLiteral("layout"), QStringLiteral("four")),
                                        QStringLiteral("source"), QStringLiteral("expression"))
                                 << QStringList() << true;
    // Two rows are added because 3 - 1 = 2 are lacking. Names are filled without the full-width
    // colon, which setRow() adds itself. The third row has no name and still gets an empty fill:
    // in replay() the name 编号 of row 1 would otherwise be carried into row 2.
    QTest::newRow("three rows on a one-row list")
        << oneRowList
        << with(oneRowList, QStringLiteral("regions"),
               QStringList { QStringLiteral("\"城市：\" + [attr:name]"), QStringLiteral("\"编号：\" + [id]"),
                   QStringLiteral("[id]") })
        << words("click|labelExpressionOpen| click|labelAddRow| click|labelAddRow| fill|labelListName-0|城市 "
                 "fill|labelListRow-0|[attr:name] fill|labelListName-1|编号 fill|labelListRow-1|[id] "
                 "fill|labelListName-2| fill|labelListRow-2|[id] click|labelSave| click|labelPage-1|")
        << false;
    // Rows go from the end, 2 and then 1. Removing row 1 first would move the old row 2 to index
    // 1, and the second index would no longer exist. Row 0 is equal in both lists and gets no
    // fill.
    QTest::newRow("one row on a three-row list")
        << threeRowList << oneRowList
        << words("click|labelExpressionOpen| click|labelRemoveRow-2| click|labelRemoveRow-1| click|labelSave| "
                 "click|labelPage-1|")
        << false;
    // setRow() puts the colon inside the quoted name, as in "城市：" + [attr:name]. This expression
    // lacks it, and the plan is refused rather than changed into something close to the request.
    QTest::newRow("quoted name without the full-width colon")
        << oneRowList
        << with(oneRowList, QStringLiteral("regions"), QStringList { QStringLiteral("\"城市\" + [attr:name]") })
        << QStringList() << true;
    // Layout "two" still carries four regions, the last two empty; the row after next relies on
    // that.
    const QVariantMap two { { QStringLiteral("enabled"), true },
        { QStringLiteral("source"), QStringLiteral("expression") }, { QStringLiteral("layout"), QStringLiteral("two") },
        { QStringLiteral("regions"),
            QStringList { QStringLiteral("[attr:name]"), QStringLiteral("[id]"), QString(), QString() } } };
    // Just the changed region is clicked and filled. The underscores stand for the spaces of "[id]
    // + 1".
    QTest::newRow("two regions, the second changed")
        << two
        << with(two, QStringLiteral("regions"),
               QStringList { QStringLiteral("[attr:name]"), QStringLiteral("[id] + 1"), QString(), QString() })
        << words("click|labelExpressionOpen| click|labelRegion-1| fill|labelExpressionInput|[id]_+_1 "
                 "click|labelSave| click|labelPage-1|")
        << false;
    // The third region lies beyond the two of this layout. The difference leads to a refusal
    // instead of being dropped without notice.
    QTest::newRow("two regions, the third changed")
        << two
        << with(two, QStringLiteral("regions"),
               QStringList { QStringLiteral("[attr:name]"), QStringLiteral("[id]"), QStringLiteral("[id]"), QString() })
        << QStringList() << true;
    // Size 500 does not pass the settings check, and the answer is the same failure map as for the
    // other refusals, without the reason.
    QTest::newRow("invalid request") << on << with(on, QStringLiteral("size"), 500) << QStringList() << true;
}

// Stores the base settings by command, asks one editor for the plan, then proves the plan on
// another by replaying and saving it. Comparing steps alone would not show that they lead to the
// request.
void TestLabelInputPlan::plans()
{
    QFETCH(QVariantMap, base);
    QFETCH(QVariantMap, request);
    QFETCH(QStringList, steps);
    QFETCH(bool, refused);

    SpatialDocument document;
    const QString cities = importCities(document, 5);
    QVERIFY(document
                .executeCommand(QStringLiteral("spatial.layer.labels"),
                    { { QStringLiteral("layerId"), cities }, { QStringLiteral("settings"), merged(base) } })
                .value(QStringLiteral("ok"))
                .toBool());
    SpatialLabelEditor editor;
    editor.setDocument(&document);
    QVERIFY(editor.begin(cities));
    const QVariantMap settings = editor.settings();
    const QVariantMap requested = merged(request);
    const QVariantMap plan
        = editor.labelInputPlan({ { QStringLiteral("layerId"), cities }, { QStringLiteral("settings"), requested } });
    // Planning must not edit. Both checks stand before the refused branch so that they cover
    // refusals too.
    QCOMPARE(editor.settings(), settings);
    QVERIFY(!editor.dirty());
    if (refused) {
        QCOMPARE(plan, failure());
        return;
    }
    // The map's keys come sorted, hence "inputs" before "ok". Comparing the full list also shows
    // that no "error" key is present.
    QCOMPARE(plan.keys(), QStringList({ QStringLiteral("inputs"), QStringLiteral("ok") }));
    QVERIFY(plan.value(QStringLiteral("ok")).toBool());
    QStringList expected = steps;
    // Turns the underscores from words() back into spaces in every expected step, so an expected
    // text cannot contain a real underscore.
    expected.replaceInStrings(QStringLiteral("_"), QStringLiteral(" "));
    QCOMPARE(describe(plan.value(QStringLiteral("inputs")).toList()), expected);

    // Replayed on the dialog's editor, then saved by the submitting click.
    SpatialLabelEditor dialog;
    // The planning editor saved nothing, so this one starts from the same stored settings and
    // document revision that the plan was made for.
    dialog.setDocument(&document);
    QVERIFY(dialog.begin(cities));
    replay(dialog, plan.value(QStringLiteral("inputs")).toList());
    // A plan that opens the expression page must also close it; this catches a missing labelSave
    // step and a refused one.
    QVERIFY(!dialog.expressionEditing());
    QVERIFY2(dialog.save(), qPrintable(dialog.feedback()));
    // Both sides are normalized because the request holds integers such as 20 where the editor
    // stores doubles.
    QCOMPARE(normalizeLabelSettings(document.layerLabelDetails(cities).value(QStringLiteral("settings")).toMap()),
        normalizeLabelSettings(requested));
}

// Each row names one condition under which an otherwise good request has to be refused.
void TestLabelInputPlan::editorStates_data()
{
    QTest::addColumn<QString>("state");
    QTest::newRow("unsaved edits") << "dirty";
    QTest::newRow("expression page open") << "expression";
    QTest::newRow("another layer") << "layer";
    QTest::newRow("document moved") << "revision";
    QTest::newRow("another thread") << "thread";
    QTest::newRow("no document") << "document";
}

void TestLabelInputPlan::editorStates()
{
    QFETCH(QString, state);
    SpatialDocument document;
    const QString cities = importCities(document, 5);
    SpatialLabelEditor editor;
    editor.setDocument(&document);
    QVERIFY(editor.begin(cities));
    QVariantMap arguments { { QStringLiteral("layerId"), cities },
        { QStringLiteral("settings"), merged({ { QStringLiteral("size"), 30 } }) } };
    // The same request succeeds first, so the failure at the end can come from nothing but the
    // state set up in between.
    QVERIFY(editor.labelInputPlan(arguments).value(QStringLiteral("ok")).toBool());
    // "layer" leaves the editor alone and changes the request, which then names a feature instead
    // of the loaded layer. "revision" renames the layer through the document, behind the editor's
    // back. "thread" has no branch here, as it concerns the caller and not the state.
    if (state == u"dirty")
        editor.setValue(QStringLiteral("bold"), true);
    else if (state == u"expression")
        editor.beginExpression();
    else if (state == u"layer")
        arguments.insert(QStringLiteral("layerId"), featureIds(document, cities).first());
    else if (state == u"revision")
        QVERIFY(document.renameNode(cities, QStringLiteral("新城市")));
    else if (state == u"document")
        editor.setDocument(nullptr);
    QVariantMap plan;
    if (state == u"thread") {
        QThread *worker = QThread::create([&] { plan = editor.labelInputPlan(arguments); });
        worker->start();
        // The plan is written by the worker through a reference, so it may be read, and the thread
        // deleted, just after the wait has succeeded.
        QVERIFY(worker->wait(10000));
        delete worker;
    } else {
        plan = editor.labelInputPlan(arguments);
    }
    QCOMPARE(plan, failure());
}

QTEST_MAIN(TestLabelInputPlan)
#include "tst_labelinputplan.moc"
