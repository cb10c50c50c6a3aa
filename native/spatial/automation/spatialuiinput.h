#pragma once

#include "maps/canvas/mapcanvas.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/editors/uiinputplan.h" // errorResult, the shared failure shape

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSizeF>
#include <QVariantMap>
#include <functional>

// The native half of the assistant's UI automation: finds the page's
// controls by objectName, judges whether one can take input, and sends it
// real Qt input events (pointer, keys, input-method text) synchronously, each
// input under the document's UI-command guard so that a control can only
// run the command the user confirmed. It also judges view actions by the
// live state of the page and draws a confirmed feature click by click on
// the map.
//
// GUI thread only; every method is called from the page's intent player.
// Nothing here waits: when a method returns, every handler its events
// triggered has run. All bound objects are held weakly; the object owns
// nothing it must delete. Failures answer errorResult maps (inspection
// failures add a reason and the window and target state).
namespace tessary::spatial {

class SpatialUiInput : public QObject
{
    Q_OBJECT
    Q_PROPERTY(tessary::spatial::SpatialDocument *document READ document WRITE setDocument)
    Q_PROPERTY(QQuickItem *scope READ scope WRITE setScope)
    Q_PROPERTY(QVariantList panelWindows READ panelWindows WRITE setPanelWindows)

public:
    explicit SpatialUiInput(QObject *parent = nullptr);
    ~SpatialUiInput() override;

    SpatialDocument *document() const { return m_document; }
    void setDocument(SpatialDocument *document) { m_document = document; }
    QQuickItem *scope() const { return m_scope; }
    void setScope(QQuickItem *scope)
    {
        m_scope = scope;
        m_missingNames.clear();
        m_hiddenObjects.clear();
    }
    // The floating windows of the page's dockable panels; entries that are
    // not windows (a docked panel's null) are dropped.
    QVariantList panelWindows() const;
    void setPanelWindows(const QVariantList &windows);

    Q_INVOKABLE bool available(QQuickItem *item);
    Q_INVOKABLE bool activateTarget(QQuickItem *item);
    Q_INVOKABLE QVariantMap inspect(QQuickItem *item, bool requireFocus = false);
    // The control named `name`: visible items of the page, its window and
    // its floating panels first, then open popups, then any object under the
    // page (a closed popup found there alone is remembered). A name the
    // last stage (every object of the page, thousands of them) did not find
    // is not looked for there again for kMissingNameMs: an object made just
    // then is found that much later, well inside any step's deadline.
    Q_INVOKABLE QObject *find(const QString &name) const;
    static constexpr qint64 kMissingNameMs = 250;
    // The same without the last stage: only what is shown now (visible
    // items and open popups), cheap enough for a check on every intent.
    Q_INVOKABLE QObject *findShown(const QString &name) const;

    Q_INVOKABLE QVariantMap unchangedVisibility(const QVariantMap &context);
    Q_INVOKABLE QVariantMap beginViewAction(const QVariantMap &context);
    Q_INVOKABLE QVariantMap verifyViewAction(const QVariantMap &context);

    Q_INVOKABLE QVariantMap click(
        QQuickItem *item, const QVariantMap &context, bool submit = false, bool rightButton = false);
    Q_INVOKABLE QVariantMap fill(QQuickItem *item, const QString &text, const QVariantMap &context);
    Q_INVOKABLE QVariantMap doubleClick(QQuickItem *item, const QVariantMap &context);
    Q_INVOKABLE QVariantMap accept(QQuickItem *item, const QVariantMap &context, bool submit = false);
    Q_INVOKABLE QVariantMap clearValue(QQuickItem *item, const QVariantMap &context);
    Q_INVOKABLE QVariantMap choose(QQuickItem *item, int index, const QVariantMap &context);

    Q_INVOKABLE QVariantMap beginDrawing(const QVariantMap &context);
    Q_INVOKABLE QVariantMap drawingStep(const QVariantMap &context);
    Q_INVOKABLE QVariantMap performDrawing(const QVariantMap &context);
    Q_INVOKABLE void cancelDrawing(const QString &requestId);

    // The visible objects below the scope named by `names`, in the order of
    // `names`: the watched dialogs that are open, found in one walk of the
    // object tree instead of one per name.
    Q_INVOKABLE QVariantList visiblePopups(const QStringList &names) const;

    // The value of `object`'s property `name`, a QML `var` turned into a
    // plain variant; invalid for a null object.
    static QVariant readProperty(const QObject *object, const char *name);
    static QObject *propertyObject(const QObject *object, const char *name);

private:
    using Input = std::function<void()>;

    bool windowAllowed(const QQuickWindow *window) const;
    bool scopeActive() const;
    QVariantMap checkIntent(const QVariantMap &context, bool submit, const Input &input);
    QVariantList openBlockingPopups() const;
    // The popups under the scope that are visible now, in any window.
    QList<QObject *> openPopups() const;

    // Event senders; synchronous, never posted.
    static void sendKey(QQuickWindow *window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    static void sendMouse(QQuickWindow *window, QEvent::Type type, const QPointF &scenePosition,
        Qt::MouseButton button, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    static void sendPointer(QQuickItem *item, Qt::MouseButton button);
    static void sendDoubleClick(QQuickItem *item);

    // Views.
    QVariantMap viewReceipt(const QVariantMap &action, const QVariantMap &tableResult) const;
    bool viewPopupReached(const QVariantMap &action, QObject *popup) const;
    bool viewRouteReached(const QVariantMap &action) const;

    // Drawing.
    QVariantMap checkDrawingState(const QVariantMap &context);
    bool draftMatches() const;
    QQuickItem *drawingTarget(const QString &name);
    QVariantMap planDrawing();
    QVariantMap sendDrawingInput(const QVariantMap &step, const QVariantMap &context);
    qsizetype drawingPointCount() const;

    QPointer<SpatialDocument> m_document;
    QPointer<QQuickItem> m_scope;
    QList<QPointer<QQuickWindow>> m_panelWindows;
    // When the search of every object last failed, by name (m_clock's ms).
    mutable QHash<QString, qint64> m_missingNames;
    // Objects that are not items (dialogs and menus) found open, or found
    // closed by the search of every object as the only one of their name.
    mutable QHash<QString, QPointer<QObject>> m_hiddenObjects;
    mutable QElapsedTimer m_clock;

    QString m_viewRequestId;
    quint64 m_viewRevision = 0;
    double m_viewZoom = 0;
    bool m_viewControlClicked = false;

    QString m_drawingRequestId;
    QPointer<SpatialDocument> m_drawingDocument;
    QPointer<MapCanvas> m_drawingCanvas;
    QPointer<QQuickItem> m_drawingOverlay;
    // The map's drawing input as last found: looked up again only when it is
    // gone, renamed or hidden, not on each of thousands of clicks.
    QPointer<QQuickItem> m_drawingInput;
    QVariantMap m_drawingPlan;
    QVariantMap m_drawingCamera;
    QVariantMap m_drawingProjection;
    QVariantMap m_drawingArguments;
    QSizeF m_drawingViewSize;
    quint64 m_drawingRevision = 0;
    QList<QPointF> m_drawingScreenPoints;
    QVariantList m_drawingExpectedDraft;
    QList<QPointF> m_drawingExpectedPoints; // the same, as points
    int m_drawingStage = 0;
    int m_drawingClicks = 0;
    bool m_drawingPlanned = false;
};

} // namespace tessary::spatial
