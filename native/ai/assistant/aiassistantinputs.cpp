// The pending image and references of the next message.
#include "ai/assistant/aiassistant.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QJsonDocument>
#include <QMimeData>
#include <QUrl>

namespace tessary::ai {

namespace {

// Attachments wait here until a message is sent: one image, kept as a data URL, and one reference
// context with its list of items. Images from the clipboard and from a file pass through the same
// scaling, encoding and size check. Added references are resolved through the tool port together
// with those already pending. A refused addition leaves the previous attachment in place, and
// sendMessage clears both after the user record has been saved.
constexpr int kMaxImageSide = 2048;
// 6 x 1024 x 1024 bytes, measured on the PNG before base64 makes it about a third larger.
constexpr qint64 kMaxImageBytes = 6291456;
constexpr int kMaxReferences = 100;
// Measured on the compact JSON of the whole resolved context, not on single items.
constexpr qint64 kMaxReferenceBytes = 65536;
// Megabytes a decoded image may take (8192 x 8192 pixels of 32 bits): a
// small file that declares a huge size must not make the reader allocate
// gigabytes.
constexpr int kMaxDecodedMegabytes = 256;

// Null when there is no application object or it is not a GUI one; the clipboard methods then
// return false.
QGuiApplication *guiApplication()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance());
}

QString tooManyReferences()
{
    return QStringLiteral("每条消息最多引用 100 个对象，请分批添加。");
}

} // namespace

bool AiAssistant::setPendingImage(const QImage &source)
{
    if (source.isNull()) {
        setError(QStringLiteral("无法读取图片"));
        return false;
    }
    QImage image = source;
    // Only larger images are scaled, keeping their proportions: 4096 x 1024 becomes 2048 x 512.
    if (image.width() > kMaxImageSide || image.height() > kMaxImageSide)
        image = image.scaled(kMaxImageSide, kMaxImageSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || png.isEmpty()) {
        setError(QStringLiteral("无法编码图片"));
        return false;
    }
    // The encoded size counts, so a small file in a lossy format can still be refused once it is a
    // PNG.
    if (png.size() > kMaxImageBytes) {
        setError(QStringLiteral("图片过大，请粘贴 6 MiB 以内的图片"));
        return false;
    }
    m_pendingImageDataUrl = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    setError(QString());
    emit pendingImageChanged();
    return true;
}

bool AiAssistant::clipboardHasImage() const
{
    QGuiApplication *app = guiApplication();
    if (!app || !QGuiApplication::clipboard())
        return false;
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    return data && data->hasImage();
}

bool AiAssistant::pasteImageFromClipboard()
{
    if (!guiApplication() || !QGuiApplication::clipboard())
        return false;
    const QImage image = QGuiApplication::clipboard()->image(QClipboard::Clipboard);
    if (image.isNull()) {
        setError(QStringLiteral("剪贴板中没有图片"));
        return false;
    }
    return setPendingImage(image);
}

bool AiAssistant::loadImageFromFile(const QString &pathOrUrl)
{
    const QUrl url(pathOrUrl, QUrl::TolerantMode);
    const QString path = url.isLocalFile() ? url.toLocalFile() : pathOrUrl;
    if (path.isEmpty()) {
        setError(QStringLiteral("请选择本地图片文件"));
        return false;
    }
    QImageReader reader(path);
    // Must be set before read(). An image above the limit comes back null and takes the error
    // branch below.
    reader.setAllocationLimit(kMaxDecodedMegabytes);
    const QImage image = reader.read();
    if (image.isNull()) {
        setError(QStringLiteral("无法读取图片文件"));
        return false;
    }
    return setPendingImage(image);
}

void AiAssistant::clearPendingImage()
{
    if (m_pendingImageDataUrl.isEmpty())
        return;
    m_pendingImageDataUrl.clear();
    emit pendingImageChanged();
}

QStringList AiAssistant::pendingReferenceIds() const
{
    QStringList ids;
    for (const QVariant &item : pendingReferences())
        ids.append(item.toMap().value(QStringLiteral("id")).toString());
    return ids;
}

// Old and new ids are resolved as one list, so it succeeds or fails as a whole: 80 pending and 30
// different new ones make 110, and none is added.
bool AiAssistant::addReferences(const QStringList &ids)
{
    if (ids.isEmpty())
        return false;
    if (ids.size() > kMaxReferences) {
        setError(tooManyReferences());
        return false;
    }
    QStringList merged = pendingReferenceIds();
    for (const QString &id : ids) {
        if (!merged.contains(id))
            merged.append(id);
    }
    return resolveReferences(merged);
}

// Asks the tool port for a fresh context and stores it only after the checks on success, scope and
// size. sendMessage calls it again just before sending.
bool AiAssistant::resolveReferences(const QStringList &ids)
{
    if (ids.isEmpty() || ids.size() > kMaxReferences) {
        setError(tooManyReferences());
        return false;
    }
    const QVariantMap answer = m_toolPort->referenceContext(ids);
    if (!answer.value(QStringLiteral("ok")).toBool()) {
        setError(QStringLiteral("无法添加引用，对象可能已删除或不可用，请重新选择。"));
        return false;
    }
    // Pending references of one scope cannot be joined by those of another; with nothing pending,
    // any scope is accepted.
    if (!m_pendingReferenceContext.isEmpty()
        && m_pendingReferenceContext.value(QStringLiteral("scope")) != answer.value(QStringLiteral("scope"))) {
        setError(QStringLiteral("工程已切换，请清除旧引用后重新添加。"));
        return false;
    }
    if (QJsonDocument::fromVariant(answer).toJson(QJsonDocument::Compact).size() > kMaxReferenceBytes) {
        setError(QStringLiteral("引用信息过多，请分批添加。"));
        return false;
    }
    m_pendingReferenceContext = answer;
    emit pendingReferencesChanged();
    setError(QString());
    return true;
}

// Edits the stored context directly, without resolving the remaining items again.
void AiAssistant::removeReference(const QString &id)
{
    QVariantList items = pendingReferences();
    items.erase(std::remove_if(items.begin(), items.end(),
                    [&id](const QVariant &item) { return item.toMap().value(QStringLiteral("id")).toString() == id; }),
        items.end());
    // Other code takes a non-empty context as having references, so the last removal must drop the
    // scope as well. The next addition may then come from another scope.
    if (items.isEmpty())
        m_pendingReferenceContext.clear();
    else
        m_pendingReferenceContext.insert(QStringLiteral("items"), items);
    emit pendingReferencesChanged();
}

void AiAssistant::clearPendingReferences()
{
    if (m_pendingReferenceContext.isEmpty())
        return;
    m_pendingReferenceContext.clear();
    emit pendingReferencesChanged();
}

} // namespace tessary::ai
