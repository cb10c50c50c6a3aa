/*
 * Turns a path into a small map that a card can draw: decoded text, a PNG inside a data URL, or
 * the plain "file" answer that problems fall back to. buildFilePreview picks the reader by suffix
 * or name, text before image, and cuts the result to the header's limits. loadThumbnailBatch runs
 * it over a list of requests, checking the cancel flag between files and, when a folder is given,
 * testing the path against it first. The functions share nothing but constant name lists, so
 * several pool threads may run them at once.
 */
#include "files/workspace/filepreview.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QStringDecoder>

namespace tessary::files {

namespace {

QVariantMap filePreview()
{
    return { { QStringLiteral("previewType"), QStringLiteral("file") } };
}

const QStringList &textSuffixes()
{
    static const QStringList suffixes { QStringLiteral("txt"), QStringLiteral("md"), QStringLiteral("markdown"),
        QStringLiteral("mdown"), QStringLiteral("mdx"), QStringLiteral("html"), QStringLiteral("htm"),
        QStringLiteral("json"), QStringLiteral("jsonl"), QStringLiteral("geojson"), QStringLiteral("csv"),
        QStringLiteral("tsv"), QStringLiteral("xml"), QStringLiteral("log"), QStringLiteral("ini"),
        QStringLiteral("conf"), QStringLiteral("cfg"), QStringLiteral("toml"), QStringLiteral("yaml"),
        QStringLiteral("yml"), QStringLiteral("sql"), QStringLiteral("cpp"), QStringLiteral("c"), QStringLiteral("cc"),
        QStringLiteral("cxx"), QStringLiteral("h"), QStringLiteral("hpp"), QStringLiteral("qml"), QStringLiteral("js"),
        QStringLiteral("jsx"), QStringLiteral("ts"), QStringLiteral("tsx"), QStringLiteral("css"),
        QStringLiteral("scss"), QStringLiteral("py"), QStringLiteral("rs"), QStringLiteral("go"),
        QStringLiteral("java"), QStringLiteral("cs"), QStringLiteral("sh"), QStringLiteral("bat"),
        QStringLiteral("ps1"), QStringLiteral("cmake"), QStringLiteral("url") };
    return suffixes;
}

const QStringList &imageSuffixes()
{
    static const QStringList suffixes { QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
        QStringLiteral("webp"), QStringLiteral("bmp"), QStringLiteral("gif"), QStringLiteral("tif"),
        QStringLiteral("tiff"), QStringLiteral("ico") };
    return suffixes;
}

// The part after the last dot of the name (QFileInfo::suffix), lower-cased.
QString lowerSuffix(const QFileInfo &info)
{
    return info.suffix().toLower();
}

QVariantMap imagePreview(const QString &path)
{
    QImageReader reader(path);
    const QSize size = reader.size();
    // The size is asked for before decoding, so a huge picture is turned away without its pixels
    // being read. The product is taken in 64 bits because two int sides could overflow: 4096 by
    // 4096 just passes, 4097 by 4096 does not. A format that reports no size gets the plain
    // preview.
    if (!size.isValid() || qint64(size.width()) * qint64(size.height()) > kPreviewPixelLimit)
        return filePreview();
    reader.setAutoTransform(true);
    // The size is the stored one, before any turn. A 4000 by 3000 photo is decoded at 266 by 200;
    // with a quarter turn it comes out as 200 by 266 and the second scaling fits it to 150 by 200.
    // Small pictures are enlarged too: 32 by 32 becomes 200 by 200.
    reader.setScaledSize(size.scaled(kPreviewWidth, kPreviewHeight, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return filePreview();
    // The orientation may have turned the picture after the scaled decode.
    image = image.scaled(kPreviewWidth, kPreviewHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The limit counts the PNG bytes; base64 then makes the text a third longer, up to 174764
    // characters for 131072 bytes.
    if (!image.save(&buffer, "PNG") || png.size() > kPreviewPngLimit)
        return filePreview();
    return { { QStringLiteral("previewType"), QStringLiteral("image") },
        { QStringLiteral("previewUrl"),
            QString(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64())) } };
}

} // namespace

bool isTextPreviewFile(const QFileInfo &info)
{
    if (textSuffixes().contains(lowerSuffix(info)))
        return true;
    // Compared with the whole name, for files whose suffix says nothing: "README" has none, and
    // that of ".gitignore" is "gitignore", which is not in the suffix list.
    static const QStringList names { QStringLiteral("readme"), QStringLiteral("license"), QStringLiteral("dockerfile"),
        QStringLiteral("makefile"), QStringLiteral(".gitignore"), QStringLiteral(".editorconfig") };
    return names.contains(info.fileName().toLower());
}

QVariantMap readTextPreview(const QString &path, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.read(maxBytes);
    if (file.error() != QFileDevice::NoError)
        return {};
    // Asked after the read, so a file of exactly maxBytes counts as whole and is not reported as
    // truncated.
    const bool atEnd = file.atEnd();
    // The encoding is recognised by a byte order mark; without one the bytes must be valid UTF-8.
    const QStringConverter::Encoding encoding
        = QStringConverter::encodingForData(bytes).value_or(QStringConverter::Utf8);
    // Stateless decoding counts an incomplete sequence at the end as an
    // error; that is right only when the whole file was read.
    QStringDecoder decoder(encoding, atEnd ? QStringConverter::Flag::Stateless : QStringConverter::Flag::Default);
    QString text = decoder.decode(bytes);
    // Binary data can happen to decode without an error, but a NUL character gives it away.
    if (decoder.hasError() || text.contains(QChar(0)))
        return {};
    // Pairs go first: if single carriage returns were replaced before them, "a\r\nb" would become
    // two line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return { { QStringLiteral("previewType"), QStringLiteral("text") }, { QStringLiteral("text"), text },
        { QStringLiteral("truncated"), !atEnd } };
}

QVariantMap buildFilePreview(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink() || info.isShortcut())
        return filePreview();
    if (isTextPreviewFile(info)) {
        QVariantMap preview = readTextPreview(path, kTextPreviewBytes);
        // An empty text file does not end here: its map still has its three entries, and it
        // becomes a text preview of one empty line.
        if (preview.isEmpty())
            return filePreview();
        QStringList lines = preview.value(QStringLiteral("text")).toString().split(u'\n');
        lines = lines.mid(0, kTextPreviewLines);
        for (QString &line : lines) {
            // The first cut keeps the tab replacement from working through a very long line; the
            // second is needed because tabs grow: 160 of them become 640 characters.
            line.truncate(kTextPreviewColumns);
            line.replace(u'\t', QStringLiteral("    "));
            line.truncate(kTextPreviewColumns);
        }
        preview.insert(QStringLiteral("text"), lines.join(u'\n'));
        preview.insert(QStringLiteral("lineCount"), int(lines.size()));
        return preview;
    }
    if (imageSuffixes().contains(lowerSuffix(info)))
        return imagePreview(path);
    return filePreview();
}

// Counts two bytes for each UTF-16 unit of the text or URL plus a fixed 256, so a text of 100
// characters gives 456 and a plain preview 256.
qint64 thumbnailByteEstimate(const QVariantMap &preview)
{
    return 2
        * (qint64(preview.value(QStringLiteral("text")).toString().size())
            + qint64(preview.value(QStringLiteral("previewUrl")).toString().size()))
        + 256;
}

QVariantList loadThumbnailBatch(const QVariantList &batch, const CancelFlag &canceled, const QString &folder)
{
    QVariantList answered;
    for (const QVariant &value : batch) {
        // Looked at between files, so a preview already begun is finished and the answer holds the
        // requests handled so far, in their order. A null flag means the batch cannot be
        // cancelled.
        if (canceled && canceled->load())
            break;
        QVariantMap request = value.toMap();
        const QString path = request.value(QStringLiteral("path")).toString();
        // A path outside the folder still gets an answer, the plain preview, and its file is not
        // read.
        const QVariantMap preview
            = !folder.isEmpty() && !isInsideFolder(path, folder) ? filePreview() : buildFilePreview(path);
        request.insert(QStringLiteral("thumbnail"), preview);
        answered.append(request);
    }
    return answered;
}

bool isInsideFolder(const QString &path, const QString &root)
{
    return isInsideCanonicalFolder(path, QFileInfo(root).canonicalFilePath().toCaseFolded());
}

bool isInsideCanonicalFolder(const QString &path, const QString &canonicalRoot)
{
    const QString canonicalPath = QFileInfo(path).canonicalFilePath().toCaseFolded();
    // A path that does not exist has an empty canonical form. Without this test an empty root plus
    // the slash would match any absolute Unix path.
    if (canonicalPath.isEmpty() || canonicalRoot.isEmpty())
        return false;
    // The added slash keeps siblings out: with the root "/data/a", "/data/a/x" is inside but
    // "/data/ab" is not. The root itself counts as inside.
    return canonicalPath == canonicalRoot || canonicalPath.startsWith(canonicalRoot + u'/');
}

} // namespace tessary::files
