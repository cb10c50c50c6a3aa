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

// Whether `item` draws more than its box holds: a label or a button that a
// row squeezed below its natural width still draws all of its text, over
// whatever stands next to it. Text fields and elided texts keep inside.
bool drawsPastItsBox(QQuickItem *item)
{
    if (item->inherits("QQuickTextInput"))
        return false;
    const QVariant elide = item->property("elide");
    if (elide.isValid() && elide.toInt() != 3) // Text.ElideNone
        return false;
    return item->implicitWidth() > item->width() + 0.5;
}

// Items of `items` that overlap the next one, reach past `right`, or draw
// past their own box.
QStringList overlaps(const QList<QQuickItem *> &items, qreal right)
{
    QStringList found;
    for (int i = 0; i < items.size(); ++i) {
        if (drawsPastItsBox(items[i]))
            found.append(
                describe(items[i]) + QStringLiteral(" draws %1 wide in its box").arg(items[i]->implicitWidth()));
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
    void layerMenuAndAttributeTable_data();
    void layerMenuAndAttributeTable();

private:
    void checkRibbon(const QString &size);
    void checkSidePanelTabs(const QString &size);
    void checkImportDialog(const QString &action, const QString &prefix, const QString &size);
    void showSize(QSize size);
    QString layer();
    void openLayerMenu(const QString &layer);

    QString m_layer;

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
    // The summary line of the multi-layer dialogs, before a file is read.
    if (QQuickItem *summary = m_shell.item(prefix + QStringLiteral("SummaryRow")); summary && summary->isVisible())
        problems += overlaps(shownChildren(summary), summary->width());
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
    showSize(size);
    checkRibbon(name);
    checkSidePanelTabs(name);
    // The image dialog first: the same dialog then shows the SHP row with
    // its read button, which it hides for images.
    checkImportDialog(QStringLiteral("spatialAction-source-tif"), QStringLiteral("source"), name);
    checkImportDialog(QStringLiteral("spatialAction-source-shp"), QStringLiteral("source"), name);
    checkImportDialog(QStringLiteral("spatialAction-source-gdb"), QStringLiteral("gdb"), name);
    checkImportDialog(QStringLiteral("spatialAction-source-dwg"), QStringLiteral("dwg"), name);
    checkImportDialog(QStringLiteral("spatialAction-source-sql"), QStringLiteral("sql"), name);
    checkImportDialog(QStringLiteral("spatialAction-source-excel"), QStringLiteral("excel"), name);
}

void TestProgramLayout::showSize(QSize size)
{
    QQuickWindow *window = m_shell.window();
    window->resize(size);
    QTRY_COMPARE(window->size(), size);
    QTRY_COMPARE(m_shell.page()->width(), qreal(size.width()));
    QVERIFY(waitForSteadyPlace(m_shell.page()));
}

// A point layer with a long name in a group of its own, made once.
QString TestProgramLayout::layer()
{
    if (!m_layer.isEmpty())
        return m_layer;
    tessary::spatial::SpatialDocument *document = m_shell.document();
    const QVariantMap group = document->executeCommand(
        QStringLiteral("spatial.group.create"), { { QStringLiteral("name"), QStringLiteral("市政设施") } }, -1);
    const QVariantMap made = document->executeCommand(QStringLiteral("spatial.layer.create"),
        { { QStringLiteral("groupId"), group.value(QStringLiteral("value")) },
            { QStringLiteral("name"), QStringLiteral("城市道路照明设施及其附属管线巡检记录") },
            { QStringLiteral("type"), QStringLiteral("point") } },
        -1);
    m_layer = made.value(QStringLiteral("value")).toString();
    return m_layer;
}

void TestProgramLayout::openLayerMenu(const QString &layer)
{
    QQuickItem *row = nullptr;
    QTRY_VERIFY((row = m_shell.item(QStringLiteral("layerNode-") + layer)) && row->isVisible());
    QVERIFY(waitForSteadyPlace(row));
    pointerTo(globalCentre(row));
    clickHere(3);
    QQuickItem *first = nullptr;
    QTRY_VERIFY((first = m_shell.item(QStringLiteral("layerEditAction"))) && first->isVisible());
    QVERIFY(waitForSteadyPlace(first));
}

void TestProgramLayout::layerMenuAndAttributeTable_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("1240x800") << QSize(1240, 800);
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("1920x1080") << QSize(1920, 1080);
}

// The layer menu holds more entries than a 720 pixel window is high: it
// stays inside the window and its last entry, 删除, is reached with the
// wheel and opens its confirmation. The attribute table's toolbar shows every
// action without scrolling at each size, and its title whole where there is
// room for it.
void TestProgramLayout::layerMenuAndAttributeTable()
{
    QFETCH(QSize, size);
    showSize(size);
    const QString id = layer();
    QVERIFY(!id.isEmpty());
    QQuickItem *content = m_shell.window()->contentItem();

    openLayerMenu(id);
    QQuickItem *remove = m_shell.item(QStringLiteral("layerDeleteAction"));
    QVERIFY(remove);
    // The list of the menu's entries, and what of it shows.
    QQuickItem *list = remove->parentItem() ? remove->parentItem()->parentItem() : nullptr;
    QVERIFY(list && list->property("contentY").isValid());
    const QRectF shown = list->mapRectToItem(content, list->boundingRect());
    QVERIFY2(shown.top() >= -0.5 && shown.bottom() <= content->height() + 0.5,
        qPrintable(QStringLiteral("menu list %1..%2 in a window %3 high")
                       .arg(shown.top())
                       .arg(shown.bottom())
                       .arg(content->height())));
    const auto removeShown = [&] {
        const QRectF at = remove->mapRectToItem(list, remove->boundingRect());
        return at.top() >= -0.5 && at.bottom() <= list->height() + 0.5;
    };
    pointerTo(globalCentre(list));
    for (int step = 0; step < 40 && !removeShown(); ++step) {
        const qreal before = list->property("contentY").toReal();
        xdo({ QStringLiteral("click"), QStringLiteral("5") });
        if (!QTest::qWaitFor([&] { return list->property("contentY").toReal() != before; }, 10000))
            break;
    }
    QVERIFY2(removeShown(),
        qPrintable(QStringLiteral("删除 stays out of sight at %1").arg(QLatin1String(QTest::currentDataTag()))));
    QVERIFY(waitForSteadyPlace(remove));
    pointerTo(globalCentre(remove));
    clickHere();
    QQuickItem *confirm = nullptr;
    QTRY_VERIFY((confirm = m_shell.item(QStringLiteral("deleteLayerSubmit"))) && confirm->isVisible());
    grabScreen(m_shell.window())
        .save(QStringLiteral(TESSARY_ARTIFACT_DIR "/layout-layer-delete-%1.png")
                  .arg(QLatin1String(QTest::currentDataTag())));
    xdo({ QStringLiteral("key"), QStringLiteral("Escape") });
    QTRY_VERIFY(!confirm->isVisible());
    QVERIFY(!m_shell.document()->findNode(id).toMap().isEmpty());

    // The attribute table from the same menu, which opens again at its
    // first entry rather than where the wheel left it.
    openLayerMenu(id);
    QCOMPARE(list->property("contentY").toReal(), list->property("originY").toReal());
    QQuickItem *open = m_shell.item(QStringLiteral("layerAttributesAction"));
    QVERIFY(open && waitForSteadyPlace(open));
    pointerTo(globalCentre(open));
    clickHere();
    QQuickItem *strip = nullptr;
    QTRY_VERIFY(
        (strip = m_shell.item(QStringLiteral("attributeToolbarActions"))) && strip->isVisible() && strip->width() > 0);
    QVERIFY(waitForSteadyPlace(strip));
    QStringList problems;
    for (const char *key : { "refresh", "edit", "replace", "condition", "field", "template", "export", "business" }) {
        QQuickItem *button = m_shell.item(QStringLiteral("attributeAction-") + QLatin1String(key));
        QVERIFY2(button, key);
        const QRectF at = button->mapRectToItem(strip, button->boundingRect());
        if (at.left() < -0.5 || at.right() > strip->width() + 0.5)
            problems.append(QStringLiteral("%1 at %2..%3 in %4")
                                .arg(QLatin1String(key))
                                .arg(at.left())
                                .arg(at.right())
                                .arg(strip->width()));
    }
    QQuickItem *title = m_shell.item(QStringLiteral("attributeTableTitle"));
    QVERIFY(title);
    if (size.width() >= 1920 && title->property("truncated").toBool())
        problems.append(QStringLiteral("title cut to %1 of %2").arg(title->width()).arg(title->implicitWidth()));
    grabScreen(m_shell.window())
        .save(QStringLiteral(TESSARY_ARTIFACT_DIR "/layout-attribute-toolbar-%1.png")
                  .arg(QLatin1String(QTest::currentDataTag())));
    QQuickItem *close = m_shell.item(QStringLiteral("closeAttributeTable"));
    QVERIFY(close && waitForSteadyPlace(close));
    pointerTo(globalCentre(close));
    clickHere();
    QTRY_VERIFY(!strip->isVisible());
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
}

QTEST_MAIN(TestProgramLayout)
#include "tst_programlayout.moc"
