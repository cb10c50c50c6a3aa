#pragma once

#include "spatial/core/spatialnode.h"
#include "spatial/document/spatialdocument.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <memory>

class QThreadPool;

namespace tessary::spatial {

class SourceTaskControl;

// The label settings of one layer, one feature or up to 500 selected
// features, behind the label dialog and the style side panel: a working copy
// edited key by key, a separate expression page that works on a copy of it,
// a live preview on sample features, the input plan of the label dialog, and
// the save as one document command at the revision the details were read at.
//
// The preview's samples of a source-backed layer are read on a private pool
// of one thread (labelPreviewPool); each read has its own SourceTaskControl,
// and only the latest one may change the editor. `preview` is rendered when
// first read after a change and kept until the next `changed`.
//
// Created by QML; the document is never owned. Lives on the GUI thread: a call
// from another thread does nothing and answers false or an empty value.
// Editing is in spatiallabeleditor.cpp, the preview in labeleditorpreview.cpp,
// the input plan in labelinputplan.cpp.
class SpatialLabelEditor : public QObject
{
    Q_OBJECT
    Q_PROPERTY(tessary::spatial::SpatialDocument *document READ document WRITE setDocument NOTIFY changed)
    Q_PROPERTY(QVariantMap settings READ settings NOTIFY changed)
    Q_PROPERTY(QVariantMap details READ details NOTIFY changed)
    Q_PROPERTY(QString layerId READ layerId NOTIFY changed)
    Q_PROPERTY(bool dirty READ dirty NOTIFY changed)
    Q_PROPERTY(QString feedback READ feedback NOTIFY changed)
    Q_PROPERTY(QVariantMap preview READ preview NOTIFY changed)
    Q_PROPERTY(bool expressionEditing READ expressionEditing NOTIFY changed)
    Q_PROPERTY(bool expressionDirty READ expressionDirty NOTIFY changed)
    Q_PROPERTY(int sampleIndex READ sampleIndex NOTIFY changed)

public:
    explicit SpatialLabelEditor(QObject *parent = nullptr);
    // Cancels a running sample read; its late answer changes nothing.
    ~SpatialLabelEditor() override;

    SpatialDocument *document() const { return m_document; }
    void setDocument(SpatialDocument *document);
    QVariantMap settings() const { return m_expressionEditing ? m_expression : m_live; }
    QVariantMap details() const { return m_details; }
    QString layerId() const { return m_contextId; }
    bool dirty() const;
    QString feedback() const { return m_feedback; }
    QVariantMap preview() const;
    bool expressionEditing() const { return m_expressionEditing; }
    bool expressionDirty() const { return m_expressionEditing && m_expression != m_expressionBaseline; }
    int sampleIndex() const { return m_sampleIndex; }
    double scale() const { return m_scale; }
    // Whether a sample read is running for the current context.
    bool loadingSamples() const { return m_loading; }

    Q_INVOKABLE bool begin(const QString &id);
    Q_INVOKABLE bool beginContext(const QString &id);
    Q_INVOKABLE bool beginSelection();
    Q_INVOKABLE QVariantMap labelInputPlan(const QVariantMap &arguments) const;
    Q_INVOKABLE void setValue(const QString &key, const QVariant &value);
    Q_INVOKABLE void setRegion(int index, const QString &value);
    Q_INVOKABLE bool appendField(int index, const QString &key);
    Q_INVOKABLE int addRow();
    Q_INVOKABLE QVariantMap rowParts(int index) const;
    Q_INVOKABLE void setRow(int index, const QString &name, const QString &value);
    Q_INVOKABLE int removeRow(int index);
    Q_INVOKABLE void beginExpression();
    Q_INVOKABLE bool endExpression(bool accept);
    Q_INVOKABLE void reset();
    Q_INVOKABLE bool save();
    Q_INVOKABLE bool applyValues(const QVariantMap &values);
    Q_INVOKABLE bool resetLive();
    Q_INVOKABLE void setSample(int index);
    Q_INVOKABLE void setScale(double scale);

signals:
    void changed();

private:
    bool onOwnThread() const;
    bool documentUsable() const;
    bool tracked() const;
    QSet<QString> fieldKeys() const;
    QVariantMap &current() { return m_expressionEditing ? m_expression : m_live; }
    const QVariantMap &currentSettings() const { return m_expressionEditing ? m_expression : m_live; }
    void emitChanged();
    // Preview samples (labeleditorpreview.cpp).
    void startSampleJob();
    void cancelSampleJob();
    void applyPreviewSamples(const QVariantMap &answer, const std::shared_ptr<SourceTaskControl> &control, qint64 base);
    QVariantMap computePreview() const;
    const SpatialNode *sampleFeature(SpatialNode &storage) const;
    // A scratch copy for the input plan: no document, the same settings and
    // details.
    void copyStateFrom(const SpatialLabelEditor &other);

    QPointer<SpatialDocument> m_document;
    QPointer<SpatialDocument> m_tracked;
    QVariantMap m_details;
    QVariantMap m_live;
    QVariantMap m_saved;
    QVariantMap m_expression;
    QVariantMap m_expressionBaseline;
    QString m_contextId;
    QString m_feedback;
    QStringList m_selectionIds;
    QVariantMap m_batchPatch;
    bool m_featureMode = false;
    qint64 m_detailsRevision = -1;
    bool m_expressionEditing = false;
    int m_sampleIndex = 0;
    double m_scale = 2000.0;
    QList<SpatialNode> m_samples;
    std::shared_ptr<SourceTaskControl> m_sampleControl;
    bool m_loading = false;
    bool m_projectChanged = false;
    mutable QVariantMap m_previewCache;
    mutable bool m_previewValid = false;
};

// The process-wide pool of one thread on which label editors read their
// preview samples; created on first use.
QThreadPool *labelPreviewPool();

} // namespace tessary::spatial
