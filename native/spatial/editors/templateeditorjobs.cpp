// The saves of SpatialTemplateEditor: a template or business table as one
// catalogue command, a layer's fields as "spatial.attributes.fields.apply",
// which on a source-backed layer answers a job id that the editor follows
// until the job ends, and the texts of every refusal.

#include "spatial/attributes/templatecatalog.h"
#include "spatial/editors/schemaeditors_p.h"
#include "spatial/editors/spatialtemplateeditor.h"
#include "spatial/schema/fieldschema.h"

namespace tessary::spatial {

namespace {

// Sends the editor's snapshot as one command with the revision the editor expects, then turns the
// answer into feedback text, cell errors and a selected row. A layer save may end at once or leave
// a job id in m_jobId, and while that id is set save() refuses to start again. onJobChanged clears
// the id when the job stops being busy and reports the outcome by the same texts as a direct save.
// m_stale, set when a project opens, stops both kinds of save before a command is sent.
const QString kProjectChanged = QStringLiteral("project_changed");

// The row and key of "<prefix><row>:<key>", row -1 when the code has none.
std::pair<int, QString> fieldCodeCell(const QString &code)
{
    // "invalid_template_field:2:name" splits into three parts and gives row 2 and key "name".
    // Parts past the end read as empty text, so a short code still yields a pair, with row 0.
    const QStringList parts = code.split(u':');
    bool number = false;
    const int row = parts.value(1).toInt(&number);
    return { number ? row : 0, parts.value(2) };
}

} // namespace

// False covers a refusal and also a layer save that has turned into a job; the outcome of the job
// arrives later through layerSaveFinished.
bool SpatialTemplateEditor::save()
{
    if (!ready() || !m_jobId.isEmpty())
        return false;
    return layerMode() ? saveLayer() : saveTemplate();
}

bool SpatialTemplateEditor::saveTemplate()
{
    clearMessages();
    // After a project switch the old expected revision may match the other
    // project's, so the revision check alone cannot keep the save out of it.
    if (m_stale) {
        m_feedback = layerErrorMessage(kProjectChanged);
        notifyChanged();
        return false;
    }
    QVariantMap payload = snapshot();
    if (m_business)
        payload.remove(QStringLiteral("geometry"));
    const QVariantMap result = m_document->executeCommand(
        m_business ? QStringLiteral("spatial.business.table.save") : QStringLiteral("spatial.attributeTemplate.save"),
        payload, m_expectedRevision);
    if (result.value(QStringLiteral("ok")).toBool()) {
        // The command's value is the id to load, so the editor goes on from the stored record and
        // not from the submitted snapshot.
        begin(result.value(QStringLiteral("value")).toString(), QStringLiteral("default"), QStringLiteral("point"));
        m_feedback = QStringLiteral("已保存");
        notifyChanged();
        return true;
    }
    const QString error = result.value(QStringLiteral("error")).toString();
    m_feedback = templateErrorMessage(error);
    // An error of "invalid_template_field:2:name" is filed under "2.name" and row 2 is selected.
    if (error.startsWith(QStringLiteral("invalid_template_field:"))) {
        const auto [row, key] = fieldCodeCell(error);
        m_fieldErrors.insert(QString::number(row) + u'.' + key, m_feedback);
        selectErrorRow(row);
    }
    notifyChanged();
    return false;
}

bool SpatialTemplateEditor::saveLayer()
{
    clearMessages();
    // A stale editor builds the same result shape as a refused command, so both take the failure
    // path below.
    const QVariantMap result = m_stale
        ? QVariantMap { { QStringLiteral("ok"), false }, { QStringLiteral("error"), kProjectChanged } }
        : m_document->executeCommand(QStringLiteral("spatial.attributes.fields.apply"), snapshot(), m_expectedRevision);
    if (result.value(QStringLiteral("ok")).toBool()) {
        const QVariantMap value = result.value(QStringLiteral("value")).toMap();
        // The job has only started here, so the loaded fields are not reloaded yet and no success
        // is reported.
        if (value.value(QStringLiteral("pending")).toBool()) {
            m_jobId = value.value(QStringLiteral("jobId")).toString();
            m_progress = 0;
            notifyChanged();
            return false;
        }
        beginLayer(m_layerId, QString());
        m_feedback = QStringLiteral("已保存字段修改");
        notifyChanged();
        return true;
    }
    applyLayerFailure(result.value(QStringLiteral("error")).toString());
    notifyChanged();
    return false;
}

void SpatialTemplateEditor::applyLayerFailure(const QString &code)
{
    // The general text comes first; the branches below replace it where a code needs its own
    // wording, and other codes keep it.
    m_feedback = layerErrorMessage(code);
    if (code.startsWith(QStringLiteral("invalid_layer_field:"))) {
        const auto [row, key] = fieldCodeCell(code);
        selectErrorRow(row);
        m_fieldErrors.insert(QString::number(row) + u'.' + key, m_feedback);
    } else if (code.startsWith(QStringLiteral("field_conversion_failed:"))) {
        const int row = fieldCodeCell(code).first;
        selectErrorRow(row);
        // Rows count from 0 in the code and from 1 in the text: "field_conversion_failed:4" speaks
        // of row 5 but marks cell "4.type".
        m_feedback = QStringLiteral("第 %1 行：已有值不符合字段类型或长度，未保存任何修改。").arg(row + 1);
        m_fieldErrors.insert(QString::number(row) + QStringLiteral(".type"), m_feedback);
    } else if (code == QStringLiteral("canceled")) {
        m_feedback = QStringLiteral("保存已取消，原字段和数据保持不变。");
    } else if (code == QStringLiteral("source_job_busy")) {
        m_feedback = QStringLiteral("当前任务尚未完成，请稍后保存。");
    } else if (code == QStringLiteral("source_disk_space")) {
        m_feedback = QStringLiteral("磁盘空间不足，未保存字段修改。");
    }
}

void SpatialTemplateEditor::onJobChanged()
{
    const QVariantMap job = followedJob(m_document, m_jobId);
    if (job.isEmpty())
        return;
    m_progress = job.value(QStringLiteral("progress")).toInt();
    if (job.value(QStringLiteral("busy")).toBool()) {
        notifyChanged();
        return;
    }
    // The id goes before the reload and the signals, so a listener of layerSaveFinished is not
    // refused by save() because of the finished job.
    m_jobId.clear();
    const QString error = job.value(QStringLiteral("error")).toString();
    clearMessages();
    if (error.isEmpty()) {
        beginLayer(m_layerId, QString());
        m_feedback = QStringLiteral("已保存字段修改");
    } else {
        applyLayerFailure(error);
    }
    notifyChanged();
    emit layerSaveFinished(error.isEmpty());
}

void SpatialTemplateEditor::cancelSave()
{
    if (!m_document || m_jobId.isEmpty() || !onOwnThread())
        return;
    // Once the job commits, its result is already being written.
    if (followedJob(m_document, m_jobId).value(QStringLiteral("phase")).toString() == QStringLiteral("commit"))
        return;
    // This only asks for the cancellation. m_jobId stays set until onJobChanged sees the job end,
    // where the code "canceled" gets its own text.
    m_document->executeCommand(QStringLiteral("spatial.source.cancel"), { { QStringLiteral("jobId"), m_jobId } }, -1);
}

void SpatialTemplateEditor::onProjectOpened()
{
    // The flag is set in both modes, but a template editor shows the message only when a save is
    // tried.
    m_stale = true;
    if (!layerMode())
        return;
    m_feedback = layerErrorMessage(kProjectChanged);
    notifyChanged();
}

} // namespace tessary::spatial
