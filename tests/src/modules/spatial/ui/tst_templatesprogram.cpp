// The attribute template manager in the real program on an X server, worked
// through real pointer and key events (xdotool through XTEST): opened from
// the ribbon's "属性模板", a template typed field by field, a name with a
// blank refused with its cell framed in #d96b73 on the screen, then saved;
// and a quick drawing template configured from its card in "绘制模板",
// bound to that template from the manager's footer.
#include "programshell.h"

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using tessary::spatial::SpatialDocument;
using tessary::test::grabSteady;
using tessary::test::ProgramShell;
using tessary::test::xdo;

class TestTemplatesProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void templateFromTheRibbon();

private:
    QQuickItem *item(const QString &name) const { return m_shell.item(name); }
    void click(const QString &name) { m_shell.click(name); }
    void typeInto(const QString &name, const QString &text) { m_shell.typeInto(name, text); }
    // How many pixels down the left edge of the item the screen shows in `colour`.
    int leftEdgePixels(QQuickItem *target, QRgb colour) const;

    ProgramShell m_shell;
    QQuickWindow *m_window = nullptr;
    QQuickItem *m_page = nullptr;
    SpatialDocument *m_document = nullptr;
};

int TestTemplatesProgram::leftEdgePixels(QQuickItem *target, QRgb colour) const
{
    const QPoint origin = target->mapToGlobal(QPointF(0, 0)).toPoint();
    const QImage shot = grabSteady(m_window, QRect(origin, QSize(int(target->width()), int(target->height()))));
    int count = 0;
    for (int y = 0; y < shot.height(); ++y) {
        const QRgb pixel = shot.pixel(0, y);
        count += qAbs(qRed(pixel) - qRed(colour)) <= 6 && qAbs(qGreen(pixel) - qGreen(colour)) <= 6
                && qAbs(qBlue(pixel) - qBlue(colour)) <= 6
            ? 1
            : 0;
    }
    return count;
}

void TestTemplatesProgram::initTestCase()
{
    QVERIFY(m_shell.start());
    m_window = m_shell.window();
    m_page = m_shell.page();
    m_document = m_shell.document();
}

void TestTemplatesProgram::cleanupTestCase()
{
    m_shell.stop();
}

void TestTemplatesProgram::templateFromTheRibbon()
{
    // The ribbon's view tab, then "属性模板".
    click(QStringLiteral("spatialRibbonTab-5"));
    click(QStringLiteral("view-attributes"));
    QObject *manager = nullptr;
    QTRY_VERIFY((manager = m_shell.slotItem(QStringLiteral("attributeManager"))) != nullptr);
    QCOMPARE(manager->objectName(), QStringLiteral("attributeTemplateManager"));
    QTRY_VERIFY(manager->property("opened").toBool());
    click(QStringLiteral("templateNew"));
    typeInto(QStringLiteral("templateName"), QStringLiteral("roads"));
    typeInto(QStringLiteral("templateField-0-label"), QStringLiteral("Road"));
    typeInto(QStringLiteral("templateField-0-name"), QStringLiteral("road name"));
    const quint64 revision = m_document->revision();
    click(QStringLiteral("templateSave"));
    QTRY_COMPARE(item(QStringLiteral("templateEditorFeedback"))->property("text").toString(),
        QStringLiteral("第 1 行：字段名称须唯一，以字母或下划线开头，仅含字母、数字、下划线"));
    QCOMPARE(m_document->revision(), revision);

    // The refused name cell is framed in red on the screen.
    QQuickItem *cell = item(QStringLiteral("templateField-0-name"));
    QVERIFY(cell);
    const QRgb red = qRgb(0xd9, 0x6b, 0x73);
    const int framed = leftEdgePixels(cell, red);
    const QString folder = QStringLiteral(TESSARY_ARTIFACT_DIR);
    QVERIFY(QDir().mkpath(folder));
    tessary::test::grabWindowShot(m_window).save(folder + QStringLiteral("/templates-refused-name.png"));
    QVERIFY2(framed >= int(cell->height()) - 4, qPrintable(QString::number(framed)));

    // Corrected and saved: the list shows the new template.
    typeInto(QStringLiteral("templateField-0-name"), QStringLiteral("road_name"));
    QCOMPARE(leftEdgePixels(cell, red), 0);
    click(QStringLiteral("templateSave"));
    QTRY_VERIFY(!manager->property("editing").toBool());
    QObject *editor = manager->property("editor").value<QObject *>();
    const QString templateId = editor->property("templateId").toString();
    QCOMPARE(m_document->attributeTemplateDetails(templateId).value(QStringLiteral("name")).toString(),
        QStringLiteral("roads"));
    click(QStringLiteral("templateManagerClose"));
    QTRY_VERIFY(!manager->property("visible").toBool());

    // A quick drawing template bound to it from the manager's footer.
    const QString quick = m_document->saveResource(QStringLiteral("templates"),
        { { QStringLiteral("name"), QStringLiteral("road") }, { QStringLiteral("tool"), QStringLiteral("text") },
            { QStringLiteral("categoryId"), QStringLiteral("default") } });
    QVERIFY(!quick.isEmpty());
    // From the ribbon's "绘制模板": its card, then "属性表模板".
    click(QStringLiteral("view-templates"));
    click(QStringLiteral("quickManagerCard-") + quick);
    QQuickItem *configure = nullptr;
    QTRY_VERIFY((configure = tessary::test::findItemWithText(m_window->contentItem(), QStringLiteral("属性表模板"))) != nullptr);
    const QPoint centre = configure->mapToGlobal(QPointF(configure->width() / 2, configure->height() / 2)).toPoint();
    xdo({ QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
        QStringLiteral("click"), QStringLiteral("1") });
    QTRY_VERIFY(manager->property("quickTemplateMode").toBool());
    QCOMPARE(manager->property("quickTemplateId").toString(), quick);
    QTRY_VERIFY(manager->property("visible").toBool());
    click(QStringLiteral("quickTemplateAttributeSave"));
    QTRY_COMPARE(manager->property("feedback").toString(), QStringLiteral("请先选择一个属性模板。"));
    click(QStringLiteral("attributeTemplateRow-") + templateId);
    click(QStringLiteral("quickTemplateAttributeSave"));
    QTRY_VERIFY(!manager->property("visible").toBool());
    QCOMPARE(
        m_document->quickTemplateDetails(quick).value(QStringLiteral("attributeTemplateId")).toString(), templateId);
}

QTEST_MAIN(TestTemplatesProgram)
#include "tst_templatesprogram.moc"
