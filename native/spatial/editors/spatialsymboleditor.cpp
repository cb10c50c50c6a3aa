/*
 * Opens a draft of a symbol or style, tracks how far it has moved from what was loaded, and
 * commits it through document commands. A begin call fills the draft, its baseline and the base
 * revision, and binds the draft to the current document. Edits then change the draft while the
 * baseline stands still, and dirty compares the two. save and applyTarget send the draft with the
 * base revision, then make the accepted state the new baseline, so one opened draft can be
 * committed repeatedly. Both commits need a prior begin call that bound a document, and they
 * refuse while invalid keys remain or after a project switch.
 */
#include "spatial/editors/spatialsymboleditor.h"

#include "spatial/editors/symbolstylecatalog.h"
#include "spatial/symbols/builtinsymbols.h"
#include "spatial/symbols/symbollibrary.h"
#include "spatial/symbols/symbolmodel.h"

#include <QThread>

namespace tessary::spatial {

namespace {

// The error code in beginSelection spells out the same 500, so the two must change together.
constexpr int kSelectionLimit = 500;
// Leaves room for the copy suffix: a 60-character name is cut to 55, and the 3-character suffix
// makes 58.
constexpr int kNameKeep = 55;

QString selectionKindWord(const QString &geometry, bool mixedKinds)
{
    if (mixedKinds)
        return QStringLiteral("混合类型");
    if (geometry == u"point")
        return QStringLiteral("点");
    if (geometry == u"line")
        return QStringLiteral("线");
    // Any geometry other than point and line ends up here, so a new kind needs its own branch
    // above.
    return QStringLiteral("面");
}

} // namespace

SpatialSymbolEditor::SpatialSymbolEditor(QObject *parent)
    : QObject(parent)
{
}

SpatialSymbolEditor::~SpatialSymbolEditor() = default;

bool SpatialSymbolEditor::onOwnThread() const
{
    return thread() == QThread::currentThread();
}

bool SpatialSymbolEditor::documentUsable() const
{
    // The document is called directly, without queued calls, so it has to live on the same thread
    // as the editor and the caller.
    return m_document && onOwnThread() && m_document->thread() == thread();
}

bool SpatialSymbolEditor::bound() const
{
    // m_bound turns null when the document is destroyed, and differs from m_document once
    // setDocument has picked another one. In both cases the commits refuse.
    return m_bound && m_bound == m_document;
}

void SpatialSymbolEditor::setDocument(SpatialDocument *document)
{
    if (!onOwnThread() || document == m_document)
        return;
    // The draft and m_bound stay as they were. The draft cannot be committed while another
    // document is set, but setting the former one again makes it usable.
    m_document = document;
    emit changed();
}

void SpatialSymbolEditor::setFeedback(const QString &text)
{
    m_feedback = text;
    emit changed();
}

QString SpatialSymbolEditor::errorText(const QString &code) const
{
    return symbolErrorText(code);
}

bool SpatialSymbolEditor::dirty() const
{
    // Touched keys count by themselves, so a value changed and then put back to its baseline still
    // leaves the draft dirty until a commit or a new begin clears the set.
    return m_entry != m_baseline || !m_invalidKeys.isEmpty() || m_inherited != m_baselineInherited
        || m_shown != m_baselineShown || m_scope != m_baselineScope || !m_touchedKeys.isEmpty();
}

bool SpatialSymbolEditor::valid() const
{
    return !m_entry.isEmpty() && m_invalidKeys.isEmpty();
}

bool SpatialSymbolEditor::canApply() const
{
    // m_applyReady lets a freshly opened selection of one geometry kind be applied without any
    // edit, which gives all its features the first one's symbol.
    return dirty() || m_applyReady;
}

bool SpatialSymbolEditor::mixed() const
{
    return m_target.value(QStringLiteral("geometry")).toString() == u"mixed";
}

void SpatialSymbolEditor::setScope(const QString &scope)
{
    // Only a layer target has a choice of scope. A selection carries the fixed scope "ids", which
    // this check keeps from being overwritten.
    if (!onOwnThread() || m_target.value(QStringLiteral("kind")).toString() != u"layer")
        return;
    // The empty scope styles the layer node itself, and "all" makes applyTarget send
    // "spatial.features.style" for the layer's features instead.
    if ((scope != u"" && scope != u"all") || scope == m_scope)
        return;
    m_scope = scope;
    emit changed();
}

// Needs a non-null m_document. The previous connection is dropped first, so a project switch in an
// earlier document cannot mark the new draft.
void SpatialSymbolEditor::bindDocument()
{
    m_bound = m_document;
    m_projectChanged = false;
    disconnect(m_projectConnection);
    // A project switch leaves the draft describing another project's data.
    m_projectConnection
        = connect(m_document, &SpatialDocument::projectOpened, this, [this] { m_projectChanged = true; });
}

void SpatialSymbolEditor::takeSymbol(const QVariantMap &symbol)
{
    m_entry = symbol;
    // The new symbol may have fewer layers than the old one, so the old index could point past its
    // end.
    m_activeLayer = 0;
    // Callers emit controlsChanged and changed themselves, after setting the remaining draft
    // fields.
    emit layerListChanged();
}

// Needs no document. An unknown geometry has no shapes and is refused before the current draft is
// touched.
bool SpatialSymbolEditor::beginImport(const QString &geometry)
{
    if (!onOwnThread() || symbolShapes(geometry).isEmpty())
        return false;
    m_target.clear();
    // With no bound document, both save and applyTarget refuse this draft; it can only be read.
    m_bound.clear();
    disconnect(m_selectionConnection);
    disconnect(m_projectConnection);
    m_projectChanged = false;
    m_selectionIds.clear();
    m_commonKeys.clear();
    m_touchedKeys.clear();
    m_applyReady = false;
    m_baseRevision = -1;
    m_initial = defaultGeometryStyle(geometry);
    m_baseline = m_initial;
    takeSymbol(m_initial);
    m_inherited = m_baselineInherited = false;
    m_shown = m_baselineShown = true;
    m_invalidKeys.clear();
    m_feedback.clear();
    emit controlsChanged();
    emit changed();
    return true;
}

// Each failure returns before the draft is replaced, so a failed call leaves the previous draft in
// place and changes at most the feedback.
bool SpatialSymbolEditor::begin(const QString &id, const QString &group, const QString &geometry, bool duplicate)
{
    if (!documentUsable())
        return false;
    m_feedback.clear();
    const QVariantList groups = m_document->symbolGroups();
    if (groups.isEmpty()) {
        setFeedback(QStringLiteral("请先新建一个符号分组。"));
        return false;
    }
    auto hasGroup = [&groups](const QString &wanted) {
        for (const QVariant &entry : groups) {
            if (entry.toMap().value(QStringLiteral("id")).toString() == wanted)
                return true;
        }
        return false;
    };
    // The group is the requested one if it exists, else "custom" if that exists, else the first in
    // the list. With groups "a" and "custom", asking for "x" gives "custom". The result goes into
    // a blank symbol only; an opened or copied symbol keeps its own group.
    QString groupId = groups.first().toMap().value(QStringLiteral("id")).toString();
    if (!group.isEmpty() && hasGroup(group))
        groupId = group;
    else if (hasGroup(QStringLiteral("custom")))
        groupId = QStringLiteral("custom");

    QVariantMap symbol;
    if (id.isEmpty()) {
        symbol = blankSymbol(symbolShapes(geometry).isEmpty() ? QStringLiteral("point") : geometry, groupId);
    } else {
        symbol = m_document->symbolDetails(id);
        if (symbol.isEmpty()) {
            setFeedback(errorText(QStringLiteral("symbol_not_found")));
            return false;
        }
    }
    // The copy gets an empty id, so it no longer names its source. After the commit, save finds
    // the stored entry by the id the command returns.
    if (duplicate) {
        symbol.insert(QStringLiteral("id"), QString());
        symbol.insert(QStringLiteral("name"),
            symbol.value(QStringLiteral("name")).toString().left(kNameKeep) + QStringLiteral(" 副本"));
    }

    m_target.clear();
    m_scope.clear();
    m_baselineScope.clear();
    m_selectionIds.clear();
    m_commonKeys.clear();
    m_touchedKeys.clear();
    m_applyReady = false;
    m_inherited = m_baselineInherited = false;
    m_shown = m_baselineShown = true;
    // The baseline already includes the copy's new name and empty id, so an untouched copy is not
    // dirty. save does not ask for dirty, so it can still be stored as it is.
    m_baseline = symbol;
    m_initial = symbol;
    takeSymbol(symbol);
    disconnect(m_selectionConnection);
    bindDocument();
    m_baseRevision = qint64(m_document->revision());
    m_invalidKeys.clear();
    emit controlsChanged();
    emit changed();
    return true;
}

bool SpatialSymbolEditor::beginTarget(const QString &id)
{
    if (!documentUsable())
        return false;
    const QVariantMap details = m_document->styleDetails(id);
    // Nothing has been changed yet, so an id without style details leaves the previous draft
    // intact.
    if (details.isEmpty())
        return false;
    m_target = details;
    m_commonKeys.clear();
    m_touchedKeys.clear();
    m_scope.clear();
    m_baselineScope.clear();
    m_selectionIds.clear();
    m_applyReady = false;
    bindDocument();
    // The revision comes from the same map as the symbol, so the two belong together.
    m_baseRevision = details.value(QStringLiteral("revision")).toLongLong();
    disconnect(m_selectionConnection);
    // The flag is read here only; changing retainDraftOnSelection later takes effect with the next
    // target.
    if (m_retainDraftOnSelection)
        m_selectionConnection = connect(
            m_document, &SpatialDocument::commandCompleted, this, &SpatialSymbolEditor::followSelectionCommand);
    m_initial = details.value(QStringLiteral("symbol")).toMap();
    m_baseline = m_initial;
    takeSymbol(m_initial);
    m_inherited = m_baselineInherited = details.value(QStringLiteral("inherit")).toBool();
    m_shown = m_baselineShown = details.value(QStringLiteral("shown")).toBool();
    m_invalidKeys.clear();
    m_feedback.clear();
    emit controlsChanged();
    emit changed();
    return true;
}

// Moves the base revision along when a command merely changed the selection, so the open draft can
// still be committed against the current revision.
void SpatialSymbolEditor::followSelectionCommand(const QVariantMap &record)
{
    if (m_document != m_bound || !record.value(QStringLiteral("ok")).toBool())
        return;
    const qint64 revision = record.value(QStringLiteral("revision")).toLongLong();
    const QString command = record.value(QStringLiteral("command")).toString();
    // Only an unbroken chain of selection commands is followed. From base 12, a selection at 13
    // moves the base to 13. If a style command then makes 14, the base stays 13, and a selection
    // at 15 is ignored because 15 is not 14.
    if (revision != m_baseRevision + 1)
        return;
    if (command == u"spatial.node.select" || command == u"spatial.tree.select" || command == u"spatial.selection.set")
        m_baseRevision = revision;
}

bool SpatialSymbolEditor::beginContext(const QString &id)
{
    if (!documentUsable())
        return false;
    // An item outside the selection, or one selected alone, is edited by itself; two or more
    // selected features including this one are edited together.
    if (m_document->isSelected(id) && m_document->selectedFeatureCount() >= 2)
        return beginSelection();
    return beginTarget(id);
}

// Opens each feature in a temporary editor and intersects the style keys, starting from those of
// the draft's active layer. If the draft has A, B, C and another feature offers B, C, D, then B
// and C remain. m_target must describe the feature the others are compared with. On failure
// m_commonKeys keeps its former value.
bool SpatialSymbolEditor::computeCommonKeys(const QStringList &ids, bool &mixedKinds, bool &allInherit)
{
    const QString geometry = m_target.value(QStringLiteral("geometry")).toString();
    QStringList common = layerStyleKeys(activeLayer());
    mixedKinds = false;
    allInherit = true;
    for (const QString &id : ids) {
        SpatialSymbolEditor probe;
        probe.setDocument(m_document);
        if (!probe.beginTarget(id))
            return false;
        if (probe.m_target.value(QStringLiteral("geometry")).toString() != geometry)
            mixedKinds = true;
        if (!probe.inherited())
            allInherit = false;
        const QStringList offered = probe.availableStyleKeys();
        common.removeIf([&offered](const QString &key) { return !offered.contains(key); });
    }
    m_commonKeys = common;
    return true;
}

bool SpatialSymbolEditor::beginSelection(const QString &layerId)
{
    Q_UNUSED(layerId)
    if (!documentUsable())
        return false;
    // A selection above the limit becomes an empty list, so too many and none end in the same
    // message, and the ids of an oversized selection are not fetched.
    const QStringList ids
        = m_document->selectedFeatureCount() <= kSelectionLimit ? m_document->selectedFeatureIds() : QStringList();
    if (ids.isEmpty()) {
        setFeedback(errorText(QStringLiteral("style_batch_limit:1-500")));
        return false;
    }
    // The first feature supplies the draft's symbol, base revision and reference geometry. The
    // fields set below turn this single target into a selection.
    if (!beginTarget(ids.first()))
        return false;
    bool mixedKinds = false;
    bool allInherit = true;
    m_commonKeys.clear();
    if (!computeCommonKeys(ids, mixedKinds, allInherit)) {
        m_commonKeys.clear();
        setFeedback(QStringLiteral("所选对象包含不支持样式的要素。"));
        return false;
    }
    m_selectionIds = ids;
    // Read before "mixed" replaces it, because the caption needs the real kind.
    const QString geometry = m_target.value(QStringLiteral("geometry")).toString();
    if (mixedKinds)
        m_target.insert(QStringLiteral("geometry"), QStringLiteral("mixed"));
    m_target.insert(QStringLiteral("kind"), QStringLiteral("selection"));
    m_target.insert(QStringLiteral("name"),
        QStringLiteral("已选 %1 个要素 · %2").arg(ids.size()).arg(selectionKindWord(geometry, mixedKinds)));
    m_target.insert(QStringLiteral("layerName"),
        mixedKinds ? QStringLiteral("仅编辑共同配置") : QStringLiteral("统一设置所选要素"));
    m_target.insert(QStringLiteral("count"), ids.size());
    m_scope = m_baselineScope = QStringLiteral("ids");
    m_inherited = m_baselineInherited = allInherit;
    // A mixed selection sends touched keys only, so without an edit there would be nothing to
    // apply.
    m_applyReady = !mixedKinds;
    emit controlsChanged();
    emit changed();
    return true;
}

bool SpatialSymbolEditor::chooseSymbol(const QString &id)
{
    if (!bound() || m_target.isEmpty() || !onOwnThread())
        return false;
    const QVariantMap symbol = m_bound->symbolDetails(id);
    if (symbol.value(QStringLiteral("geometry")) != m_target.value(QStringLiteral("geometry"))
        || !symbol.contains(QStringLiteral("style")))
        return false;
    // resetStyle now returns to the chosen symbol. The baseline stays at the document's state, so
    // a different symbol shows as a change.
    m_initial = symbol;
    // Left in place, this mark would make batchItems send "inherit" instead of the chosen symbol.
    m_touchedKeys.remove(QStringLiteral("inherit"));
    takeSymbol(symbol);
    m_inherited = false;
    m_shown = true;
    m_invalidKeys.clear();
    m_feedback.clear();
    emit controlsChanged();
    emit changed();
    return true;
}

// Loads the layer's symbol into the draft so that the editor shows what the feature will look
// like; the commit sends the inherit flag without this symbol.
void SpatialSymbolEditor::inheritLayer()
{
    const QString kind = m_target.value(QStringLiteral("kind")).toString();
    if (!m_bound || (kind != u"feature" && kind != u"selection") || !onOwnThread())
        return;
    const QVariantMap layer = m_bound->styleDetails(m_target.value(QStringLiteral("layerId")).toString());
    if (layer.isEmpty())
        return;
    m_initial = layer.value(QStringLiteral("symbol")).toMap();
    takeSymbol(m_initial);
    m_shown = layer.value(QStringLiteral("shown")).toBool();
    m_inherited = true;
    // A selection needs its own mark, because m_inherited may already be true from opening
    // features that all inherit. batchItems reads the mark, not the flag.
    if (kind == u"selection")
        m_touchedKeys.insert(QStringLiteral("inherit"));
    m_invalidKeys.clear();
    m_feedback.clear();
    emit controlsChanged();
    emit changed();
}

void SpatialSymbolEditor::resetStyle()
{
    // A mixed selection has no single symbol to return to, since the initial one belongs to its
    // first feature.
    if (m_target.isEmpty() || mixed() || !onOwnThread())
        return;
    takeSymbol(m_initial);
    m_shown = true;
    m_inherited = false;
    m_invalidKeys.clear();
    m_feedback.clear();
    emit controlsChanged();
    emit changed();
}

void SpatialSymbolEditor::discardInvalidValues()
{
    if (!onOwnThread() || m_invalidKeys.isEmpty())
        return;
    m_invalidKeys.clear();
    m_feedback.clear();
    // With symbol and visibility equal to the baseline, the inherit flag returns to it as well;
    // otherwise a differing flag alone would keep the draft dirty.
    if (m_entry == m_baseline && m_shown == m_baselineShown)
        m_inherited = m_baselineInherited;
    emit changed();
}

// Builds one item per selected feature in one of three forms. The inherit mark wins and drops all
// other edits, a mixed selection sends touched values only, and a selection of one kind sends the
// whole symbol.
QVariantList SpatialSymbolEditor::batchItems() const
{
    const bool inherit = m_touchedKeys.contains(QStringLiteral("inherit"));
    const QVariantMap style = m_entry.value(QStringLiteral("style")).toMap();
    QVariantList items;
    items.reserve(m_selectionIds.size());
    for (const QString &id : m_selectionIds) {
        QVariantMap item { { QStringLiteral("id"), id } };
        if (inherit) {
            item.insert(QStringLiteral("inherit"), true);
        } else if (mixed()) {
            QVariantMap changedStyle;
            for (const QString &key : m_touchedKeys) {
                // Visibility is a field of the item, not a style value. With "shown" and one style
                // key touched, the style map holds one entry and "shown" goes beside it.
                if (key != u"shown")
                    changedStyle.insert(key, style.value(key));
            }
            item.insert(QStringLiteral("style"), changedStyle);
            if (m_touchedKeys.contains(QStringLiteral("shown")))
                item.insert(QStringLiteral("shown"), m_shown);
        } else {
            item.insert(QStringLiteral("symbol"), m_entry);
            item.insert(QStringLiteral("shown"), m_shown);
        }
        items.append(item);
    }
    return items;
}

bool SpatialSymbolEditor::applyTarget()
{
    if (!bound() || m_target.isEmpty() || !onOwnThread())
        return false;
    if (!m_invalidKeys.isEmpty()) {
        setFeedback(QStringLiteral("请修正无效的颜色或样式参数后应用。"));
        return false;
    }
    // The document object survives a project switch, so bound() still holds although the draft's
    // ids belong to the former project. Only a new begin call clears the flag.
    if (m_projectChanged) {
        setFeedback(QStringLiteral("已切换工程，请关闭后重新打开窗口"));
        return false;
    }
    QString command;
    QVariantMap payload;
    // Checked before the scope, because a selection's scope "ids" is not empty and would otherwise
    // lead to the layer command.
    if (selectionDraft()) {
        command = QStringLiteral("spatial.feature.batchStyle");
        payload.insert(QStringLiteral("items"), batchItems());
    } else {
        if (!m_scope.isEmpty()) {
            command = QStringLiteral("spatial.features.style");
            payload.insert(QStringLiteral("layerId"), m_target.value(QStringLiteral("layerId")));
            payload.insert(QStringLiteral("scope"), m_scope);
        } else {
            command = QStringLiteral("spatial.node.style");
            payload.insert(QStringLiteral("id"), m_target.value(QStringLiteral("id")));
        }
        payload.insert(QStringLiteral("inherit"), m_inherited);
        payload.insert(QStringLiteral("shown"), m_shown);
        if (!m_inherited)
            payload.insert(QStringLiteral("symbol"), m_entry);
    }
    const QVariantMap result = m_bound->executeCommand(command, payload, m_baseRevision);
    // The draft, baseline and base revision are untouched on refusal, so no edit is lost.
    if (!result.value(QStringLiteral("ok")).toBool()) {
        setFeedback(errorText(result.value(QStringLiteral("error")).toString()));
        return false;
    }
    m_baseRevision = result.value(QStringLiteral("revision")).toLongLong();
    // Has to be read before the touched keys are cleared below.
    const bool inheritedNow = m_touchedKeys.contains(QStringLiteral("inherit"));
    // Features that all inherited when opened have symbols of their own after a normal batch, so
    // the flag follows what was just sent.
    if (selectionDraft())
        m_inherited = inheritedNow;
    m_baseline = m_entry;
    m_baselineInherited = m_inherited;
    m_baselineShown = m_shown;
    m_baselineScope = m_scope;
    m_applyReady = false;
    m_touchedKeys.clear();
    if (selectionDraft() && mixed() && inheritedNow) {
        bool mixedKinds = false;
        bool allInherit = true;
        // The keys each feature offers follow its layer's style now.
        computeCommonKeys(m_selectionIds, mixedKinds, allInherit);
        emit controlsChanged();
    }
    m_feedback.clear();
    emit changed();
    return true;
}

bool SpatialSymbolEditor::save()
{
    if (!bound() || m_entry.isEmpty() || !onOwnThread())
        return false;
    if (!m_invalidKeys.isEmpty()) {
        setFeedback(QStringLiteral("请修正无效的颜色或样式参数后保存。"));
        return false;
    }
    if (m_projectChanged) {
        setFeedback(QStringLiteral("已切换工程，请关闭后重新打开窗口"));
        return false;
    }
    const QVariantMap result = m_bound->executeCommand(
        QStringLiteral("spatial.symbol.save"), { { QStringLiteral("entry"), m_entry } }, m_baseRevision);
    if (!result.value(QStringLiteral("ok")).toBool()) {
        setFeedback(errorText(result.value(QStringLiteral("error")).toString()));
        return false;
    }
    // The stored entry is read back so that the draft carries the document's own form of it,
    // including its id. If the lookup finds nothing, the draft stays as sent.
    const QVariantMap stored = m_bound->symbolDetails(result.value(QStringLiteral("value")).toString());
    if (!stored.isEmpty())
        m_entry = stored;
    emit layerListChanged();
    // Taken after the read-back, or differences between the sent and the stored entry would show
    // as unsaved changes.
    m_baseline = m_entry;
    m_baseRevision = result.value(QStringLiteral("revision")).toLongLong();
    m_feedback.clear();
    emit changed();
    return true;
}

} // namespace tessary::spatial
