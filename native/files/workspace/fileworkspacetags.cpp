// Tag entry, suggestions, and dragging a tag onto a file.
#include "files/store/filelocations.h"
#include "files/workspace/fileworkspace.h"
#include "files/workspace/tagpayload.h"

#include <QDrag>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QPixmap>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>

namespace tessary::files {

namespace {

constexpr int kSuggestionLimit = 80;

QVariantMap newTag(const QString &title)
{
    return { { QStringLiteral("title"), title }, { QStringLiteral("color"), QStringLiteral("#edf5ff") },
        { QStringLiteral("textColor"), QStringLiteral("#0866e6") } };
}

} // namespace

QString FileWorkspace::dateTag(const QString &functionality) const
{
    return dateTagText(functionality, QDateTime::currentDateTime());
}

QStringList FileWorkspace::tagTitles(const QString &text) const
{
    return splitTagTitles(text);
}

void FileWorkspace::visitTagCandidates(const QStringList &paths, const TagCandidateVisitor &visitor) const
{
    // Both sides are compared through pathKey; only the caller's paths go through localPath first.
    QSet<QString> wanted;
    for (const QString &path : paths)
        wanted.insert(pathKey(localPath(path)));
    const QString applied = QStringLiteral("已应用");
    for (const QVariant &row : entries) {
        const QVariantMap entry = row.toMap();
        if (!wanted.contains(pathKey(entry.value(QStringLiteral("path")).toString())))
            continue;
        for (const QVariant &tag : entry.value(QStringLiteral("tags")).toList()) {
            const QVariantMap map = tag.toMap();
            if (!visitor(map, applied, map.value(QStringLiteral("title")).toString()))
                return;
        }
    }
    // Group tags come after the applied ones, so a caller that keeps the first hit for a title
    // prefers a tag already on the files. The visitor ends the whole walk by returning false, and
    // a title can come up more than once.
    for (const QVariant &groupValue : preferences.value(QStringLiteral("groups")).toList()) {
        const QVariantMap group = groupValue.toMap();
        const QString groupTitle = group.value(QStringLiteral("title")).toString();
        for (const QVariant &tag : group.value(QStringLiteral("tags")).toList()) {
            const QVariantMap map = tag.toMap();
            // Group tags with a functionality get their title from the clock when dragged or
            // dropped, so the stored title is no candidate.
            if (map.contains(QStringLiteral("functionality")))
                continue;
            if (!visitor(map, groupTitle, map.value(QStringLiteral("title")).toString()))
                return;
        }
    }
}

// Keeps the typed order and drops repeats without regard to case: "Work, new, WORK" gives two
// tags, the first with the colours and spelling of an existing "work" tag if there is one.
QVariantList FileWorkspace::parseTags(const QString &text, const QStringList &paths) const
{
    const QStringList parts = splitTagTitles(text);
    if (parts.isEmpty())
        return {};
    QSet<QString> wanted;
    for (const QString &part : parts)
        wanted.insert(part.toCaseFolded());
    QHash<QString, QVariantMap> found;
    visitTagCandidates(paths, [&](const QVariantMap &tag, const QString &, const QString &title) {
        const QString key = title.toCaseFolded();
        // remove() succeeds only at the first hit for a title, so the earliest candidate is kept,
        // and the walk ends once every typed title is found.
        if (wanted.remove(key))
            found.insert(key, tag);
        return !wanted.isEmpty();
    });
    QVariantList tags;
    QSet<QString> emitted;
    for (const QString &part : parts) {
        const QVariantMap tag = found.value(part.toCaseFolded(), newTag(part));
        const QString key = tag.value(QStringLiteral("title")).toString().toCaseFolded();
        if (emitted.contains(key))
            continue;
        emitted.insert(key);
        tags.append(tag);
    }
    return tags;
}

QVariantMap FileWorkspace::tagSuggestions(
    const QString &text, const QStringList &excluded, const QStringList &paths) const
{
    QSet<QString> seen;
    for (const QString &title : excluded)
        seen.insert(title.toCaseFolded());
    // A blank text becomes an empty query, which every string contains, so all candidates not
    // excluded match.
    const QString query = text.trimmed();
    QVariantList items;
    bool hasMore = false;
    visitTagCandidates(paths, [&](const QVariantMap &tag, const QString &source, const QString &title) {
        const QString own = tag.value(QStringLiteral("title")).toString();
        if (own.isEmpty() || seen.contains(own.toCaseFolded()))
            return true;
        if (!own.contains(query, Qt::CaseInsensitive) && !title.contains(query, Qt::CaseInsensitive)
            && !source.contains(query, Qt::CaseInsensitive))
            return true;
        // Only a new match gets this far: with exactly 80 matches hasMore stays false, and the
        // 81st sets it and ends the walk.
        seen.insert(own.toCaseFolded());
        if (items.size() >= kSuggestionLimit) {
            hasMore = true;
            return false;
        }
        items.append(QVariantMap { { QStringLiteral("tag"), tag }, { QStringLiteral("source"), source } });
        return true;
    });
    return { { QStringLiteral("items"), items }, { QStringLiteral("hasMore"), hasMore } };
}

// The drag starts in two steps, since the item's picture is grabbed asynchronously: this method
// asks for the grab, and runTagDrag goes on when it is ready. tagDragPending bars a second start
// in between.
void FileWorkspace::startTagDrag(const QVariantMap &tag, QQuickItem *source, const QPointF &hotSpot)
{
    if (!source || !source->window() || !source->isVisible() || !entityValid() || busy || writing || tagDragActive
        || tagDragPending || tag.value(QStringLiteral("title")).toString().isEmpty())
        return;
    const QSharedPointer<QQuickItemGrabResult> grab = source->grabToImage();
    if (!grab)
        return;
    tagDragPending = true;
    const quint64 token = ++tagDragToken;
    const qreal ratio = source->window()->effectiveDevicePixelRatio();
    const QPointer<QQuickItem> item(source);
    // The lambda holds the grab result so that it lives until ready arrives; the single-shot
    // connection then drops the lambda and with it that reference. The source is held only weakly,
    // as the item may be destroyed meanwhile.
    connect(
        grab.data(), &QQuickItemGrabResult::ready, this,
        [this, grab, token, ratio, tag, hotSpot, item] { runTagDrag(token, grab->image(), ratio, tag, hotSpot, item); },
        Qt::SingleShotConnection);
}

void FileWorkspace::runTagDrag(quint64 token, const QImage &image, qreal ratio, const QVariantMap &tag,
    const QPointF &hotSpot, const QPointer<QQuickItem> &source)
{
    // A stale grab leaves tagDragPending alone: stopTagDrag has already cleared it, and a newer
    // startTagDrag may have set it for itself.
    if (token != tagDragToken)
        return;
    tagDragPending = false;
    if (!source || !source->isVisible() || !source->window() || !source->window()->isVisible()
        || !(QGuiApplication::mouseButtons() & Qt::LeftButton) || image.isNull() || !entityValid() || busy || writing)
        return;
    auto *mime = new QMimeData;
    mime->setData(tagMimeType(), tagDragPayload(tag, QDateTime::currentDateTime()));
    const QPointer<QDrag> drag(new QDrag(this));
    drag->setMimeData(mime);
    QPixmap pixmap = QPixmap::fromImage(image);
    // The grabbed image counts device pixels, so at a ratio of 2 a 200 pixel wide image shows 100
    // wide, in the same units as hotSpot.
    pixmap.setDevicePixelRatio(ratio);
    drag->setPixmap(pixmap);
    drag->setHotSpot(hotSpot.toPoint());
    // Handlers of the signal and the event processing inside exec() can cancel the drag or delete
    // the workspace, and the drag with it as its child, so the pointers are tested again after
    // each step.
    const QPointer<FileWorkspace> self(this);
    tagDragActive = true;
    emit tagDragActiveChanged();
    if (self && drag && tagDragToken == token)
        drag->exec(Qt::CopyAction, Qt::CopyAction);
    if (self) {
        tagDragActive = false;
        emit tagDragActiveChanged();
    }
    if (drag)
        drag->deleteLater();
}

void FileWorkspace::cancelTagDrag()
{
    stopTagDrag();
}

void FileWorkspace::stopTagDrag()
{
    // The new token turns a grab still on its way into a stale one. A running drag is only told to
    // cancel; tagDragActive falls in runTagDrag after exec() returns.
    ++tagDragToken;
    tagDragPending = false;
    if (tagDragActive)
        QDrag::cancel();
}

QVariantMap FileWorkspace::dropTag(const QString &json, const QString &path)
{
    const auto refuse = [](const char *code) {
        return QVariantMap { { QStringLiteral("ok"), false }, { QStringLiteral("error"), QString::fromLatin1(code) } };
    };
    if (busy || writing)
        return refuse("file_operation_busy");
    if (json.size() > kTagPayloadLimit)
        return refuse("invalid_tag_payload");
    const QJsonDocument parsed = QJsonDocument::fromJson(json.toUtf8());
    if (!parsed.isObject())
        return refuse("invalid_tag_payload");
    QVariantMap tag = parsed.object().toVariantMap();
    if (tag.value(QStringLiteral("title")).toString().trimmed().isEmpty())
        return refuse("invalid_tag_payload");
    const QString functionality = tag.value(QStringLiteral("functionality")).toString();
    if (!functionality.isEmpty()) {
        if (!isDateFunctionality(functionality))
            return refuse("invalid_tag_payload");
        // The date is taken again at the drop: a "today" tag dragged before midnight and dropped
        // after it gets the new day. The title in the payload must still be non-blank to get this
        // far.
        tag.insert(QStringLiteral("title"), dateTag(functionality));
    }
    return executeCommand(QStringLiteral("files.tags.apply"),
        { { QStringLiteral("paths"), QStringList { path } }, { QStringLiteral("tags"), QVariantList { tag } },
            { QStringLiteral("mode"), QStringLiteral("add") } },
        -1);
}

} // namespace tessary::files
