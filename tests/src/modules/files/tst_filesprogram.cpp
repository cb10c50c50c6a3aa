// The files module in the real program on an X server, worked through real
// pointer and key events (xdotool through XTEST): Ctrl+N and the launcher's
// "entry-files" open a files tab; "导入文件夹" imports the mixed real
// document tree through the real folder dialog; Ctrl+K, a name and Enter
// find what `find` finds; a double click opens a PDF through xdg-open (a
// stand-in on PATH that only writes down its arguments); and
// "在新窗口中打开" opens the folder in a second window.
#include "programshell.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using namespace tessary::test;

namespace {

// The relative paths of the files below `folder`, sorted.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    files.sort();
    return files;
}

// What `find FOLDER -iname PATTERN` prints, as names, sorted.
QStringList findNames(const QString &folder, const QString &pattern)
{
    QProcess process;
    process.start(QStringLiteral("find"),
        { folder, QStringLiteral("-mindepth"), QStringLiteral("1"), QStringLiteral("-iname"), pattern,
            QStringLiteral("-printf"), QStringLiteral("%f\\n") });
    process.waitForFinished(30000);
    QStringList names = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    names.sort();
    return names;
}

} // namespace

class TestFilesProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void filesTabFromTheLauncher();

private:
    QQuickItem *item(const QString &name) const { return m_shell.item(name); }
    void clickText(const QString &text);
    QStringList shownNames() const;
    QQuickItem *cardOf(const QString &path) const;
    static QString shownFolder(QObject *picker);
    bool waitIdle() const;

    std::unique_ptr<EnvOverride> m_configHome;
    std::unique_ptr<EnvOverride> m_path;
    ProgramShell m_shell;
    QString m_documents;
    QString m_opened;
    QObject *m_workspace = nullptr;
};

void TestFilesProgram::clickText(const QString &text)
{
    QQuickItem *target = nullptr;
    QTRY_VERIFY2((target = findItemWithText(m_shell.window()->contentItem(), text)) && target->isEnabled(),
        qPrintable(text));
    QVERIFY2(waitForSteadyPlace(target), qPrintable(text));
    pointerTo(globalCentre(target));
    clickHere();
}

QStringList TestFilesProgram::shownNames() const
{
    QStringList names;
    const auto *model = qobject_cast<QAbstractItemModel *>(m_workspace);
    for (int i = 0; model && i < model->rowCount(); ++i) {
        QVariantMap entry;
        QMetaObject::invokeMethod(m_workspace, "item", Q_RETURN_ARG(QVariantMap, entry), Q_ARG(int, i));
        names.append(entry.value(QStringLiteral("name")).toString());
    }
    names.sort();
    return names;
}

// The visible card of the entry whose path ends in `tail` ("/folder/name"):
// names repeat across folders, so a card's name alone does not say which
// file it shows. Entry paths are local or the store's own; both end alike.
QQuickItem *TestFilesProgram::cardOf(const QString &tail) const
{
    const QString name = QStringLiteral("files-card-") + tail.section(QLatin1Char('/'), -1);
    QList<QQuickItem *> pending { m_shell.window()->contentItem() };
    while (!pending.isEmpty()) {
        QQuickItem *candidate = pending.takeLast();
        pending.append(candidate->childItems());
        if (candidate->objectName() == name && candidate->isVisible()
            && candidate->property("entry").toMap().value(QStringLiteral("path")).toString().endsWith(tail))
            return candidate;
    }
    return nullptr;
}

// The folder the picker's open dialog shows, as a local path.
QString TestFilesProgram::shownFolder(QObject *picker)
{
    auto *dialog = picker->property("dialog").value<QObject *>();
    return dialog ? dialog->property("currentFolder").toUrl().toLocalFile() : QString();
}

bool TestFilesProgram::waitIdle() const
{
    return QTest::qWaitFor(
        [&] { return !m_workspace->property("state").toMap().value(QStringLiteral("busy")).toBool(); }, 30000);
}

void TestFilesProgram::initTestCase()
{
    // The shell's own homes first: the folders set below must win over them.
    m_shell.prepare();
    QVERIFY(!QTest::currentTestFailed());
    // The user's documents folder, where the folder dialog starts, holds the
    // real tree; xdg-open is a stand-in that writes its arguments down.
    const QString base = m_shell.filePath(QStringLiteral("user"));
    m_documents = base + QStringLiteral("/文档");
    m_opened = base + QStringLiteral("/xdg-open.txt");
    QVERIFY(QDir().mkpath(base + QStringLiteral("/config")) && QDir().mkpath(base + QStringLiteral("/bin")));
    QFile dirs(base + QStringLiteral("/config/user-dirs.dirs"));
    QVERIFY(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DOCUMENTS_DIR=\"" + m_documents.toUtf8() + "\"\n");
    dirs.close();
    QFile opener(base + QStringLiteral("/bin/xdg-open"));
    QVERIFY(opener.open(QIODevice::WriteOnly));
    opener.write("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + m_opened.toUtf8() + "'\n");
    opener.close();
    QVERIFY(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    m_configHome = std::make_unique<EnvOverride>("XDG_CONFIG_HOME", (base + QStringLiteral("/config")).toUtf8());
    m_path = std::make_unique<EnvOverride>("PATH", (base + QStringLiteral("/bin:")).toUtf8() + qgetenv("PATH"));
    const QString tree = m_documents + QStringLiteral("/资料");
    QCOMPARE(QProcess::execute(QStringLiteral("sh"),
                 { QStringLiteral("-c"),
                     QStringLiteral("bash '%1' '%2' 2>/dev/null; find '%2' -type l -delete")
                         .arg(testDataDir() + QStringLiteral("/../native/files/store/make-real-tree.sh"), tree) }),
        0);
    QVERIFY(filesBelow(tree).size() > 20);
    QVERIFY(m_shell.start());
}

void TestFilesProgram::cleanupTestCase()
{
    m_shell.stop();
}

void TestFilesProgram::filesTabFromTheLauncher()
{
    QQuickWindow *window = m_shell.window();
    const QString tree = m_documents + QStringLiteral("/资料");

    // Ctrl+N, then the launcher's files entry.
    xdo({ QStringLiteral("key"), QStringLiteral("ctrl+n") });
    m_shell.click(QStringLiteral("entry-files"));
    QQuickItem *view = nullptr;
    QTRY_VERIFY((view = item(QStringLiteral("files-workspace-view"))) && view->isVisible());
    m_workspace = view->property("workspace").value<QObject *>();
    QVERIFY(m_workspace);
    QVERIFY(waitIdle());

    // "导入文件夹" from the menus, through the real folder dialog, which
    // starts in the documents folder, outside the folder imported into. A
    // double click enters 资料; the folder then shown is the one imported,
    // not the subfolder the dialog highlights on entering it.
    QSignalSpy finished(m_workspace, SIGNAL(commandFinished(QVariantMap)));
    m_shell.click(QStringLiteral("files-more"));
    clickText(QStringLiteral("新建文件…"));
    clickText(QStringLiteral("导入文件夹"));
    QQuickItem *folder = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((folder = item(QStringLiteral("folderDialogDelegate0"))) && folder->isVisible()
            && folder->property("fileName").toString() == QStringLiteral("资料"),
        10000);
    QObject *importPicker = item(QStringLiteral("files-import-folder-picker"));
    QVERIFY(importPicker);
    QCOMPARE(shownFolder(importPicker), m_documents);
    QVERIFY(waitForSteadyPlace(folder));
    pointerTo(globalCentre(folder));
    // Two clicks 80 ms apart: a double click.
    clickHere(1, { QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"), QStringLiteral("80") });
    QTRY_COMPARE_WITH_TIMEOUT(shownFolder(importPicker), tree, 10000);
    QTRY_VERIFY_WITH_TIMEOUT((folder = item(QStringLiteral("folderDialogDelegate0"))) && folder->isVisible(), 10000);
    grabScreen(window).save(QStringLiteral(TESSARY_ARTIFACT_DIR "/files-program-folder-dialog.png"));
    clickText(QStringLiteral("导入此文件夹"));
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 60000);
    const QVariantMap imported = finished.first().first().toMap();
    QCOMPARE(imported.value(QStringLiteral("command")).toString(), QStringLiteral("files.import"));
    QVERIFY2(imported.value(QStringLiteral("ok")).toBool(), qPrintable(imported.value(QStringLiteral("error")).toString()));
    const QString copy = imported.value(QStringLiteral("importedPaths")).toStringList().value(0);
    QCOMPARE(QFileInfo(copy).fileName(), QStringLiteral("资料"));
    QVERIFY(waitIdle());
    // Every file came over but the metadata folders of another store.
    QStringList sources = filesBelow(tree);
    sources.removeIf([](const QString &path) { return path.contains(QStringLiteral(".localfm/")); });
    QVERIFY(sources.size() < filesBelow(tree).size());
    QCOMPARE(filesBelow(copy), sources);
    QTRY_VERIFY(item(QStringLiteral("files-card-资料")));

    // "打开本地文件夹" accepted at once opens the folder the dialog shows,
    // though the dialog highlights its first subfolder.
    const QString listed = m_workspace->property("state").toMap().value(QStringLiteral("directory")).toString();
    m_shell.click(QStringLiteral("files-more"));
    clickText(QStringLiteral("打开本地文件夹"));
    QObject *openPicker = item(QStringLiteral("files-open-folder-picker"));
    QVERIFY(openPicker);
    QTRY_VERIFY_WITH_TIMEOUT((folder = item(QStringLiteral("folderDialogDelegate0"))) && folder->isVisible(), 10000);
    const QString shown = shownFolder(openPicker);
    QVERIFY(!shown.isEmpty());
    QVERIFY(QFileInfo(shown).isDir() && QDir(shown).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() > 0);
    QVERIFY2(shown == listed || listed.startsWith(QStringLiteral("tessary-files:")), qPrintable(shown));
    clickText(QStringLiteral("打开此文件夹"));
    QTRY_COMPARE_WITH_TIMEOUT(
        m_workspace->property("state").toMap().value(QStringLiteral("directory")).toString(), shown, 20000);
    QVERIFY(waitIdle());

    // Ctrl+K, a name, Enter: the rows are what find finds.
    xdo({ QStringLiteral("key"), QStringLiteral("ctrl+k") });
    QTRY_VERIFY(item(QStringLiteral("files-search"))->hasActiveFocus());
    xdo({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), QStringLiteral("naturalearth") });
    xdo({ QStringLiteral("key"), QStringLiteral("Return") });
    const QStringList expected = findNames(copy, QStringLiteral("*naturalearth*"));
    QVERIFY(expected.size() >= 10);
    QTRY_COMPARE_WITH_TIMEOUT(shownNames(), expected, 20000);
    grabScreen(window).save(QStringLiteral(TESSARY_ARTIFACT_DIR "/files-program-search.png"));

    // A double click on a PDF opens it with the desktop's opener.
    xdo({ QStringLiteral("key"), QStringLiteral("ctrl+k") });
    xdo({ QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace") });
    xdo({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), QStringLiteral("libtasn1") });
    xdo({ QStringLiteral("key"), QStringLiteral("Return") });
    // The tree holds two files of that name (documents/pdf/ and the docs/
    // folder of the package): the card meant is the one of that path.
    const QString pdfPath = QDir(copy).filePath(QStringLiteral("documents/pdf/libtasn1.pdf"));
    QQuickItem *pdf = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(pdf = cardOf(QStringLiteral("/documents/pdf/libtasn1.pdf")), 20000);
    QVERIFY(waitForSteadyPlace(pdf));
    pointerTo(globalCentre(pdf));
    // Two clicks 80 ms apart: a double click.
    clickHere(1, { QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"), QStringLiteral("80") });
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_opened), 10000);
    QFile record(m_opened);
    QVERIFY(record.open(QIODevice::ReadOnly));
    const QStringList arguments = QString::fromUtf8(record.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(arguments.size(), 1);
    QCOMPARE(QUrl(arguments.first()).toLocalFile(), pdfPath);

    // Back to the independent files; the folder's menu opens it in a second window.
    xdo({ QStringLiteral("key"), QStringLiteral("ctrl+k") });
    xdo({ QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace"), QStringLiteral("Return") });
    QQuickItem *card = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((card = item(QStringLiteral("files-card-资料"))) && card->isVisible(), 20000);
    QVERIFY(waitForSteadyPlace(card));
    pointerTo(globalCentre(card));
    clickHere(3);
    m_shell.click(QStringLiteral("files-entry-new-window"));
    QQuickWindow *second = nullptr;
    QTRY_VERIFY([&] {
        for (QWindow *candidate : QGuiApplication::topLevelWindows()) {
            if (candidate->objectName() == QStringLiteral("files-window") && candidate->isVisible())
                second = qobject_cast<QQuickWindow *>(candidate);
        }
        return second != nullptr;
    }());
    QVERIFY(QTest::qWaitForWindowExposed(second));
    QObject *secondWorkspace = second->property("workspace").value<QObject *>();
    QVERIFY(secondWorkspace && secondWorkspace != m_workspace);
    QTRY_COMPARE(secondWorkspace->property("state").toMap().value(QStringLiteral("directory")).toString(), copy);
    // The card of the first entry in the page's order (by modification
    // time, which the import keeps from the tree's own files and folders).
    const auto *secondModel = qobject_cast<QAbstractItemModel *>(secondWorkspace);
    QVERIFY(secondModel);
    QTRY_VERIFY(secondModel->rowCount() > 0);
    QVariantMap firstEntry;
    QMetaObject::invokeMethod(secondWorkspace, "item", Q_RETURN_ARG(QVariantMap, firstEntry), Q_ARG(int, 0));
    const QString firstName = firstEntry.value(QStringLiteral("name")).toString();
    QVERIFY(!firstName.isEmpty());
    QTRY_VERIFY(findItem(second->contentItem(), QStringLiteral("files-card-") + firstName));
    // The toolbar's breakpoint buttons take their places as the window opens.
    QQuickItem *importButton = findItem(second->contentItem(), QStringLiteral("files-import"));
    QQuickItem *folderButton = findItem(second->contentItem(), QStringLiteral("files-new-folder"));
    QVERIFY(importButton && folderButton);
    QTRY_VERIFY(folderButton->isVisible());
    QVERIFY(folderButton->x() >= importButton->x() + importButton->width());
    grabScreen(second).save(QStringLiteral(TESSARY_ARTIFACT_DIR "/files-program-second-window.png"));
    QMetaObject::invokeMethod(second, "close");
}

QTEST_MAIN(TestFilesProgram)
#include "tst_filesprogram.moc"
