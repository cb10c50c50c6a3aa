/*
 * Compares the UI action catalogue with a tab-separated reference table and pins down what callers
 * get when they look up, list and describe its entries. The table's order line fixes the sequence
 * of actions, and its rows fix the individual fields through findUiAction. Entries that follow a
 * naming pattern are checked by samples, listUiActions is driven by data rows for paging and
 * search, and the schema must offer as many actions as the catalogue holds. The number 71 recurs
 * in these checks, so adding or removing an action means changing the reference file and the
 * counts together.
 */
#include "spatial/aitools/uiactioncatalog.h"
#include "testsupport.h"

#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tessary::spatial;

class TestUiActionCatalog : public QObject
{
    Q_OBJECT

private slots:
    void matchesTheHandWrittenTable()
    {
        QFile file(tessary::test::testDataDir() + u"/aitools/uiactions.tsv"_s);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Index 1 holds the action order and the table rows start at index 3; the lines at 0 and 2
        // are not read. A newline at the end of the file yields an empty last element, which the
        // row loop skips.
        const QList<QByteArray> lines = file.readAll().split('\n');
        QString order = QString::fromUtf8(lines.at(1));
        order.chop(1); // the closing full stop
        const QStringList actions = order.split(u", "_s);
        // Both sizes are compared before the loop because a failed QCOMPARE returns from the test,
        // which keeps at(i) within range.
        QCOMPARE(actions.size(), 71);
        const QVariantList &catalog = uiActionCatalog();
        QCOMPARE(catalog.size(), 71);
        for (int i = 0; i < 71; ++i) {
            QCOMPARE(catalog.at(i).toMap().value(u"action"_s).toString(), actions.at(i));
            // The eight keys are action plus the seven fields compared row by row below, so an
            // extra or dropped key fails here.
            QCOMPARE(catalog.at(i).toMap().size(), 8);
        }
        int fixed = 0;
        for (int i = 3; i < lines.size(); ++i) {
            if (lines.at(i).isEmpty())
                continue;
            const QStringList cells = QString::fromUtf8(lines.at(i)).split(u'\t');
            const QVariantMap entry = findUiAction(cells.at(0));
            QCOMPARE(entry.value(u"title"_s).toString(), cells.at(1));
            QCOMPARE(entry.value(u"route"_s).toString(), cells.at(2));
            QCOMPARE(entry.value(u"control"_s).toString(), cells.at(3));
            QCOMPARE(entry.value(u"popup"_s).toString(), cells.at(4));
            // toInt() answers 0 for a missing value as well, so the type is checked first to tell
            // a stored 0 from an absent tab.
            QCOMPARE(entry.value(u"tab"_s).typeId(), QMetaType::Int);
            QCOMPARE(entry.value(u"tab"_s).toInt(), cells.at(5).toInt());
            QCOMPARE(entry.value(u"target"_s).toString(), cells.at(6));
            QCOMPARE(entry.value(u"key"_s).toString(), cells.at(7));
            ++fixed;
        }
        // Counting the compared rows keeps the test from passing on a table that was cut short or
        // has no rows at all.
        QCOMPARE(fixed, 30);
    }

    void generatedFamilies()
    {
        QCOMPARE(findUiAction(u"source_shp"_s).value(u"title"_s).toString(), u"打开 SHP 导入界面"_s);
        QCOMPARE(findUiAction(u"source_gdb"_s).value(u"popup"_s).toString(), u"gdbImportDialog"_s);
        QCOMPARE(findUiAction(u"source_tif"_s).value(u"popup"_s).toString(), u"sourceImportDialog"_s);
        // Underscores after the tool_ prefix become hyphens: tool_box_select yields the key
        // box-select and the control spatialAction-box-select.
        const QVariantMap box = findUiAction(u"tool_box_select"_s);
        QCOMPARE(box.value(u"control"_s).toString(), u"spatialAction-box-select"_s);
        QCOMPARE(box.value(u"tab"_s).toInt(), 0);
        QCOMPARE(box.value(u"key"_s).toString(), u"box-select"_s);
        QCOMPARE(findUiAction(u"tool_rectangle_3point"_s).value(u"title"_s).toString(), u"切换到矩形（三点）工具"_s);
        QCOMPARE(findUiAction(u"tool_nurbs"_s).value(u"tab"_s).toInt(), 6);
        QCOMPARE(findUiAction(u"panel_quickDraw"_s).value(u"title"_s).toString(), u"显示或隐藏快速绘制面板"_s);
        QCOMPARE(findUiAction(u"ribbon_3"_s).value(u"title"_s).toString(), u"切换到图源切换选项卡"_s);
        // A missing tab would read as 0, so -1 has to be stored in the entry.
        QCOMPARE(findUiAction(u"ribbon_3"_s).value(u"tab"_s).toInt(), -1);
        // Lookup is case-sensitive and answers an empty map for an unknown name, unlike the search
        // in listing_data, where TOOL_ finds tool_pan.
        QVERIFY(findUiAction(u"Tool_pan"_s).isEmpty());
    }

    void listing_data()
    {
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("total");
        QTest::addColumn<qlonglong>("next");
        QTest::addColumn<QString>("first");
        QTest::newRow("default") << QVariantMap() << 30 << 71 << 30LL << u"attribute_table"_s;
        // 71 - 60 leaves 11 items, and a nextOffset of -1 marks the last page.
        QTest::newRow("offset 60") << QVariantMap { { u"offset"_s, 60 } } << 11 << 71 << -1LL << u"panels_visible"_s;
        QTest::newRow("limit 0 is 1") << QVariantMap { { u"limit"_s, 0 } } << 1 << 71 << 1LL << u"attribute_table"_s;
        QTest::newRow("limit 500 is 100")
            << QVariantMap { { u"limit"_s, 500 } } << 71 << 71 << -1LL << u"attribute_table"_s;
        QTest::newRow("negative offset") << QVariantMap { { u"offset"_s, -5 } } << 30 << 71 << 30LL
                                         << u"attribute_table"_s;
        // The search text is trimmed and matched without regard to case. The total counts matches
        // rather than the whole catalogue, so it drops from 71 to 19.
        QTest::newRow("TOOL_") << QVariantMap { { u"search"_s, u" TOOL_ "_s } } << 19 << 19 << -1LL << u"tool_pan"_s;
        QTest::newRow("tool") << QVariantMap { { u"search"_s, u"tool"_s } } << 23 << 23 << -1LL << u"tool_pan"_s;
        QTest::newRow("coordinate") << QVariantMap { { u"search"_s, u"coordinate"_s } } << 4 << 4 << -1LL
                                    << u"coordinates"_s;
        QTest::newRow("title text") << QVariantMap { { u"search"_s, u"全屏"_s } } << 1 << 1 << -1LL << u"full_screen"_s;
    }
    void listing()
    {
        QFETCH(QVariantMap, arguments);
        QFETCH(int, count);
        QFETCH(int, total);
        QFETCH(qlonglong, next);
        QFETCH(QString, first);
        const QVariantMap answer = listUiActions(arguments);
        QVERIFY(answer.value(u"ok"_s).toBool());
        const QVariantList items = answer.value(u"items"_s).toList();
        // Every data row expects at least one item, so this comparison also protects the
        // items.first() call below from an empty list.
        QCOMPARE(items.size(), count);
        QCOMPARE(answer.value(u"total"_s).toInt(), total);
        QCOMPARE(answer.value(u"nextOffset"_s).toLongLong(), next);
        QCOMPARE(items.first().toMap().value(u"action"_s).toString(), first);
    }

    void itemFlags()
    {
        // The default page stops at 30 items; a limit of 100 brings all 71 into one answer.
        const QVariantList items = listUiActions({ { u"limit"_s, 100 } }).value(u"items"_s).toList();
        for (const QVariant &item : items) {
            const QVariantMap map = item.toMap();
            QCOMPARE(map.size(), 5);
            const QVariantMap entry = findUiAction(map.value(u"action"_s).toString());
            // acceptsId is tied to the entry's target: it is true exactly when the target is not
            // empty.
            QCOMPARE(map.value(u"acceptsId"_s).toBool(), !entry.value(u"target"_s).toString().isEmpty());
        }
        QVERIFY(items.at(8).toMap().value(u"acceptsExpression"_s).toBool());
        QVERIFY(findUiAction(u"full_screen"_s).value(u"route"_s) == u"fullscreen"_s);
    }

    void schema()
    {
        const QVariantMap schema = uiActionSchema();
        QCOMPARE(schema.value(u"required"_s).toStringList(), QStringList { u"action"_s });
        QCOMPARE(schema.value(u"additionalProperties"_s).toBool(), false);
        const QVariantMap properties = schema.value(u"properties"_s).toMap();
        // QVariantMap keeps its keys sorted, so the expected names must be listed alphabetically.
        QCOMPARE(properties.keys(),
            (QStringList { u"action"_s, u"enabled"_s, u"expression"_s, u"id"_s, u"ignoreFieldCase"_s }));
        QCOMPARE(properties.value(u"action"_s).toMap().value(u"enum"_s).toStringList().size(), 71);
        QCOMPARE(properties.value(u"id"_s).toMap().value(u"maxLength"_s).toInt(), 512);
        QCOMPARE(properties.value(u"expression"_s).toMap().value(u"maxLength"_s).toInt(), 4096);
    }
};

QTEST_GUILESS_MAIN(TestUiActionCatalog)
#include "tst_uiactioncatalog.moc"
