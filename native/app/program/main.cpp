#include "app/startup.h"
#include "app/startupframe.h"
#include "spatial/excel/workbookreader.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QtQml/qqmlextensionplugin.h>

// The QML module Tessary is linked in statically.
Q_IMPORT_QML_PLUGIN(TessaryPlugin)

int main(int argc, char *argv[])
{
    // First, while the program is one thread and GDAL's libraries are loaded
    // already: its workbook reader is a copy of it, ready at once.
    tessary::spatial::forkWorkbookReaderAtStart();
    QGuiApplication app(argc, argv);
    tessary::app::setApplicationIdentity();
    QCommandLineParser parser;
    tessary::app::processCommandLine(parser, app);
    // The window's frame is on screen before anything else loads.
    tessary::app::configureQuickScene();
    tessary::app::StartupFrame frame;
    frame.show();
    tessary::app::installQtTranslations();
    tessary::app::configureSettingsStore();
    tessary::app::configureGdalData(QCoreApplication::applicationDirPath());
    tessary::app::installFileStoreServices();
    return tessary::app::runApplication(app, tessary::app::rootComponentUrl(), &frame);
}
