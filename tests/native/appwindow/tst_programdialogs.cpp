// The dialogs of the program on an X server, worked through real pointer and
// key events: Qt's own texts in the platform file dialogs are Chinese; the
// project backup's save dialog takes a typed name without Enter, and opens
// again with an empty name in the folder the last backup went to; and a
// GeoJSON load refused for a point beyond the map's latitude limit is told in
// Chinese, naming the record and the limits, with the code after it; the
// layer export's save dialog takes a whole path typed as the file name, opens
// again in that folder with the folder's files listed, and says in Chinese
// when the folder is missing or cannot be written (a read-only mount).
#include "programshell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <sys/mount.h>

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
    void exportTakesATypedPath();

private:
    QQuickItem *openLayerExport(const QString &layerId, QObject *files);
    void saveAs(QQuickItem *field, const QString &path);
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

// "导出矢量文件" from the layer row's menu; the save dialog's name field once
// the dialog shows in a folder.
QQuickItem *TestProgramDialogs::openLayerExport(const QString &layerId, QObject *files)
{
    QQuickItem *row = nullptr;
    if (!QTest::qWaitFor([&] { return (row = shownItem(QStringLiteral("layerNode-") + layerId)) != nullptr; }, 10000)
        || !waitForSteadyPlace(row))
        return nullptr;
    pointerTo(globalCentre(row));
    clickHere(3);
    m_shell.click(QStringLiteral("layerExportAction"));
    QQuickItem *field = nullptr;
    if (!QTest::qWaitFor([&] { return (field = shownItem(QStringLiteral("fileNameTextField"))) != nullptr; }, 10000))
        return nullptr;
    // The dialog empties its name field a few frames after it shows.
    if (!QTest::qWaitFor(
            [&] { return field->property("text").toString().isEmpty() && files->property("visible").toBool(); }, 10000))
        return nullptr;
    return field;
}

// Types `path` into the save dialog's name field and presses 保存.
void TestProgramDialogs::saveAs(QQuickItem *field, const QString &path)
{
    QQuickItem *popup = popupOf(field, m_shell.window());
    QQuickItem *accept = findItemWithText(popup, QStringLiteral("保存"));
    QVERIFY(accept);
    ProgramShell::clickAt(globalCentre(field));
    QTRY_VERIFY(field->hasActiveFocus());
    xdo({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), path });
    QTRY_COMPARE(field->property("text").toString(), path);
    QTRY_VERIFY2(accept->isEnabled(), "the typed path does not enable 保存");
    ProgramShell::clickAt(globalCentre(accept));
}

void TestProgramDialogs::exportTakesATypedPath()
{
    auto *document = m_shell.document();
    QTRY_VERIFY_WITH_TIMEOUT(idle(), 20000);
    const QVariantMap load = document->executeCommand(QStringLiteral("spatial.source.load"),
        { { QStringLiteral("path"), tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_cities")) } });
    QVERIFY2(load.value(QStringLiteral("ok")).toBool(), qPrintable(load.value(QStringLiteral("error")).toString()));
    const auto jobDone = [document] { return !document->sourceJob().value(QStringLiteral("busy")).toBool(); };
    QTRY_VERIFY_WITH_TIMEOUT(jobDone(), 60000);
    const QString layerId = document->sourceJob().value(QStringLiteral("layerIds")).toList().value(0).toString();
    QVERIFY(!layerId.isEmpty());

    QQuickItem *exporter = nullptr;
    QTRY_VERIFY((exporter = m_shell.item(QStringLiteral("layerExportDialog"))) != nullptr);
    auto *files = exporter->property("fileDialog").value<QObject *>();
    QVERIFY(files);
    const auto message = [this] {
        QQuickItem *label = shownItem(QStringLiteral("vectorExportStatusMessage"));
        return label ? label->property("text").toString() : QString();
    };
    const auto closeStatus = [&] {
        QMetaObject::invokeMethod(exporter->property("statusDialog").value<QObject *>(), "close");
        QTRY_VERIFY(message().isEmpty());
    };

    // A whole path typed as the name, into a folder the dialog does not show.
    const QString folder = m_shell.filePath(QStringLiteral("typed-exports"));
    QVERIFY(QDir().mkpath(folder));
    const QString target = folder + QStringLiteral("/cities.csv");
    QQuickItem *field = openLayerExport(layerId, files);
    QVERIFY(field);
    QVERIFY(files->property("currentFolder").toUrl().toLocalFile() != folder);
    saveAs(field, target);
    QTRY_VERIFY_WITH_TIMEOUT(!message().isEmpty() && jobDone(), 30000);
    grabScreen(m_shell.window()).save(QStringLiteral(TESSARY_ARTIFACT_DIR "/dialogs-export-typed.png"));
    QCOMPARE(message(), QStringLiteral("已导出 243 个要素：") + target);
    // Read back by GDAL: every city, with its name.
    QProcess ogrinfo;
    ogrinfo.start(QStringLiteral("ogrinfo"), { QStringLiteral("-ro"), QStringLiteral("-al"), target });
    QVERIFY(ogrinfo.waitForFinished(60000));
    const QString listing = QString::fromUtf8(ogrinfo.readAllStandardOutput());
    QVERIFY2(listing.contains(QStringLiteral("Feature Count: 243")), qPrintable(listing.left(2000)));
    QVERIFY(listing.contains(QStringLiteral("= Tokyo")));
    closeStatus();

    // The next export opens in that folder: its name in the folder bar, its
    // file in the list.
    field = openLayerExport(layerId, files);
    QVERIFY(field);
    QCOMPARE(files->property("currentFolder").toUrl().toLocalFile(), folder);
    QQuickItem *popup = popupOf(field, m_shell.window());
    QTRY_VERIFY(findItemWithText(popup, QStringLiteral("cities.csv")));
    QVERIFY(findItemWithText(popup, QStringLiteral("typed-exports")));

    // A folder that does not exist is said in Chinese and is not where the
    // dialog opens next.
    saveAs(field, m_shell.filePath(QStringLiteral("nowhere/cities.csv")));
    QTRY_VERIFY_WITH_TIMEOUT(!message().isEmpty() && jobDone(), 30000);
    QCOMPARE(message(),
        QStringLiteral("导出失败：保存位置所在的文件夹不存在，请重新选择保存位置。（export_directory_missing）"));
    closeStatus();

    // A read-only mount: the folder cannot be written (root's rights do not
    // reach past a read-only file system).
    const QString readOnly = m_shell.filePath(QStringLiteral("read-only"));
    QVERIFY(QDir().mkpath(readOnly));
    if (::mount("tmpfs", QFile::encodeName(readOnly).constData(), "tmpfs", MS_RDONLY, "size=64k") != 0)
        QSKIP("a read-only tmpfs cannot be mounted here (needs root)");
    const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(readOnly).constData(), MNT_DETACH); });
    field = openLayerExport(layerId, files);
    QVERIFY(field);
    QCOMPARE(files->property("currentFolder").toUrl().toLocalFile(), folder);
    saveAs(field, readOnly + QStringLiteral("/cities.csv"));
    QTRY_VERIFY_WITH_TIMEOUT(!message().isEmpty() && jobDone(), 30000);
    grabScreen(m_shell.window()).save(QStringLiteral(TESSARY_ARTIFACT_DIR "/dialogs-export-read-only.png"));
    QCOMPARE(message(),
        QStringLiteral("导出失败：所选文件夹不能写入（只读或没有写入权限），请选择其他文件夹。"
                       "（export_directory_not_writable）"));
    QVERIFY(QDir(readOnly).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    closeStatus();
}

QTEST_MAIN(TestProgramDialogs)
#include "tst_programdialogs.moc"
