#include "spatial/symbols/symbolsources.h"

#include <QBuffer>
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
constexpr qsizetype kMaxImageSourceChars = 1398104;
constexpr qsizetype kMaxImageSourceBytes = 1048576;
constexpr int kMaxImageSide = 1024;
constexpr qint64 kMaxImagePixels = 1048576;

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
    thread_local const QRegularExpression localReference(QStringLiteral("^url\\(#[A-Za-z_][A-Za-z0-9_.-]*\\)$"));
    const QString svgNamespace = QStringLiteral("http://www.w3.org/2000/svg");
    QXmlStreamReader reader(svg);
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
            if (elements > kMaxSvgElements || depth > kMaxSvgDepth)
                return false;
            const QString name = reader.name().toString();
            if (!svgElements().contains(name) || (elements == 1 && name != u"svg"))
                return false;
            if (!reader.namespaceUri().isEmpty() && reader.namespaceUri() != svgNamespace)
                return false;
            const QXmlStreamAttributes attributes = reader.attributes();
            for (const QXmlStreamAttribute &attribute : attributes) {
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
    return !reader.hasError() && elements > 0;
}

} // namespace

bool validateSymbolSvg(const QByteArray &svg, QString &error)
{
    const auto refuse = [&error] {
        error = QStringLiteral("invalid_symbol_svg");
        return false;
    };
    if (svg.isEmpty() || svg.size() > kMaxSvgBytes || !svgStructureAcceptable(svg))
        return refuse();
    QSvgRenderer renderer(svg);
    const QRectF viewBox = renderer.viewBoxF();
    if (!renderer.isValid() || renderer.animated() || !std::isfinite(viewBox.width())
        || !std::isfinite(viewBox.height()) || viewBox.width() <= 0 || viewBox.height() <= 0)
        return refuse();
    return true;
}

bool validateImageSource(const QString &data, QString &error)
{
    const auto refuse = [&error] {
        error = QStringLiteral("invalid_symbol_image");
        return false;
    };
    if (data.isEmpty() || data.size() > kMaxImageSourceChars)
        return refuse();
    const QByteArray::FromBase64Result decoded
        = QByteArray::fromBase64Encoding(data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() > kMaxImageSourceBytes)
        return refuse();
    QBuffer buffer;
    buffer.setData(decoded.decoded);
    if (!buffer.open(QIODevice::ReadOnly))
        return refuse();
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (reader.format().toLower() != "png" || !size.isValid() || size.width() > kMaxImageSide
        || size.height() > kMaxImageSide || qint64(size.width()) * size.height() > kMaxImagePixels)
        return refuse();
    if (reader.read().isNull())
        return refuse();
    return true;
}

} // namespace tessary::spatial
