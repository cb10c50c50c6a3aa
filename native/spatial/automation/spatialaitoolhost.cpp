/*
 * Sorts the assistant's tool calls between the host's own map tools and the bound document, and
 * looks after the bindings to both. A call enters through aiExecuteTool, which checks the thread,
 * matches the tool name and hands over to one method. The waiting requests share one counter with
 * the bindings: whatever makes their result stale raises it, and they compare it with the value
 * they started under. Rebinding therefore has a fixed order: raise the counter, stop the old
 * document's work while it is still bound, then exchange connections and pointer and announce the
 * change.
 */
#include "spatial/automation/spatialaitoolhost.h"

#include "spatial/automation/hostkeys_p.h"
#include "maps/canvas/mapcanvas.h"
#include "spatial/aitools/aitoolcatalog.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/editors/uiinputplan.h"

#include <QThread>

namespace tessary::spatial {

namespace {

using hostkeys::key;

bool isTool(const QString &name, const char *underscored)
{
    // The dotted spelling is the same name with "spatial." for "spatial_".
    const QString canonical = QString::fromLatin1(underscored);
    // mid(8) cuts off "spatial_", so "spatial_fit_node" also matches "spatial.fit_node". Names
    // passed as `underscored` must begin with that prefix.
    return name == canonical || name == QStringLiteral("spatial.") + canonical.mid(8);
}

} // namespace

SpatialAiToolHost::SpatialAiToolHost(QObject *parent)
    : QObject(parent)
{
    // Makes the future type known to the meta-object system, as the asynchronous methods are
    // called by name and return it.
    qRegisterMetaType<QFuture<QVariantMap>>();
}

// A request waiting in a nested event loop below this object finds its
// guarded pointer to the host cleared and answers "cancelled"; the signal
// connections to the host end with it.
SpatialAiToolHost::~SpatialAiToolHost() = default;

SpatialDocument *SpatialAiToolHost::document() const
{
    return m_document.data();
}

MapCanvas *SpatialAiToolHost::map() const
{
    return m_map.data();
}

bool SpatialAiToolHost::onOwnThread() const
{
    return QThread::currentThread() == thread();
}

// A document living in another thread is left alone, as it must not be called from here. After its
// destruction the guarded pointer is null and nothing happens.
void SpatialAiToolHost::cancelDocumentTools()
{
    if (m_document && m_document->thread() == QThread::currentThread())
        m_document->cancelAiTools();
}

// Runs when the bound document opens a project. The bindings stay, but stored routes and place
// candidates came from the previous project and are dropped.
void SpatialAiToolHost::forgetProject()
{
    advanceGeneration();
    cancelDocumentTools();
    m_routePlans.clear();
    m_placeCandidates.clear();
}

void SpatialAiToolHost::setDocument(SpatialDocument *document)
{
    // Setting the same document again must not cancel requests that are waiting.
    if (m_document.data() == document)
        return;
    advanceGeneration();
    // Has to come before the new pointer is stored, or the new document would be cancelled and the
    // old one left running.
    cancelDocumentTools();
    m_routePlans.clear();
    m_placeCandidates.clear();
    // Only the connections made here are cut. Leaving them would let the old document clear the
    // plans of the new one.
    for (const QMetaObject::Connection &connection : std::as_const(m_documentConnections))
        disconnect(connection);
    m_documentConnections.clear();
    m_document = document;
    if (document) {
        m_documentConnections.append(
            connect(document, &SpatialDocument::projectOpened, this, &SpatialAiToolHost::forgetProject));
        m_documentConnections.append(connect(
            document, &SpatialDocument::aiToolCardSummaryChanged, this, &SpatialAiToolHost::aiToolCardSummaryChanged));
        // A destroyed document reads as unbound; pending requests end.
        m_documentConnections.append(
            connect(document, &QObject::destroyed, this, [this] { advanceGeneration(); }));
    }
    // Sent last, so a handler that reads the property finds the new document fully connected.
    emit documentChanged();
}

void SpatialAiToolHost::setMap(MapCanvas *map)
{
    if (m_map.data() == map)
        return;
    advanceGeneration();
    cancelDocumentTools();
    // The route plans are kept, unlike in setDocument: they hold coordinates that do not depend on
    // a view and can still be drawn on another map.
    m_placeCandidates.clear();
    for (const QMetaObject::Connection &connection : std::as_const(m_mapConnections))
        disconnect(connection);
    m_mapConnections.clear();
    m_map = map;
    if (map) {
        // Every change of view ends a waiting search or route, so a late answer cannot pull the
        // map away from where the user has just moved it.
        const auto advance = [this] { advanceGeneration(); };
        m_mapConnections.append(connect(map, &MapCanvas::cameraChanged, this, advance));
        m_mapConnections.append(connect(map, &MapCanvas::navigationStarted, this, advance));
        m_mapConnections.append(connect(map, &MapCanvas::projectionChanged, this, advance));
        m_mapConnections.append(connect(map, &QObject::destroyed, this, advance));
    }
    emit mapChanged();
}

QVariantList SpatialAiToolHost::aiToolDefinitions(const QString &mode)
{
    if (!onOwnThread() || !m_document || m_document->thread() != thread())
        return {};
    QVariantList definitions = m_document->aiToolDefinitions(mode);
    // Without a map only the document's own tools are offered.
    if (!m_map)
        return definitions;
    QList<const char *> names { "spatial_locate_place", "spatial_fit_node", "spatial_ui_action",
        "spatial_plan_route" };
    // The drawing tool is offered in the "agent" mode only.
    if (mode == QLatin1String("agent"))
        names.append("spatial_draw_feature");
    for (const char *name : std::as_const(names)) {
        // A name the catalogue does not know is left out without an error.
        if (const auto record = findToolByName(QString::fromLatin1(name)))
            definitions.append(record->toolDefinition());
    }
    return definitions;
}

// Falls back to "ask", so the drawing tool is not among the answers.
QVariantList SpatialAiToolHost::aiToolDefinitions()
{
    return aiToolDefinitions(QStringLiteral("ask"));
}

QVariantMap SpatialAiToolHost::aiReferenceContext(const QStringList &ids)
{
    if (!onOwnThread() || !m_document || m_document->thread() != thread())
        return errorResult(key("reference_host_unavailable"));
    return m_document->aiReferenceContext(ids);
}

QVariantMap SpatialAiToolHost::aiExecuteTool(
    const QString &name, const QVariantMap &arguments, bool allowWrite, qlonglong expectedRevision)
{
    if (!onOwnThread())
        return errorResult(key("wrong_thread"));
    // These two come before the document checks because they test map, document and size
    // themselves and answer with a message for the user.
    if (isTool(name, "spatial_locate_place"))
        return locatePlace(arguments);
    if (isTool(name, "spatial_fit_node"))
        return fitNode(arguments);
    if (!m_document)
        return errorResult(key("document_unavailable"));
    // The calls below reach into the document directly, which is only possible from its own
    // thread.
    if (m_document->thread() != thread())
        return errorResult(key("wrong_thread"));
    if (isTool(name, "spatial_plan_route"))
        return planRoute(arguments);
    if (isTool(name, "spatial_draw_feature")) {
        // A confirmed drawing runs as a UI intent, never as a direct call.
        if (allowWrite)
            return errorResult(key("ui_intent_unavailable"));
        return planDrawFeature(arguments, expectedRevision);
    }
    if (isTool(name, "spatial_ui_action")) {
        // The intent is played on the page, so it needs a bound map although the check itself
        // reads only the document.
        if (!m_map)
            return errorResult(key("ui_intent_unavailable"));
        return validateUiAction(arguments, expectedRevision);
    }
    // Names not matched above go to the document unchanged, including unknown ones, which it has
    // to answer.
    return m_document->aiExecuteTool(name, arguments, allowWrite, expectedRevision);
}

QVariantMap SpatialAiToolHost::aiExecuteTool(const QString &name, const QVariantMap &arguments, bool allowWrite)
{
    // -1 stands for "no expected revision" and switches off the revision checks of the host's own
    // tools.
    return aiExecuteTool(name, arguments, allowWrite, -1);
}

QVariantMap SpatialAiToolHost::aiExecuteTool(const QString &name, const QVariantMap &arguments)
{
    return aiExecuteTool(name, arguments, false, -1);
}

// Goes straight to the document without matching the host's map tools. When the document cannot be
// used the caller still gets a finished future holding an error, so it can wait for it in the
// usual way.
QFuture<QVariantMap> SpatialAiToolHost::aiExecuteToolAsync(const QString &name, const QVariantMap &arguments)
{
    if (onOwnThread() && m_document && m_document->thread() == thread())
        return m_document->aiExecuteToolAsync(name, arguments);
    return QtFuture::makeReadyFuture(errorResult(key("document_unavailable")));
}

QFuture<QVariantMap> SpatialAiToolHost::aiAwaitToolJob(const QString &name, const QVariantMap &started)
{
    if (onOwnThread() && m_document && m_document->thread() == thread())
        return m_document->aiAwaitToolJob(name, started);
    return QtFuture::makeReadyFuture(errorResult(key("document_unavailable")));
}

// Ends waiting map requests and the document's work together. Stored routes and candidates remain,
// so a route planned before can still be drawn. fitNode calls this before it moves the map.
void SpatialAiToolHost::cancelAiTools()
{
    advanceGeneration();
    cancelDocumentTools();
}

} // namespace tessary::spatial
