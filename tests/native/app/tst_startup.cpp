/*
 * Exercises start-up from its single steps to whole runs of the event loop, all in one process.
 * The step tests call one function and read back its effect on the environment, the settings or
 * the file system. Others hand a root component to runApplication and judge by the status it
 * returns, or load the real root in an engine of their own. Helpers write project files and a
 * small QML root whose exit code carries the verdict back. Settings format, installed services and
 * registered types are process-wide and outlast a test, so the order of the tests matters.
 */
#include "app/appbuildinfo.h"
#include "app/qmltypes.h"
#include "app/startup.h"
#include "app/startupframe.h"
#include "common/datastreamversion.h"
#include "spatial/geometry/constructedline.h"
#include "spatial/project/projectsave.h"
#include "spatial/project/projectservices.h"
#include "spatial/project/projectsnapshot.h"
#include "testsupport.h"
#include "workspace/tabdragcontroller.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <QUuid>
#include <QWindow>
#include <QtQml/qqmlextensionplugin.h>

// A statically linked QML plugin needs this reference; without it the linker can drop the plugin
// and the Tessary module with it.
Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using tessary::test::EnvOverride;
using tessary::test::TempFolder;

namespace {

// A project holding one Bézier line drawn through three controls, stored
// with the points the builder makes of them, or with its controls in their
// place (what a file edited outside the program might hold).
QString writeCurveProject(const QString &path, bool storeBuiltPoints)
{
    using namespace tessary::spatial;
    const QList<QPointF> controls { { 118.70, 32.00 }, { 118.75, 32.05 }, { 118.80, 32.00 } };
    QList<QPointF> built;
    QVariantMap construction;
    QString error;
    // On failure the error text is returned where the path would be, and the save at the end does
    // the same. The caller tells them apart by asking whether a file of that name exists.
    if (!constructLine(QStringLiteral("bezier"), controls, {}, built, construction, error, 0.1))
        return error;
    ProjectSnapshot snapshot;
    snapshot.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    snapshot.name = QStringLiteral("曲线");
    snapshot.revision = 10;
    snapshot.nextId = 10;
    const auto node = [](int kind, const QString &id, const QString &parent, qint64 number) {
        SpatialNode n;
        n.kind = kind;
        n.id = id;
        n.name = id;
        n.parentId = parent;
        n.creationId = number;
        return n;
    };
    SpatialNode group = node(SpatialNode::Group, QStringLiteral("group-1"), QString(), 1);
    SpatialNode layer = node(SpatialNode::Layer, QStringLiteral("layer-2"), group.id, 2);
    layer.geometryType = 3;
    SpatialNode line = node(SpatialNode::Feature, QStringLiteral("feature-3"), layer.id, 3);
    line.geometryType = 3;
    // The construction record describes the built curve in either case. Storing the three controls
    // as the points is what makes the record and the geometry disagree.
    const QList<QPointF> stored = storeBuiltPoints ? built : controls;
    line.geometry = std::make_shared<const QList<QPointF>>(stored);
    line.bounds = QRectF(QPointF(118.70, 32.00), QPointF(118.80, 32.05));
    line.construction = construction;
    // Parent and child are linked both ways: parentId was set when the node was made, children
    // here. Both links must be in place before the loop, which copies the nodes into the snapshot;
    // a later change to group or layer would not reach it.
    group.children = { layer.id };
    layer.children = { line.id };
    for (const SpatialNode &n : { group, layer, line })
        snapshot.nodes.insert(n.id, n);
    snapshot.groupIds = { group.id };
    const ProjectResult saved = saveProjectStore(path, snapshot, ProjectSnapshot(), nullptr, true);
    return saved.error.isEmpty() ? path : saved.error;
}

// A root component that opens `project` in a document and ends the event
// loop with 0 when it opened, 3 when its construction disagreed with its
// points and 4 on any other error.
QUrl projectOpeningRoot(const TempFolder &folder, const QString &name, const QString &project)
{
    // The root reports through its exit code. State changes are passed over until the open was
    // requested, while the project is busy and while there is no error, so the first settled error
    // decides between 3 and 4; 5 means the command itself was not accepted. dragBridge is the
    // property that the program's own root is given, as realRootOpensOneWorkspaceWindow shows.
    const QByteArray qml = QByteArrayLiteral("import QtQuick\n"
                                             "import Tessary.Spatial 1.0\n"
                                             "NativeSpatialDocument {\n"
                                             "    property var dragBridge\n"
                                             "    property bool requested: false\n"
                                             "    onProjectOpened: Qt.exit(0)\n"
                                             "    onProjectStateChanged: {\n"
                                             "        const error = projectState.error\n"
                                             "        if (!requested || projectState.busy || !error) return\n"
                                             "        Qt.exit(error === 'inconsistent_project_construction' ? 3 : 4)\n"
                                             "    }\n"
                                             "    Component.onCompleted: {\n"
                                             "        requested = true\n"
                                             "        if (!executeCommand('spatial.project.open', { path: '")
        + QUrl::fromLocalFile(project).toEncoded()
        + QByteArrayLiteral("' }).ok) Qt.exit(5)\n"
                            "    }\n"
                            "}\n");
    return QUrl::fromLocalFile(folder.writeFile(name, qml));
}

// Counts the close events a window is sent.
class WindowCloseCounter : public QObject
{
public:
    explicit WindowCloseCounter(int *count)
        : m_count(count)
    {
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Close)
            ++*m_count;
        // False lets the event go on to the window, which must still close for the test to see it
        // hidden.
        return false;
    }

private:
    int *m_count;
};

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    // Runs before all tests. The identity also names the settings file, Tessary/Tessary.ini, that
    // settingsInIniFolder looks for.
    void initTestCase() { tessary::app::setApplicationIdentity(); }

    void identity()
    {
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Tessary"));
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Tessary"));
        QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("1.1.0"));
    }

    // Until installed the project store runs without catalogue and
    // attachments; afterwards a backup reaches the attachment archive.
    void fileStoreServices()
    {
        TempFolder folder;
        EnvOverride home("TESSARY_FILES_HOME", folder.filePath(QStringLiteral("home")).toUtf8());
        using tessary::spatial::ProjectServices;
        // Empties the slot first, as the process may already have an archiver installed; the empty
        // result that follows is that of a store without one.
        ProjectServices::setAttachmentArchiver({});
        const QString missing = folder.filePath(QStringLiteral("missing.tessary"));
        QCOMPARE(ProjectServices::archiveProjectFiles(missing, QStringLiteral("p"), false, QString(), {}), QString());
        tessary::app::installFileStoreServices();
        // The same call on the same missing file now reports an error, which shows that the
        // installed archiver was reached.
        QCOMPARE(ProjectServices::archiveProjectFiles(missing, QStringLiteral("p"), false, QString(), {}),
            QStringLiteral("archive_database_missing"));
        ProjectServices::recordCatalogProject(missing, QStringLiteral("p"), QStringLiteral("n"));
        QVERIFY(QFileInfo::exists(folder.filePath(QStringLiteral("home/catalog.sqlite"))));
    }

    void buildInfo()
    {
        const QVariantMap info = tessary::app::appBuildInfo();
        QCOMPARE(info.size(), 5);
        for (const QString &key : {QStringLiteral("version"), QStringLiteral("gitSha"), QStringLiteral("gitShortSha"),
                                   QStringLiteral("displayVersion"), QStringLiteral("copyText")}) {
            QVERIFY2(info.contains(key), qPrintable(key));
            QCOMPARE(info.value(key).metaType(), QMetaType::fromType<QString>());
        }
        const QString sha = info.value(QStringLiteral("gitSha")).toString();
        // Forty zeros match as well, so the test also holds for a build made outside a repository.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{40}$")).match(sha).hasMatch());
        QCOMPARE(info.value(QStringLiteral("version")).toString(), QStringLiteral("1.1.0"));
        QCOMPARE(info.value(QStringLiteral("gitShortSha")).toString(), sha.left(10));
        const QString display = info.value(QStringLiteral("displayVersion")).toString();
        // Five characters of version, three for the spaced dot and ten of the commit id make 18.
        // The copy text below has Tessary and a space in front and the full id: 8 + 5 + 3 + 40 =
        // 56.
        QCOMPARE(display.size(), 18);
        QCOMPARE(display, QStringLiteral("1.1.0 \u00B7 ") + sha.left(10));
        const QString copy = info.value(QStringLiteral("copyText")).toString();
        QCOMPARE(copy.size(), 56);
        QCOMPARE(copy, QStringLiteral("Tessary 1.1.0 \u00B7 ") + sha);
    }

    // The version line shows the commit the program was built from: the
    // script that reads it is run on a real repository with one commit.
    void buildShaOfARepository()
    {
        TempFolder folder;
        const QString repo = folder.filePath(QStringLiteral("repo"));
        QVERIFY(QDir().mkpath(repo));
        // Runs a program to its end and returns its output, or a text starting with failed when it
        // did not start, took more than two minutes, crashed or ended with a nonzero code. Error
        // output is merged in so that the failure text carries the reason. Trimming drops the
        // newline after the commit id, which is later searched for between quotes.
        const auto run = [](const QString &program, const QStringList &arguments) {
            QProcess process;
            process.setProcessChannelMode(QProcess::MergedChannels);
            process.start(program, arguments);
            if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit
                || process.exitCode() != 0)
                return QStringLiteral("failed: ") + QString::fromUtf8(process.readAll());
            return QString::fromUtf8(process.readAll()).trimmed();
        };
        const QString git = QStringLiteral("git");
        QVERIFY(!run(git, { QStringLiteral("-C"), repo, QStringLiteral("init"), QStringLiteral("-q") })
                     .startsWith(QLatin1String("failed")));
        // The user name and mail are passed for this one command, so the commit works on a machine
        // where git has no identity configured. An empty commit is enough, since just its id is
        // wanted.
        QVERIFY(!run(git,
            { QStringLiteral("-C"), repo, QStringLiteral("-c"), QStringLiteral("user.name=t"), QStringLiteral("-c"),
                QStringLiteral("user.email=t@t"), QStringLiteral("commit"), QStringLiteral("-q"),
                QStringLiteral("--allow-empty"), QStringLiteral("-m"), QStringLiteral("first") })
                     .startsWith(QLatin1String("failed")));
        const QString head = run(git, { QStringLiteral("-C"), repo, QStringLiteral("rev-parse"), QStringLiteral("HEAD") });
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{40}$")).match(head).hasMatch(), qPrintable(head));

        const QString output = folder.filePath(QStringLiteral("buildsha.cpp"));
        // CMake takes -D definitions into a script only when they come before -P, so the order of
        // the arguments matters.
        const QString ran = run(QStringLiteral(TESSARY_CMAKE_COMMAND),
            { QStringLiteral("-DSOURCE_DIR=") + repo, QStringLiteral("-DOUTPUT=") + output, QStringLiteral("-P"),
                QStringLiteral(TESSARY_BUILDSHA_SCRIPT) });
        QVERIFY2(!ran.startsWith(QLatin1String("failed")), qPrintable(ran));
        // Read afresh on each call, because the script writes the same output file twice. A file
        // that cannot be opened gives an empty string, and the search for the id then fails.
        const auto generated = [&output] {
            QFile file(output);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        const QString text = generated();
        QVERIFY2(text.contains(QLatin1Char('"') + head + QLatin1Char('"')), qPrintable(text));
        QCOMPARE(tessary::app::appBuildInfo(QStringLiteral("1.1.0"), head).value(QStringLiteral("displayVersion")),
            QVariant(QStringLiteral("1.1.0 \u00B7 ") + head.left(10)));

        // Outside a repository the id is forty zeros.
        const QString outside = folder.filePath(QStringLiteral("plain"));
        // Git looks for a repository upwards from a folder, so this one stands beside repo and not
        // inside it.
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(!run(QStringLiteral(TESSARY_CMAKE_COMMAND),
            { QStringLiteral("-DSOURCE_DIR=") + outside, QStringLiteral("-DOUTPUT=") + output, QStringLiteral("-P"),
                QStringLiteral(TESSARY_BUILDSHA_SCRIPT) })
                     .startsWith(QLatin1String("failed")));
        QVERIFY2(generated().contains(QLatin1Char('"') + QString(40, QLatin1Char('0')) + QLatin1Char('"')),
            qPrintable(generated()));
    }

    void gdalData_data()
    {
        // An empty optional leaves the variable unset, while an empty byte array sets it to
        // nothing. Both count as no choice made, and the program's folder is then filled in if it
        // exists. Any other value is kept, even a path that does not exist.
        QTest::addColumn<std::optional<QByteArray>>("initial");
        QTest::addColumn<bool>("folderExists");
        QTest::addColumn<QString>("expected"); // "<folder>" stands for the program's data folder

        QTest::newRow("unset, folder present") << std::optional<QByteArray>() << true << QStringLiteral("<folder>");
        QTest::newRow("empty, folder present") << std::optional<QByteArray>("") << true << QStringLiteral("<folder>");
        QTest::newRow("unset, folder absent") << std::optional<QByteArray>() << false << QString();
        QTest::newRow("set to a missing folder") << std::optional<QByteArray>("/no/such/gdal") << true
                                                 << QStringLiteral("/no/such/gdal");
        QTest::newRow("set to another folder") << std::optional<QByteArray>("/usr/share/gdal") << true
                                               << QStringLiteral("/usr/share/gdal");
    }

    void gdalData()
    {
        QFETCH(std::optional<QByteArray>, initial);
        QFETCH(bool, folderExists);
        QFETCH(QString, expected);

        TempFolder appDir;
        const QString folder = appDir.path() + QStringLiteral("/share/gdal");
        if (folderExists)
            QVERIFY(QDir().mkpath(folder));
        EnvOverride env("GDAL_DATA", initial);
        tessary::app::configureGdalData(appDir.path());

        // This check passes for an unset variable and for an empty one alike; the next test
        // demands that it stays unset.
        if (expected.isEmpty()) {
            QVERIFY(qEnvironmentVariableIsEmpty("GDAL_DATA"));
        } else {
            expected.replace(QStringLiteral("<folder>"), folder);
            QCOMPARE(qEnvironmentVariable("GDAL_DATA"), expected);
        }
    }

    void gdalDataIgnoresAFileInPlaceOfTheFolder()
    {
        TempFolder appDir;
        // Takes the path itself, so a test for mere existence would accept it though GDAL could
        // read nothing from it.
        appDir.writeFile(QStringLiteral("share/gdal"), "not a folder");
        EnvOverride env("GDAL_DATA", std::nullopt);
        tessary::app::configureGdalData(appDir.path());
        QVERIFY(!qEnvironmentVariableIsSet("GDAL_DATA"));
    }

    // Runs before settingsInIniFolder changes the process-wide format.
    void settingsStayNativeWithoutConfigHome()
    {
        EnvOverride env("TESSARY_CONFIG_HOME", QByteArray(""));
        tessary::app::configureSettingsStore();
        QCOMPARE(QSettings::defaultFormat(), QSettings::NativeFormat);
    }

    void settingsInIniFolder()
    {
        TempFolder home;
        EnvOverride env("TESSARY_CONFIG_HOME", QFile::encodeName(home.path()));
        tessary::app::configureSettingsStore();
        QCOMPARE(QSettings::defaultFormat(), QSettings::IniFormat);

        // Written through the QML settings object, exactly as the view layout is.
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Qt.labs.settings\n"
                          "Settings { category: \"SpatialView\"; property string userLayout: \"{}\" }\n",
                          QUrl());
        std::unique_ptr<QObject> settings(component.create());
        QVERIFY2(settings, qPrintable(component.errorString()));
        settings->setProperty("userLayout", QStringLiteral("{\"dock\":1}"));
        // Destroying the settings object writes out what it still holds; the file is read right
        // after, with no event loop having run in between.
        settings.reset();

        // In the INI format the file is named after organisation and application, both Tessary
        // here, and the category becomes the group in the key read below.
        const QString iniPath = home.path() + QStringLiteral("/Tessary/Tessary.ini");
        QVERIFY2(QFile::exists(iniPath), qPrintable(iniPath));
        QSettings ini(iniPath, QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("SpatialView/userLayout")).toString(), QStringLiteral("{\"dock\":1}"));
    }

    void dataStreamVersionIsFixed()
    {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // A new stream takes the version of the Qt it runs with, so stored data could change with
        // an upgrade of Qt unless the number is set.
        tessary::prepareDataStream(out);
        QCOMPARE(out.version(), 22);
    }

    void rootComponentResourceExists()
    {
        QVERIFY(QFile::exists(QStringLiteral(":/qt/qml/Tessary/app/Main.qml")));
        QVERIFY(QFile::exists(QStringLiteral(":/qt/qml/Tessary/qmldir")));
        QVERIFY(!QIcon(QStringLiteral(":/qt/qml/Tessary/assets/icons/Tessary.ico")).isNull());
    }

    void brokenRootEndsWithMinusOneAndNoWindow()
    {
        const QUrl root = QUrl::fromLocalFile(tessary::test::testDataDir() + QStringLiteral("/app/BrokenRoot.qml"));
        // The test fails if this warning does not come, so it also proves that the root broke on
        // the unknown type.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".*NoSuchType.*")));
        const int status = tessary::app::runApplication(*qGuiApp, root);
        QCOMPARE(status, -1);
        QVERIFY(QGuiApplication::topLevelWindows().isEmpty());
    }

    void closingTheLastWindowDuringADragEndsCleanly()
    {
        const QUrl root = QUrl::fromLocalFile(tessary::test::testDataDir() + QStringLiteral("/app/DragThenClose.qml"));
        const int status = tessary::app::runApplication(*qGuiApp, root);
        QCOMPARE(status, 0);
    }

    void startUpDrawsTextNativelyInTheBasicStyle()
    {
        // Distance-field glyphs are made during the frame's synchronisation
        // with the GUI thread waiting; the program's text must not be.
        const QUrl root = QUrl::fromLocalFile(tessary::test::testDataDir() + QStringLiteral("/app/TextRendering.qml"));
        QCOMPARE(tessary::app::runApplication(*qGuiApp, root), 0);
        QCOMPARE(QQuickStyle::name(), QStringLiteral("Basic"));
    }

    // The start-up frame closed from outside (the window manager's Alt+F4)
    // while the interface loads, or after the workspace window came: the
    // close is the program's and reaches the workspace window, and the frame
    // stays in its place until the hand-over. The user's close is not lost.
    void closingTheFrameClosesTheProgram_data()
    {
        QTest::addColumn<bool>("beforeHandOver");
        QTest::newRow("while the interface loads") << true;
        QTest::newRow("once the workspace window shows") << false;
    }
    void closingTheFrameClosesTheProgram()
    {
        QFETCH(bool, beforeHandOver);
        tessary::app::StartupFrame frame;
        frame.show();
        QWindow *frameWindow = nullptr;
        // Has to come before workspace is shown, or the loop could settle on that window, as it
        // keeps the last visible one.
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            if (window->isVisible())
                frameWindow = window;
        }
        QVERIFY(frameWindow && frame.isShown());
        QQuickWindow workspace;
        int closes = 0;
        WindowCloseCounter counter(&closes);
        workspace.installEventFilter(&counter);
        workspace.resize(400, 300);
        workspace.show();
        if (!beforeHandOver)
            frame.handOver();
        // The frame turns the close down, hence false, and stays shown in both rows; the close is
        // passed on to the workspace window, where counter sees it.
        QVERIFY(!frameWindow->close());
        QVERIFY(frame.isShown());
        if (beforeHandOver)
            frame.handOver();
        // The close may arrive later through the event loop, so the test waits for it. One close
        // event is expected whether the hand-over came before or after.
        QTRY_COMPARE(closes, 1);
        QVERIFY(!workspace.isVisible());
        QTRY_VERIFY(!frame.isShown());
    }

    void realRootOpensOneWorkspaceWindow()
    {
        tessary::app::registerQmlTypes();
        // Declared before the engine so that it is destroyed after it; the root is given a plain
        // pointer to the controller.
        TabDragController controller;
        QQmlApplicationEngine engine;
        engine.rootContext()->setContextProperty(QStringLiteral("appBuildInfo"), tessary::app::appBuildInfo());
        // Initial properties are applied while the root is created, so they have to be set before
        // load.
        engine.setInitialProperties({{QStringLiteral("dragBridge"), QVariant::fromValue<QObject *>(&controller)}});
        engine.load(tessary::app::rootComponentUrl());
        QCOMPARE(engine.rootObjects().size(), 1);
        QObject *root = engine.rootObjects().constFirst();
        QCOMPARE(root->property("dragBridge").value<QObject *>(), &controller);
        const QVariantList windows = root->property("windows").toList();
        QCOMPARE(windows.size(), 1);
        auto *window = qobject_cast<QWindow *>(windows.constFirst().value<QObject *>());
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->objectName(), QStringLiteral("workspaceWindow"));
    }

    void rootWithoutDragBridgeCannotBeCreated()
    {
        tessary::app::registerQmlTypes();
        QQmlApplicationEngine engine;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".*")));
        engine.load(tessary::app::rootComponentUrl());
        QVERIFY(engine.rootObjects().isEmpty());
    }

    void startUpInstallsTheLineBuilder()
    {
        // The program's own start-up path opens the projects: a line whose
        // stored points disagree with its construction is refused, one that
        // agrees opens.
        tessary::spatial::ProjectServices::setLineBuilder({});
        TempFolder folder;
        EnvOverride home("TESSARY_PROJECT_HOME", folder.path().toUtf8());
        EnvOverride config("TESSARY_CONFIG_HOME", folder.filePath(QStringLiteral("config")).toUtf8());
        // Reads TESSARY_CONFIG_HOME, so it must follow the override above, which keeps the run's
        // settings in the temporary folder.
        tessary::app::configureSettingsStore();
        const QString agreeing = writeCurveProject(folder.filePath(QStringLiteral("agreeing.tessary")), true);
        const QString edited = writeCurveProject(folder.filePath(QStringLiteral("edited.tessary")), false);
        QVERIFY2(QFile::exists(agreeing), qPrintable(agreeing));
        QVERIFY2(QFile::exists(edited), qPrintable(edited));

        // The builder was cleared at the start, so the refusal with 3 depends on runApplication
        // installing it. The edited project goes first, before an earlier run could have done so.
        QCOMPARE(tessary::app::runApplication(*qGuiApp, projectOpeningRoot(folder, QStringLiteral("Edited.qml"), edited)), 3);
        QCOMPARE(
            tessary::app::runApplication(*qGuiApp, projectOpeningRoot(folder, QStringLiteral("Agreeing.qml"), agreeing)), 0);
    }

    void buildFeaturesSingleton()
    {
        tessary::app::registerQmlTypes();
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Tessary.Features 1.0\n"
                          "QtObject { property bool value: BuildFeatures.spatial3d;"
                          " property var first: BuildFeatures; property var second: BuildFeatures }\n",
                          QUrl());
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("value").toBool(), false);
        QCOMPARE(object->property("first").value<QObject *>(), object->property("second").value<QObject *>());

        QQmlComponent writer(&engine);
        writer.setData("import QtQuick\nimport Tessary.Features 1.0\n"
                       "QtObject { Component.onCompleted: BuildFeatures.spatial3d = true }\n",
                       QUrl());
        // Assigning to a read-only property raises an error in the handler, which Qt prints as a
        // warning naming the property. The object is still created, so the value is checked once
        // more through the binding made earlier.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".*spatial3d.*")));
        std::unique_ptr<QObject> assigned(writer.create());
        QVERIFY(assigned);
        QCOMPARE(object->property("value").toBool(), false);
    }
};

// Makes the GUI application object that the tests pass on as qGuiApp.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
