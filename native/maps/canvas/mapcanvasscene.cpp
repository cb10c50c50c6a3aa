// The scene-graph half of MapCanvas: runs on the render thread while the GUI
// thread waits, so it reads the draw list without locks.

#include "maps/canvas/mapcanvas.h"
#include "maps/canvas/maprenderroot_p.h"

#include <QElapsedTimer>
#include <QQuickWindow>

QSGNode *MapCanvas::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    QElapsedTimer timer;
    timer.start();
    auto *root = static_cast<MapRenderRoot *>(oldNode);
    if (!root)
        root = new MapRenderRoot;
    root->update(window(), drawList);
    const double milliseconds = timer.nsecsElapsed() / 1e6;
    QMetaObject::invokeMethod(
        this, [this, milliseconds]() { setRenderMilliseconds(milliseconds); }, Qt::QueuedConnection);
    return root;
}
