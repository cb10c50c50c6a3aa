/*
 * Checks and decodes the picture sources a symbol can carry, SVG text and base64 PNG, and turns
 * picture files into such sources. SVG text has to pass a walk over its XML against fixed lists of
 * elements and attributes before a renderer is built from it. Image data goes through
 * decodeImageSource, which checks sizes, decodes strictly and remembers the result per thread.
 * importSymbolFile accepts more formats and larger pictures, but shrinks and re-encodes them so
 * that what it returns fits the strict limits.
 */
#include "spatial/symbols/symbolsources.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QSet>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <cmath>

namespace tessary::spatial {

namespace {

constexpr qsizetype kMaxSvgBytes = 500000;
constexpr int kMaxSvgElements = 2048;
constexpr int kMaxSvgDepth = 32;
constexpr qsizetype kMaxPathCharacters = 64000;
// The base64 length of kMaxImageSourceBytes: 1048576 bytes make 349526 groups of three, the last
// one padded, at 4 characters each.
constexpr qsizetype kMaxImageSourceChars = 1398104;
constexpr qsizetype kMaxImageSourceBytes = 1048576;
constexpr int kMaxImageSide = 1024;
constexpr qint64 kMaxImagePixels = 1048576;
// Pictures imported from files may be larger; they are scaled down to the
// stored limits before they are kept.
constexpr int kMaxImportSide = 8192;
// Tighter than the side limit alone: 8192x2048 just fits, 8192x8192 does not.
constexpr qint64 kMaxImportPixels = 16777216;
constexpr qint64 kMaxImportFileBytes = 8388608;
// Decoded image sources one thread keeps, in KiB.
constexpr qint64 kImageCacheKiB = 16384;

// Names are compared exactly, including case. Whatever is not listed, such as image, use, style,
// script or text, makes the whole document fail.
const QSet<QString> &svgElements()
{
    static const QSet<QString> names {
        QStringLiteral("svg"),
        QStringLiteral("g"),
        QStringLiteral("defs"),
        QStringLiteral("path"),
        QStringLiteral("rect"),
        QStringLiteral("circle"),
        QStringLiteral("ellipse"),
        QStringLiteral("line"),
        QStringLiteral("polyline"),
        QStringLiteral("polygon"),
        QStringLiteral("linearGradient"),
        QStringLiteral("radialGradient"),
        QStringLiteral("stop"),
        QStringLiteral("title"),
        QStringLiteral("desc"),
    };
    return names;
}

// One list for all elements. With style, class and href absent, a drawing has to use plain
// presentation attributes.
const QSet<QString> &svgAttributes()
{
    static const QSet<QString> names {
        QStringLiteral("id"),
        QStringLiteral("viewBox"),
        QStringLiteral("width"),
        QStringLiteral("height"),
        QStringLiteral("x"),
        QStringLiteral("y"),
        QStringLiteral("x1"),
        QStringLiteral("x2"),
        QStringLiteral("y1"),
        QStringLiteral("y2"),
        QStringLiteral("cx"),
        QStringLiteral("cy"),
        QStringLiteral("r"),
        QStringLiteral("rx"),
        QStringLiteral("ry"),
        QStringLiteral("fx"),
        QStringLiteral("fy"),
        QStringLiteral("d"),
        QStringLiteral("points"),
        QStringLiteral("fill"),
        QStringLiteral("stroke"),
        QStringLiteral("stroke-width"),
        QStringLiteral("opacity"),
        QStringLiteral("fill-opacity"),
        QStringLiteral("stroke-opacity"),
        QStringLiteral("fill-rule"),
        QStringLiteral("stroke-linecap"),
        QStringLiteral("stroke-linejoin"),
        QStringLiteral("stroke-miterlimit"),
        QStringLiteral("stroke-dasharray"),
        QStringLiteral("stroke-dashoffset"),
        QStringLiteral("transform"),
        QStringLiteral("gradientTransform"),
        QStringLiteral("gradientUnits"),
        QStringLiteral("spreadMethod"),
        QStringLiteral("offset"),
        QStringLiteral("stop-color"),
        QStringLiteral("stop-opacity"),
        QStringLiteral("preserveAspectRatio"),
        QStringLiteral("version"),
    };
    return names;
}

// Walks the XML once and refuses everything outside the static subset; the
// renderer is only built for input that passed.
bool svgStructureAcceptable(const QByteArray &svg)
{
    // Has to match the entire value, so url(#a) passes while url(#a) red or a reference to another
    // document does not.
    thread_local const QRegularExpression localReference(QStringLiteral("^url\\(#[A-Za-z_][A-Za-z0-9_.-]*\\)$"));
    const QString svgNamespace = QStringLiteral("http://www.w3.org/2000/svg");
    QXmlStreamReader reader(svg);
    // With namespaces processed, xmlns declarations are not reported as attributes. Otherwise the
    // usual SVG namespace declaration would fail the attribute checks below.
    reader.setNamespaceProcessing(true);
    int elements = 0;
    int depth = 0;
    qsizetype pathCharacters = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
        case QXmlStreamReader::ProcessingInstruction:
            return false;
        case QXmlStreamReader::StartElement: {
            ++elements;
            ++depth;
            // Depth falls again at each end tag while the element count only grows, so one limits
            // nesting and the other the total.
            if (elements > kMaxSvgElements || depth > kMaxSvgDepth)
                return false;
            const QString name = reader.name().toString();
            // The first element has to be svg; later ones may be anything in the list.
            if (!svgElements().contains(name) || (elements == 1 && name != u"svg"))
                return false;
            // Elements without a namespace are accepted as well as those in the SVG one.
            if (!reader.namespaceUri().isEmpty() && reader.namespaceUri() != svgNamespace)
                return false;
            const QXmlStreamAttributes attributes = reader.attributes();
            for (const QXmlStreamAttribute &attribute : attributes) {
                // A prefixed attribute such as xlink:href is refused even if its local name is in
                // the list.
                if (!attribute.namespaceUri().isEmpty() || !attribute.prefix().isEmpty()
                    || !svgAttributes().contains(attribute.name().toString()))
                    return false;
                const QString value = attribute.value().toString();
                if (value.contains(u'@') || value.contains(u'\\') || value.contains(QLatin1String("://")))
                    return false;
                if (value.contains(QLatin1String("url"), Qt::CaseInsensitive)
                    && !localReference.match(value).hasMatch())
                    return false;
                if (attribute.name() == u"d" || attribute.name() == u"points") {
                    // Summed over the whole document, so splitting a long outline over many paths
                    // does not get round the limit.
                    pathCharacters += value.size();
                    if (pathCharacters > kMaxPathCharacters)
                        return false;
                }
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    // Malformed XML also ends the loop, so the error state has to be asked for here.
    return !reader.hasError() && elements > 0;
}

} // namespace

bool validateSymbolSvg(const QByteArray &svg, QString &error)
{
    const auto refuse = [&error] {
        error = QStringLiteral("invalid_symbol_svg");
        return false;
    };
    // Ordered by cost: the size first, then the XML walk, and the full parse by the renderer last.
    if (svg.isEmpty() || svg.size() > kMaxSvgBytes || !svgStructureAcceptable(svg))
        return refuse();
    QSvgRenderer renderer(svg);
    // The view box has to be finite and of positive size, since the drawing is scaled from it to
    // the marker's square.
    const QRectF viewBox = renderer.viewBoxF();
    if (!renderer.isValid() || renderer.animated() || !std::isfinite(viewBox.width())
        || !std::isfinite(viewBox.height()) || viewBox.width() <= 0 || viewBox.height() <= 0)
        return refuse();
    return true;
}

// Decodes a picture to at most 1024 pixels a side, or gives a null image. Strict mode takes only
// PNG already within that limit, as stored sources must be; otherwise JPEG, BMP and WebP are
// accepted too and larger pictures are scaled down.
QImage decodeSymbolImage(const QByteArray &bytes, bool strict)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    // The reader gets no file name, so the format comes from the bytes themselves.
    const QByteArray format = reader.format().toLower();
    static const QList<QByteArray> openFormats { "png", "jpeg", "bmp", "webp" };
    if (strict ? format != "png" : !openFormats.contains(format))
        return {};
    // The announced size is checked before a single pixel is decoded, so a
    // small file announcing a huge picture costs nothing.
    const QSize announced = reader.size();
    const int maxSide = strict ? kMaxImageSide : kMaxImportSide;
    const qint64 maxPixels = strict ? kMaxImagePixels : kMaxImportPixels;
    if (!announced.isValid() || announced.width() > maxSide || announced.height() > maxSide
        || qint64(announced.width()) * announced.height() > maxPixels)
        return {};
    const QSize bound(kMaxImageSide, kMaxImageSide);
    // Reached only by imports, as strict mode has already refused larger pictures. The aspect
    // ratio is kept: 4000x2000 is read as 1024x512.
    if (announced.width() > kMaxImageSide || announced.height() > kMaxImageSide)
        reader.setScaledSize(announced.scaled(bound, Qt::KeepAspectRatio));
    // Applies the orientation stored in the picture. This may swap width and height, which the
    // square bound allows for.
    reader.setAutoTransform(true);
    QImage picture = reader.read();
    if (!picture.isNull() && (picture.width() > kMaxImageSide || picture.height() > kMaxImageSide))
        picture = picture.scaled(bound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return picture;
}

namespace {

// Decoded image sources of one thread, most recently used last. Map tiles
// draw the same pictures for every feature; each worker keeps its own so
// that no lock is taken while drawing.
class ImageSourceCache
{
public:
    bool find(const QByteArray &key, QImage &picture)
    {
        // A hit moves to the back, so the front entry stays the one unused for longest.
        for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
            if (m_entries.at(i).key == key) {
                Entry entry = m_entries.takeAt(i);
                picture = entry.picture;
                m_entries.append(std::move(entry));
                return true;
            }
        }
        return false;
    }

    // Expects a key that find has just missed; it does not look for duplicates, which would be
    // stored and counted twice.
    void insert(const QByteArray &key, const QImage &picture)
    {
        // Cost in KiB, rounded up. A 1024x1024 picture at 4 bytes a pixel costs 4096, so four of
        // them fill the cache.
        const qint64 cost = (picture.sizeInBytes() + 1023) / 1024;
        m_entries.append({ key, picture, cost });
        m_cost += cost;
        while (m_cost > kImageCacheKiB && !m_entries.isEmpty()) {
            m_cost -= m_entries.first().cost;
            m_entries.removeFirst();
        }
    }

private:
    struct Entry
    {
        QByteArray key;
        QImage picture;
        qint64 cost = 0;
    };
    QList<Entry> m_entries;
    qint64 m_cost = 0;
};

ImageSourceCache &imageSourceCache()
{
    thread_local ImageSourceCache cache;
    return cache;
}

} // namespace

QImage decodeImageSource(const QString &data)
{
    // Refuses overlong text before it is hashed or decoded.
    if (data.isEmpty() || data.size() > kMaxImageSourceChars)
        return {};
    const QByteArray latin1 = data.toLatin1();
    const QByteArray key = QCryptographicHash::hash(latin1, QCryptographicHash::Sha256);
    ImageSourceCache &cache = imageSourceCache();
    QImage picture;
    if (cache.find(key, picture))
        return picture;
    // Any character outside the base64 alphabet fails the whole source instead of being skipped.
    const QByteArray::FromBase64Result decoded
        = QByteArray::fromBase64Encoding(latin1, QByteArray::AbortOnBase64DecodingErrors);
    // Still needed after the length check, because text of the greatest allowed length without
    // padding decodes to 1048578 bytes, two too many.
    if (!decoded || decoded.decoded.size() > kMaxImageSourceBytes)
        return {};
    picture = decodeSymbolImage(decoded.decoded, true);
    // Only pictures that decoded are kept, so a cache hit is never a null image.
    if (!picture.isNull())
        cache.insert(key, picture);
    return picture;
}

bool validateImageSource(const QString &data, QString &error)
{
    // Decoding is the check itself. A source that passes is then in this thread's cache, ready for
    // a later drawing on the same thread.
    if (decodeImageSource(data).isNull()) {
        error = QStringLiteral("invalid_symbol_image");
        return false;
    }
    return true;
}

// Reads a local file into a source map with "kind", "name" and the content. `source` is written
// only once everything has passed, so a failure leaves it untouched and sets only `error`.
bool importSymbolFile(const QUrl &file, QVariantMap &source, QString &error)
{
    const auto fail = [&error](const char *code) {
        error = QString::fromLatin1(code);
        return false;
    };
    if (!file.isLocalFile())
        return fail("symbol_file_error");
    QFile input(file.toLocalFile());
    const QFileInfo info(input);
    if (!info.isFile() || info.size() > kMaxImportFileBytes || !input.open(QIODevice::ReadOnly))
        return fail("symbol_file_error");
    // The file may grow between the size check and the read. Asking for one byte more than allowed
    // reveals that without reading an unbounded amount.
    const QByteArray bytes = input.read(kMaxImportFileBytes + 1);
    if (bytes.size() > kMaxImportFileBytes)
        return fail("symbol_file_error");
    const QString name = info.fileName();
    // The suffix decides only whether the file is treated as SVG; for other files the content
    // decides the format.
    if (info.suffix().compare(QLatin1String("svg"), Qt::CaseInsensitive) == 0) {
        if (!validateSymbolSvg(bytes, error))
            return false;
        source = { { QStringLiteral("kind"), QStringLiteral("svg") }, { QStringLiteral("name"), name },
            { QStringLiteral("svg"), QString::fromUtf8(bytes) } };
        return true;
    }
    const QImage picture = decodeSymbolImage(bytes, false);
    if (picture.isNull())
        return fail("invalid_symbol_image");
    QByteArray png;
    QBuffer buffer(&png);
    // Encoding again as PNG lets a JPEG, BMP or WebP pass the strict decoding later. The size is
    // checked afresh because a small JPEG can become a PNG beyond the stored limit.
    if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG") || png.size() > kMaxImageSourceBytes)
        return fail("invalid_symbol_image");
    source = { { QStringLiteral("kind"), QStringLiteral("image") }, { QStringLiteral("name"), name },
        { QStringLiteral("data"), QString::fromLatin1(png.toBase64()) } };
    return true;
}

} // namespace tessary::spatial
