/*
 * Makes the module's C++ classes usable from QML under the import Tessary.Spatial 1.0.
 * Registration is process-wide and not tied to an engine, so it has to happen before the first QML
 * file that imports the module is loaded, or its type names will not resolve. All classes but the
 * last can be created in QML; the last is a singleton that the engine makes on demand.
 */
#include "spatial/qml/spatialtypes.h"

#include "spatial/automation/spatialaitoolhost.h"
#include "spatial/automation/spatialuiinput.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/drawing/drawingsession.h"
#include "spatial/drawing/drawingsnapper.h"
#include "spatial/editoritems/spatialsymbolpreview.h"
#include "spatial/editors/spatiallabeleditor.h"
#include "spatial/editors/spatiallayereditor.h"
#include "spatial/editors/spatialpasteeditor.h"
#include "spatial/editors/spatialsymboleditor.h"
#include "spatial/editors/spatialtemplateeditor.h"
#include "spatial/editors/spatialtemplatereplacement.h"
#include "spatial/models/heldrowsmodel.h"
#include "spatial/models/heldtablemodel.h"
#include "spatial/models/quicktemplatecards.h"
#include "spatial/models/spatialattributepagemodel.h"
#include "spatial/models/spatialattributerowidentity.h"
#include "spatial/models/spatialbusinessrecordeditor.h"
#include "spatial/models/spatialbusinessviewmodel.h"
#include "spatial/models/spatialoverviewmodel.h"
#include "spatial/models/spatialrowsmodel.h"
#include "spatial/qml/spatialvaluetext.h"
#include "spatial/scenes/sourcetilescene.h"
#include "spatial/scenes/vectorscene.h"

#include <QQmlEngine>

namespace tessary::spatial {

// The string in each call is the name QML files write. Changing it breaks those files when they
// load, though the C++ code still compiles, while a C++ class can be renamed freely as long as its
// string stays. A class registered with qmlRegisterType must derive from QObject and be
// constructible without arguments, because the QML engine creates the instances.
void registerSpatialTypes()
{
    // Classes are added here in the module's order as they are built. The
    // document goes by a name of its own: the module Tessary's component
    // SpatialDocument is an instance of it.
    qmlRegisterType<SpatialAiToolHost>("Tessary.Spatial", 1, 0, "SpatialAiToolHost");
    qmlRegisterType<SpatialDocument>("Tessary.Spatial", 1, 0, "NativeSpatialDocument");
    // The numbers are the major and minor version of the import. A type registered with 1, 1 would
    // stay hidden from files that import 1.0.
    qmlRegisterType<VectorScene>("Tessary.Spatial", 1, 0, "VectorScene");
    qmlRegisterType<SourceTileScene>("Tessary.Spatial", 1, 0, "SourceTileScene");
    qmlRegisterType<SpatialRowsModel>("Tessary.Spatial", 1, 0, "SpatialRowsModel");
    qmlRegisterType<SpatialAttributePageModel>("Tessary.Spatial", 1, 0, "SpatialAttributePageModel");
    qmlRegisterType<SpatialAttributeRowIdentity>("Tessary.Spatial", 1, 0, "SpatialAttributeRowIdentity");
    qmlRegisterType<SpatialTemplateEditor>("Tessary.Spatial", 1, 0, "SpatialTemplateEditor");
    qmlRegisterType<SpatialTemplateReplacement>("Tessary.Spatial", 1, 0, "SpatialTemplateReplacement");
    qmlRegisterType<SpatialPasteEditor>("Tessary.Spatial", 1, 0, "SpatialPasteEditor");
    qmlRegisterType<SpatialLayerEditor>("Tessary.Spatial", 1, 0, "SpatialLayerEditor");
    qmlRegisterType<SpatialUiInput>("Tessary.Spatial", 1, 0, "SpatialUiInput");
    qmlRegisterType<SpatialBusinessRecordEditor>("Tessary.Spatial", 1, 0, "SpatialBusinessRecordEditor");
    qmlRegisterType<SpatialBusinessViewModel>("Tessary.Spatial", 1, 0, "SpatialBusinessViewModel");
    qmlRegisterType<SpatialOverviewModel>("Tessary.Spatial", 1, 0, "SpatialOverviewModel");
    qmlRegisterType<HeldRowsModel>("Tessary.Spatial", 1, 0, "HeldRowsModel");
    qmlRegisterType<HeldTableModel>("Tessary.Spatial", 1, 0, "HeldTableModel");
    qmlRegisterType<SpatialLabelEditor>("Tessary.Spatial", 1, 0, "SpatialLabelEditor");
    qmlRegisterType<SpatialSymbolEditor>("Tessary.Spatial", 1, 0, "SpatialSymbolEditor");
    qmlRegisterType<SpatialSymbolPreview>("Tessary.Spatial", 1, 0, "SpatialSymbolPreview");
    qmlRegisterType<DrawingSession>("Tessary.Spatial", 1, 0, "DrawingSession");
    qmlRegisterType<DrawingSnapper>("Tessary.Spatial", 1, 0, "DrawingSnapper");
    qmlRegisterType<QuickTemplateCards>("Tessary.Spatial", 1, 0, "QuickTemplateCards");
    // The engine runs this function at the first use of the name, once per engine, and then owns
    // the object; so it must return a new one each time and not a shared instance. The engine
    // arguments are ignored because the object keeps no state. QML calls display directly on the
    // type name.
    qmlRegisterSingletonType<SpatialValueText>("Tessary.Spatial", 1, 0, "SpatialValueText",
        [](QQmlEngine *, QJSEngine *) -> QObject * { return new SpatialValueText; });
}

} // namespace tessary::spatial
