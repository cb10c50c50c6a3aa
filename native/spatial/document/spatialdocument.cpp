/*
 * Sets up and tears down a spatial document and answers the cheap reads that QML properties and
 * command handlers make of it. The constructor wires the change signals before it installs the
 * built-in resources; the destructor only flags running work as canceled. Property reads that
 * touch document state test the calling thread first and answer an empty, zero or false value from
 * a foreign one. The node lookups make no such test and hand out pointers into the node table,
 * null for an unknown id. Job and project records may still be null, so their reads carry an
 * answer for that case.
 */
#include "spatial/document/spatialdocument.h"

#include "spatial/commands/commandcatalog.h"
#include "spatial/document/projectstate.h"
#include "spatial/document/sourcestate.h"
#include "spatial/document/spatialdisplaysettings.h"
#include "spatial/document/translationstate.h"
#include "spatial/symbols/builtinsymbols.h"

#include <QThread>
#include <QUuid>

namespace tessary::spatial {

namespace {

QString newSessionId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

SpatialDocument::SpatialDocument(QObject *parent)
    : QObject(parent)
{
    attributeWriteJobState
        = { { QStringLiteral("busy"), false }, { QStringLiteral("progress"), 100 }, { QStringLiteral("processed"), 0 },
              { QStringLiteral("total"), 0 }, { QStringLiteral("phase"), QStringLiteral("idle") },
              { QStringLiteral("message"), QString() }, { QStringLiteral("error"), QString() } };

    // The setting belongs to a process-wide object, so its signal is forwarded as this document's
    // own notify signal. Qt drops the connection when the document is destroyed.
    connect(SpatialDisplaySettings::instance(), &SpatialDisplaySettings::thresholdChanged, this,
        &SpatialDocument::displayThresholdChanged);

    ensureMarkerResources();

    sessionId = newSessionId();
    instanceId = newSessionId();
    // Connected during construction, so it runs before directly connected slots added later, and
    // those already see the new session id. instanceId keeps its value here.
    connect(this, &SpatialDocument::projectOpened, this, [this] {
        sessionId = newSessionId();
        // A fetch for the assistant must not import into another project.
        ++aiFetchGeneration;
    });
    // The tool host calls aiExecuteToolAsync by name.
    qRegisterMetaType<QFuture<QVariantMap>>();

    // The braced list needs one common type, so only signals without parameters fit in it.
    for (auto signal : { &SpatialDocument::groupsChanged, &SpatialDocument::sourceJobChanged,
             &SpatialDocument::regionSelectionJobChanged, &SpatialDocument::attributeWriteJobChanged,
             &SpatialDocument::projectStateChanged })
        connect(this, signal, this, &SpatialDocument::editStateChanged);

    connect(this, &SpatialDocument::groupsChanged, this, [this] { featureSearchIndex.valid = false; });

    installBuiltinResources();
    ensureQuickTemplateCategories();
}

SpatialDocument::~SpatialDocument()
{
    // Workers may still run and keep the shared records alive; they only need
    // to learn that nobody waits for their result any more.
    if (sourceState)
        sourceState->cancelAll();
    // The state can exist without a control, hence both tests.
    if (translationState && translationState->control)
        translationState->control->canceled.store(true);
}

// Compares with the thread the object belongs to at the moment, so the answer follows a
// moveToThread.
bool SpatialDocument::onOwnerThread() const
{
    return QThread::currentThread() == thread();
}

const SpatialNode *SpatialDocument::lookupNode(const QString &id) const
{
    const auto it = nodes.constFind(id);
    return it == nodes.cend() ? nullptr : &it.value();
}

// Writing through this pointer neither raises the revision nor emits a signal; the dispatcher does
// both after the command.
SpatialNode *SpatialDocument::editableNode(const QString &id)
{
    const auto it = nodes.find(id);
    return it == nodes.end() ? nullptr : &it.value();
}

// A layer answers itself and a feature its parent, provided that parent is a layer. A group or an
// unknown id gives null.
const SpatialNode *SpatialDocument::owningLayer(const QString &id) const
{
    const SpatialNode *node = lookupNode(id);
    if (!node)
        return nullptr;
    if (node->kind == SpatialNode::Layer)
        return node;
    if (node->kind == SpatialNode::Feature) {
        const SpatialNode *layer = lookupNode(node->parentId);
        return layer && layer->kind == SpatialNode::Layer ? layer : nullptr;
    }
    return nullptr;
}

// Climbs the parent ids until a group turns up, so a group answers itself. A parent id that names
// no node ends the climb with null.
const SpatialNode *SpatialDocument::owningGroup(const QString &id) const
{
    const SpatialNode *node = lookupNode(id);
    while (node && node->kind != SpatialNode::Group)
        node = lookupNode(node->parentId);
    return node;
}

// One counter serves all prefixes: at 41, a call with "layer" gives "layer-42" and a following one
// with "feature" gives "feature-43".
QString SpatialDocument::nextId(const QString &prefix)
{
    ++idCounter;
    return prefix + QLatin1Char('-') + QString::number(idCounter);
}

QVariantList SpatialDocument::commandCatalog() const
{
    return tessary::spatial::commandCatalog();
}

QString SpatialDocument::selectedId() const
{
    return onOwnerThread() ? selectedNodeId : QString();
}

QStringList SpatialDocument::selectedFeatureIds() const
{
    return onOwnerThread() ? selectedFeatureList : QStringList();
}

int SpatialDocument::selectedFeatureCount() const
{
    return onOwnerThread() ? int(selectedFeatureList.size()) : 0;
}

QString SpatialDocument::activeTool() const
{
    return onOwnerThread() ? activeToolName : QString();
}

int SpatialDocument::displayThreshold() const
{
    return SpatialDisplaySettings::instance()->threshold();
}

QString SpatialDocument::coordinateDisplay() const
{
    return onOwnerThread() ? coordinateDisplayId : QString();
}

QString SpatialDocument::coordinateFormat() const
{
    return onOwnerThread() ? coordinateFormatName : QString();
}

bool SpatialDocument::coordinateApproximate() const
{
    return onOwnerThread() && coordinateApproximateAllowed;
}

bool SpatialDocument::canPasteFeatures() const
{
    return onOwnerThread() && !clipboardFeatures.isEmpty();
}

// The 0 given to a foreign thread looks the same as the revision of an unchanged new document.
quint64 SpatialDocument::revision() const
{
    return onOwnerThread() ? revisionNumber : 0;
}

QVariantMap SpatialDocument::sourceJob() const
{
    // Keeps the "busy" key present, so a binding reads false instead of undefined before any
    // source state exists.
    if (!onOwnerThread() || !sourceState)
        return { { QStringLiteral("busy"), false } };
    return sourceState->job;
}

QVariantMap SpatialDocument::regionSelectionJob() const
{
    if (!onOwnerThread() || !sourceState)
        return {};
    return sourceState->regionSelectionJob;
}

QVariantMap SpatialDocument::translationJob() const
{
    if (!onOwnerThread() || !translationState)
        return { { QStringLiteral("busy"), false } };
    return translationState->job;
}

QVariantMap SpatialDocument::attributeWriteJob() const
{
    return onOwnerThread() ? attributeWriteJobState : QVariantMap();
}

QVariantMap SpatialDocument::projectState() const
{
    if (!onOwnerThread())
        return {};
    // No project state yet reads as unbound, idle and clean, whereas a foreign thread gets a map
    // without these keys.
    if (!projectStateRecord)
        return { { QStringLiteral("bound"), false }, { QStringLiteral("busy"), false },
            { QStringLiteral("dirty"), false } };
    return projectStateRecord->toMap();
}

// The property notifies through projectOpened, so bindings do not read the view again on
// projectStateChanged.
QVariantMap SpatialDocument::projectView() const
{
    if (!onOwnerThread() || !projectStateRecord)
        return {};
    return projectStateRecord->view();
}

} // namespace tessary::spatial
