#include "app/appbuildinfo.h"
#include "app/qmltypes.h"
#include "app/startup.h"
#include "loopbacktiles.h"
#include "testtools.h"
#include "urlrecorder.h"

#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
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
        tessary::app::setApplicationIdentity();
        tessary::app::configureSettingsStore();
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        tessary::app::installProjectServices();
        tessary::app::registerQmlTypes();
        LoopbackTileServer::registerQmlType();
        TestTools::registerQmlType();
        UrlRecorder::registerQmlType();
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("appBuildInfo"), tessary::app::appBuildInfo());
    }
};

QUICK_TEST_MAIN_WITH_SETUP(tessary_qml, QmlTestSetup)

#include "qmltestmain.moc"
