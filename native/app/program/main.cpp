#include "app/startup.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QtQml/qqmlextensionplugin.h>

// The QML module Tessary is linked in statically.
Q_IMPORT_QML_PLUGIN(TessaryPlugin)

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    tessary::app::setApplicationIdentity();
    tessary::app::installQtTranslations();
    QCommandLineParser parser;
    tessary::app::processCommandLine(parser, app);
    tessary::app::configureSettingsStore();
    tessary::app::configureGdalData(QCoreApplication::applicationDirPath());
    tessary::app::installFileStoreServices();
    return tessary::app::runApplication(app, tessary::app::rootComponentUrl());
}
