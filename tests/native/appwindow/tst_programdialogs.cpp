// The dialogs of the program on an X server, worked through real pointer and
// key events: Qt's own texts in the platform file dialogs are Chinese; the
// project backup's save dialog takes a typed name without Enter, and opens
// again with an empty name in the folder the last backup went to; and a
// GeoJSON load refused for a point beyond the map's latitude limit is told in
// Chinese, naming the record and the limits, with the code after it.
#include "programshell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using namespace tessary::test;

class TestProgramDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void backupDialog();
    void loadBeyondTheMapIsToldInChinese();

private:
    QQuickItem *shownItem(const QString &name) const;
    QQuickItem *openBackupDialog();
    static QQuickItem *popupOf(QQuickItem *item, QQuickWindow *window);
    static QStringList shownTexts(QQuickItem *root);
    bool idle() const;

    ProgramShell m_shell;
};

QQuickItem *TestProgramDialogs::shownItem(const QString &name) const
{
    QQuickItem *found = m_shell.item(name);
    return found && found->isVisible() ? found : nullptr;
}

// The popup item of Qt's dialog that holds `item`.
QQuickItem *TestProgramDialogs::popupOf(QQuickItem *item, QQuickWindow *window)
{
    while (item->parentItem() && item->parentItem()->parentItem()
        && item->parentItem()->parentItem() != window->contentItem())
        item = item->parentItem();
    return item;
}

QStringList TestProgramDialogs::shownTexts(QQuickItem *root)
{
    QStringList texts;
    if (!root->isVisible())
        return texts;
    const QString text = root->property("text").toString();
    if (!text.isEmpty())
        texts.append(text);
    for (QQuickItem *child : root->childItems())
        texts += shownTexts(child);
    return texts;
}

bool TestProgramDialogs::idle() const
{
    const QVariantMap state = m_shell.document()->projectState();
    return !state.value(QStringLiteral("busy")).toBool() && state.value(QStringLiteral("error")).toString().isEmpty();
}

// "备份工程" on the ribbon's project tab; the dialog's name field.
QQuickItem *TestProgramDialogs::openBackupDialog()
{
    m_shell.click(QStringLiteral("spatialRibbonTab-1"));
    m_shell.click(QStringLiteral("spatialAction-project-backup"));
    QQuickItem *field = nullptr;
    if (!QTest::qWaitFor([&] { return (field = shownItem(QStringLiteral("fileNameTextField"))) != nullptr; }, 10000))
        return nullptr;
    QTest::qWait(300);
    return field;
}

void TestProgramDialogs::initTestCase()
{
    QVERIFY(m_shell.start());
    auto *document = m_shell.document();
    QVERIFY(document
                ->executeCommand(
                    QStringLiteral("spatial.project.create"), { { QStringLiteral("name"), QStringLiteral("备份源") } })
                .value(QStringLiteral("ok"))
                .toBool());
    QTRY_VERIFY_WITH_TIMEOUT(
        idle() && !document->projectState().value(QStringLiteral("path")).toString().isEmpty(), 20000);
}

void TestProgramDialogs::cleanupTestCase()
{
    m_shell.stop();
}

void TestProgramDialogs::backupDialog()
{
    QQuickWindow *window = m_shell.window();
    const QString folder = m_shell.filePath(QStringLiteral("备份"));
    QVERIFY(QDir().mkpath(folder));
    QObject *projectDialog = m_shell.slotItem(QStringLiteral("projectDialog"));
    QVERIFY(projectDialog);
    auto *files = projectDialog->property("backupFileDialog").value<QObject *>();
    QVERIFY(files);

    QQuickItem *field = openBackupDialog();
    QVERIFY(field);
    QQuickItem *popup = popupOf(field, window);
    grabScreen(window).save(QStringLiteral(TESSARY_ARTIFACT_DIR "/dialogs-backup.png"));

    // Qt's own words in the dialog are Chinese: labels, buttons, dates.
    const QStringList texts = shownTexts(popup);
    for (const QString &expected : { QStringLiteral("备份工程到新文件"), QStringLiteral("文件名"),
             QStringLiteral("文件类型"), QStringLiteral("保存"), QStringLiteral("取消") })
        QVERIFY2(texts.contains(expected), qPrintable(texts.join(u'|')));
    const QRegularExpression english(QStringLiteral(
        "^(Open|Save|Cancel|File name|Filter)$|\\b(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)\\b"));
    for (const QString &text : texts)
        QVERIFY2(!english.match(text).hasMatch(), qPrintable(text));
    QQuickItem *accept = findItemWithText(popup, QStringLiteral("保存"));
    QVERIFY(accept);
    QVERIFY(!accept->isEnabled());

    // The user goes to the backup folder (by the dialog's own property: its
    // breadcrumb bar is Qt's), types a name and saves without Enter.
    files->setProperty("currentFolder", QUrl::fromLocalFile(folder));
    QTRY_COMPARE(files->property("currentFolder").toUrl().toLocalFile(), folder);
    ProgramShell::clickAt(globalCentre(field));
    QTRY_VERIFY(field->hasActiveFocus());
    xdo({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("copy-one") });
    QTRY_COMPARE(field->property("text").toString(), QStringLiteral("copy-one"));
    QTRY_VERIFY2(accept->isEnabled(), "the typed name does not enable 保存");
    ProgramShell::clickAt(globalCentre(accept));
    const QString first = QDir(folder).filePath(QStringLiteral("copy-one.tessary"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(first) && idle(), 20000);

    // The next backup starts in that folder with an empty name and 保存
    // disabled until a name is typed.
    field = openBackupDialog();
    QVERIFY(field);
    popup = popupOf(field, window);
    accept = findItemWithText(popup, QStringLiteral("保存"));
    QVERIFY(accept);
    QCOMPARE(field->property("text").toString(), QString());
    QVERIFY(!accept->isEnabled());
    QCOMPARE(files->property("currentFolder").toUrl().toLocalFile(), folder);
    QVERIFY(findItemWithText(popup, QStringLiteral("copy-one.tessary")));
    ProgramShell::clickAt(globalCentre(field));
    QTRY_VERIFY(field->hasActiveFocus());
    xdo({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("copy-two") });
    QTRY_VERIFY(accept->isEnabled());
    ProgramShell::clickAt(globalCentre(accept));
    QTRY_VERIFY_WITH_TIMEOUT(
        QFileInfo::exists(QDir(folder).filePath(QStringLiteral("copy-two.tessary"))) && idle(), 20000);
}

void TestProgramDialogs::loadBeyondTheMapIsToldInChinese()
{
    const QString path = m_shell.filePath(QStringLiteral("beyond.geojson"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"type":"FeatureCollection","features":[)"
               R"({"type":"Feature","properties":{"name":"a"},"geometry":{"type":"Point","coordinates":[116,39]}},)"
               R"({"type":"Feature","properties":{"name":"b"},"geometry":{"type":"Point","coordinates":[117,40]}},)"
               R"({"type":"Feature","properties":{"name":"c"},"geometry":{"type":"Point","coordinates":[118,86]}}]})");
    file.close();

    m_shell.click(QStringLiteral("spatialRibbonTab-2"));
    m_shell.click(QStringLiteral("spatialAction-source-geojson"));
    m_shell.typeInto(QStringLiteral("sourcePathInput"), path);
    m_shell.click(QStringLiteral("sourceLoadButton"));
    auto *document = m_shell.document();
    QTRY_VERIFY_WITH_TIMEOUT(!document->sourceJob().value(QStringLiteral("busy")).toBool()
            && document->sourceJob().value(QStringLiteral("kind")).toString() == QStringLiteral("load"),
        30000);
    QVERIFY(document->sourceJob()
                .value(QStringLiteral("error"))
                .toString()
                .startsWith(QStringLiteral("coordinate_outside_map_extent:")));
    QQuickItem *status = shownItem(QStringLiteral("statusSourceJob"));
    QVERIFY(status);
    const QString text = status->property("text").toString();
    grabScreen(m_shell.window()).save(QStringLiteral(TESSARY_ARTIFACT_DIR "/dialogs-load-beyond.png"));
    QCOMPARE(text,
        QStringLiteral("加载失败：数据中有坐标超出地图范围（经度须在 ±180° 之内，纬度须在 ±85.05° 之内），"
                       "请检查数据的坐标系，或剔除越界的要素后再导入。第 3 条记录的坐标为经度 118、纬度 86。"
                       "（coordinate_outside_map_extent）"));
}

QTEST_MAIN(TestProgramDialogs)
#include "tst_programdialogs.moc"
