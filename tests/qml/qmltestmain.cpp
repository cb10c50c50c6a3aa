#include "app/appbuildinfo.h"
#include "app/qmltypes.h"
#include "app/startup.h"
#include "chatservicemock.h"
#include "common/backgroundpools.h"
#include "faketoolhost.h"
#include "inputevents.h"
#include "loopbacktiles.h"
#include "testtools.h"
#include "urlrecorder.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QQmlContext>
#include <QTemporaryDir>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(TessaryPlugin)

// Prepares each QML test engine the way the program prepares its own.
class QmlTestSetup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        // Settings, projects, the assistant's store and the files home in a
        // folder of this run's own, unless the test names them: runs go side
        // by side and must not read what another one wrote.
        static QTemporaryDir homes;
        for (const char *variable :
            { "TESSARY_CONFIG_HOME", "TESSARY_PROJECT_HOME", "TESSARY_AI_HOME", "TESSARY_FILES_HOME" }) {
            if (!qEnvironmentVariableIsEmpty(variable))
                continue;
            const QString folder = homes.filePath(QString::fromLatin1(variable).toLower());
            QDir().mkpath(folder);
            qputenv(variable, QFile::encodeName(folder));
        }
        tessary::app::setApplicationIdentity();
        tessary::app::configureSettingsStore();
        tessary::app::configureQuickScene();
        tessary::app::installProjectServices();
        tessary::app::registerQmlTypes();
        LoopbackTileServer::registerQmlType();
        TestTools::registerQmlType();
        UrlRecorder::registerQmlType();
        ChatServiceMock::registerQmlType();
        InputEvents::registerQmlType();
        qmlRegisterType<FakeToolHost>("Tessary.Test", 1, 0, "FakeToolHost");
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("appBuildInfo"), tessary::app::appBuildInfo());
    }
    // The program's own end: a project save or key call that a test left
    // running ends here, before the runner's static objects go.
    void cleanupTestCase() { tessary::waitForBackgroundPools(); }
};

QUICK_TEST_MAIN_WITH_SETUP(tessary_qml, QmlTestSetup)

#include "qmltestmain.moc"
