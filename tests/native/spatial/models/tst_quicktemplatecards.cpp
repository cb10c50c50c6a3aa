// The quick draw panel's cards: after every keystroke, page turn, save or
// removal, the page, its total and each category's grid equal what a fresh
// read of the same search shows and what the document's own query answers;
// grids only grow, and a card is told of a change only when its template
// changed.

#include "modelfixture.h"
#include "spatial/models/quicktemplatecards.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <memory>

using namespace tessary::spatial;
using namespace tessary::spatial::test;
using namespace Qt::StringLiterals;

namespace {

constexpr int pageSize = 60;

QStringList idsOf(const QVariantList &entries)
{
    QStringList ids;
    for (const QVariant &entry : entries)
        ids.append(entry.toMap().value(u"id"_s).toString());
    return ids;
}

// "<category>: id id …" for every grid that shows something, in order.
QStringList describe(const QuickTemplateCards &cards)
{
    QStringList lines;
    for (QObject *object : cards.groups()) {
        auto *grid = qobject_cast<QuickTemplateSlots *>(object);
        if (grid->count() > 0)
            lines.append(grid->categoryId() + u": "_s + idsOf(grid->entries()).join(u' '));
    }
    return lines;
}

// The same from the document's answer: the page's templates by their
// category, in the catalogue's order.
QStringList describe(const QVariantMap &page)
{
    QStringList lines;
    const QVariantList items = page.value(u"items"_s).toList();
    for (const QVariant &category : page.value(u"categories"_s).toList()) {
        const QString id = category.toMap().value(u"id"_s).toString();
        QStringList ids;
        for (const QVariant &item : items) {
            if (item.toMap().value(u"categoryId"_s).toString() == id)
                ids.append(item.toMap().value(u"id"_s).toString());
        }
        if (!ids.isEmpty())
            lines.append(id + u": "_s + ids.join(u' '));
    }
    return lines;
}

// Reads like the panel: a page past the end turns back to the last one.
int readPage(QuickTemplateCards &cards, SpatialDocument *document, const QString &search, int &page)
{
    const int total = cards.read(document, search, page * pageSize, pageSize);
    if (page > 0 && page * pageSize >= total) {
        page = std::max(0, int(std::ceil(double(total) / pageSize)) - 1);
        return cards.read(document, search, page * pageSize, pageSize);
    }
    return total;
}

} // namespace

class QuickTemplateCardsTest : public QObject
{
    Q_OBJECT

private slots:
    void followsEveryStep_data();
    void followsEveryStep();
    void categoriesComeAndGo();
    void recentKeepsExistingTemplatesInOrder();
};

void QuickTemplateCardsTest::followsEveryStep_data()
{
    // Steps: "s:<text>" types the search, "p:<n>" turns to page n,
    // "+:<name>|<category>" saves a template, "-:<n>" or "-:<first>-<last>"
    // removes the templates the fixture saved n-th (or first to last).
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("typing and erasing") << QStringList { u"s:巡"_s, u"s:巡检"_s, u"s:巡检点"_s, u"s:巡检点 "_s,
        u"s:巡检点 1"_s, u"s:巡检点 12"_s, u"s:巡检点 1"_s, u"s:巡检点"_s, u"s:"_s };
    QTest::newRow("other cases") << QStringList { u"s:pipe"_s, u"s:PIPE"_s, u"s:Pipe 1"_s, u"s:pipe 10"_s, u"s:p"_s,
        u"s:"_s };
    QTest::newRow("no match and back") << QStringList { u"s:巡检点 1"_s, u"s:不存在"_s, u"s:"_s, u"s:阀门"_s,
        u"s:不存在"_s, u"s:阀门"_s };
    QTest::newRow("page turns") << QStringList { u"p:1"_s, u"p:2"_s, u"p:3"_s, u"s:巡"_s, u"p:1"_s, u"p:0"_s, u"s:"_s,
        u"p:3"_s };
    QTest::newRow("a search of ids") << QStringList { u"s:quick-"_s, u"s:quick-p"_s, u"s:QUICK-POINT"_s, u"s:"_s };
    QTest::newRow("saves and removals between keystrokes")
        << QStringList { u"s:巡检点 1"_s, u"+:巡检点 1000|inspection"_s, u"s:巡检点 10"_s, u"-:10"_s,
               u"+:巡检点 1001|facilities"_s, u"s:巡检点 100"_s, u"-:0"_s, u"s:"_s, u"+:阀门 99|default"_s, u"-:1"_s };
    // 203 templates leave 23 on page 3; removing 30 turns back to page 2.
    QTest::newRow("the last page empties")
        << QStringList { u"p:3"_s, u"-:100-119"_s, u"-:120-129"_s, u"s:阀门"_s, u"p:1"_s, u"-:0-59"_s };
}

void QuickTemplateCardsTest::followsEveryStep()
{
    QFETCH(QStringList, steps);
    SpatialDocument document;
    QStringList saved;
    const auto save = [&](const QString &name, const QString &category) {
        const QString id = document.saveResource(
            u"templates"_s, { { u"name"_s, name }, { u"tool"_s, u"point"_s }, { u"categoryId"_s, category } });
        QVERIFY(!id.isEmpty());
        saved.append(id);
    };
    // 200 templates in three categories, interleaved, with the built-in
    // ones before them.
    for (int i = 0; i < 200; ++i) {
        if (i % 3 == 0)
            save(u"巡检点 %1"_s.arg(i), u"inspection"_s);
        else if (i % 3 == 1)
            save(u"阀门 %1"_s.arg(i), u"facilities"_s);
        else
            save(u"Pipe %1"_s.arg(i), u"other"_s);
    }

    QuickTemplateCards cards;
    QString search;
    int page = 0;
    readPage(cards, &document, search, page);
    // Every grid's signals and row counts, from its first appearance on.
    QHash<QuickTemplateSlots *, std::shared_ptr<ModelSignals>> spies;
    QList<std::shared_ptr<QAbstractItemModelTester>> testers;
    QHash<QuickTemplateSlots *, QVariantList> rowsBefore;
    const auto watch = [&] {
        for (QObject *object : cards.groups()) {
            auto *grid = qobject_cast<QuickTemplateSlots *>(object);
            if (!spies.contains(grid)) {
                spies.insert(grid, std::make_shared<ModelSignals>(grid));
                testers.append(std::make_shared<QAbstractItemModelTester>(
                    grid, QAbstractItemModelTester::FailureReportingMode::QtTest));
            }
            QVariantList rows;
            for (int i = 0; i < grid->rowCount(); ++i)
                rows.append(grid->data(grid->index(i), VariantRowsModel::ModelDataRole));
            rowsBefore.insert(grid, rows);
            spies.value(grid)->reset();
        }
    };
    watch();

    for (const QString &step : steps) {
        const QString argument = step.mid(2);
        if (step.startsWith(u"s:"_s)) {
            search = argument;
            page = 0;
        } else if (step.startsWith(u"p:"_s)) {
            page = argument.toInt();
        } else if (step.startsWith(u"+:"_s)) {
            save(argument.section(u'|', 0, 0), argument.section(u'|', 1));
        } else {
            const int first = argument.section(u'-', 0, 0).toInt();
            const int last = argument.contains(u'-') ? argument.section(u'-', 1).toInt() : first;
            for (int i = first; i <= last; ++i)
                document.removeResource(u"templates"_s, saved.at(i));
        }
        const int total = readPage(cards, &document, search, page);

        // A fresh read of the same search and page, and the document's
        // own answer.
        QuickTemplateCards fresh;
        QCOMPARE(fresh.read(&document, search, page * pageSize, pageSize), total);
        const QVariantMap answer = document.queryQuickTemplates({ { u"search"_s, search } }, page * pageSize, pageSize);
        QCOMPARE(total, answer.value(u"total"_s).toInt());
        QCOMPARE(cards.total(), total);
        QCOMPARE(idsOf(cards.items()), idsOf(fresh.items()));
        QCOMPARE(idsOf(cards.items()), idsOf(answer.value(u"items"_s).toList()));
        QCOMPARE(cards.categories(), answer.value(u"categories"_s).toList());
        QCOMPARE(describe(cards), describe(fresh));
        QCOMPARE(describe(cards), describe(answer));

        // Grids only grow, and only rows whose template changed are
        // reported as changed.
        for (auto it = rowsBefore.constBegin(); it != rowsBefore.constEnd(); ++it) {
            QuickTemplateSlots *grid = it.key();
            const ModelSignals &spy = *spies.value(grid);
            QCOMPARE(spy.removed.size(), 0);
            QCOMPARE(spy.resets.size(), 0);
            QVERIFY(grid->rowCount() >= it.value().size());
            QVERIFY(grid->rowCount() >= grid->count());
            for (const QList<QVariant> &call : spy.changed) {
                for (int row = call.at(0).toModelIndex().row(); row <= call.at(1).toModelIndex().row(); ++row) {
                    QVERIFY2(row >= it.value().size()
                            || it.value().at(row) != grid->data(grid->index(row), VariantRowsModel::ModelDataRole),
                        qPrintable(
                            u"%1: row %2 reported changed at \"%3\""_s.arg(grid->categoryId()).arg(row).arg(step)));
                }
            }
        }
        watch();
    }
}

// A grid per category in the catalogue's order; a new or removed category
// changes the list, and the grids of the categories that stay are the same
// models (their cards stay). A removed category's templates move to
// "default" and show there.
void QuickTemplateCardsTest::categoriesComeAndGo()
{
    SpatialDocument document;
    const auto save = [&](const QString &name, const QString &category) {
        return document.saveResource(
            u"templates"_s, { { u"name"_s, name }, { u"tool"_s, u"point"_s }, { u"categoryId"_s, category } });
    };
    const QString valve = save(u"阀门"_s, u"facilities"_s);
    save(u"巡检点"_s, u"inspection"_s);
    QuickTemplateCards cards;
    QSignalSpy regrouped(&cards, &QuickTemplateCards::groupsChanged);
    cards.read(&document, {}, 0, 60);
    const auto grid = [&](const QString &id) -> QuickTemplateSlots * {
        for (QObject *object : cards.groups()) {
            auto *cardGrid = qobject_cast<QuickTemplateSlots *>(object);
            if (cardGrid->categoryId() == id)
                return cardGrid;
        }
        return nullptr;
    };
    const auto ids = [&] {
        QStringList list;
        for (QObject *object : cards.groups())
            list.append(qobject_cast<QuickTemplateSlots *>(object)->categoryId());
        return list;
    };
    QCOMPARE(ids(), idsOf(cards.categories()));
    QuickTemplateSlots *inspection = grid(u"inspection"_s);
    QVERIFY(inspection);
    QCOMPARE(grid(u"facilities"_s)->name(), u"公共设施"_s);

    // A save that keeps the categories keeps the grid list.
    regrouped.clear();
    const int before = inspection->count();
    save(u"巡检点 2"_s, u"inspection"_s);
    cards.read(&document, {}, 0, 60);
    QCOMPARE(regrouped.size(), 0);
    QCOMPARE(inspection->count(), before + 1);

    QVariantMap added = document.executeCommand(u"spatial.quickTemplate.category.save"_s, { { u"name"_s, u"水务"_s } });
    QVERIFY(added.value(u"ok"_s).toBool());
    cards.read(&document, {}, 0, 60);
    QCOMPARE(regrouped.size(), 1);
    QCOMPARE(ids(), idsOf(cards.categories()));
    QCOMPARE(grid(u"inspection"_s), inspection);

    QVERIFY(document.executeCommand(u"spatial.quickTemplate.category.remove"_s, { { u"id"_s, u"facilities"_s } })
                .value(u"ok"_s)
                .toBool());
    cards.read(&document, {}, 0, 60);
    QCOMPARE(regrouped.size(), 2);
    QCOMPARE(ids(), idsOf(cards.categories()));
    QVERIFY(!grid(u"facilities"_s));
    QCOMPARE(grid(u"inspection"_s), inspection);
    QVERIFY(idsOf(grid(u"default"_s)->entries()).contains(valve));
    QCOMPARE(describe(cards), describe(document.queryQuickTemplates({}, 0, 60)));
}

void QuickTemplateCardsTest::recentKeepsExistingTemplatesInOrder()
{
    SpatialDocument document;
    const QString a = document.saveResource(u"templates"_s, { { u"name"_s, u"甲"_s }, { u"tool"_s, u"point"_s } });
    const QString b = document.saveResource(u"templates"_s, { { u"name"_s, u"乙"_s }, { u"tool"_s, u"line"_s } });
    QuickTemplateCards cards;
    cards.readRecent(&document, { b, u"missing"_s, a });
    QCOMPARE(idsOf(cards.recent()->entries()), (QStringList { b, a }));
    QCOMPARE(cards.recent()->count(), 2);
    document.removeResource(u"templates"_s, b);
    cards.readRecent(&document, { b, a });
    QCOMPARE(idsOf(cards.recent()->entries()), QStringList { a });
    // The grid keeps its two cards, the second one hidden.
    QCOMPARE(cards.recent()->rowCount(), 2);
    cards.readRecent(nullptr, { a });
    QCOMPARE(cards.recent()->count(), 0);
}

QTEST_MAIN(QuickTemplateCardsTest)
#include "tst_quicktemplatecards.moc"
