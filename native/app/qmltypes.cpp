/*
 * Makes the native types known to QML under versioned module names, some registered here directly
 * and the rest through functions of their own classes or subsystem. It has to run before the
 * engine loads QML that uses them, as runApplication() does.
 */
#include "app/qmltypes.h"

#include "ai/assistant/aiassistant.h"
#include "ai/assistant/aimessagefeed.h"
#include "ai/markdown/aimarkdown.h"
#include "files/workspace/fileworkspace.h"
#include "maps/canvas/mapcanvas.h"
#include "spatial/qml/spatialtypes.h"
#include "ui/buildfeatures.h"
#include "ui/filedropinfo.h"
#include "ui/iconimages.h"
#include "ui/webpageopener.h"
#include "ui/screencolorpicker.h"
#include "workspace/windowplacement.h"

#include <QQmlEngine>

namespace tessary::app {

void registerQmlTypes()
{
    static bool registered = false;
    if (registered)
        return;
    // Set before the registrations start, so even a call made from within one of them would return
    // at once.
    registered = true;

    // Tessary.Workspace
    workspace::WindowPlacement::registerQmlTypes();
    // Tessary.Ui
    ui::ScreenColorPicker::registerQmlTypes();
    ui::FileDropInfo::registerQmlTypes();
    ui::IconImages::registerQmlTypes();
    ui::WebPageOpener::registerQmlTypes();
    // Tessary.Features
    ui::BuildFeatures::registerQmlTypes();
    // Tessary.Maps
    qmlRegisterType<MapCanvas>("Tessary.Maps", 1, 0, "MapCanvas");
    // Tessary.Spatial
    spatial::registerSpatialTypes();
    // Tessary.Files
    files::FileWorkspace::registerQmlTypes();
    // Tessary.AI
    qmlRegisterType<ai::AiAssistant>("Tessary.AI", 1, 0, "AiAssistant");
    qmlRegisterType<ai::AiMessageFeed>("Tessary.AI", 1, 0, "AiMessageFeed");
    ai::AiMarkdown::registerQmlTypes();
}

} // namespace tessary::app
