#pragma once

#include <QQuickImageProvider>

namespace tessary::ui {

// Draws an SVG document handed over in the image id (the document's text,
// percent-encoded as encodeURIComponent writes it) at the size the Image
// asks for, keeping its aspect ratio, as Qt's SVG image reader draws it.
//
// It exists so that icons drawn from SVG text load on the GUI thread while
// the Image is made: an Image with a data: URL is always handed to the
// engine's image reader thread, and Qt 6.4's reader still writes into the
// request of an Image that the GUI thread has destroyed meanwhile, which
// corrupts the heap when items are made and dropped quickly.
//
// Stateless and reentrant: an Image marked asynchronous calls it on the
// reader thread. A document that does not read gives a null image (the
// Image shows its error status).
class SvgTextImageProvider : public QQuickImageProvider
{
public:
    SvgTextImageProvider();

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};

} // namespace tessary::ui
