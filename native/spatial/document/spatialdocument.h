#pragma once

#include "common/backgrounddisposal.h"
#include "spatial/attributes/templatecatalog.h"
#include "spatial/core/nodetable.h"
#include "spatial/core/spatialnode.h"
#include "spatial/editing/quicktemplateindex.h"
#include "spatial/geometry/featuregridindex.h"
#include "spatial/symbols/symbolcatalog.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace tessary::spatial {

struct TranslationRedo;
struct TranslationUndo;
struct TranslationResult;

struct AttributeFieldMigration;
struct AttributeQueryScans;
struct AttributeWrite;
struct LayerDefinition;
struct RegionSelectionCommit;
struct RegionSelectionResult;
struct SourceAttributeResult;
struct SourceAttributeWrite;
struct SourceFieldResult;
struct SourceLoadResult;
struct SourceStyleTargets;
class SourceTaskControl;
class CoordinatePreviewSearches;

// The in-memory model of one spatial project: the tree of groups, layers and
// features, the selection, the active tool, the display settings, the
// resource lists, the clipboards and the states of the project binding, the
// source jobs and the move job.
//
// Each spatial tab creates one from QML (as NativeSpatialDocument); the QML
// engine owns it. It lives on the GUI thread and is used from there only:
// every entry point QML can reach checks the calling thread and answers an
// empty value or "wrong_thread" from any other. Workers never touch it; they
// get node copies and shared records.
//
// This class is the façade. Its work is split by domain: the tree reads and
// node maps (documenttree.cpp, documentnodemaps.cpp), selection and tools
// (documentselection.cpp), the spatial query and extents (documentquery.cpp)
// and the built-in resources (documentresources.cpp). Changes reach the
// document only through its command path: the dispatcher
// (documentdispatcher.cpp) checks each command, raises the revision and emits
// the change signals; the executor (documentexecutor.cpp) routes it to the
// handler of its domain. Nothing else raises the revision.
class SpatialDocument : public QObject
{
    Q_OBJECT

    Q_PROPERTY(QVariantList groups READ groups NOTIFY groupsChanged)
    Q_PROPERTY(QVariantList groupSummaries READ groupSummaries NOTIFY groupsChanged)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY groupsChanged)
    Q_PROPERTY(QVariantList visibleFeatures READ visibleFeatures NOTIFY groupsChanged)
    Q_PROPERTY(int visibleFeatureCount READ visibleFeatureCount NOTIFY groupsChanged)
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY selectedIdChanged)
    Q_PROPERTY(QStringList selectedFeatureIds READ selectedFeatureIds NOTIFY selectedFeatureIdsChanged)
    Q_PROPERTY(int selectedFeatureCount READ selectedFeatureCount NOTIFY selectedFeatureIdsChanged)
    Q_PROPERTY(QVariant selection READ selection NOTIFY groupsChanged)
    Q_PROPERTY(QVariant activeLayer READ activeLayer NOTIFY groupsChanged)
    Q_PROPERTY(QVariant activeLayerSummary READ activeLayerSummary NOTIFY groupsChanged)
    Q_PROPERTY(QVariant activeGroup READ activeGroup NOTIFY groupsChanged)
    Q_PROPERTY(QString activeTool READ activeTool NOTIFY activeToolChanged)
    Q_PROPERTY(int displayThreshold READ displayThreshold NOTIFY displayThresholdChanged)
    Q_PROPERTY(QString coordinateDisplay READ coordinateDisplay WRITE setCoordinateDisplay NOTIFY groupsChanged)
    Q_PROPERTY(bool canPasteFeatures READ canPasteFeatures NOTIFY groupsChanged)
    Q_PROPERTY(QVariantMap clipboardState READ clipboardState NOTIFY groupsChanged)
    Q_PROPERTY(QVariantMap editState READ editState NOTIFY editStateChanged)
    Q_PROPERTY(QString coordinateFormat READ coordinateFormat NOTIFY groupsChanged)
    Q_PROPERTY(bool coordinateApproximate READ coordinateApproximate NOTIFY groupsChanged)
    Q_PROPERTY(QVariantList symbols READ symbols NOTIFY groupsChanged)
    Q_PROPERTY(QVariantList attributeTemplates READ attributeTemplates NOTIFY groupsChanged)
    Q_PROPERTY(QVariantList quickTemplates READ quickTemplates NOTIFY groupsChanged)
    Q_PROPERTY(QVariantList attributeFeatures READ attributeFeatures NOTIFY groupsChanged)
    Q_PROPERTY(QStringList attributeFields READ attributeFields NOTIFY groupsChanged)
    Q_PROPERTY(quint64 revision READ revision NOTIFY groupsChanged)
    Q_PROPERTY(QVariantMap sourceJob READ sourceJob NOTIFY sourceJobChanged)
    Q_PROPERTY(QVariantMap regionSelectionJob READ regionSelectionJob NOTIFY regionSelectionJobChanged)
    Q_PROPERTY(QVariantMap translationJob READ translationJob NOTIFY translationJobChanged)
    Q_PROPERTY(QVariantMap attributeWriteJob READ attributeWriteJob NOTIFY attributeWriteJobChanged)
    Q_PROPERTY(QVariantMap projectState READ projectState NOTIFY projectStateChanged)
    Q_PROPERTY(QVariantMap projectView READ projectView NOTIFY projectOpened)

public:
    // Records of other subsystems the document holds and hands on; each is
    // defined in its own header of this folder.
    struct ProjectState;
    struct SourceState;
    struct TranslationState;
    struct PendingUiCommand;

    explicit SpatialDocument(QObject *parent = nullptr);
    // Raises the cancel flags of running source jobs and requests first, so
    // workers stop at their next check; waits for nothing.
    ~SpatialDocument() override;

    // Property reads.
    QVariantList groups() const;
    QVariantList groupSummaries() const;
    QVariantList rows() const;
    QVariantList visibleFeatures() const;
    int visibleFeatureCount() const;
    QString selectedId() const;
    QStringList selectedFeatureIds() const;
    int selectedFeatureCount() const;
    QVariant selection() const;
    QVariant activeLayer() const;
    QVariant activeLayerSummary() const;
    QVariant activeGroup() const;
    QString activeTool() const;
    int displayThreshold() const;
    QString coordinateDisplay() const;
    bool canPasteFeatures() const;
    QVariantMap clipboardState() const;
    QVariantMap editState() const;
    QString coordinateFormat() const;
    bool coordinateApproximate() const;
    QVariantList symbols() const;
    QVariantList attributeTemplates() const;
    QVariantList quickTemplates() const;
    QVariantList attributeFeatures() const;
    QStringList attributeFields() const;
    quint64 revision() const;
    QVariantMap sourceJob() const;
    QVariantMap regionSelectionJob() const;
    QVariantMap translationJob() const;
    QVariantMap attributeWriteJob() const;
    QVariantMap projectState() const;
    QVariantMap projectView() const;

    // Tree reads (documenttree.cpp, documentnodemaps.cpp).
    Q_INVOKABLE QVariant findNode(const QString &id) const;
    Q_INVOKABLE QVariant featureDetails(const QString &id) const;
    Q_INVOKABLE QVariantMap nodeSummary(const QString &id) const;
    Q_INVOKABLE QVariantList filteredRows(const QString &query) const;
    Q_INVOKABLE QVariantMap queryFeatures(const QString &layerId, int offset = 0, int limit = 100) const;
    Q_INVOKABLE QVariantList resourceList(const QString &kind) const;
    Q_INVOKABLE QVariantList coordinateFileFormats() const;

    // Selection and tools (documentselection.cpp).
    Q_INVOKABLE bool isSelected(const QString &id) const;
    Q_INVOKABLE bool canDraw(const QString &tool) const;
    Q_INVOKABLE bool canUseTool(const QString &tool) const;
    Q_INVOKABLE bool allowed(const QString &layerType, const QString &tool) const;
    Q_INVOKABLE QString typeName(const QString &type) const;

    // Catalogues and business records (documentcatalog.cpp). Off the
    // document's thread the reads answer empty (the two queries "ok" false
    // with "wrong_thread").
    Q_INVOKABLE QVariantMap attributeTemplateDetails(const QString &id, bool business = false) const;
    Q_INVOKABLE QVariantList attributeTemplateCategories(bool business = false) const;
    Q_INVOKABLE QVariantMap queryAttributeTemplates(
        const QVariantMap &options, int offset = 0, int limit = 100, bool business = false) const;
    Q_INVOKABLE QVariantList businessTables(const QString &layerId) const;
    Q_INVOKABLE QVariantMap queryBusinessRecords(
        const QString &featureId, const QString &tableId, int offset = 0, int limit = 100) const;

    // The layer's context menu (documentlayers.cpp): its place, what it may
    // do, whether the layer clipboard holds a layer. Empty off the document's
    // thread or for an id that names no layer.
    Q_INVOKABLE QVariantMap layerMenuState(const QString &layerId) const;
    // What the name field dialog shows of a vector layer: its fields in field
    // order, the current name source ("" for generated names), an example of
    // generated names, the layer summary and the revision. "ok" false with
    // the error when the fields cannot be read; empty off the document's
    // thread or for an id that names no vector layer.
    Q_INVOKABLE QVariantMap layerNameFieldDetails(const QString &layerId) const;

    // The label editor (documentlabels.cpp): the fields a label may show,
    // the settings in force and samples; an empty map off the document's
    // thread or for an id of another kind.
    Q_INVOKABLE QVariantMap layerLabelDetails(const QString &layerId) const;
    Q_INVOKABLE QVariantMap featureLabelDetails(const QString &featureId) const;
    // The keys of featureLabelDetails' fields alone, in the same order: what
    // a selection of many features checks its label settings against.
    QStringList featureLabelFieldKeys(const QString &featureId) const;

    // Extents (documentquery.cpp).
    Q_INVOKABLE QVariantMap nodeExtent(const QString &id) const;

    // Attribute queries of layers whose features the document holds
    // (documentattributequery.cpp). Both answer maps with "ok" and, on
    // failure, "error"; off the document's thread "wrong_thread".
    // queryAttributes answers a page of the layer's matching rows (offset
    // from 0, limit 1 to 1000), or with the option "uniqueField" the distinct
    // values of one column; see the options there. Layers backed by a source
    // cache are queried through requestSourceAttributes instead.
    Q_INVOKABLE QVariantMap queryAttributes(
        const QString &layerId, const QVariantMap &options, int offset = 0, int limit = 100) const;
    // Readies queryAttributes(layerId, options) to answer within a frame:
    // "" when it already does (a small layer, a query asked before, a refused
    // one); otherwise the layer's rows are scanned, sorted and filtered on a
    // pool thread, and attributeQueryPrepared(request) follows, after which
    // it answers at once unless the layer or the selection changed meanwhile.
    // With a page (offset, limit), that page is read on the pool thread too.
    Q_INVOKABLE QString prepareAttributeQuery(
        const QString &layerId, const QVariantMap &options, int offset = -1, int limit = 0);
    // Whether `expression` compiles against the field descriptors `fields`
    // (the "fields" of a query answer): {"ok", "error"}.
    Q_INVOKABLE QVariantMap validateAttributeCondition(
        const QString &expression, const QVariantList &fields, bool ignoreFieldCase = true) const;

    // Attribute CSV export and feature location (documentattributeexport.cpp).
    // Writes the rows of queryAttributes(layerId, options) with every column
    // to a local CSV file, replacing it only on success: {"ok", "count",
    // "revision"} or {"ok": false, "error"}.
    Q_INVOKABLE QVariantMap exportAttributes(const QString &layerId, const QVariantMap &options, const QUrl &destination);
    // Where a feature stands in its layer's unfiltered table ("index" from
    // 0), or "feature_not_found".
    Q_INVOKABLE QVariantMap attributeRowLocation(const QString &id) const;
    // The centre of a feature's bounds as "longitude" and "latitude".
    Q_INVOKABLE QVariantMap featureLocation(const QString &id) const;

    // Coordinate tools (documentcoordinates.cpp): the calculations of the
    // coordinate panes, the CRS catalogue, and the text of a WGS 84 point in
    // the display CRS with the document's format and approximation setting.
    Q_INVOKABLE QVariantMap calculateCoordinate(const QString &operation, const QVariantMap &arguments) const;
    Q_INVOKABLE QVariantList coordinateCatalog() const;
    Q_INVOKABLE QString coordinateText(const QVariantList &coordinate) const;
    // Whether calculateCoordinate("mapPreview") for `target` answers at once.
    // Otherwise the search it needs (20-90 ms) has started on another thread,
    // and coordinatePreviewPrepared() follows when it has ended.
    Q_INVOKABLE bool coordinatePreviewReady(const QString &target, bool allowApproximate);

    // The published command catalogue; the same for every document.
    Q_INVOKABLE QVariantList commandCatalog() const;

    // The one road for every change (documentdispatcher.cpp): checks the
    // command, runs it and answers its result map ("ok", "command",
    // "revision", and "value" or "error"). A negative expected revision is
    // not checked. Never throws.
    Q_INVOKABLE QVariantMap executeCommand(
        const QString &name, const QVariantMap &arguments, qlonglong expectedRevision);
    Q_INVOKABLE QVariantMap executeCommand(const QString &name, const QVariantMap &arguments);
    Q_INVOKABLE QVariantMap executeCommand(const QString &name);

    // -- command wrappers (documentwrappers.cpp) --
    // Each runs one command without a revision check and keeps only its
    // "value" (as text) or "ok"; a caller that needs the error code runs
    // executeCommand itself.
    Q_INVOKABLE QString addFeature(
        const QString &layerId, const QString &tool, const QVariantList &coordinates, const QString &text);
    Q_INVOKABLE QString createGroup(const QString &name);
    Q_INVOKABLE QString createLayer(const QString &groupId, const QString &name, const QString &type);
    Q_INVOKABLE QString saveResource(const QString &kind, const QVariantMap &entry);
    Q_INVOKABLE bool updateFeatureCoordinates(const QString &id, const QVariantList &coordinates);
    Q_INVOKABLE bool moveFeatures(const QVariantList &moves);
    Q_INVOKABLE bool renameNode(const QString &id, const QString &name);
    Q_INVOKABLE bool setFeatureAttribute(const QString &id, const QString &key, const QVariant &value);
    Q_INVOKABLE bool copySelectedFeatures();
    Q_INVOKABLE bool applyDefaults(const QString &symbolId, const QString &templateId);
    Q_INVOKABLE bool useQuickTemplate(const QString &id, bool createLayer = false);
    Q_INVOKABLE void selectNode(const QString &id);
    Q_INVOKABLE void selectTreeNode(const QString &id);
    Q_INVOKABLE void selectFeatures(const QStringList &ids, bool includeHidden = false);
    Q_INVOKABLE void chooseTool(const QString &tool);
    Q_INVOKABLE void setVisible(const QString &id, bool visible);
    Q_INVOKABLE void toggleExpanded(const QString &id);
    Q_INVOKABLE void collapseAll();
    Q_INVOKABLE void cutSelectedFeatures();
    Q_INVOKABLE void deleteSelectedFeatures();
    Q_INVOKABLE void pasteFeatures();
    Q_INVOKABLE void removeResource(const QString &kind, const QString &id);
    // Writes the property through "spatial.coordinates.setDisplay", so a
    // refused id leaves it as it was.
    void setCoordinateDisplay(const QString &crs);
    // The layer a quick template would draw into ("layerId", "layerName",
    // "geometry", "create"), or "template_not_found" / "invalid_tool". Runs
    // no command and changes nothing.
    Q_INVOKABLE QVariantMap quickTemplateTarget(const QString &id) const;
    // -- end command wrappers --

    // -- quick templates (documentquicktemplates.cpp) --
    // A page of quick templates for the quick draw panel and the manager;
    // "wrong_thread" off the document's thread.
    Q_INVOKABLE QVariantMap queryQuickTemplates(const QVariantMap &options, int offset = 0, int limit = 60) const;
    // The stored template plus "categoryName"; empty when unknown or off the
    // document's thread.
    Q_INVOKABLE QVariantMap quickTemplateDetails(const QString &id) const;
    // -- end quick templates --

    // -- feature clipboard (documentclipboard.cpp) --
    // What a paste with `arguments` would do, with "ok" and "error";
    // "wrong_thread" off the document's thread. Changes nothing.
    Q_INVOKABLE QVariantMap previewPaste(const QVariantMap &arguments = {});
    // A page of the layers that can take the clipboard's features, matched
    // by name in any letter case: {"items", "total", "offset", "nextOffset"},
    // or "invalid_page".
    Q_INVOKABLE QVariantMap queryPasteLayers(const QString &search = {}, int offset = 0, int limit = 100) const;
    // -- end feature clipboard --

    // -- AI references (documentaireferences.cpp) --
    // The ids a context menu hands to the assistant: the selected features
    // (those of `layerId` when it is not empty, at most 101) when `targetId`
    // is empty or one of them, else [targetId]. Empty off the document's
    // thread.
    Q_INVOKABLE QStringList aiReferenceIds(const QString &targetId, const QString &layerId = QString()) const;
    // Summaries of 1 to 100 referenced nodes or source rows ("layer id/source/
    // row"): {"ok", "scope", "projectId", "projectName", "revision",
    // "items"}, or "reference_limit", "reference_not_found" with the id,
    // "wrong_thread".
    Q_INVOKABLE QVariantMap aiReferenceContext(const QStringList &ids) const;
    // -- end AI references --

    // -- AI tools (documentaitools.cpp, documentaiqueries.cpp, documentaichanges.cpp,
    // documentaisummaries.cpp, documentaimapservices.cpp) --
    // The one entry of an assistant's tool call: checks the call against the
    // tool catalogue and the tool's schema, then answers a query at once, a
    // change with a confirmation card, or, confirmed (allowWrite and the
    // card's revision), runs the command through executeCommand. Every
    // failure is {"ok": false, "tool", "error", "revision"}; off the
    // document's thread {"ok": false, "error": "wrong_thread", "revision":
    // null}. A map-service tool may wait for the service here with the event
    // loop running; the document may be destroyed meanwhile, which the call
    // survives.
    Q_INVOKABLE QVariantMap aiExecuteTool(const QString &name, const QVariantMap &arguments = QVariantMap(),
        bool allowWrite = false, qlonglong expectedRevision = -1);
    // The same call without writing; a source-backed attribute query runs on
    // the source workers. The future completes on this thread.
    Q_INVOKABLE QFuture<QVariantMap> aiExecuteToolAsync(const QString &name, const QVariantMap &arguments);
    // The end of the background job that a confirmed call `name` started
    // (`started`, its answer with "pending" and "jobId" in "value"), as the
    // call's result: "ok" and "error" those of the job, "message" the job's
    // sentence, "value" the job's outcome with "jobId" and "pending" false,
    // "revision" the document's once the job has ended. A job no longer the
    // current one (a project switch, another job) ends the wait with
    // "source_job_not_found". A job that is not the current source job when
    // the wait begins answers `started` as it is. The future completes on
    // this thread; it is cancelled when the document goes away.
    Q_INVOKABLE QFuture<QVariantMap> aiAwaitToolJob(const QString &name, const QVariantMap &started);
    // The tool definitions of an assistant mode ("ask" or "agent"); empty off
    // the document's thread.
    Q_INVOKABLE QVariantList aiToolDefinitions(const QString &mode = QStringLiteral("ask")) const;
    // Everything that can act on a document: the commands, the query tools,
    // the UI interactions and the drawing capability. Built on each call;
    // empty off the document's thread.
    Q_INVOKABLE QVariantList actionCatalog() const;
    // {"ok": false, "tool", "error": code, "revision"}.
    QVariantMap toolErrorResult(const QString &tool, const QString &code) const;
    // -- end AI tools --

    // C++ reads for the scenes, models, handlers and the assistant (GUI
    // thread). Node pointers stay valid until the node table next changes.
    const SpatialNode *lookupNode(const QString &id) const;
    const SpatialNode *owningLayer(const QString &id) const;
    const SpatialNode *owningGroup(const QString &id) const;
    QVariantMap nodeToMap(const SpatialNode &node, bool withChildren, bool withGeometry) const;
    QString geometryEditState(const SpatialNode &node) const;
    bool isEffectivelyVisible(const SpatialNode &node) const;
    QVariantMap effectiveSymbol(const QString &id) const;
    bool effectiveSymbolVisible(const QString &id) const;
    // Features meeting `rect` that the map draws, with their effective symbol,
    // in painting order (later entries on top).
    QList<SpatialNode> query(
        const QRectF &rect, const QSet<QString> &skip, bool includeSourceFeatures, bool selectedSourceOnly) const;
    int layerSelectionCount(const QString &layerId) const;
    // Copies for the map scenes, constant time (shared, copy-on-write): the
    // node table, the selection set, and the nodes of the last committed
    // region selection, with whether they still describe the selection.
    NodeTable nodeTableCopy() const { return nodes; }
    QSet<QString> selectionSetCopy() const { return selectedFeatureSet; }
    QList<SpatialNode> regionSelectionNodes(bool &valid) const;
    QSet<qint64> selectedSourceRows(const QString &layerId) const;
    const QStringList &rootGroupIds() const { return groupIds; }
    qint64 idCounterValue() const { return idCounter; }
    const QString &currentSessionId() const { return sessionId; }
    const QHash<QString, QVariantList> &resourceLists() const { return resources; }
    // Whether a command is being carried out now (it may let events run).
    bool commandRunning() const { return commandInProgress; }

signals:
    void displayThresholdChanged();
    void groupsChanged();
    void selectedIdChanged();
    void selectedFeatureIdsChanged();
    void activeToolChanged();
    void commandCompleted(const QVariantMap &record);
    void sourceJobChanged();
    void attributeWriteJobChanged();
    void sourceLoaded(const QString &layerId);
    void sourcePageReady(const QString &requestId, const QVariantMap &result);
    void sourceFeatureReady(const QString &requestId, const QString &id, const QString &error);
    void attributeQueryPrepared(const QString &request);
    void regionSelectionJobChanged();
    // The summary of the card answered with `token` (its "summaryToken"),
    // rebuilt once its background row count ended; sent only while that
    // card is still open for confirmation.
    void aiToolCardSummaryChanged(const QString &token, const QString &summary);
    void translationJobChanged();
    void sourceDataChanged();
    void sourceFeaturesChanged(const QString &layerId, qulonglong generation, const QList<QRectF> &bounds);
    void projectStateChanged();
    void projectOpened();
    void editStateChanged();
    void coordinatePreviewPrepared();

private:
    friend class SpatialDocumentTestAccess;

    // -- AI tool execution (documentai*.cpp) --
    struct AiToolCall;
    QVariantMap answerQueryTool(const AiToolCall &call);
    QVariantMap answerBusinessQuery(const AiToolCall &call);
    QVariantMap answerStyleQuery(const AiToolCall &call);
    QVariantMap runChangingTool(const AiToolCall &call);
    QVariantMap runMapServiceTool(const AiToolCall &call);
    QString changingToolSummary(const AiToolCall &call, const QVariantMap &plan) const;
    // The feature at `row` (from 1) of a layer in the order a bulk write
    // counts its rows, as a card names it: “name”（ID n）; empty when there
    // is none.
    QString originalRowLabel(const QString &layerId, qint64 row) const;
    // How many features a fill's condition matches, counted as the condition
    // query counts them; -1 for a layer of more than maxCardCountedFeatures,
    // which startCardCount counts off this thread.
    qint64 conditionMatchCount(const QString &layerId, const QVariantMap &arguments) const;
    static constexpr qsizetype maxCardCountedFeatures = 5000;
    // Counts a fill's condition on a large imported layer in the background
    // and sends the card's rebuilt summary under the token answered; "" when
    // no count was started (a drawn layer, no source state).
    QString startCardCount(const AiToolCall &call, const QVariantMap &plan);
    qint64 cardCountCounter = 0;
    // The first refusal every change meets: a fetch still waiting
    // ("command_in_progress") or a stale expected revision; empty otherwise.
    QString changeGate(const AiToolCall &call) const;
    // Whether a confirmed call repeats a card this document answered for the
    // same tool, arguments and revision; a matched card is used up.
    void rememberToolCard(const AiToolCall &call);
    bool takeToolCard(const AiToolCall &call);
    // The last 64 cards answered (tool and arguments), all of the revision
    // `aiCardRevision`.
    struct AiToolCard
    {
        QString tool;
        QVariantMap arguments;
        bool operator==(const AiToolCard &other) const = default;
    };
    QList<AiToolCard> aiCards;
    quint64 aiCardRevision = 0;
    // Moves on to cancel a running map-service fetch.
    quint64 aiFetchGeneration = 0;
    bool aiFetchRunning = false;
    // -- end AI tool execution --

    bool onOwnerThread() const;

    // The command path (documentdispatcher.cpp, documentexecutor.cpp).
    QVariantMap dispatchCommand(const QString &name, const QVariantMap &arguments, qlonglong expectedRevision);
    // The code that keeps `name` from running in the project's current
    // state, or the empty string.
    QString projectGate(const QString &name) const;
    // Whether the command targets a raster layer with an edit that raster
    // layers do not take.
    bool refusedOnRasterLayer(const QString &name, const QVariantMap &arguments) const;
    // The refusal the dispatcher answers before a command runs, from the
    // project gate on (project state, catalogue, argument schema, storable
    // text, raster layers), or "".
    QString admissionRefusal(const QString &name, const QVariantMap &arguments) const;
    // What `name` with `arguments` would be refused with before any handler
    // changed anything: the dispatcher's refusal, the source-backed layer
    // guard's, or that of the handler's own argument checks (commandArgument-
    // Refusal); "" when the command would run. Changes nothing; a card of the
    // assistant is offered only for a call that passes it. `rows`, when
    // given, gets the number of records the command would write or delete,
    // -1 when that is known only once it runs.
    QString commandRefusal(const QString &name, const QVariantMap &arguments, qint64 *rows = nullptr) const;
    // The checks a handler makes of its arguments against the document before
    // it changes anything, run without it: the same functions the handler
    // calls. Only for the commands whose handler checks more than the
    // catalogue's argument schema; "" for the others.
    QString commandArgumentRefusal(const QString &name, const QVariantMap &arguments, qint64 &rows) const;
    // Carries out an accepted command: the command's value, or an invalid
    // value and the error code in `error`.
    QVariant applyCommand(const QString &name, const QVariantMap &arguments, QString &error);
    QVariant applyDisplayThreshold(const QVariantMap &arguments, QString &error);

    // -- project store limits (documentstorelimits.cpp) --
    // The project store's limit code that adding `groups` groups and
    // `layers` layers would pass, or "". A command refuses such a change
    // before it makes it: the store could not save it, and no later save
    // would succeed.
    QString storeTreeLimit(qsizetype groups, qsizetype layers) const;
    // The same for adding `features` features to `layer`.
    QString storeFeatureLimit(const SpatialNode &layer, qsizetype features) const;
    // The store's byte limits for what a command wrote since `before`: a
    // record over 64 MiB ("project_record_limit", also the geometry code) or
    // the project's resident bytes over 256 MiB ("project_resident_byte_limit").
    // Keeps a running upper bound of the resident bytes, counted exactly
    // again only when it is unknown or would pass the limit.
    QString storeByteLimit(const NodeTable &before);
    // The resident bytes of everything the store would write for the
    // current nodes; throws the encoders' codes.
    qint64 storedDocumentBytes() const;
    qint64 storedBytesBound = -1;
    quint64 storedBytesStamp = 0;
    // The growth a job counted off this thread for its swap from the table
    // stamped `before` to the one stamped `after` (or the encoder's code it
    // met); taken by the next storeByteLimit, used when the stamps match.
    struct StoredBytesGrowth
    {
        quint64 before = 0;
        quint64 after = 0;
        qint64 added = 0;
        QString error;
    };
    StoredBytesGrowth storedBytesGrowth;
    // -- end project store limits --

    // Domain handlers the executor routes to, one file each. Each block below
    // belongs to the file it names; keep additions inside their block.

    // -- tree structure (documentstructure.cpp) --
    QVariant applyGroupCreate(const QVariantMap &arguments, QString &error);
    QVariant applyGroupDelete(const QString &id, QString &error);
    QVariant applyLayerCreate(const QVariantMap &arguments, QString &error);
    // A layer node of `group` from a checked definition, without id or
    // creation number; it takes the group's visibility.
    static SpatialNode layerNodeFromDefinition(const LayerDefinition &definition, const SpatialNode &group);
    // -- end tree structure --

    // -- feature creation (documentfeaturecreation.cpp) --
    QVariant applyFeatureCreate(const QVariantMap &arguments, QString &error);
    QVariant applyFeatureBatchCreate(const QVariantMap &arguments, QString &error);
    QVariant applyExternalImport(const QVariantMap &arguments, QString &error);
    // One checked feature waiting to be added (documentfeaturecreation.cpp).
    struct PendingFeature;
    // Adds the feature to the end of its layer and to the grid index; the
    // layer must exist. Answers the new feature's id.
    QString commitFeature(const PendingFeature &feature);
    // -- end feature creation --

    // -- attribute commands (documentattributes.cpp, documentfieldschema.cpp) --
    // Every "spatial.attributes." command but the export: finds the layer,
    // starts the source job of a source-backed layer's bulk or schema command
    // and otherwise applies the complete result of the checks in
    // spatial/attributes.
    QVariant applyAttributeCommand(const QString &name, const QVariantMap &arguments, QString &error);
    // Writes each value into its feature and renews the feature's name;
    // answers the number of writes. The list is checked already.
    int applyAttributeWrites(const QList<AttributeWrite> &writes);
    // The writes of fill, fillRange, fillWhere, randomize and assign on a
    // layer held in memory; false with the error when any check fails.
    bool prepareLayerWrites(const QString &name, const SpatialNode &layer, const QVariantMap &arguments,
        QList<AttributeWrite> &writes, QString &error) const;
    // The selected features of `layer` in `mine`, the rest of the selection in
    // `others`; "empty_selection" when `mine` is empty.
    bool selectedFeaturesOf(const SpatialNode &layer, QStringList &mine, QStringList &others, QString &error) const;
    // The argument checks of the "spatial.attributes." commands that write
    // values or change the selection (see commandArgumentRefusal).
    QString attributeCommandRefusal(const QString &name, const QVariantMap &arguments, qint64 &rows) const;
    QVariant applyAttributeUpdate(const SpatialNode &layer, const QVariantMap &arguments, QString &error);
    QVariant applyLayerSelection(const SpatialNode &layer, const QVariantMap &arguments, QString &error);
    QVariant applyDeleteSelected(const SpatialNode &layer, QString &error);
    QVariant applyFieldCommand(const QString &name, const QVariantMap &arguments, QString &error);
    QVariant applyFieldMigrationCommand(
        const QString &name, const SpatialNode &layer, const QVariantMap &arguments, QString &error);
    // The plan of "spatial.layer.nameField": every feature's name from
    // `nameSource`, or generated when it is empty.
    bool planNameFieldMigration(
        const QString &layerId, const QString &nameSource, AttributeFieldMigration &migration, QString &error) const;
    class AttributeWriteReporter;
    // -- end attribute commands --

    // -- catalogues and business records (documentcatalog.cpp) --
    // The eight catalogue commands; with `validateOnly` every check runs and
    // the normalised arguments come back, nothing stored.
    QVariant applyCatalogCommand(const QString &name, const QVariantMap &arguments, QString &error, bool validateOnly);
    // Every "spatial.business." command; the table commands go to the
    // catalogue. With `validateOnly` nothing is stored and no id is made.
    QVariant applyBusinessCommand(const QString &name, const QVariantMap &arguments, QString &error, bool validateOnly);
    QVariant applyBusinessAttach(const QVariantMap &arguments, QString &error, bool validateOnly);
    // Stores a feature's record list of one table, giving new records their ids.
    void storeBusinessRecords(const QString &featureId, const QString &tableId, QVariantList records);
    // -- end catalogues and business records --

    // -- layer and label commands (documentlayers.cpp, documentlabels.cpp) --
    QVariant applyLayerCommand(const QString &name, const QVariantMap &arguments, QString &error);
    QVariant applyLayerPaste(const QVariantMap &arguments, QString &error);
    QVariant applyLayerNameField(const SpatialNode &layer, const QString &nameSource, QString &error);
    QVariant applyLayerUpdate(const SpatialNode &layer, const QVariantMap &arguments, QString &error);
    // Where "spatial.layer.move" takes `layer` among its siblings: its
    // `index` now and the `target` index; false with the error when the
    // direction is unknown or the layer is already at that end.
    bool layerMoveTarget(
        const SpatialNode &layer, const QString &direction, qsizetype &index, qsizetype &target, QString &error) const;
    QVariant applyLayerMove(const SpatialNode &layer, const QString &direction, QString &error);
    QVariant applyLayerDelete(const SpatialNode &layer);
    // Label settings that show a field the layer no longer has become the
    // defaults.
    static void resetInvalidLabels(SpatialNode &layer);
    QVariant applyFeatureLabels(const QString &name, const QVariantMap &arguments, QString &error);
public:
    // The message of the label checks for `settings` on the layer, empty when
    // they are valid; "layer_not_found" for an id that names no layer.
    QString validateLayerLabelSettings(const QString &layerId, const QVariantMap &settings) const;
private:
    // -- end layer and label commands --

    // -- geometry updates (documentgeometryupdates.cpp) --
    QVariant applyGeometryCommand(const QString &name, const QString &id, const QVariantMap &arguments, QString &error);
    // -- end geometry updates --

    // -- editing, selection and view (documentediting.cpp) --
    // Carries out the rename, attribute, selection, tool, tree, visibility
    // and coordinate display commands and sets `handled` for them; leaves
    // `handled` false for any other name.
    QVariant applyEditingCommand(
        const QString &name, const QString &id, const QVariantMap &arguments, QString &error, bool &handled);
    QVariant applyRename(const QString &id, const QString &requested, QString &error);
    QVariant applySetAttribute(const QString &id, const QVariantMap &arguments, QString &error);
    // Shows or hides the node with all its descendants; hidden features leave
    // the feature selection.
    QVariant applySetVisible(const QString &id, bool visible, QString &error);
    // Checks the display coordinate system with a projection of its own and
    // answers that projection's status with "unchanged".
    QVariant applyCoordinateDisplay(const QVariantMap &arguments, QString &error);
    // -- end editing, selection and view --

    // -- resources, styles and templates (documentresourcecommands.cpp, documentstyletemplates.cpp) --
    QVariant applyResourceCommand(const QString &name, const QString &id, const QVariantMap &arguments, QString &error);
    QVariant applyResourceSave(const QVariantMap &arguments, QString &error);
    QVariant applyResourceRemove(const QString &id, const QVariantMap &arguments, QString &error);
    // Replaces the entry of the same id in the list of `kind`, or appends it
    // with a new id; refuses a name another entry of the list has.
    QVariant storeResourceEntry(const QString &kind, QVariantMap entry, QString &error);
    // "spatial.style.apply" and "spatial.template.use": every check runs
    // before the first change.
    QVariant applyStyleTemplateCommand(
        const QString &name, const QString &id, const QVariantMap &arguments, QString &error);
    // The first layer of the root groups, in tree order, with this name that
    // takes features of `toolType`; empty when there is none.
    QString templateLayerId(const QString &name, int toolType) const;
    // The layer a quick template would create for `tool`, in the group of the
    // selected node (or the first root group), without an id yet.
    bool planTemplateLayer(const QString &name, const QString &tool, SpatialNode &layer, QString &error) const;
    // -- end resources, styles and templates --

    // -- move of features (documenttranslation.cpp) --
    // "spatial.feature.translate", ".attach" and ".cancel".
    QVariant applyTranslationCommand(const QString &name, const QVariantMap &arguments, QString &error);
    QVariant applyTranslationAttach(const QVariantMap &arguments, QString &error);
    void finishTranslationJob(
        const std::shared_ptr<TranslationState> &state, const QString &jobId, TranslationResult result);
public:
    // Raises the running move's cancel flag and drops it.
    void cancelTranslationJob();
private:
    // -- end move of features --

    // -- quick template categories (documentquicktemplates.cpp) --
    QVariant applyQuickTemplateCategoryCommand(const QString &name, const QVariantMap &arguments, QString &error);
    // -- end quick template categories --

    // -- node styles and the symbol library (documentstyles.cpp, documentbatchstyles.cpp,
    // documentsymbols.cpp, documentsymbolqueries.cpp) --
public:
    // What a layer or a feature is drawn with, in the current symbol form,
    // with its inheritance and visibility; empty on another thread, for an
    // unknown id, a group or a text node.
    Q_INVOKABLE QVariantMap styleDetails(const QString &id) const;
    // Which actions of the feature context menu apply to the feature `id`,
    // with the revision its commands must carry; empty unless `id` is a
    // feature and the call comes on the document's thread.
    Q_INVOKABLE QVariantMap featureMenuState(const QString &id) const;
    // The symbol library's read side; every symbol handed out is in the
    // current form. Empty answers on another thread.
    Q_INVOKABLE QVariantMap querySymbols(const QVariantMap &options = {}, int offset = 0, int limit = 100) const;
    Q_INVOKABLE int symbolPageOffset(const QString &id, const QVariantMap &options = {}) const;
    Q_INVOKABLE QVariantMap symbolDetails(const QString &id) const;
    Q_INVOKABLE QVariantList symbolGroups() const;
    // Writes the library as a symbol pack file; the target is replaced whole
    // or left as it was.
    Q_INVOKABLE QVariantMap exportSymbols(const QUrl &destination) const;

    // The node style a style command asks for: {"inherit", "symbol",
    // "shown"}, or an empty map with the code in `error`. `node` is the record
    // to resolve against; without it the node is looked up by "id", else
    // "layerId".
    QVariantMap resolveNodeStyle(
        const QVariantMap &arguments, QString &error, const SpatialNode *node = nullptr) const;
    // The targets of "spatial.features.style": {"ids", "count"}, or
    // {"pending": true, "count": -1} for a condition over a source-backed
    // layer; empty with the code in `error` on failure. Changes nothing.
    QVariantMap prepareScopedStyle(const QVariantMap &arguments, QString &error) const;
    // The resolved items of "spatial.feature.batchStyle" or
    // "spatial.layer.randomizeColors"; empty with the code in `error` on
    // failure. Changes nothing.
    QVariantList prepareStyleItems(const QString &name, const QVariantMap &arguments, QString &error) const;
    // Style details of a layer or feature record, which need not be stored.
    QVariantMap nodeStyleDetails(const SpatialNode &node) const;

private:
    // The seven style and feature-menu commands.
    QVariant applyStyleCommand(const QString &name, const QVariantMap &arguments, QString &error);
    // Writes a scoped style to `records` (copies of the layer's features or
    // the matched source rows) in one pass after every check passed.
    QVariant applyScopedStyle(const QVariantMap &arguments, const QList<SpatialNode> &records, QString &error);
    QVariant applyStyleItems(const QString &name, const QVariantMap &arguments, QString &error);
    QVariant applyFeatureOrder(SpatialNode &feature, const QString &direction, QString &error);
    QVariant applyFeatureContext(const SpatialNode &feature, const QString &action, QString &error);
    // The six "spatial.symbol." commands on working copies of the library.
    QVariant applySymbolCommand(const QString &name, const QVariantMap &arguments, QString &error);
    // -- end node styles and the symbol library --

    // -- history and clipboard (documenthistory.cpp, documentclipboard.cpp) --
    // What undo puts back: the whole node table (a shared copy, so taking,
    // keeping and restoring one costs no node copy) and the selection. The
    // selection's lookup set travels along, shared as well, so that a restore
    // does not rebuild it from the list.
    struct EditSnapshot
    {
        NodeTable nodes;
        QString selectedId;
        QStringList selectedFeatureIds;
        QSet<QString> selectedFeatureSet;
    };
    struct HistoryEntry
    {
        EditSnapshot before;
        EditSnapshot after;
        QString label;
        // A move's step: what it wrote, in small form. While the step is
        // undone its `after` table is let go (`afterReleased`) and rebuilt
        // from `before` and this on redo; the next step's `before`, the same
        // table, is let go with it (`beforeReleased`) and filled again by
        // that redo. So undone moves hold no moved tables.
        std::shared_ptr<const TranslationRedo> moveRedo;
        // And what it replaced, in small form. While the step is done its
        // `before` table is let go (`beforeReleased`) and rebuilt from
        // `after` and this on undo; the previous step's `after`, the same
        // table, is let go with it (`afterReleased`) and filled again by
        // that undo. So done moves hold no replaced tables either.
        std::shared_ptr<const TranslationUndo> moveUndo;
        bool afterReleased = false;
        bool beforeReleased = false;
    };
    EditSnapshot takeEditSnapshot() const;
    // Records, clears or leaves the history after a command that changed the
    // document, by the command's class.
    void recordHistoryEntry(const QString &name, const QVariantMap &arguments, const EditSnapshot &before);
    // Lets a done move step's replaced table go, and the previous step's
    // `after`, the same table, with it; the step's small form of what it
    // replaced gives the table back on undo.
    void releaseReplacedTable(qsizetype index);
    // "spatial.history.undo" and "spatial.history.redo": the label of the
    // entry undone or redone.
    QVariant applyHistoryStep(const QString &name, const QVariantMap &arguments, QString &error);
    // Puts the nodes and selection of `target` back (an undo step, or a
    // command the store's limits refuse after the fact).
    void restoreEditSnapshot(const EditSnapshot &target);
    // Empties the history; the project store calls it when it installs a
    // project.
    void resetHistory(const QString &message);
    // Whether a source, region selection, attribute write or move job runs.
    bool editJobBusy() const;
    // Re-files in the grid index the features that differ between the
    // current node table and `target`, before `target` replaces it.
    void refileChangedFeatures(const NodeTable &target);
    QVariant applyClipboardCommand(const QString &name, const QVariantMap &arguments, QString &error);
    // The feature clipboard: copies of features with their geometry read in
    // full and one snapshot per source layer. Every failure leaves the
    // clipboard and the document as they were.
    bool clipboardJobBusy() const;
    bool loadFeatureNodes(const QStringList &ids, QList<SpatialNode> &features, QString &error) const;
    bool copyToClipboard(const QStringList &ids, bool cut, QString &error);
    bool pasteIntoLayers(const QVariantMap &arguments, QList<SpatialNode> &features,
        QHash<QString, SpatialNode> &layers, QVariantMap &summary, QString &error) const;
    QVariant applyPaste(const QVariantMap &arguments, QString &error);
    // Oldest first; at most 64 entries.
    QList<HistoryEntry> history;
    // -- end history and clipboard --

    // -- invalidation (documentinvalidation.cpp) --
    // Brings the pending edits of vector source-backed layers in line with
    // their feature nodes after a command and tells the scenes what to
    // redraw.
    void invalidateAfterCommand(const QString &name);
    // After a change: the template catalogue's copies are made again once
    // the event loop is idle, not by the manager's first page read.
    void queueCatalogPreparation();
    // -- end invalidation --

    // -- source-backed layer guard (documentsourceguard.cpp) --
    // The code that keeps `name` from changing a source-backed layer, or "".
    QString checkSourceLayerCommand(const QString &name, const QVariantMap &arguments) const;
    // -- end source-backed layer guard --

    // -- project commands (documentprojectcommands.cpp, documentprojecttasks.cpp) --
    QVariant applyProjectCommand(const QString &name, const QVariantMap &arguments, QString &error);
    // The project state, created on first use and kept for the document's
    // life.
    ProjectState &ensureProjectState();
    // Counts a persistent change of the bound project and starts a save when
    // one is due; the dispatcher calls it after every command that changed
    // the document and after the tree-state commands.
    void markProjectChanged(const QString &name);

public:
    // The recent projects, each with "available" (the file exists) and
    // "current" (it is the bound project).
    Q_INVOKABLE QVariantList recentProjects() const;
    // Whether the tab may close now. Never blocks: it starts what the close
    // waits for (a pending save, the cancellation of a loading source job)
    // and answers false until that is done. A project whose last save failed
    // keeps the document open until a save succeeds or the user gives up its
    // unsaved changes with discardUnsavedProject().
    Q_INVOKABLE bool projectCanClose();
    // The user's choice to close without the changes a failed save could not
    // write; the file keeps what the last successful save wrote. Does nothing
    // unless a failed save holds the close.
    Q_INVOKABLE void discardUnsavedProject();
    // File commands of the file workspace bound to this document: while one
    // runs, no project is opened, created, restored or backed up and the
    // document does not close.
    void beginFileOperation();
    void endFileOperation();

private:
    // -- end project commands --

    // -- source jobs and requests (documentsource*.cpp, documentregionselection.cpp) --
public:
    // Reads of source-backed layers for the attribute table, the layer panel,
    // the map pick and the assistant (documentsourcerequests.cpp). Each
    // answers a request id at once (empty when refused) and answers later,
    // once, on this thread, through sourcePageReady or sourceFeatureReady
    // with that id, unless a newer request of its kind superseded it.
    Q_INVOKABLE QString requestSourcePage(
        const QString &layerId, qlonglong offset = 0, int limit = 100, const QString &search = QString());
    Q_INVOKABLE QString requestSourceFeature(const QString &layerId, const QString &row, int part = 0);
    Q_INVOKABLE QString requestSourcePick(const QPointF &coordinate, double tolerance);
    // Why a read would be refused now: "source_reads_busy" while the most
    // reads are in flight, "source_unavailable" off the document's thread;
    // "" when one may start or no source was ever loaded. Lets the map tell
    // a refused pick from one with no source layer to ask.
    Q_INVOKABLE QString sourcePickRefusal() const;
    Q_INVOKABLE QString requestSourceAttributes(const QString &layerId, const QVariantMap &options = QVariantMap(),
        int offset = 0, int limit = 100, bool includeNodeSummary = true);
    // The attribute request for the assistant's query tool: completes exactly
    // once, with the answer (and "tool"), or with "revision_conflict",
    // "source_query_unavailable", "source_query_timeout" or "canceled".
    QFuture<QVariantMap> requestSourceAttributesAsync(
        const QString &layerId, const QVariantMap &options, int offset, int limit);
    // Cancels the assistant's pending attribute queries; no effect off the
    // document's thread.
    Q_INVOKABLE void cancelAiTools();
    // Copies of the source-backed layers directly below the root groups, in
    // layer order, raster or vector ones, each without children and with its
    // effective visibility.
    QList<SpatialNode> sourceLayerNodes(bool raster) const;
    // The same copies in the order the map paints them, bottom first, the
    // order native layers are painted in: groups in creation order, and
    // within a group the layer at the top of the panel (first in
    // `children`) last. Raster and vector layers share that one order; with
    // `rasterOnly` only the raster ones are listed.
    QList<SpatialNode> sourceLayersInDrawingOrder(bool rasterOnly) const;
    // Every layer directly below the root groups, source-backed or the
    // document's own, in that same order, bottom first, each copied without
    // children and with its effective visibility.
    QList<SpatialNode> layersInDrawingOrder() const;

private:
    // Copies of the layers of the root groups that are `wanted`, each
    // group's in `children` order or, with `bottomFirst`, in the reverse.
    QList<SpatialNode> collectLayers(bool bottomFirst, const std::function<bool(const SpatialNode &)> &wanted) const;
    QVariant applySourceCommand(const QString &name, const QVariantMap &arguments, QString &error);
    QVariant applyRegionSelectionCommand(const QString &name, const QVariantMap &arguments, QString &error);

    // The job slot and cancellation (documentsourcecommands.cpp).
    SourceState &ensureSourceState();
    bool sourceJobBusy() const;
    QVariant applySourceCancel(const QVariantMap &arguments, QString &error);
    // Drops all source work when the document's content was replaced.
    void cancelSourceWork();

    // Load and commit (documentsourceload.cpp). The progress tick also
    // serves the shapefile copy of a layer.
    QVariant startSourceLoad(const QVariantMap &arguments, QString &error);
    void updateLoadProgress(
        const std::shared_ptr<SourceState> &held, const std::shared_ptr<SourceTaskControl> &control);
    void finishSourceLoad(const std::shared_ptr<SourceState> &held,
        const std::shared_ptr<SourceTaskControl> &control, const QString &jobId, const SourceLoadResult &result);
    QVariant applySourceAttach(const QVariantMap &arguments, QString &error);
    QVariant applySourcePart(const QVariantMap &arguments, QString &error);
    // Gives a source-backed layer that enters the document another way (a
    // pasted layer) its block of feature numbers and re-keys its edits.
    void registerSourceLayer(SpatialNode &layer);

    // Inspection and preview (documentsourcepreview.cpp).
    QVariant startSourceInspect(const QVariantMap &arguments, QString &error);
    void updateInspectProgress(
        const std::shared_ptr<SourceState> &held, const std::shared_ptr<SourceTaskControl> &control);
    void finishSourceInspect(
        const std::shared_ptr<SourceState> &held, const std::shared_ptr<SourceTaskControl> &control, QVariantMap answer);
    QVariant startExcelPreview(const QVariantMap &arguments, QString &error);

    // Export and conversion (documentsourceexport.cpp).
    QVariant startSourceExport(const QVariantMap &arguments, QString &error);
    void finishSourceExport(const std::shared_ptr<SourceState> &held, const QString &destination,
        const QString &failure, const QStringList &warnings);
    // The sentence a conversion ("spatial.source.reproject", or its inspection
    // with `inspectOnly`) is refused with before its job starts, or "".
    static QString conversionRefusal(const QVariantMap &arguments, bool inspectOnly);
    QVariant startReprojectJob(const QString &name, const QVariantMap &arguments, QString &error);
    void updateReprojectProgress(
        const std::shared_ptr<SourceState> &held, const std::shared_ptr<SourceTaskControl> &control);
    void finishReproject(const std::shared_ptr<SourceState> &held,
        const std::shared_ptr<SourceTaskControl> &control, const QVariantMap &result);
    QVariant startAttributeExport(const QString &name, const QVariantMap &arguments, QString &error);
    void updateAttributeExportProgress(
        const std::shared_ptr<SourceState> &held, const std::shared_ptr<SourceTaskControl> &control);
    void finishAttributeExport(const std::shared_ptr<SourceState> &held,
        const std::shared_ptr<SourceTaskControl> &control, const QVariantMap &result);

public:
    // The nine formats the attribute and feature exports write, in the order
    // the export file dialog lists them. Reads no document state.
    Q_INVOKABLE QVariantList vectorExportFormats() const;

private:
    // Bulk attribute write of a source-backed layer (documentsourceattributes.cpp).
    // The write a bulk command asks of a source-backed layer, checked as far
    // as it can be without reading its records; `rows` as for commandRefusal.
    bool prepareSourceAttributeWrite(const SpatialNode &layer, const QString &command, const QVariantMap &arguments,
        SourceAttributeWrite &write, qint64 &rows, QString &error) const;
    QVariant startSourceAttributeWrite(
        const QString &layerId, const QString &command, const QVariantMap &arguments, QString &error);
    void updateAttributeWriteProgress(
        const std::shared_ptr<SourceState> &held, const std::shared_ptr<SourceTaskControl> &control);
    void finishSourceAttributeWrite(const std::shared_ptr<SourceState> &held,
        const std::shared_ptr<SourceTaskControl> &control, const QString &jobId, SourceAttributeResult result);
    QVariant applySourceAttributesAttach(const QVariantMap &arguments, QString &error);

    // Source features as document nodes (documentsourceadoption.cpp).
    QString adoptSourceFeature(const QString &layerId, SpatialNode node, int part, QString &error);
    // Asks for the adopted features to be cut down towards `limit`, keeping
    // `keep`; the trim runs later in short slices on this thread.
    void scheduleSourceNodeTrim(int limit, const QSet<QString> &keep);
    // One slice of that trim; only the trim's own timers call it.
    void trimSourceNodes();
    void startSourceCompaction();
    bool sourceTrimHeld() const;
    // The smallest table size a trim towards `limit` may leave: room for
    // every selected source feature.
    qsizetype sourceTrimThreshold(int limit) const;
    // Starts the timer of the next slice, which runs only while the state
    // that armed it is still the document's.
    void armSourceNodeTrim(int delayMs);
    // -- end source jobs and requests --

    // -- region selection and schema/style jobs (documentregionselection.cpp,
    // documentsourcefields.cpp, documentsourcestyles.cpp) --
    // "spatial.selection.region": selects at once, or starts the background
    // job whose finished handler commits through the attach.
    QVariant startRegionSelection(const QVariantMap &arguments, QString &error);
    void finishRegionSelection(const std::shared_ptr<SourceState> &held,
        const std::shared_ptr<SourceTaskControl> &control, const QString &jobId,
        std::shared_ptr<RegionSelectionCommit> commit, const RegionSelectionResult &result);
    QVariant applyRegionSelectionAttach(const QVariantMap &arguments, QString &error);
    QVariant cancelRegionSelection();

    // The rewrite of a source-backed layer's records for a field schema or
    // name change, committed by "spatial.source.fields.attach".
    QVariant startSourceFieldMigration(
        const QString &layerId, const AttributeFieldMigration &migration, QString &error);
    void updateFieldMigrationProgress(
        const std::shared_ptr<SourceState> &held, const std::shared_ptr<SourceTaskControl> &control);
    void finishSourceFieldMigration(const std::shared_ptr<SourceState> &held,
        const std::shared_ptr<SourceTaskControl> &control, const QString &jobId, SourceFieldResult result);
    QVariant applySourceFieldsAttach(const QVariantMap &arguments, QString &error);

    // The style of the features of a source-backed layer that a condition
    // selects, committed by "spatial.source.styles.attach".
    QVariant startSourceStyle(const QVariantMap &arguments, QString &error);
    void finishSourceStyle(const std::shared_ptr<SourceState> &held,
        const std::shared_ptr<SourceTaskControl> &control, const QString &jobId, SourceStyleTargets result);
    QVariant applySourceStylesAttach(const QVariantMap &arguments, QString &error);
    // -- end region selection and schema/style jobs --

    // -- UI intent (documentuiintent.cpp) --
public:
    // Installs `name` with `arguments` as the command a UI intent expects,
    // runs `submit` (which operates the controls; the commands it causes
    // arrive inside the call) and answers the result of the command the
    // controls submitted, an "unchanged" answer, or "ui_command_mismatch",
    // "ui_command_not_submitted", "revision_conflict" or "wrong_thread". An
    // empty name expects no command. GUI thread; for the UI automation, not
    // QML.
    QVariantMap evaluateUiCommand(const QString &name, const QVariantMap &arguments, qlonglong expectedRevision,
        const std::function<void()> &submit);

private:
    // The dispatcher's first step while a UI intent is pending: true with the
    // answer in `result` when the command was compared with the expected one
    // (and run only when it matched); false for a command to dispatch as
    // usual.
    bool interceptPendingUiCommand(const QString &name, const QVariantMap &arguments, QVariantMap &result);
    // One comparable form of a payload, so that equivalent payloads of
    // differently shaped editors compare equal.
    QVariantMap canonicalCommandArguments(const QString &name, const QVariantMap &arguments) const;
    bool uiCommandArgumentsMatch(
        const QString &name, const PendingUiCommand &pending, const QVariantMap &arguments) const;
    // The node style a "spatial.node.style" or "spatial.layer.style" payload
    // asks for, and whether the node already has it.
    QVariantMap requestedStyle(const QString &name, const QVariantMap &arguments, QString &error) const;
    bool styleRequestUnchanged(const QString &name, const QVariantMap &arguments) const;
    // The "unchanged" answer of an expected command that no control
    // submitted because it would change nothing (a field saved as it is, a
    // cell given its own value), or an empty map.
    QVariantMap expectedCommandUnchanged(const QString &name, const QVariantMap &arguments) const;
    // -- end UI intent --

    // Node-table helpers for the command handlers.
    SpatialNode *editableNode(const QString &id);
    // Raises the id counter and answers "<prefix>-<counter>".
    QString nextId(const QString &prefix);
    // Restores the check-state rule for the node and its ancestors.
    void updateCheckStates(const QString &id);

    // Selection changes for the command handlers (documentselection.cpp).
    void setSelectedId(const QString &id);
    void applyFeatureSelection(const QStringList &ids, bool includeHidden, bool keepLayer, bool append, bool toggle);
    void removeSelectedFeatures();
    void applyToolFallback();
    void invalidateSelectionStats();
    void rebuildSelectionStats() const;

    // Resource set-up (documentresources.cpp).
    void installBuiltinResources();
    void ensureQuickTemplateCategories();

    QVariantMap effectiveSymbolOf(const SpatialNode &node) const;
    bool effectiveSymbolVisibleOf(const SpatialNode &node) const;
    qint64 featureCountOf(const SpatialNode &node) const;
    QVariantList groupMaps(bool withChildren, bool withGeometry) const;
    // The full or the short maps of the groups, from the cache.
    QVariantList cachedGroupMaps(bool full) const;
    QVariant layerMapOfSelection(bool withChildren, bool withGeometry) const;

    // The full maps (children and geometry) that `findNode` and `groups`
    // answer, and `groupSummaries`, kept while the node table's content stamp (and, for the groups,
    // the group order) stays: building them walks every feature of a layer.
    struct GroupMapCache
    {
        bool valid = false;
        QStringList ids;
        QVariantList maps;
    };
    struct NodeMapCache
    {
        quint64 stamp = 0;
        QHash<QString, QVariantMap> layers;
        GroupMapCache groups;
        // The short group maps: script walks the property element by
        // element and reads it anew for each one.
        GroupMapCache summaries;
    };
    // Drops the cache when the node table changed since it was filled.
    void syncNodeMapCache() const;
    QVariantMap cachedLayerMap(const SpatialNode &layer) const;

    // The layer scans that repeated attribute queries share while the node
    // table's content stamp stays; kept by the attribute query itself.
    friend struct AttributeQueryScans;
    mutable std::shared_ptr<AttributeQueryScans> attributeQueryScans;
    quint64 attributeQueryCounter = 0;

    // Large containers are destroyed on a pool thread (disposeInBackground,
    // common/backgrounddisposal.h).

    struct SelectionStats
    {
        QHash<QString, int> counts;
        QHash<QString, QSet<qint64>> sourceRows;
        bool valid = false;
    };

    // Positions of the features in a layer's child list, for the drawing
    // order. Valid while `children` still shares its data with the layer's
    // list: any change to that list detaches it.
    struct FeatureOrder
    {
        QStringList children;
        QHash<QString, int> positions;
    };
    const QHash<QString, int> &featurePositions(const SpatialNode &layer) const;
    // The symbol catalogue of the current library (documentsymbolqueries.cpp).
    const SymbolCatalog &indexedSymbols() const;

    // Every feature name in one text, so that a search scans contiguous
    // memory instead of visiting each node. Built on the first search after a
    // change; dropped when the document announces a change (groupsChanged,
    // which the command path emits after every command) or its revision moves.
    struct SearchIndex
    {
        bool valid = false;
        quint64 revision = 0;
        // Names, each followed by a line feed, and where each one starts.
        QString names;
        QList<qsizetype> nameStarts;
        // Feature ids the same way; copied as text, not shared, so that
        // building and dropping the index touches no reference counts.
        QString ids;
        QList<qsizetype> idStarts;
        // Index of each feature's layer in `layers`.
        QList<int> layerOf;
        QStringList layers;
    };
    const SearchIndex &searchIndex() const;
    QHash<QString, QStringList> featuresMatching(const QString &query) const;

    // Stands in for the executor when set, so that the dispatcher's
    // bookkeeping can be exercised with any value, error or exception.
    std::function<QVariant(const QString &, const QVariantMap &, QString &)> executorOverride;

    struct SelectedNodeCache
    {
        QList<SpatialNode> nodes;
        bool valid = false;
    };

    // Declaration order is release order in reverse; see the destructor.
    PendingUiCommand *pendingUiCommand = nullptr;
    int historyCursor = 0;
    QString historyMessage;
    std::shared_ptr<ProjectState> projectStateRecord;
    std::shared_ptr<TranslationState> translationState;
    std::shared_ptr<SourceState> sourceState;
    qint64 commandExpectedRevision = -1;
    NodeTable nodes;
    QStringList groupIds;
    FeatureGridIndex gridIndex;
    qint64 idCounter = 0;
    quint64 revisionNumber = 0;
    QString sessionId;
    // Made once per document object; the assistant's reference scope.
    QString instanceId;
    QString selectedNodeId;
    QStringList selectedFeatureList;
    QSet<QString> selectedFeatureSet;
    mutable SelectionStats layerSelectionStats;
    SelectedNodeCache selectedNodeCache;
    QString activeToolName = QStringLiteral("pan");
    QString coordinateDisplayId = QStringLiteral("EPSG:3857");
    QString coordinateFormatName = QStringLiteral("decimal");
    bool coordinateApproximateAllowed = true;
    QList<SpatialNode> clipboardFeatures;
    QHash<QString, SpatialNode> clipboardLayers;
    QSet<QString> clipboardCutIds;
    qint64 clipboardRevision = 0;
    QList<SpatialNode> layerClipboard;
    QHash<QString, QVariantList> resources;
    bool commandInProgress = false;
    // File operations of the project store that are running now.
    int fileOperationCount = 0;
    QVariantMap attributeWriteJobState;
    mutable QHash<QString, FeatureOrder> featureOrderCache;
    mutable SearchIndex featureSearchIndex;
    mutable NodeMapCache nodeMapCache;
    // What the symbol and quick template reads need of each entry, kept
    // until the resource lists change (they hold shared copies of them).
    mutable SymbolCatalog symbolCatalog;
    mutable QuickTemplateIndex quickTemplateIndex;
    mutable TemplateCatalogIndex templateCatalogIndex;
    bool catalogPreparationQueued = false;
    // Made on the first request (documentcoordinates.cpp); a child.
    CoordinatePreviewSearches *coordinatePreviews = nullptr;
};

// The first command catalogue entry of `document` whose "actionId" is
// `actionId`, or an empty map.
QVariantMap findCommandEntry(const SpatialDocument &document, const QString &actionId);

} // namespace tessary::spatial
