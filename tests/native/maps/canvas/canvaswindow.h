#pragma once

#include "maps/canvas/mapcanvas.h"

#include <QQuickWindow>
#include <QtTest>

// A window whose whole content is one map canvas, shown and focused, for
// tests that drive the canvas with real input events.
struct CanvasWindow
{
    explicit CanvasWindow(QSize size = { 800, 600 })
    {
        window.resize(size);
        canvas = new MapCanvas(window.contentItem());
        canvas->setSize(size);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("the canvas window was never exposed");
        window.requestActivate();
        canvas->forceActiveFocus();
    }

    QVariantMap camera(double longitude, double latitude, double zoom) const
    {
        return { { QStringLiteral("longitude"), longitude }, { QStringLiteral("latitude"), latitude },
            { QStringLiteral("zoom"), zoom } };
    }

    // Sends one wheel event at `position`.
    void wheel(QPointF position, QPoint angleDelta, QPoint pixelDelta = {}, Qt::ScrollPhase phase = Qt::NoScrollPhase)
    {
        QWheelEvent event(
            position, window.mapToGlobal(position), pixelDelta, angleDelta, Qt::NoButton, Qt::NoModifier, phase, false);
        QCoreApplication::sendEvent(&window, &event);
    }

    QQuickWindow window;
    MapCanvas *canvas = nullptr;
};
