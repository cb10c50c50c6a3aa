/*
 * Drives a paste dialog: it keeps the target layer, the field mappings and the options, and has
 * the document preview the paste after each change to them. begin records the document and
 * clipboard revisions, and every later step is judged against that pair. choose, setMapping and
 * setOption all end in rebuildMappings, whose preview feeds state(). apply sends the same
 * arguments as the preview, and only while state() reports canApply.
 */
#include "spatial/editors/spatialpasteeditor.h"

#include <QThread>

namespace tessary::spatial {

namespace {

// Shared by begin and query, so that offsets count in pages of one size.
constexpr int pageSize = 50;

} // namespace

// Turns an error code into the message shown. An empty code gives an empty text, and an unknown
// code is appended to a general message so that it is not lost.
QString pasteErrorText(const QString &code)
{
    // Everything after the first colon, later colons included: "paste_field_value:a:b" gives
    // "a:b", and a code without a colon gives an empty string.
    const QString detail = code.section(QLatin1Char(':'), 1);
    auto starts = [&code](const char *prefix) { return code.startsWith(QLatin1String(prefix)); };
    if (code == QLatin1String("revision_conflict") || code == QLatin1String("clipboard_changed"))
        return QStringLiteral("文档或剪贴板已更改，请关闭并重新打开粘贴窗口。");
    if (code == QLatin1String("empty_clipboard"))
        return QStringLiteral("请先复制或剪切图形。");
    if (code == QLatin1String("edit_job_busy"))
        return QStringLiteral("数据任务正在执行，请完成后重试。");
    if (starts("cut_source_changed"))
        return QStringLiteral("待剪切图形已被修改或删除，请重新剪切；本次未移动任何图形。");
    if (starts("incompatible_paste_layer") || code == QLatin1String("layer_not_found"))
        return QStringLiteral("请选择几何类型兼容的矢量图层；点、线、面不能混合粘贴到同一图层。");
    if (starts("paste_field_value:"))
        return QStringLiteral("属性值无法转换到目标字段，请改用新字段名或调整映射：") + detail;
    if (code == QLatin1String("invalid_paste_name_mapping"))
        return QStringLiteral("名称字段 KVR_NAME 必须保留，其他属性不能映射到该字段。");
    if (starts("duplicate_paste_target:") || starts("paste_field_case_conflict:"))
        return QStringLiteral("目标字段名重复或大小写冲突，请调整映射：") + detail;
    if (starts("invalid_layer_field"))
        return QStringLiteral("字段名称或类型无效（名称需以文字或下划线开头，不能使用 ID），每层最多 256 个字段。");
    if (starts("paste_business_conflict:"))
        return QStringLiteral("同一业务表的结构不一致，请调整目标图层或取消保留业务数据：") + detail;
    if (code.isEmpty())
        return {};
    return QStringLiteral("粘贴未完成：") + code;
}

SpatialPasteEditor::SpatialPasteEditor(QObject *parent)
    : QObject(parent)
{
}

void SpatialPasteEditor::setDocument(SpatialDocument *document)
{
    if (document == m_document)
        return;
    if (m_document)
        disconnect(m_document, nullptr, this, nullptr);
    m_document = document;
    // The revision of the old document means nothing for the new one; begin has to record another.
    m_revision = -1;
    if (document) {
        // canApply and the stale check depend on the document's own state, so these signals are
        // passed on to make bindings read state() again.
        connect(document, &SpatialDocument::groupsChanged, this, &SpatialPasteEditor::changed);
        connect(document, &SpatialDocument::sourceJobChanged, this, &SpatialPasteEditor::changed);
        connect(document, &SpatialDocument::regionSelectionJobChanged, this, &SpatialPasteEditor::changed);
        connect(document, &SpatialDocument::attributeWriteJobChanged, this, &SpatialPasteEditor::changed);
    }
    emit documentChanged();
    emit changed();
}

bool SpatialPasteEditor::ready() const
{
    return m_document && thread() == QThread::currentThread() && m_document->thread() == thread();
}

// True once the document or the clipboard has moved on since begin. It uses m_document without a
// check, so callers must have passed ready() first.
bool SpatialPasteEditor::stale() const
{
    if (qint64(m_document->revision()) != m_revision)
        return true;
    return m_document->clipboardState().value(QStringLiteral("revision")).toULongLong() != m_clipboardRevision;
}

QVariantMap SpatialPasteEditor::state() const
{
    if (!ready())
        return {};
    // Starts from the last preview and lays the editor's own values over it, so on equal keys such
    // as `layerId` the editor's value wins.
    QVariantMap state = m_preview;
    const bool isStale = stale();
    state.insert(QStringLiteral("page"), m_page);
    state.insert(QStringLiteral("layerId"), m_layerId);
    state.insert(QStringLiteral("preserveStyle"), m_preserveStyle);
    state.insert(QStringLiteral("includeBusiness"), m_includeBusiness);
    // Needs three things at once: unchanged revisions, a preview that succeeded, and a document
    // that currently allows pasting.
    state.insert(QStringLiteral("canApply"),
        !isStale && m_preview.value(QStringLiteral("ok")).toBool()
            && m_document->editState().value(QStringLiteral("paste")).toBool());
    // Being stale hides the last error, since that was found for a state that is gone. One code
    // covers both causes because both have the same text.
    state.insert(
        QStringLiteral("errorText"), pasteErrorText(isStale ? QStringLiteral("revision_conflict") : m_lastError));
    return state;
}

// Starts a session. A negative revision means the current one; a caller may pass an earlier one,
// and if it passes 12 while the document is at 13, the session is stale from the start and cannot
// be applied.
void SpatialPasteEditor::begin(const QString &layerId, qlonglong revision)
{
    if (!ready())
        return;
    m_revision = revision < 0 ? qint64(m_document->revision()) : revision;
    m_clipboardRevision = m_document->clipboardState().value(QStringLiteral("revision")).toULongLong();
    m_preserveStyle = true;
    m_includeBusiness = true;
    m_layerId = layerId;
    // Must be empty before rebuildMappings, which adopts the proposed mappings only then.
    m_mappings.clear();
    m_page = m_document->queryPasteLayers(QString(), 0, pageSize);
    emit changed();
    rebuildMappings();
}

// Only changes the page of layers on offer; the chosen layer, the mappings and the preview stay.
void SpatialPasteEditor::query(const QString &search, int offset)
{
    if (!ready())
        return;
    m_page = m_document->queryPasteLayers(search, offset, pageSize);
    emit changed();
}

// Keeps the mappings, so targets the user has typed are checked against the new layer and not
// replaced by fresh proposals.
void SpatialPasteEditor::choose(const QString &layerId)
{
    if (!ready())
        return;
    m_layerId = layerId;
    rebuildMappings();
}

void SpatialPasteEditor::setMapping(int row, const QString &target)
{
    if (!ready() || row < 0 || row >= m_mappings.size())
        return;
    // The list holds variants, so the row is copied out, changed and written back; editing the
    // copy alone would have no effect.
    QVariantMap map = m_mappings.at(row).toMap();
    map.insert(QStringLiteral("target"), target);
    m_mappings[row] = map;
    rebuildMappings();
}

void SpatialPasteEditor::setOption(const QString &name, bool value)
{
    if (!ready())
        return;
    if (name == QLatin1String("preserveStyle"))
        m_preserveStyle = value;
    else if (name == QLatin1String("includeBusiness"))
        m_includeBusiness = value;
    // Runs for an unknown option name too; the preview is then repeated with the same arguments.
    rebuildMappings();
}

// Used for both preview and command, so what is applied is what was previewed. Without a chosen
// layer the `layerId` key is left out.
QVariantMap SpatialPasteEditor::pasteArguments() const
{
    QVariantMap arguments { { QStringLiteral("clipboardRevision"), m_clipboardRevision },
        { QStringLiteral("mappings"), m_mappings }, { QStringLiteral("preserveStyle"), m_preserveStyle },
        { QStringLiteral("includeBusiness"), m_includeBusiness } };
    if (!m_layerId.isEmpty())
        arguments.insert(QStringLiteral("layerId"), m_layerId);
    return arguments;
}

void SpatialPasteEditor::rebuildMappings()
{
    m_preview = m_document->previewPaste(pasteArguments());
    m_lastError = m_preview.value(QStringLiteral("error")).toString();
    // The first preview of a session is asked with no mappings and answers with proposed ones, of
    // which just the three keys sent back are kept. Later previews receive these rows and do not
    // overwrite them, which protects the user's changes. If no rows came back, the next call tries
    // again.
    if (m_mappings.isEmpty()) {
        for (const QVariant &row : m_preview.value(QStringLiteral("mappings")).toList()) {
            const QVariantMap map = row.toMap();
            m_mappings.append(
                QVariantMap { { QStringLiteral("sourceLayerId"), map.value(QStringLiteral("sourceLayerId")) },
                    { QStringLiteral("source"), map.value(QStringLiteral("source")) },
                    { QStringLiteral("target"), map.value(QStringLiteral("target")) } });
        }
    }
    emit changed();
}

bool SpatialPasteEditor::apply()
{
    // Checked again here, because the document or clipboard may have changed since the button was
    // enabled.
    if (!ready() || !state().value(QStringLiteral("canApply")).toBool())
        return false;
    // The command gets the revision from begin. It is not moved on afterwards, so once the
    // document's revision has changed, another paste needs a new begin.
    const QVariantMap result
        = m_document->executeCommand(QStringLiteral("spatial.selection.paste"), pasteArguments(), m_revision);
    m_lastError = result.value(QStringLiteral("error")).toString();
    emit changed();
    return result.value(QStringLiteral("ok")).toBool();
}

} // namespace tessary::spatial
