#pragma once

#include "spatial/document/spatialdocument.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

namespace tessary::spatial {

// One symbol draft and its commit, behind every place where a symbol is
// edited: a library symbol (begin, committed by save with
// "spatial.symbol.save"), the style of one layer or feature (beginTarget),
// the style of up to 500 selected features (beginSelection, one
// "spatial.feature.batchStyle"), or the default style of a layer still to be
// created (beginImport; its user reads `entry`).
//
// The draft is a symbol map (`entry`); its layers, the active layer, the
// style values and their checks live in symboleditorlayers.cpp, the input
// plan of the style dialog in styleinputplan.cpp. Both commits carry the
// document revision the draft was read at; a refused commit keeps the draft
// and says why in `feedback`.
//
// Created by QML (or owned by another editor); the document is never owned.
// Lives on the GUI thread: a call from any other thread does nothing and
// answers false or an empty value.
class SpatialSymbolEditor : public QObject
{
    Q_OBJECT
    Q_PROPERTY(tessary::spatial::SpatialDocument *document READ document WRITE setDocument NOTIFY changed)
    Q_PROPERTY(QVariantMap entry READ entry NOTIFY changed)
    Q_PROPERTY(QVariantList styleFields READ styleFields NOTIFY controlsChanged)
    Q_PROPERTY(QVariantList shapeOptions READ shapeOptions NOTIFY controlsChanged)
    Q_PROPERTY(QString activeShape READ activeShape NOTIFY changed)
    Q_PROPERTY(bool dirty READ dirty NOTIFY changed)
    Q_PROPERTY(bool valid READ valid NOTIFY changed)
    Q_PROPERTY(bool canApply READ canApply NOTIFY changed)
    Q_PROPERTY(QString scope READ scope WRITE setScope NOTIFY changed)
    Q_PROPERTY(QString feedback READ feedback NOTIFY changed)
    Q_PROPERTY(QVariantMap target READ target NOTIFY changed)
    Q_PROPERTY(bool inherited READ inherited NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QVariantMap activeLayer READ activeLayer NOTIFY changed)
    Q_PROPERTY(QVariantList layers READ layers NOTIFY layerListChanged)
    Q_PROPERTY(int activeLayerIndex READ activeLayerIndex NOTIFY changed)
    Q_PROPERTY(QVariantList presets READ presets NOTIFY controlsChanged)
    Q_PROPERTY(bool retainDraftOnSelection READ retainDraftOnSelection WRITE setRetainDraftOnSelection)
    Q_PROPERTY(bool mixed READ mixed NOTIFY changed)
    Q_PROPERTY(QStringList availableStyleKeys READ availableStyleKeys NOTIFY controlsChanged)

public:
    explicit SpatialSymbolEditor(QObject *parent = nullptr);
    ~SpatialSymbolEditor() override;

    SpatialDocument *document() const { return m_document; }
    void setDocument(SpatialDocument *document);
    QVariantMap entry() const { return m_entry; }
    QVariantList styleFields() const;
    QVariantList shapeOptions() const;
    QString activeShape() const;
    bool dirty() const;
    bool valid() const;
    bool canApply() const;
    QString scope() const { return m_scope; }
    void setScope(const QString &scope);
    QString feedback() const { return m_feedback; }
    QVariantMap target() const { return m_target; }
    bool inherited() const { return m_inherited; }
    bool shown() const { return m_shown; }
    QVariantMap activeLayer() const;
    QVariantList layers() const;
    int activeLayerIndex() const { return m_activeLayer; }
    QVariantList presets() const;
    bool retainDraftOnSelection() const { return m_retainDraftOnSelection; }
    void setRetainDraftOnSelection(bool retain) { m_retainDraftOnSelection = retain; }
    bool mixed() const;
    QStringList availableStyleKeys() const;

    Q_INVOKABLE bool beginImport(const QString &geometry);
    Q_INVOKABLE bool begin(const QString &id, const QString &group, const QString &geometry, bool duplicate);
    Q_INVOKABLE bool begin(const QString &id, const QString &group, const QString &geometry)
    {
        return begin(id, group, geometry, false);
    }
    Q_INVOKABLE bool begin(const QString &id, const QString &group) { return begin(id, group, QString(), false); }
    Q_INVOKABLE bool begin(const QString &id) { return begin(id, QString(), QString(), false); }
    Q_INVOKABLE bool begin() { return begin(QString(), QString(), QString(), false); }
    Q_INVOKABLE void setValue(const QString &key, const QVariant &value);
    Q_INVOKABLE void discardInvalidValues();
    Q_INVOKABLE bool loadSvg(const QUrl &file);
    Q_INVOKABLE bool loadImage(const QUrl &file);
    Q_INVOKABLE void selectLayer(int index);
    Q_INVOKABLE bool addLayer(bool duplicate);
    Q_INVOKABLE bool addLayer() { return addLayer(false); }
    Q_INVOKABLE bool removeLayer();
    Q_INVOKABLE bool moveLayer(int from, int to);
    Q_INVOKABLE void setLayerEnabled(int index, bool enabled);
    Q_INVOKABLE bool save();
    Q_INVOKABLE bool beginTarget(const QString &id);
    Q_INVOKABLE bool beginContext(const QString &id);
    Q_INVOKABLE bool beginSelection(const QString &layerId);
    Q_INVOKABLE bool beginSelection() { return beginSelection(QString()); }
    Q_INVOKABLE bool chooseSymbol(const QString &id);
    Q_INVOKABLE void inheritLayer();
    Q_INVOKABLE void resetStyle();
    Q_INVOKABLE bool applyTarget();
    Q_INVOKABLE QVariantMap styleInputPlan(const QVariantMap &prepared) const;
    Q_INVOKABLE QString errorText(const QString &code) const;

    // The base revision of the draft (-1 for none): what both commits send.
    qint64 baseRevision() const { return m_baseRevision; }

signals:
    void changed();
    void controlsChanged();
    void layerListChanged();

private:
    bool onOwnThread() const;
    // `document` is set and lives on this editor's thread.
    bool documentUsable() const;
    // The draft's document is alive and is still `document`.
    bool bound() const;
    bool selectionDraft() const { return !m_selectionIds.isEmpty(); }
    void bindDocument();
    void followSelectionCommand(const QVariantMap &record);
    // Sets the draft to `symbol` with the layer list reset to the bottom layer.
    void takeSymbol(const QVariantMap &symbol);
    // Writes a changed layer view (see activeLayer) back into the entry.
    void writeBack(const QVariantMap &view);
    // Stores a whole layer list and ends a layer edit.
    void storeLayers(const QVariantList &list, bool endEdit);
    bool loadFile(const QUrl &file);
    // The style keys every selected feature offers (temporary editors).
    bool computeCommonKeys(const QStringList &ids, bool &mixedKinds, bool &allInherit);
    QVariantList batchItems() const;
    void setFeedback(const QString &text);

    QPointer<SpatialDocument> m_document;
    QPointer<SpatialDocument> m_bound;
    QVariantMap m_entry;
    QVariantMap m_baseline;
    QVariantMap m_initial;
    QVariantMap m_target;
    bool m_inherited = false;
    bool m_baselineInherited = false;
    bool m_shown = true;
    bool m_baselineShown = true;
    QString m_feedback;
    QSet<QString> m_invalidKeys;
    qint64 m_baseRevision = -1;
    int m_activeLayer = 0;
    QString m_scope;
    QString m_baselineScope;
    QStringList m_selectionIds;
    QStringList m_commonKeys;
    QSet<QString> m_touchedKeys;
    bool m_applyReady = false;
    bool m_retainDraftOnSelection = false;
    bool m_projectChanged = false;
    QMetaObject::Connection m_selectionConnection;
    QMetaObject::Connection m_projectConnection;
};

} // namespace tessary::spatial
