#include "app/startup.h"

#include "app/appbuildinfo.h"
#include "app/qmltypes.h"
#include "app/quickdialogtexts.h"
#include "app/startupframe.h"
#include "common/backgroundpools.h"
#include "files/store/attachmentarchive.h"
#include "files/store/catalogdatabase.h"
#include "spatial/geometry/constructedline.h"
#include "spatial/project/projectservices.h"
#include "workspace/tabdragcontroller.h"
#include "workspace/windowplacement.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QTranslator>

namespace tessary::app {

QString applicationVersion()
{
    return QStringLiteral("1.1.0");
}

void setApplicationIdentity()
{
    QCoreApplication::setApplicationName(QStringLiteral("Tessary"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tessary"));
    QCoreApplication::setApplicationVersion(applicationVersion());
}

void processCommandLine(QCommandLineParser &parser, const QCoreApplication &app)
{
    parser.setApplicationDescription(QStringLiteral("Tessary desktop data workspace"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(app);
}

void configureSettingsStore()
{
    const QString home = qEnvironmentVariable("TESSARY_CONFIG_HOME");
    if (home.isEmpty())
        return;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home);
}

void configureGdalData(const QString &applicationDir)
{
    if (!qEnvironmentVariableIsEmpty("GDAL_DATA"))
        return;
    const QString folder = applicationDir + QStringLiteral("/share/gdal");
    if (QFileInfo(folder).isDir())
        qputenv("GDAL_DATA", QFile::encodeName(folder));
}

void installFileStoreServices()
{
    spatial::ProjectServices::setCatalogRecorder(&files::recordCatalogProject);
    spatial::ProjectServices::setAttachmentArchiver(&files::archiveProjectFiles);
}

void installProjectServices()
{
    spatial::ProjectServices::setLineBuilder(&spatial::constructLine);
}

void configureQuickScene()
{
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QQuickWindow::setTextRenderType(QQuickWindow::NativeTextRendering);
}

void installQtTranslations()
{
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const QString &catalogue : { QStringLiteral("qtbase"), QStringLiteral("qtdeclarative") }) {
        auto *translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(QLocale(), catalogue, QStringLiteral("_"), folder))
            QCoreApplication::installTranslator(translator);
        else
            delete translator;
    }
    // Installed last, so asked first; it answers only for its own texts.
    QCoreApplication::installTranslator(new QuickDialogTexts(QCoreApplication::instance()));
}

QUrl rootComponentUrl()
{
    // Qt 6.4 has no QQmlApplicationEngine::loadFromModule; the module's
    // resource URL of Main is the same component.
    return QUrl(QStringLiteral("qrc:/qt/qml/Tessary/app/Main.qml"));
}

int runApplication(QGuiApplication &app, const QUrl &root, StartupFrame *frame)
{
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/qt/qml/Tessary/assets/icons/Tessary.ico")));
    configureQuickScene();
    workspace::WindowPlacement::keepShownWindowsOnScreen();
    installProjectServices();
    registerQmlTypes();

    // The controller outlives every QML object that holds it as dragBridge.
    TabDragController dragController;
    int status = 0;
    {
        QQmlApplicationEngine engine;
        engine.rootContext()->setContextProperty(QStringLiteral("appBuildInfo"), appBuildInfo());
        QVariantMap initial { { QStringLiteral("dragBridge"),
            QVariant::fromValue(static_cast<QObject *>(&dragController)) } };
        if (frame && frame->isShown())
            initial.insert(QStringLiteral("startupPosition"), QPointF(frame->position()));
        engine.setInitialProperties(initial);
        QObject::connect(
            &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(-1); },
            Qt::QueuedConnection);
        engine.load(root);
        if (frame)
            frame->handOver();
        status = app.exec();
    }
    // A project save still running when the last window closed finishes
    // here, while everything it uses is alive; left to the pool's own end
    // among the program's static objects, it could run on into ones already
    // destroyed and never end. So does the saving of an API key the user
    // saved last: a keyring that hangs gives each of its calls up after its
    // own limit.
    waitForBackgroundPools();
    return status;
}

} // namespace tessary::app
