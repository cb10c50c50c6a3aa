#include "ui/svgtextimageprovider.h"

#include <QBuffer>
#include <QImageReader>
#include <QUrl>

namespace tessary::ui {

namespace {

// The size to draw a document of `natural` size at: the requested box with
// the document's aspect ratio, one requested side with the other in
// proportion, or the natural size when nothing is asked for.
QSize drawnSize(const QSize &natural, const QSize &requested)
{
    if (natural.isEmpty())
        return requested.isValid() && !requested.isEmpty() ? requested : natural;
    if (requested.width() > 0 && requested.height() > 0)
        return natural.scaled(requested, Qt::KeepAspectRatio);
    if (requested.width() > 0)
        return QSize(requested.width(), qMax(1, qRound(qreal(natural.height()) * requested.width() / natural.width())));
    if (requested.height() > 0)
        return QSize(
            qMax(1, qRound(qreal(natural.width()) * requested.height() / natural.height())), requested.height());
    return natural;
}

} // namespace

SvgTextImageProvider::SvgTextImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QImage SvgTextImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    // The engine hands the id over partly decoded already (spaces, brackets);
    // the delimiters it keeps encoded ('/', '#', '%') are decoded here. The
    // documents hold no literal '%'.
    QByteArray text = QUrl::fromPercentEncoding(id.toUtf8()).toUtf8();
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, QByteArrayLiteral("svg"));
    const QSize natural = reader.size();
    if (size)
        *size = natural;
    reader.setScaledSize(drawnSize(natural, requestedSize));
    return reader.read();
}

} // namespace tessary::ui
