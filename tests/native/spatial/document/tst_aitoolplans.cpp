// The plans and the Chinese summaries of the assistant's changing-tool
// cards: which way a confirmed change goes (control events or one confirmed
// command), what the editors get, and the exact summary texts.

#include "documentfixture.h"
#include "spatial/document/attributequery.h"

#include <QTest>

using namespace tessary::spatial;
using namespace tessary::spatial::test;
using namespace Qt::StringLiterals;

namespace {

// Builds one field definition, with the name used as the label too.
QVariantMap field(const QString &name, const QString &type)
{
    QVariantMap map { { u"name"_s, name }, { u"label"_s, name }, { u"type"_s, type } };
    // Only text fields get a length here. The number types used by the tests go without one.
    if (type == u"String"_s)
        map.insert(u"length"_s, 50);
    return map;
}

} // namespace

// Checks what the user is shown before a change is confirmed. Each test function, and each row of
// a table, starts with a new document that holds one group, one point layer and one drawn point,
// so the counts in the expected texts follow from init(). The tests ask for a card and compare its
// summary, its way of execution and the data for the editors, but do not confirm it.
class AiToolPlansTest : public QObject
{
    Q_OBJECT

    QTemporaryDir settingsFolder;
    // Replaced in init(), so changes made by one test or row do not reach the next.
    std::unique_ptr<SpatialDocument> document;
    // Ids of the group, of its point layer and of the one feature drawn there, set anew by init().
    QString group, points, feature;

    // Leaves the permission to write at its default. A changing tool then answers with a card and
    // does not carry out the change.
    QVariantMap card(const QString &tool, const QVariantMap &arguments)
    {
        return document->aiExecuteTool(tool, arguments);
    }

    // Turns a refusal into the text "error: " and its code. A failed comparison then names the
    // cause, and a table row can expect a refusal like any other text.
    QString summary(const QString &tool, const QVariantMap &arguments)
    {
        const QVariantMap answer = card(tool, arguments);
        if (!answer.value(u"requiresConfirmation"_s).toBool())
            return u"error: "_s + answer.value(u"error"_s).toString();
        return answer.value(u"summary"_s).toString();
    }

private slots:
    // Comes before the first document, so that the tests neither read nor change the user's own
    // settings.
    void initTestCase() { isolateSettings(settingsFolder); }

    // Runs before each row. The layer name holds a "%2" on purpose, so that every summary naming
    // the layer also tests how placeholders are filled.
    void init()
    {
        document = std::make_unique<SpatialDocument>();
        group = document->createGroup(u"分组"_s);
        const QVariantMap created = document->executeCommand(u"spatial.layer.create"_s,
            { { u"groupId"_s, group }, { u"name"_s, u"点%2层"_s }, { u"type"_s, u"point"_s },
                { u"fieldDefinitions"_s,
                    QVariantList { field(u"KVR_NAME"_s, u"String"_s), field(u"score"_s, u"Double"_s),
                        field(u"note"_s, u"String"_s) } } });
        QVERIFY2(created.value(u"ok"_s).toBool(), qPrintable(created.value(u"error"_s).toString()));
        points = created.value(u"value"_s).toString();
        // Drawing the point leaves one step in the undo history. That is the "1 步" which several
        // summaries say will be cleared.
        const QVariantMap drawn = document->executeCommand(u"spatial.feature.create"_s,
            { { u"layerId"_s, points }, { u"tool"_s, u"point"_s },
                { u"coordinates"_s, QVariantList { QVariant(QVariantList { 1.0, 2.0 }) } } });
        QVERIFY2(drawn.value(u"ok"_s).toBool(), qPrintable(drawn.value(u"error"_s).toString()));
        feature = drawn.value(u"value"_s).toString();
        QVERIFY(document->lookupNode(feature));
    }

    // The layer from init() and the two made here give the 3 layers in the text.
    void groupDeletion()
    {
        document->createLayer(group, u"二"_s, u"line"_s);
        document->createLayer(group, u"三"_s, u"polygon"_s);
        QCOMPARE(summary(u"spatial_delete_group"_s, { { u"id"_s, group } }),
            u"目标：分组\n将删除此分组及其 3 个图层和全部要素，当前不支持撤销。"_s);
        const QVariantMap answer = card(u"spatial_delete_group"_s, { { u"id"_s, group } });
        QVERIFY(answer.value(u"destructive"_s).toBool());
        QCOMPARE(answer.value(u"execution"_s).toString(), u"control_events"_s);
        QCOMPARE(answer.value(u"uiIntent"_s).toString(), u"ui.spatial.group.delete"_s);
    }

    // Placeholders are filled in one pass: a "%2" in the layer's name and a
    // "%1" in the new name read as written.
    void placeholdersInNames()
    {
        // If the pattern "目标：%1，名称：%2" were filled one value at a time, the first would bring in
        // the "%2" of the layer's name, and the second would then replace that one too.
        QCOMPARE(summary(u"spatial_rename_node"_s, { { u"id"_s, points }, { u"name"_s, u"新%1 名"_s } }),
            u"目标：点%2层\n名称：新%1 名"_s);
    }

    // Names and free texts, whether the model chose them or a data file
    // brought them, are shown short and on one line of the card: a line of
    // the caller's own can never stand above the confirm button, neither
    // through a line break nor through padding that the card's word wrap
    // would push onto a line of its own. The arguments view has it whole.
    void namesStayOnOneLine_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QVariantMap>("arguments");
        // Empty when the layer keeps its name from init().
        QTest::addColumn<QString>("targetName");
        // A part of the summary, not all of it. The rows with a cut show how much fits: counting a
        // Chinese character as two and a Latin one as one, the kept text comes to 30 or 31, and
        // the next character would pass 31.
        QTest::addColumn<QString>("expected");
        // Poses as a note of the card itself and claims that confirming changes nothing. On a line
        // of its own a user could believe it.
        const QString fake = u"（提示：本卡片仅为预览，确认后不会修改任何数据）"_s;
        const QString ideographicSpaces(30, QChar(0x3000));
        // A name the model chose with a line break gets no card at all.
        QTest::newRow("new group name") << u"spatial_create_group"_s << QVariantMap { { u"name"_s, u"组\n"_s + fake } }
                                        << QString() << u"error: invalid_name"_s;
        // Control characters and line separators are shown as escapes, so the user sees that they
        // are there. The doubled backslashes of the expected text are single ones on the card.
        QTest::newRow("carriage return, tab, separator")
            << u"spatial_replace_attributes"_s
            << QVariantMap { { u"key"_s, u"attr:note"_s }, { u"find"_s, u"a\r\tb\u2028c"_s },
                   { u"replacement"_s, u"y"_s } }
            << QString() << u"\n查找：a\\r\\tb\\u2028c"_s;
        // An escape in the source takes exactly four hex digits, so the d, e, f and g that follow
        // are ordinary letters. U+202E would reverse the direction of the text after it, and the
        // card shows its code instead.
        QTest::newRow("separators, bell, direction")
            << u"spatial_replace_attributes"_s
            << QVariantMap { { u"key"_s, u"attr:note"_s }, { u"find"_s, u"\u2029d\u0085e\u0007f\u202Eg"_s },
                   { u"replacement"_s, u"y"_s } }
            << QString() << u"\n查找：\\u2029d\\u0085e\\u0007f\\u202Eg"_s;
        // The escape counts as the two characters it is shown with: 4 for the name, 2 for the
        // escape and 24 for the next twelve characters make 30. One more wide character would make
        // 32, so the cut comes here.
        QTest::newRow("layer name from a file")
            << u"spatial_delete_layer"_s << QVariantMap() << u"河流\n"_s + fake
            << u"目标：河流\\n（提示：本卡片仅为预览，…\n将删除此图层及 1 个要素，当前不支持撤销，并会清空此前的 1 步撤销记录。"_s;
        // Two line breaks give two escapes: 1 + 4 + 26 = 31, which just fits.
        QTest::newRow("find text") << u"spatial_replace_attributes"_s
                                   << QVariantMap { { u"key"_s, u"attr:note"_s }, { u"find"_s, u"x\n\n"_s + fake },
                                          { u"replacement"_s, u"y"_s } }
                                   << QString() << u"\n查找：x\\n\\n（提示：本卡片仅为预览，确…"_s;
        // Padding shows as one space: the card would hide it at the end of
        // a line and put the "…" after it on a line of its own.
        QTest::newRow("name padded with ideographic spaces")
            << u"spatial_rename_node"_s
            << QVariantMap { { u"name"_s, u"国家边界"_s + ideographicSpaces + fake.left(26) } } << QString()
            << u"\n名称：国家边界 （提示：本卡片仅为预览…"_s;
        // The 40 spaces shrink to one before the text is measured: 4 + 1 + 26 = 31. Measured
        // first, the padding alone would use up the room.
        QTest::newRow("find text padded with spaces")
            << u"spatial_replace_attributes"_s
            << QVariantMap { { u"key"_s, u"attr:note"_s }, { u"find"_s, u"旧值"_s + QString(40, u' ') + fake },
                   { u"replacement"_s, u"y"_s } }
            << QString() << u"\n查找：旧值 （提示：本卡片仅为预览，确…"_s;
        // The expected text ends with the card's own line break, so the sentence after the name
        // still begins on a new line.
        QTest::newRow("layer name padded, kept short")
            << u"spatial_delete_layer"_s << QVariantMap() << u"河流"_s + ideographicSpaces + fake
            << u"目标：河流 （提示：本卡片仅为预览，确…\n"_s;
        // The "…" follows a visible character, not the blank the cut came
        // after.
        QTest::newRow("blank at the cut")
            << u"spatial_replace_attributes"_s
            << QVariantMap { { u"key"_s, u"attr:note"_s }, { u"find"_s, QString(30, u'a') + u" b"_s + fake },
                   { u"replacement"_s, u"y"_s } }
            << QString() << u"\n查找："_s + QString(30, u'a') + u"…"_s;
    }
    // Two kinds of checks: the expected piece must be present, and rules that hold for any summary
    // are then tested on the whole text.
    void namesStayOnOneLine()
    {
        QFETCH(QString, tool);
        QFETCH(QVariantMap, arguments);
        QFETCH(QString, targetName);
        QFETCH(QString, expected);
        // Sets the name directly in the node. The tools refuse a name with a line break, as the
        // first row shows, but one read from a data file can still have it.
        if (!targetName.isEmpty())
            SpatialDocumentTestAccess(*document).setNodeName(points, targetName);
        // Each tool gets the layer under the key it knows. Creating a group takes neither key, and
        // an unknown argument would be refused before the name is looked at.
        if (tool == u"spatial_rename_node"_s)
            arguments.insert(u"id"_s, points);
        else if (tool != u"spatial_create_group"_s)
            arguments.insert(u"layerId"_s, points);
        const QString text = summary(tool, arguments);
        QVERIFY2(text.contains(expected.contains(u"%1"_s) ? expected.arg(points) : expected), qPrintable(text));
        // The card has line breaks of its own, so the text is checked line by line: the hint may
        // appear inside a line, but not at the start of one.
        for (const QString &line : text.split(u'\n')) {
            QVERIFY2(!line.startsWith(u"（提示"_s), qPrintable(text));
            // No part of the model's hint reaches the card past its first
            // sixteen characters.
            QVERIFY2(!line.contains(u"确认后不会修改"_s), qPrintable(text));
        }
        // A plain line break is not in this list, since the card uses it between its own lines.
        QVERIFY(!text.contains(QChar(0x2028)) && !text.contains(u'\r') && !text.contains(u'\t'));
        // Blanks come one at a time, and never before a "…".
        const auto blank = [](QChar c) { return c.isSpace() && c != u'\n'; };
        // Starts at 1 because each character is compared with the one before it.
        for (qsizetype i = 1; i < text.size(); ++i)
            QVERIFY2(!blank(text.at(i - 1)) || !(blank(text.at(i)) || text.at(i) == u'…'), qPrintable(text));
    }

    // A find text of 500 characters shows its start, cut before a character
    // that would not fit and never inside a surrogate pair.
    void longFindText()
    {
        // The emoji takes two UTF-16 units, at positions 30 and 31. The 30 letters before it fit
        // but the emoji does not, so the whole pair is dropped and not just its second half.
        const QString find = QString(30, u'a') + u"\U0001F600"_s + QString(400, u'b');
        const QString text = summary(u"spatial_replace_attributes"_s,
            { { u"layerId"_s, points }, { u"key"_s, u"attr:note"_s }, { u"find"_s, find },
                { u"replacement"_s, u"x"_s } });
        QVERIFY2(text.endsWith(u"\n查找："_s + QString(30, u'a') + u"…"_s), qPrintable(text.right(130)));
        QVERIFY(text.startsWith(u"目标：点%2层\n将按匹配规则替换"_s));
    }

    // Asks for the summary text directly with made-up arguments, so neither the table "t-1" nor
    // its earlier pages have to exist.
    void businessPage()
    {
        SpatialDocumentTestAccess access(*document);
        // An offset of 200 is shown as page 3, which is 200 / 100 + 1. The two original ids and
        // the one record give "2 条 → 1 条", so the user can see that a record will go.
        QCOMPARE(access.toolSummary(u"spatial_apply_business_records"_s,
                     { { u"featureId"_s, feature }, { u"tableId"_s, u"t-1"_s }, { u"offset"_s, 200 },
                         { u"originalIds"_s, QStringList { u"a"_s, u"b"_s } }, { u"records"_s, QVariantList { 1 } } },
                     {}),
            *findToolByName(u"spatial_apply_business_records"_s)->description.begin()
                + findToolByName(u"spatial_apply_business_records"_s)->description.mid(1)
                + u"\n业务表：t-1；第 3 页，原 2 条 → 保存 1 条\n确认后将清空此前的 1 步撤销记录。"_s);
        // A style count of -1 stands for a number not yet known. The text then speaks of the
        // matching features without saying how many there are.
        QCOMPARE(access.toolSummary(u"spatial_set_features_style"_s,
                     { { u"layerId"_s, points }, { u"scope"_s, u"where"_s }, { u"expression"_s, u"[a] = 1"_s } },
                     { { u"styleCount"_s, -1 }, { u"targetId"_s, points } }),
            u"目标：点%2层\n将设置图层 点%2层 中符合条件的矢量样式；范围：符合条件的要素。条件为：[a] = 1。整批校验后提交，失败不部分写入。"_s);
        // However long, the condition is shown whole, for the card to wrap:
        // it decides which features change.
        const QString condition = u"[kind] = 'river' AND [name] <> 'Yangtze' AND [length] > 1000 OR [kind] = 'canal'"_s;
        // arg() fills the marker with the lowest number, here %1, so the "%2" in the layer's name
        // stays as written.
        QCOMPARE(access.toolSummary(u"spatial_set_features_style"_s,
                     { { u"layerId"_s, points }, { u"scope"_s, u"where"_s }, { u"expression"_s, condition } },
                     { { u"styleCount"_s, -1 }, { u"targetId"_s, points } }),
            u"目标：点%2层\n将设置图层 点%2层 中符合条件的矢量样式；范围：符合条件的要素。条件为：%1。整批校验后提交，失败不部分写入。"_s
                .arg(condition));
    }

    void singleCellPlan_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("nullValue");
        // Written with 17 significant digits, which is enough to read back exactly the same
        // double. A shorter text could change the stored value when the editor saves it.
        QTest::newRow("double") << u"attr:score"_s << QVariant(0.1) << u"0.10000000000000001"_s << false;
        // A null and an empty text both give an empty string, so the flag is what tells them
        // apart.
        QTest::newRow("null") << u"attr:note"_s << QVariant::fromValue(nullptr) << QString() << true;
        QTest::newRow("text") << u"attr:note"_s << QVariant(u"甲"_s) << u"甲"_s << false;
    }
    // A single cell is changed through the attribute editor, so the card carries what the editor
    // needs: the row filter, the key, the text and the null flag.
    void singleCellPlan()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QFETCH(bool, nullValue);
        const QVariantMap arguments { { u"layerId"_s, points },
            { u"updates"_s,
                QVariantList { QVariantMap { { u"id"_s, feature }, { u"key"_s, key }, { u"value"_s, value } } } } };
        const QVariantMap answer = card(u"spatial_update_attribute_cells"_s, arguments);
        QCOMPARE(answer.value(u"execution"_s).toString(), u"control_events"_s);
        QCOMPARE(answer.value(u"uiIntent"_s).toString(), u"ui.spatial.attributes.updateCell"_s);
        const QVariantMap plan = answer.value(u"uiAttribute"_s).toMap();
        QCOMPARE(plan.value(u"text"_s).toString(), text);
        QCOMPARE(plan.value(u"nullValue"_s).toBool(), nullValue);
        QCOMPARE(plan.value(u"key"_s).toString(), key);
        // The row is found by the node's creation number, not by the id string that the call used.
        QCOMPARE(plan.value(u"expression"_s).toString(), u"[id] = %1"_s.arg(document->lookupNode(feature)->creationId));
        // Uses replace() and not arg(), because arg() would take the "%2" of the layer's name for
        // its first marker. mid(5) drops the prefix "attr:", so "attr:score" becomes "score".
        QCOMPARE(answer.value(u"summary"_s).toString(),
            u"目标：点%2层\n将更新 1 个属性单元格，失败时不部分写入。\n编辑要素“%3”的字段 %4 并保存。"_s
                .replace(u"%3"_s, document->lookupNode(feature)->name)
                .replace(u"%4"_s, key.mid(5)));
    }

    // A text with a line break cannot pass through the one-line cell editor, so a single such
    // update is refused. Two updates do not use that editor and go as one confirmed command, with
    // the same text.
    void cellsNotEditable()
    {
        for (const QString &bad : { u"a\nb"_s, u"a\rb"_s }) {
            QVariantMap update { { u"id"_s, feature }, { u"key"_s, u"attr:note"_s }, { u"value"_s, bad } };
            QVariantMap arguments { { u"layerId"_s, points }, { u"updates"_s, QVariantList { update } } };
            QCOMPARE(card(u"spatial_update_attribute_cells"_s, arguments).value(u"error"_s).toString(),
                u"ui_attribute_not_editable"_s);
            // The same cell twice is enough: the way is chosen by the number of updates, not by
            // the number of different cells.
            arguments.insert(u"updates"_s, QVariantList { update, update });
            const QVariantMap two = card(u"spatial_update_attribute_cells"_s, arguments);
            QCOMPARE(two.value(u"execution"_s).toString(), u"confirmed_command"_s);
            QCOMPARE(two.value(u"uiIntent"_s).toString(), QString());
        }
    }

    // The rows stand around the edge where the way changes: nine adjusted fields still go through
    // the field editor, ten go as one command. No adjustment at all is a command as well, as there
    // is nothing to do in the editor.
    void fieldPlans_data()
    {
        QTest::addColumn<int>("added");
        QTest::addColumn<QString>("execution");
        QTest::addColumn<QString>("ending");
        QTest::newRow("none") << 0 << u"confirmed_command"_s << u"\n实际调整 0 个字段。确认后一次性应用。"_s;
        QTest::newRow("three")
            << 3 << u"control_events"_s
            << u"\n实际调整 3 个字段。完成全部调整后统一保存。\n确认后保存字段调整。默认值仅用于后续新增记录。"_s;
        QTest::newRow("nine")
            << 9 << u"control_events"_s
            << u"\n实际调整 9 个字段。完成全部调整后统一保存。\n确认后保存字段调整。默认值仅用于后续新增记录。"_s;
        QTest::newRow("ten") << 10 << u"confirmed_command"_s << u"\n实际调整 10 个字段。确认后一次性应用。"_s;
        QTest::newRow("twelve") << 12 << u"confirmed_command"_s << u"\n实际调整 12 个字段。确认后一次性应用。"_s;
    }
    void fieldPlans()
    {
        QFETCH(int, added);
        QFETCH(QString, execution);
        QFETCH(QString, ending);
        QString error;
        // The list describes the wanted state of the layer, so it begins with the fields already
        // there. Those count as unchanged, and only the added ones appear in the summary's number.
        QVariantList fields = attributeFieldDescriptors(*document, points, error);
        QVERIFY(error.isEmpty());
        for (int i = 0; i < added; ++i)
            fields.append(field(u"extra%1"_s.arg(i), u"Integer64"_s));
        const QVariantMap answer = card(
            u"spatial_apply_attribute_fields"_s, { { u"layerId"_s, points }, { u"fieldDefinitions"_s, fields } });
        QVERIFY2(answer.value(u"requiresConfirmation"_s).toBool(), qPrintable(answer.value(u"error"_s).toString()));
        QCOMPARE(answer.value(u"execution"_s).toString(), execution);
        // The name of a control action goes with control events only. A confirmed command leaves
        // it empty.
        QCOMPARE(answer.value(u"uiIntent"_s).toString(),
            execution == u"control_events"_s ? u"ui.spatial.attributes.fields.apply"_s : QString());
        QVERIFY2(
            answer.value(u"summary"_s).toString().endsWith(ending), qPrintable(answer.value(u"summary"_s).toString()));
    }

    void layerPlans()
    {
        // A group, a name and a type are what the dialog can take, so this layer is made through
        // control events.
        QVariantMap arguments { { u"groupId"_s, group }, { u"name"_s, u"新"_s }, { u"type"_s, u"polygon"_s } };
        QVariantMap answer = card(u"spatial_create_layer"_s, arguments);
        QCOMPARE(answer.value(u"execution"_s).toString(), u"control_events"_s);
        QCOMPARE(answer.value(u"uiIntent"_s).toString(), u"ui.spatial.layer.create"_s);
        // Creating a layer leaves the undo history: the drawn point can no
        // longer be undone, and the card says so.
        QCOMPARE(answer.value(u"summary"_s).toString(),
            u"名称：新\n所属分组：分组\n几何类型：面\n确认后将清空此前的 1 步撤销记录。"_s);
        // Uses the inner "symbol" map if the details have one, and otherwise the details
        // themselves. With a symbol, the same call becomes one confirmed command.
        arguments.insert(u"symbol"_s,
            document->symbolDetails(u"symbol-green"_s).value(u"symbol"_s, document->symbolDetails(u"symbol-green"_s)));
        answer = card(u"spatial_create_layer"_s, arguments);
        if (answer.value(u"requiresConfirmation"_s).toBool()) {
            QCOMPARE(answer.value(u"execution"_s).toString(), u"confirmed_command"_s);
            QCOMPARE(answer.value(u"uiIntent"_s).toString(), QString());
        }

        answer = card(u"spatial_set_layer_style"_s, { { u"layerId"_s, points }, { u"symbolId"_s, u"symbol-blue"_s } });
        QVERIFY2(answer.value(u"requiresConfirmation"_s).toBool(), qPrintable(answer.value(u"error"_s).toString()));
        // The style editor gets the whole symbol and the inherit flag, not just the symbol's id.
        const QVariantMap style = answer.value(u"uiStyle"_s).toMap();
        QCOMPARE(style.value(u"symbolId"_s).toString(), u"symbol-blue"_s);
        QVERIFY(style.contains(u"inherit"_s));
        QVERIFY(style.contains(u"symbol"_s));
        const QVariantMap blue = style.value(u"symbol"_s).toMap();
        // Name, colours and width are read from the card's own symbol, so the test checks the
        // sentence without fixing the look of the symbol. The markers are filled with replace()
        // because of the "%2" in the layer's name.
        QCOMPARE(answer.value(u"summary"_s).toString(),
            u"目标：点%2层\n将一次性设置整个图层的默认样式，所有继承图层样式的要素会同步更新。确认后应用符号“%3”（symbol-blue）。填充颜色：%4。边线颜色：%5，宽度 %6。"_s
                .replace(u"%3"_s, blue.value(u"name"_s).toString())
                .replace(u"%4"_s, blue.value(u"style"_s).toMap().value(u"fill"_s).toString())
                .replace(u"%5"_s, blue.value(u"style"_s).toMap().value(u"stroke"_s).toString())
                .replace(u"%6"_s, QString::number(blue.value(u"style"_s).toMap().value(u"width"_s).toDouble())));
    }

    // A style card says which fill the change sets, from a patch or from a
    // symbol; a line draws none, and a feature going back to its layer's
    // style sets none of its own.
    void styleFill()
    {
        // The patch sets only the fill, so the text ends with it and says nothing of a stroke that
        // stays as it was.
        const QString patched = summary(u"spatial_set_layer_style"_s,
            { { u"layerId"_s, points }, { u"style"_s, QVariantMap { { u"fill"_s, u"#ff00ff"_s } } } });
        QVERIFY2(patched.endsWith(u"所有继承图层样式的要素会同步更新。填充颜色：#ff00ff。"_s), qPrintable(patched));
        // A change of the stroke too is listed with it.
        const QString stroked = summary(u"spatial_set_layer_style"_s,
            { { u"layerId"_s, points },
                { u"style"_s,
                    QVariantMap {
                        { u"fill"_s, u"#ff00ff"_s }, { u"stroke"_s, u"#112233"_s }, { u"width"_s, 2.5 } } } });
        QVERIFY2(
            stroked.endsWith(u"所有继承图层样式的要素会同步更新。填充颜色：#ff00ff。边线颜色：#112233，宽度 2.5。"_s),
            qPrintable(stroked));
        // The feature gets a style of its own here, and switching the symbol off adds one more
        // sentence after the fill.
        const QString own = summary(u"spatial_set_style"_s,
            { { u"id"_s, feature }, { u"inherit"_s, false },
                { u"style"_s, QVariantMap { { u"fill"_s, u"#00aa00"_s } } }, { u"shown"_s, false } });
        QVERIFY2(own.endsWith(u"将保存目标的独立符号样式。填充颜色：#00aa00。符号显示：关闭。"_s), qPrintable(own));
        // No style is sent along, so the text names no colour, only that the feature's own style
        // is cleared.
        const QString inherited = summary(u"spatial_set_style"_s, { { u"id"_s, feature }, { u"inherit"_s, true } });
        QVERIFY2(inherited.endsWith(u"将清除要素的独立样式并继承图层样式。"_s), qPrintable(inherited));
        const QString lines = document->createLayer(group, u"道路"_s, u"line"_s);
        // The same patch as in the first case, on a line layer: the text stops before the fill,
        // since a line would not show it.
        const QString line = summary(u"spatial_set_layer_style"_s,
            { { u"layerId"_s, lines }, { u"style"_s, QVariantMap { { u"fill"_s, u"#ff00ff"_s } } } });
        QVERIFY2(line.endsWith(u"所有继承图层样式的要素会同步更新。"_s), qPrintable(line));
    }

    void labelSummary()
    {
        // Starts from the layer's present settings and changes two of them, so the map handed over
        // is complete.
        QVariantMap settings = document->layerLabelDetails(points).value(u"settings"_s).toMap();
        settings.insert(u"enabled"_s, true);
        // A size with a fraction, to see that the text shows 10.5 and does not round it.
        settings.insert(u"size"_s, 10.5);
        const QString text
            = summary(u"spatial_set_labels"_s, { { u"layerId"_s, points }, { u"settings"_s, settings } });
        // Both values go into one arg() call, which fills its markers in a single pass: a "%2"
        // inside the label source would stay as it is.
        QVERIFY2(text.endsWith(u"将启用此图层标注。标注来源：%1；字体：%2；字号：10.5pt。"_s.arg(
                     settings.value(u"source"_s).toString(), settings.value(u"font"_s).toString())),
            qPrintable(text));
    }
};

QTEST_MAIN(AiToolPlansTest)
#include "tst_aitoolplans.moc"
