/*
 * Drives the replacement of a layer's attribute fields by those of a template. The begin method
 * reads the layer through refresh, lists fitting templates and chooses the first; query and choose
 * change the page and the selection, and loadSelectedTemplate rebuilds the mapping from source
 * fields to target fields when the template differs. Then apply sends the mappings with the
 * revision seen by refresh, and the command either finishes at once or leaves a job that
 * onReplaceJobChanged follows. The phase runs from mapping through running and commit to success,
 * failed or cancelled, and decides with the stale flag whether apply is allowed. A view reads
 * everything as one map from state, which is cached until notifyChanged.
 */
#include "spatial/editors/spatialtemplatereplacement.h"

#include "spatial/attributes/templatecatalog.h"
#include "spatial/core/spatialnode.h"
#include "spatial/document/attributequery.h"
#include "spatial/editors/schemaeditors_p.h"
#include "spatial/geometry/geometrytype.h"

#include <QThread>

namespace tessary::spatial {

namespace {

// Used both as the query limit and to round an offset down to a page start, so the two always
// agree.
constexpr int kPageSize = 100;

} // namespace

SpatialTemplateReplacement::SpatialTemplateReplacement(QObject *parent)
    : QObject(parent)
{
}

SpatialTemplateReplacement::~SpatialTemplateReplacement()
{
    // A job still running would otherwise go on with nobody following it. Nothing is sent if the
    // document is already gone or the job is committing.
    cancel();
}

bool SpatialTemplateReplacement::documentReady() const
{
    return m_document && thread() == QThread::currentThread() && m_document->thread() == thread();
}

// A completed replacement stays locked; only begin clears that flag.
bool SpatialTemplateReplacement::editable() const
{
    return documentReady() && m_jobId.isEmpty() && !m_completed;
}

// Allows apply only for a selected template in the mapping phase, on data that is not stale. After
// a failure the phase is no longer mapping, so refresh or choose must run first.
bool SpatialTemplateReplacement::canApply() const
{
    const QString geometry = m_selection.value(QStringLiteral("geometry")).toString();
    // A template without a geometry fits any layer. One for points is refused on a polygon layer,
    // even though it may be listed and selected.
    const bool compatible = geometry.isEmpty() || geometry == m_layer.value(QStringLiteral("geometry")).toString();
    return !m_stale && !m_completed && m_jobId.isEmpty() && !m_selection.isEmpty() && compatible
        && m_phase == QStringLiteral("mapping");
}

void SpatialTemplateReplacement::notifyChanged()
{
    // The cached map has to go before the signal, or views would read the old state. Any change to
    // a member shown in state() thus needs this call to become visible.
    m_stateCache.clear();
    emit changed();
}

QVariantMap SpatialTemplateReplacement::state() const
{
    if (!m_stateCache.isEmpty())
        return m_stateCache;
    const QString geometry = m_selection.value(QStringLiteral("geometry")).toString();
    m_stateCache = {
        { QStringLiteral("layer"), m_layer },
        { QStringLiteral("page"), m_page },
        { QStringLiteral("selection"), m_selection },
        { QStringLiteral("selectedId"), m_templateId },
        { QStringLiteral("retained"), m_retained },
        { QStringLiteral("added"), m_added },
        { QStringLiteral("removed"), m_removed },
        { QStringLiteral("retainedNames"), m_retainedNames },
        { QStringLiteral("compatible"),
            geometry.isEmpty() || geometry == m_layer.value(QStringLiteral("geometry")).toString() },
        { QStringLiteral("canApply"), canApply() },
        { QStringLiteral("saving"),
            !m_jobId.isEmpty() || m_phase == QStringLiteral("running") || m_phase == QStringLiteral("commit") },
        { QStringLiteral("progress"), m_progress },
        { QStringLiteral("feedback"), m_feedback },
        { QStringLiteral("phase"), m_phase },
        { QStringLiteral("stage"), m_stage },
        { QStringLiteral("stale"), m_stale },
        { QStringLiteral("completed"), m_completed },
        { QStringLiteral("error"), m_error },
        { QStringLiteral("errorDetails"), m_errorDetails },
        { QStringLiteral("mappings"), m_rows },
        { QStringLiteral("sources"), m_sourceRows },
        { QStringLiteral("mappedCount"), qint64(m_retained.size()) },
        { QStringLiteral("defaultCount"), m_defaultCount },
        { QStringLiteral("nullCount"), m_nullCount },
        { QStringLiteral("processed"), m_processed },
        { QStringLiteral("milliseconds"), m_milliseconds },
    };
    return m_stateCache;
}

void SpatialTemplateReplacement::setDocument(SpatialDocument *document)
{
    if (document == m_document)
        return;
    // Has to come first, while m_document still points to the document that runs the job.
    cancel();
    if (m_document)
        disconnect(m_document, nullptr, this, nullptr);
    m_document = document;
    m_preview.setDocument(document);
    // Jobs belong to the former document, so its id must not be looked up in the new one.
    m_jobId.clear();
    m_stale = true;
    if (document) {
        connect(document, &SpatialDocument::projectOpened, this, &SpatialTemplateReplacement::onProjectOpened);
        connect(document, &SpatialDocument::sourceJobChanged, this, &SpatialTemplateReplacement::onReplaceJobChanged);
    }
    emit documentChanged();
    notifyChanged();
}

// Starts a session for one layer and returns false if the layer cannot be read. A replacement
// whose job is still running is not interrupted.
bool SpatialTemplateReplacement::begin(const QString &layerId)
{
    if (!documentReady() || !m_jobId.isEmpty())
        return false;
    m_layerId = layerId;
    m_templateId.clear();
    m_filters.clear();
    m_offset = 0;
    // Cleared before refresh, which returns at once while a completed replacement keeps editable()
    // false.
    m_completed = false;
    m_phase = QStringLiteral("mapping");
    m_targets.clear();
    m_mappings.clear();
    refresh();
    if (m_stale)
        return false;
    // The layer's geometry is known only after refresh, so the first query there ran unfiltered
    // and is repeated here with the filter.
    m_filters.insert(QStringLiteral("geometry"), m_layer.value(QStringLiteral("geometry")));
    runTemplateQuery();
    const QVariantList items = m_page.value(QStringLiteral("items")).toList();
    // Preselects the first listed template; with an empty page nothing is chosen and canApply
    // stays false.
    if (!items.isEmpty())
        choose(items.first().toMap().value(QStringLiteral("id")).toString());
    notifyChanged();
    return true;
}

// Reads the layer and the template page again and takes the current revision, which is how a stale
// session becomes usable. On failure the session is marked stale and the former layer data stay.
void SpatialTemplateReplacement::refresh()
{
    if (!editable())
        return;
    const SpatialNode *node = m_document->lookupNode(m_layerId);
    if (!node || node->kind != SpatialNode::Layer) {
        m_stale = true;
        reportFailure(QStringLiteral("layer_not_found"));
        return;
    }
    QString error;
    const QVariantList fields = attributeFieldDescriptors(*m_document, m_layerId, error);
    if (!error.isEmpty()) {
        m_stale = true;
        reportFailure(error);
        return;
    }
    // Compared before m_sources is overwritten. If the source fields are the same, the mappings
    // the user has made survive the refresh.
    const bool sameFields = fields == m_sources;
    m_sources = fields;
    m_layer = { { QStringLiteral("id"), m_layerId }, { QStringLiteral("name"), node->name },
        { QStringLiteral("geometry"), geometryTypeName(GeometryType(node->geometryType)) },
        { QStringLiteral("fieldCount"), int(fields.size()) },
        { QStringLiteral("featureCount"), m_document->nodeSummary(m_layerId).value(QStringLiteral("featureCount")) } };
    // Sent by apply, so that a document changed after this point is answered with a revision
    // conflict instead of being overwritten from an outdated mapping.
    m_expectedRevision = qint64(m_document->revision());
    m_stale = false;
    m_phase = QStringLiteral("mapping");
    m_feedback.clear();
    m_error.clear();
    m_errorDetails.clear();
    m_errorRow = -1;
    runTemplateQuery();
    if (!sameFields)
        resetMappings();
    rebuildMappingRows();
    notifyChanged();
}

void SpatialTemplateReplacement::query(
    const QString &search, const QString &source, const QString &geometry, const QString &category, int offset)
{
    if (!editable())
        return;
    m_filters = { { QStringLiteral("search"), search }, { QStringLiteral("sourceKind"), source },
        { QStringLiteral("categoryId"), category } };
    // "compatible" filters by the layer's geometry without asking for an exact match, "generic"
    // asks for exactly no geometry, "all" sets no geometry filter, and any other value is matched
    // exactly.
    if (geometry == QStringLiteral("compatible")) {
        m_filters.insert(QStringLiteral("geometry"), m_layer.value(QStringLiteral("geometry")));
    } else if (geometry == QStringLiteral("generic")) {
        m_filters.insert(QStringLiteral("geometry"), QString());
        m_filters.insert(QStringLiteral("exactGeometry"), true);
    } else if (geometry != QStringLiteral("all")) {
        m_filters.insert(QStringLiteral("geometry"), geometry);
        m_filters.insert(QStringLiteral("exactGeometry"), true);
    }
    m_offset = std::max(offset, 0);
    runTemplateQuery();
    notifyChanged();
}

// Fills the page for the current filters and then reloads the selection, which is dropped when its
// template is not on the page.
void SpatialTemplateReplacement::runTemplateQuery()
{
    m_page = m_document->queryAttributeTemplates(m_filters, m_offset, kPageSize, false);
    const int total = m_page.value(QStringLiteral("total")).toInt();
    // Templates may have gone since the offset was set. With 250 left and an offset of 300, the
    // last page starts at (249 / 100) * 100 = 200. With none left, -1 / 100 is 0 in integer
    // division, so the offset becomes 0.
    if (m_offset > 0 && m_offset >= total) {
        m_offset = std::max(0, ((total - 1) / kPageSize) * kPageSize);
        m_page = m_document->queryAttributeTemplates(m_filters, m_offset, kPageSize, false);
    }
    bool listed = false;
    for (const QVariant &item : m_page.value(QStringLiteral("items")).toList())
        listed = listed || item.toMap().value(QStringLiteral("id")).toString() == m_templateId;
    if (!listed)
        m_templateId.clear();
    loadSelectedTemplate();
}

void SpatialTemplateReplacement::choose(const QString &id)
{
    if (!editable())
        return;
    bool listed = false;
    for (const QVariant &item : m_page.value(QStringLiteral("items")).toList())
        listed = listed || item.toMap().value(QStringLiteral("id")).toString() == id;
    // Only ids on the current page are accepted, since the category name shown with the selection
    // is taken from that page.
    if (!listed)
        return;
    m_templateId = id;
    // Leaves a failed or cancelled phase, but not the stale flag: after a revision conflict apply
    // still waits for refresh.
    m_phase = QStringLiteral("mapping");
    m_errorRow = -1;
    m_error.clear();
    m_feedback.clear();
    loadSelectedTemplate();
    notifyChanged();
}

// Brings selection, targets, preview and mapping rows in line with m_templateId. An empty id, or a
// template the document no longer knows, clears the selection.
void SpatialTemplateReplacement::loadSelectedTemplate()
{
    QVariantMap details
        = m_templateId.isEmpty() ? QVariantMap() : m_document->attributeTemplateDetails(m_templateId, false);
    if (!details.isEmpty()) {
        for (const QVariant &item : m_page.value(QStringLiteral("items")).toList()) {
            const QVariantMap map = item.toMap();
            // The details are completed with the category name from the page item, for display.
            if (map.value(QStringLiteral("id")).toString() == m_templateId)
                details.insert(QStringLiteral("categoryName"), map.value(QStringLiteral("categoryName")));
        }
    }
    const QVariantList fields = details.value(QStringLiteral("fieldDefinitions")).toList();
    // Must be worked out before the members are replaced. An unchanged template keeps its
    // mappings, while one with the same id but edited fields starts over.
    const bool same = !details.isEmpty()
        && details.value(QStringLiteral("id")) == m_selection.value(QStringLiteral("id")) && fields == m_targets;
    m_selection = details;
    m_targets = fields;
    if (m_selection.isEmpty())
        m_templateId.clear();
    if (!same) {
        // The preview loads the template by itself; the last two arguments count only if its
        // details have no category or geometry.
        if (!m_templateId.isEmpty())
            m_preview.begin(m_templateId, QStringLiteral("default"), QStringLiteral("point"));
        resetMappings();
    }
    // The fields live on in m_targets, so the map handed to views need not carry them a second
    // time.
    m_selection.remove(QStringLiteral("fieldDefinitions"));
    m_selection.remove(QStringLiteral("fields"));
    rebuildMappingRows();
}

// Returns true once the command is accepted, which for a job means started and not finished; the
// outcome then arrives through onReplaceJobChanged.
bool SpatialTemplateReplacement::apply()
{
    if (!documentReady() || !canApply())
        return false;
    m_timer.start();
    m_processed = 0;
    m_milliseconds = 0;
    m_phase = QStringLiteral("running");
    m_stage = QStringLiteral("prepare");
    // Stands for progress not known yet, until the job reports a value or the replacement
    // finishes.
    m_progress = -1;
    m_error.clear();
    m_errorDetails.clear();
    m_feedback.clear();
    m_errorRow = -1;
    // Announced before the command is run, so that views already show the running state while the
    // call is still at work.
    notifyChanged();
    const QVariantMap answer = m_document->executeCommand(QStringLiteral("spatial.attributes.template.replace"),
        { { QStringLiteral("layerId"), m_layerId }, { QStringLiteral("templateId"), m_templateId },
            { QStringLiteral("mappings"), m_mappings } },
        m_expectedRevision);
    if (!answer.value(QStringLiteral("ok")).toBool()) {
        m_milliseconds = m_timer.elapsed();
        // Set before reportFailure, which reads the details to find the failing target and its
        // value.
        m_errorDetails = answer.value(QStringLiteral("errorDetails")).toMap();
        reportFailure(answer.value(QStringLiteral("error")).toString());
        return false;
    }
    const QVariantMap value = answer.value(QStringLiteral("value")).toMap();
    // A pending answer carries the id of a job, and keeping it locks the session through
    // editable(). Without one the work is done, and the time is taken from the local timer.
    if (value.value(QStringLiteral("pending")).toBool()) {
        m_jobId = value.value(QStringLiteral("jobId")).toString();
        notifyChanged();
    } else {
        m_milliseconds = m_timer.elapsed();
        finishReplacement();
    }
    return true;
}

void SpatialTemplateReplacement::onReplaceJobChanged()
{
    const QVariantMap job = followedJob(m_document, m_jobId);
    // Nothing to follow, for instance because the session has no job of its own.
    if (job.isEmpty())
        return;
    m_progress = job.value(QStringLiteral("progress")).toInt();
    m_processed = job.value(QStringLiteral("processed")).toLongLong();
    m_milliseconds = job.value(QStringLiteral("milliseconds")).toLongLong();
    m_stage = job.value(QStringLiteral("phase")).toString();
    if (job.value(QStringLiteral("busy")).toBool()) {
        // Only these two stages get a phase of their own; every other stage of a busy job shows as
        // running. The commit phase is also what makes cancel() stop sending requests.
        m_phase = m_stage == QStringLiteral("commit") ? QStringLiteral("commit")
            : m_stage == QStringLiteral("cancelling") ? QStringLiteral("cancelling")
                                                      : QStringLiteral("running");
        notifyChanged();
        return;
    }
    // Released before the outcome is announced, so that listeners find the session without a job
    // and can call begin or refresh again.
    m_jobId.clear();
    m_errorDetails = job.value(QStringLiteral("errorDetails")).toMap();
    const QString error = job.value(QStringLiteral("error")).toString();
    if (error.isEmpty())
        finishReplacement();
    else
        reportFailure(error);
}

// Only asks for the cancellation. The job id stays until the job reports its end, so the session
// remains locked and a job that finishes first is still shown as a success.
void SpatialTemplateReplacement::cancel()
{
    // Once the job commits, its result is already being written.
    if (!documentReady() || m_jobId.isEmpty() || m_phase == QStringLiteral("commit"))
        return;
    m_document->executeCommand(QStringLiteral("spatial.source.cancel"), { { QStringLiteral("jobId"), m_jobId } }, -1);
}

void SpatialTemplateReplacement::finishReplacement()
{
    m_completed = true;
    m_phase = QStringLiteral("success");
    m_stage = QStringLiteral("complete");
    m_progress = 100;
    // Set to the layer's whole feature count, because a replacement without a job never reports a
    // processed number.
    m_processed = m_layer.value(QStringLiteral("featureCount")).toLongLong();
    m_feedback = QStringLiteral("属性模板替换完成");
    notifyChanged();
    emit finished();
}

// The job and the layer belonged to the project that was open before. The id is dropped without a
// cancel request, and a new begin has to name a layer.
void SpatialTemplateReplacement::onProjectOpened()
{
    m_jobId.clear();
    m_stale = true;
    m_layerId.clear();
    reportFailure(QStringLiteral("project_changed"));
}

void SpatialTemplateReplacement::reportFailure(const QString &code)
{
    m_error = code;
    // The code from the command is spelled with one l and the phase with two; comparing either
    // with the other spelling would not match.
    m_phase = code == QStringLiteral("canceled") ? QStringLiteral("cancelled") : QStringLiteral("failed");
    m_errorRow = -1;
    if (code == QStringLiteral("revision_conflict")) {
        m_stale = true;
        m_feedback = QStringLiteral("数据或模板已变化，未修改任何数据。请刷新并重新检查字段映射后提交。");
    } else if (code.startsWith(QStringLiteral("field_conversion_failed:"))) {
        // The row stands between the first and second colon: "field_conversion_failed:3" gives 3,
        // and a part that is no number gives 0.
        int row = code.section(u':', 1, 1).toInt();
        // The command counts the layer's name field it keeps in front of a
        // template without one; the details name the target itself.
        const QString named = m_errorDetails.value(QStringLiteral("target")).toString();
        // If the code says row 2 because of the extra name field, but the details name the target
        // at index 1, the row becomes 1. Without a name or a match the row from the code stays.
        for (int i = 0; !named.isEmpty() && i < m_targets.size(); ++i) {
            if (m_targets.at(i).toMap().value(QStringLiteral("name")).toString() == named)
                row = i;
        }
        m_errorRow = row;
        // A row outside the targets gives an empty map, so the message lacks label and type but is
        // still built.
        const QVariantMap target = m_targets.value(row).toMap();
        QString text;
        const QString recordId = m_errorDetails.value(QStringLiteral("recordId")).toString();
        if (!recordId.isEmpty())
            text += QStringLiteral("记录 ID ") + recordId + QStringLiteral(" · ");
        text += target.contains(QStringLiteral("label")) ? target.value(QStringLiteral("label")).toString()
                                                         : target.value(QStringLiteral("name")).toString();
        text += QStringLiteral("存在无法转换为") + fieldTypeText(target.value(QStringLiteral("type")).toString())
            + QStringLiteral("的值，整次替换未提交。");
        if (!m_errorDetails.isEmpty())
            text += QStringLiteral(" 原值：") + m_errorDetails.value(QStringLiteral("value")).toString();
        m_feedback = text;
    } else if (code == QStringLiteral("canceled")) {
        m_feedback = QStringLiteral("替换已取消，原字段和数据保持不变。");
    } else if (code == QStringLiteral("source_job_busy")) {
        m_feedback = QStringLiteral("另一个数据任务正在运行，请完成后重试。");
    } else if (code == QStringLiteral("source_disk_space")) {
        m_feedback = QStringLiteral("磁盘空间不足，未替换属性模板。");
    } else if (code == QStringLiteral("project_changed")) {
        m_feedback = QStringLiteral("工程已切换，请关闭此窗口后重新选择目标图层。");
    } else if (code == QStringLiteral("layer_not_found")) {
        m_feedback = QStringLiteral("目标图层已不存在，请关闭窗口后重新选择。");
    } else if (code.startsWith(QStringLiteral("invalid_template_mapping:"))) {
        m_feedback = QStringLiteral("字段映射无效，请刷新并重新检查数据来源。");
    } else {
        // Codes without a text of their own here share the wording of the template editor.
        m_feedback = templateErrorMessage(code);
    }
    // Run after m_errorRow is settled, so that the rows are rebuilt from the new error state
    // before views are told.
    rebuildMappingRows();
    notifyChanged();
}

} // namespace tessary::spatial
