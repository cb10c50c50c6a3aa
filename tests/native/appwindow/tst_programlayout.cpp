// The spatial page of the program at the window sizes a laptop gives it
// (1240 x 800, the first size, and 1280 x 720), on an X server, worked by real
// pointer and key events: the ribbon shows every tool of every tab; the side
// panel's tab strip holds its four tabs with the quick draw panel on; and in
// the import dialogs the path row (label, path, browse and read buttons) and
// the detail tabs stand side by side without overlapping, also with a long
// path typed in. Checked by the geometry of the items the user sees.
#include "programshell.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>

Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using namespace tessary::test;

namespace {

// The visible children of `row` with a width, left to right.
QList<QQuickItem *> shownChildren(QQuickItem *row)
{
    QList<QQuickItem *> children;
    for (QQuickItem *child : row->childItems()) {
        if (child->isVisible() && child->width() > 0)
            children.append(child);
    }
    std::sort(children.begin(), children.end(), [](QQuickItem *a, QQuickItem *b) { return a->x() < b->x(); });
    return children;
}

QString describe(QQuickItem *item)
{
    const QString text = item->property("text").toString();
    return QStringLiteral("%1 \"%2\" at %3+%4")
        .arg(item->objectName().isEmpty() ? QLatin1String(item->metaObject()->className()) : item->objectName(), text)
        .arg(item->x())
        .arg(item->width());
}

// Items of `items` that overlap the next one or reach past `right`.
QStringList overlaps(const QList<QQuickItem *> &items, qreal right)
{
    QStringList found;
    for (int i = 0; i < items.size(); ++i) {
        const qreal end = items[i]->x() + items[i]->width();
        if (i + 1 < items.size() && end > items[i + 1]->x() + 0.5)
            found.append(describe(items[i]) + QStringLiteral(" over ") + describe(items[i + 1]));
        if (end > right + 0.5)
            found.append(describe(items[i]) + QStringLiteral(" past %1").arg(right));
    }
    return found;
}

void collectNamed(QQuickItem *root, const QString &prefix, QList<QQuickItem *> &found)
{
    for (QQuickItem *child : root->childItems()) {
        if (!child->isVisible())
            continue;
        if (child->objectName().startsWith(prefix))
            found.append(child);
        collectNamed(child, prefix, found);
    }
}

} // namespace

class TestProgramLayout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void laptopSizes_data();
    void laptopSizes();

private:
    void checkRibbon(const QString &size);
    void checkSidePanelTabs(const QString &size);
    void checkImportDialog(const QString &action, const QString &prefix, const QString &size);

    ProgramShell m_shell;
};

void TestProgramLayout::initTestCase()
{
    QVERIFY(m_shell.start(QSize(1240, 800)));
}

void TestProgramLayout::cleanupTestCase()
{
    m_shell.stop();
}

void TestProgramLayout::laptopSizes_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("1240x800") << QSize(1240, 800);
    QTest::newRow("1280x720") << QSize(1280, 720);
}

void TestProgramLayout::checkRibbon(const QString &size)
{
    for (int tab = 0; tab < 10; ++tab) {
        m_shell.click(QStringLiteral("spatialRibbonTab-%1").arg(tab));
        QQuickItem *viewport = m_shell.item(QStringLiteral("spatialToolsViewport"));
        QQuickItem *row = m_shell.item(QStringLiteral("spatialToolsRow"));
        QVERIFY(viewport && row);
        // Every tool of the tab shows whole: nothing lies beyond the viewport.
        QTRY_VERIFY2(row->width() <= viewport->width() + 0.5,
            qPrintable(QStringLiteral("tab %1 at %2: tools %3 wide in %4")
                           .arg(tab)
                           .arg(size)
                           .arg(row->width())
                           .arg(viewport->width())));
        QList<QQuickItem *> buttons;
        collectNamed(row, QStringLiteral("spatialAction-"), buttons);
        for (QQuickItem *button : std::as_const(buttons)) {
            const QRectF shown = button->mapRectToItem(viewport, button->boundingRect());
            QVERIFY2(shown.left() >= -0.5 && shown.right() <= viewport->width() + 0.5,
                qPrintable(describe(button) + QStringLiteral(" cut at ") + size));
        }
    }
    grabScreen(m_shell.window()).save(QStringLiteral(TESSARY_ARTIFACT_DIR "/layout-ribbon-%1.png").arg(size));
}

void TestProgramLayout::checkSidePanelTabs(const QString &size)
{
    const auto shown = [&](const QString &key) {
        QQuickItem *tab = m_shell.item(QStringLiteral("sidePanelTab-") + key);
        return tab && tab->isVisible();
    };
    if (!shown(QStringLiteral("quickDraw"))) {
        m_shell.click(QStringLiteral("spatialRibbonTab-5"));
        m_shell.click(QStringLiteral("view-quickDraw"));
    }
    for (const QString &key :
        { QStringLiteral("properties"), QStringLiteral("quickDraw"), QStringLiteral("ai"), QStringLiteral("style") })
        QTRY_VERIFY2(shown(key), qPrintable(key));
    QQuickItem *strip = m_shell.item(QStringLiteral("sidePanelTabViewport"));
    QVERIFY(strip);
    QTRY_VERIFY2(!m_shell.item(QStringLiteral("sidePanelTabsNext"))->isVisible(), qPrintable(size));
    QList<QQuickItem *> tabs;
    collectNamed(strip, QStringLiteral("sidePanelTab-"), tabs);
    QCOMPARE(tabs.size(), 4);
    std::sort(tabs.begin(), tabs.end(), [](QQuickItem *a, QQuickItem *b) { return a->x() < b->x(); });
    QStringList problems = overlaps(tabs, strip->width());
    for (QQuickItem *tab : std::as_const(tabs)) {
        auto *label = tab->property("contentItem").value<QQuickItem *>();
        if (label && label->property("truncated").toBool())
            problems.append(describe(tab) + QStringLiteral(" cut"));
    }
    QVERIFY2(problems.isEmpty(), qPrintable(size + u' ' + problems.join(QStringLiteral("; "))));
    grabScreen(m_shell.window()).save(QStringLiteral(TESSARY_ARTIFACT_DIR "/layout-side-panel-%1.png").arg(size));
}

void TestProgramLayout::checkImportDialog(const QString &action, const QString &prefix, const QString &size)
{
    m_shell.click(QStringLiteral("spatialRibbonTab-2"));
    m_shell.click(action);
    const QString pathName = prefix + QStringLiteral("PathInput");
    QQuickItem *path = nullptr;
    QTRY_VERIFY((path = m_shell.item(pathName)) && path->isVisible() && path->width() > 0);
    // The dialog is laid out once its path field holds still.
    QVERIFY(waitForSteadyPlace(path));
    const auto rowProblems = [&] {
        QQuickItem *row = path->parentItem();
        return overlaps(shownChildren(row), row->width());
    };
    QStringList problems = rowProblems();
    // The detail tabs of the multi-layer dialog, before a file is read.
    QList<QQuickItem *> tabs;
    for (int i = 0; i < 3; ++i) {
        if (QQuickItem *tab = m_shell.item(prefix + QStringLiteral("Tab-") + QString::number(i));
            tab && tab->isVisible())
            tabs.append(tab);
    }
    if (!tabs.isEmpty())
        problems += overlaps(tabs, tabs.first()->parentItem()->width());
    // A long path typed in keeps the row in place.
    m_shell.typeInto(pathName,
        QStringLiteral("/home/user/data/") + QStringLiteral("a-folder-with-a-long-name/").repeated(8)
            + QStringLiteral("file.") + prefix);
    QVERIFY(waitForSteadyPlace(path));
    problems += rowProblems();
    grabScreen(m_shell.window()).save(QStringLiteral(TESSARY_ARTIFACT_DIR "/layout-%1-%2.png").arg(prefix, size));
    xdo({ QStringLiteral("key"), QStringLiteral("Escape") });
    QTRY_VERIFY(!path->isVisible());
    QVERIFY2(problems.isEmpty(), qPrintable(prefix + u' ' + size + u' ' + problems.join(QStringLiteral("; "))));
}

void TestProgramLayout::laptopSizes()
{
    QFETCH(QSize, size);
    const QString name = QLatin1String(QTest::currentDataTag());
    QQuickWindow *window = m_shell.window();
    window->resize(size);
    QTRY_COMPARE(window->size(), size);
    QTRY_COMPARE(m_shell.page()->width(), qreal(size.width()));
    QVERIFY(waitForSteadyPlace(m_shell.page()));
    checkRibbon(name);
    checkSidePanelTabs(name);
    checkImportDialog(QStringLiteral("spatialAction-source-shp"), QStringLiteral("source"), name);
    checkImportDialog(QStringLiteral("spatialAction-source-gdb"), QStringLiteral("gdb"), name);
    checkImportDialog(QStringLiteral("spatialAction-source-dwg"), QStringLiteral("dwg"), name);
    checkImportDialog(QStringLiteral("spatialAction-source-sql"), QStringLiteral("sql"), name);
    checkImportDialog(QStringLiteral("spatialAction-source-excel"), QStringLiteral("excel"), name);
}

QTEST_MAIN(TestProgramLayout)
#include "tst_programlayout.moc"
