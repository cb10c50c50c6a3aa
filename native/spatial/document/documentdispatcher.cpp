// The command dispatcher: the checks every command passes before it runs, the
// bookkeeping around the run (revision, invalidation of source-backed layers,
// undo history, selection caches, the project's change count) and the signals
// after it. Refusals change nothing and emit nothing; every command that
// reaches the executor is announced once by commandCompleted.

#include "spatial/commands/commandclasses.h"
#include "spatial/commands/commanddefinition.h"
#include "spatial/core/spatialsource.h"
#include "spatial/document/argumentcheck.h"
#include "spatial/document/commandresult.h"
#include "spatial/document/historycommands.h"
#include "spatial/document/projectstate.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/export/conversionsource.h"
#include "spatial/export/vectorconversion.h"

#include <QScopeGuard>
#include <exception>

namespace tessary::spatial {

namespace {

// Above this many ids a replaced selection is freed on a pool thread.
constexpr qsizetype backgroundDisposalThreshold = 256;

bool startsWith(const QString &name, const char *prefix)
{
    return name.startsWith(QLatin1String(prefix));
}

// Commands whose change is only one of the view: they keep the cached copies
// of the selected features unless the selection itself moved.
bool isViewOnlyCommand(const QString &name)
{
    return name == QLatin1String("spatial.tool.choose") || name == QLatin1String("spatial.node.select")
        || name == QLatin1String("spatial.selection.set") || name == QLatin1String("spatial.coordinates.setDisplay")
        || startsWith(name, "spatial.tree.");
}

// Asynchronous commands that answer "pending" and are committed later by a
// command of their own.
bool mayAnswerPending(const QString &name)
{
    return startsWith(name, "spatial.attributes.") || name == QLatin1String("spatial.selection.region")
        || name == QLatin1String("spatial.layer.nameField") || name == QLatin1String("spatial.features.style");
}

bool changedNothing(const QString &name, const QVariantMap &arguments, const QVariant &value)
{
    const QVariantMap map = value.toMap();
    if ((name == QLatin1String("spatial.business.records.ensure")
            || name == QLatin1String("spatial.coordinates.setDisplay"))
        && map.value(QStringLiteral("unchanged")).toBool())
        return true;
    if (isChangeCheckExempt(name, arguments))
        return true;
    return mayAnswerPending(name) && map.value(QStringLiteral("pending")).toBool();
}

} // namespace

QVariantMap SpatialDocument::executeCommand(
    const QString &name, const QVariantMap &arguments, qlonglong expectedRevision)
{
    return dispatchCommand(name, arguments, expectedRevision);
}

QVariantMap SpatialDocument::executeCommand(const QString &name, const QVariantMap &arguments)
{
    return executeCommand(name, arguments, -1);
}

QVariantMap SpatialDocument::executeCommand(const QString &name)
{
    return executeCommand(name, QVariantMap(), -1);
}

QString SpatialDocument::projectGate(const QString &name) const
{
    if (fileOperationCount != 0
        && (name == QLatin1String("spatial.project.open") || name == QLatin1String("spatial.project.create")
            || name == QLatin1String("spatial.project.restore") || name == QLatin1String("spatial.project.backup")))
        return QStringLiteral("file_operation_busy");
    if (!projectStateRecord || name == QLatin1String("spatial.project.cancel"))
        return {};
    if (!projectStateRecord->isBound() && !startsWith(name, "spatial.project."))
        return QStringLiteral("project_not_bound");
    const QString operation = projectStateRecord->busyOperation();
    if (!operation.isEmpty() && operation != QLatin1String("save") && operation != QLatin1String("backup"))
        return QStringLiteral("project_busy");
    if (!operation.isEmpty() && name == QLatin1String("spatial.source.load"))
        return QStringLiteral("project_busy");
    return {};
}

bool SpatialDocument::refusedOnRasterLayer(const QString &name, const QVariantMap &arguments) const
{
    static const QStringList allowedOnRaster { QStringLiteral("spatial.node.rename"),
        QStringLiteral("spatial.node.setVisible"), QStringLiteral("spatial.node.select"),
        QStringLiteral("spatial.layer.delete"), QStringLiteral("spatial.layer.move"),
        QStringLiteral("spatial.tree.select"), QStringLiteral("spatial.tree.toggle") };

    const bool styleOrTemplate
        = name == QLatin1String("spatial.style.apply") || name == QLatin1String("spatial.template.use");
    const bool vectorEdit = styleOrTemplate || startsWith(name, "spatial.layer.") || startsWith(name, "spatial.node.")
        || startsWith(name, "spatial.attributes.") || startsWith(name, "spatial.business.")
        || startsWith(name, "spatial.source.") || startsWith(name, "spatial.feature.");
    if (!vectorEdit || allowedOnRaster.contains(name))
        return false;

    QString target;
    if (arguments.contains(QStringLiteral("layerId")))
        target = arguments.value(QStringLiteral("layerId")).toString();
    else if (arguments.contains(QStringLiteral("id")))
        target = arguments.value(QStringLiteral("id")).toString();
    if (target.isEmpty() && (startsWith(name, "spatial.attributes.") || styleOrTemplate))
        target = selectedNodeId;

    const SpatialNode *layer = owningLayer(target);
    return layer && layer->source && !layer->source->raster.isEmpty();
}

QString SpatialDocument::admissionRefusal(const QString &name, const QVariantMap &arguments) const
{
    if (const QString gate = projectGate(name); !gate.isEmpty())
        return gate;
    const CommandDefinition *definition = findCommandDefinition(name);
    if (!definition)
        return QStringLiteral("unknown_command");
    if (const QString invalid = checkCommandArguments(*definition, arguments); !invalid.isEmpty())
        return invalid;
    if (const QString unstorable = checkStorableArguments(arguments); !unstorable.isEmpty())
        return unstorable;
    if (refusedOnRasterLayer(name, arguments))
        return QStringLiteral("raster_read_only:影像图层支持重命名、显隐、排序和移除，不支持矢量编辑");
    return {};
}

QString SpatialDocument::commandRefusal(const QString &name, const QVariantMap &arguments, qint64 *rows) const
{
    if (const QString refusal = admissionRefusal(name, arguments); !refusal.isEmpty())
        return refusal;
    qint64 counted = -1;
    // A selection's own arguments are asked first: the guard's refusal of an
    // imported layer would blame the layer for a made-up mode.
    if (name == QLatin1String("spatial.attributes.selection"))
        if (const QString refusal = commandArgumentRefusal(name, arguments, counted); !refusal.isEmpty())
            return refusal;
    // The executor asks the guard after routing the history, project,
    // source, region and translation commands, none of which it refuses.
    if (const QString refusal = checkSourceLayerCommand(name, arguments); !refusal.isEmpty())
        return refusal;
    const QString refusal = commandArgumentRefusal(name, arguments, counted);
    if (rows)
        *rows = counted;
    return refusal;
}

QString SpatialDocument::commandArgumentRefusal(const QString &name, const QVariantMap &arguments, qint64 &rows) const
{
    if (startsWith(name, "spatial.attributes."))
        return attributeCommandRefusal(name, arguments, rows);
    if (name == QLatin1String("spatial.layer.move")) {
        const SpatialNode *layer = lookupNode(arguments.value(QStringLiteral("layerId")).toString());
        if (!layer || layer->kind != SpatialNode::Layer)
            return QStringLiteral("layer_not_found");
        qsizetype index = 0;
        qsizetype target = 0;
        QString error;
        layerMoveTarget(*layer, arguments.value(QStringLiteral("direction")).toString(), index, target, error);
        // The command lets "top" on the top layer pass as a change of
        // nothing; a card for it would ask to confirm a move the layer menu
        // offers no control for, so it is refused as "up" there is.
        if (error.isEmpty() && target == index)
            error = QStringLiteral("layer_order_boundary");
        return error;
    }
    // A card for a conversion that can only fail is not shown: a layer that
    // names no system, with none given, is refused here as well.
    if (name == QLatin1String("spatial.source.reproject")) {
        if (const QString refusal = conversionRefusal(arguments, false); !refusal.isEmpty())
            return refusal;
        return missingSourceCrs(arguments).message;
    }
    return {};
}

QVariantMap SpatialDocument::dispatchCommand(
    const QString &name, const QVariantMap &arguments, qlonglong expectedRevision)
{
    // From another thread nothing but the thread affinity is read.
    if (!onOwnerThread())
        return wrongThreadResult(name);
    // A pending UI intent sees every command first (documentuiintent.cpp).
    if (QVariantMap intercepted; interceptPendingUiCommand(name, arguments, intercepted))
        return intercepted;
    if (commandInProgress)
        return commandErrorResult(name, QStringLiteral("command_in_progress"), revisionNumber);
    if (expectedRevision >= 0 && quint64(expectedRevision) != revisionNumber)
        return commandErrorResult(name, QStringLiteral("revision_conflict"), revisionNumber);
    if (const QString refusal = admissionRefusal(name, arguments); !refusal.isEmpty())
        return commandErrorResult(name, refusal, revisionNumber);

    // Both members are put back on every way out, a throwing handler
    // included.
    const bool wasInProgress = std::exchange(commandInProgress, true);
    const auto restoreInProgress = qScopeGuard([this, wasInProgress] { commandInProgress = wasInProgress; });

    const qint64 previousExpectedRevision = std::exchange(commandExpectedRevision, expectedRevision);
    const auto restoreExpectedRevision
        = qScopeGuard([this, previousExpectedRevision] { commandExpectedRevision = previousExpectedRevision; });

    // A shared copy of the node table: free to take, and it costs only the
    // parts of the table the command writes.
    EditSnapshot before;
    const bool undoable = isUndoableCommand(name, arguments);
    if (undoable)
        before = takeEditSnapshot();

    const QString selectedIdBefore = selectedNodeId;
    const QString activeToolBefore = activeToolName;
    QStringList selectionBefore = selectedFeatureList;

    QString error;
    QVariant value;
    // A handler that throws must not unwind into QML or the assistant: the
    // command fails like any other, with the document as the handler left it.
    try {
        value = executorOverride ? executorOverride(name, arguments, error) : applyCommand(name, arguments, error);
    } catch (const std::exception &) {
        value = QVariant();
        error = QStringLiteral("internal_error");
    } catch (...) {
        value = QVariant();
        error = QStringLiteral("internal_error");
    }

    if (!error.isEmpty()) {
        QVariantMap result = commandErrorResult(name, error, revisionNumber);
        if (name == QLatin1String("spatial.attributes.template.replace")) {
            const QVariantMap map = value.toMap();
            if (map.contains(QStringLiteral("errorDetails")))
                result.insert(QStringLiteral("errorDetails"), map.value(QStringLiteral("errorDetails")));
        }
        before = EditSnapshot();
        // Still running: a command issued from this signal is refused.
        emit commandCompleted(result);
        return result;
    }

    // A write the project store could not save (a record over its limit,
    // the project over its resident bytes) is taken back before the revision
    // moves, so that whatever the document holds can always be saved.
    if (undoable) {
        if (const QString limit = storeByteLimit(before.nodes); !limit.isEmpty()) {
            restoreEditSnapshot(before);
            before = EditSnapshot();
            const QVariantMap result = commandErrorResult(name, limit, revisionNumber);
            emit sourceDataChanged();
            emit groupsChanged();
            emit commandCompleted(result);
            return result;
        }
    }

    if (changedNothing(name, arguments, value)) {
        // Expanding and collapsing keep the revision but change what the
        // project stores.
        if (isTreeStateCommand(name))
            markProjectChanged(name);
        const QVariantMap result = commandSuccessResult(name, value, revisionNumber);
        commandInProgress = wasInProgress;
        if (isTreeStateCommand(name) || isClipboardCommand(name, arguments))
            emit groupsChanged();
        emit commandCompleted(result);
        return result;
    }

    const bool selectionSame = selectionBefore == selectedFeatureList;
    const bool regionCommit = name == QLatin1String("spatial.selection.region.attach");
    ++revisionNumber;
    queueCatalogPreparation();
    // The region-selection commit fills the cache of selected copies itself.
    if (!regionCommit && (!selectionSame || !isViewOnlyCommand(name))) {
        selectedNodeCache.valid = false;
        if (!selectedNodeCache.nodes.isEmpty())
            disposeInBackground(std::exchange(selectedNodeCache.nodes, {}));
    }
    invalidateAfterCommand(name);
    recordHistoryEntry(name, arguments, before);
    // Held no longer than needed: while it is held, every write detaches.
    before = EditSnapshot();
    markProjectChanged(name);
    const QVariantMap result = commandSuccessResult(name, value, revisionNumber);
    commandInProgress = wasInProgress;
    if (!selectionSame && !regionCommit) {
        layerSelectionStats.valid = false;
        if (selectionBefore.size() > backgroundDisposalThreshold)
            disposeInBackground(std::exchange(layerSelectionStats.sourceRows, {}));
    }

    if (selectedNodeId != selectedIdBefore)
        emit selectedIdChanged();
    if (!selectionSame)
        emit selectedFeatureIdsChanged();
    if (activeToolName != activeToolBefore)
        emit activeToolChanged();
    emit groupsChanged();
    emit commandCompleted(result);

    if (selectionBefore.size() > backgroundDisposalThreshold)
        disposeInBackground(std::move(selectionBefore));
    return result;
}

} // namespace tessary::spatial
