#pragma once

#include <QString>
#include <QUrl>

class QCommandLineParser;
class QCoreApplication;
class QGuiApplication;

// The steps of program start-up, split so that tests can run each of them.
namespace tessary::app {

class StartupFrame;

QString applicationVersion();

// Names the application "Tessary" of the organisation "Tessary", version 1.1.0.
void setApplicationIdentity();

// Declares the help and version options only and processes the command line;
// the parser itself ends the program for help, version and unknown options.
void processCommandLine(QCommandLineParser &parser, const QCoreApplication &app);

// With TESSARY_CONFIG_HOME set and not empty, settings become INI files below
// that folder; otherwise the platform's native store stays in use.
void configureSettingsStore();

// Points GDAL at "<applicationDir>/share/gdal" when GDAL_DATA is empty or
// unset and that folder exists. A GDAL_DATA already set is never changed.
void configureGdalData(const QString &applicationDir);

// Hands the file store's project catalogue and attachment archive to the
// project store, so that every opened or saved project is catalogued,
// backups carry their attachments and opens restore them.
void installFileStoreServices();

// Hands the subsystems' services to the project store: the line builder,
// so that opening a project rebuilds each constructed line from its controls
// and refuses one whose stored points disagree with them.
void installProjectServices();

// The Basic style, and text drawn with the font's own rasteriser rather
// than from distance fields: a distance field is made for each glyph the
// first time it is shown, while the GUI thread waits for the frame's
// synchronisation, and a Chinese glyph takes long enough that new file names,
// table values or tag candidates stalled a frame by 10-20 ms. No text of the
// program is scaled or rotated, which is what distance fields are for.
// Call before the first window is made.
void configureQuickScene();

// Qt's own texts in Chinese, as the rest of the interface: Qt's catalogues
// "qtbase" and "qtdeclarative" for the installed Qt, from Qt's translations
// folder (the buttons and labels of the file, folder and message dialogs),
// the few texts of Qt Quick's dialogs those catalogues lack, and Chinese
// (China) as the default locale, in which the dialogs write dates. A
// catalogue that is not installed is skipped. Call once, after the
// application object exists.
void installQtTranslations();

// The resource URL of the root component Main of the QML module Tessary.
QUrl rootComponentUrl();

// Sets the window icon and configures the scene (configureQuickScene), keeps
// every window shown from then on inside its screen's available area
// (WindowPlacement::keepShownWindowsOnScreen), installs the project services,
// registers the native types, then creates the drag
// controller and the engine, loads `root`, hands `frame` (the window's frame
// shown at start-up, when there is one) over to the loaded window and runs
// the event loop. Returns the loop's exit status, -1 when the root object cannot be
// created. The engine is destroyed before the drag controller.
int runApplication(QGuiApplication &app, const QUrl &root, StartupFrame *frame = nullptr);

} // namespace tessary::app
