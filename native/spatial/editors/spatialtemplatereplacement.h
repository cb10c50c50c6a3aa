#pragma once

#include "spatial/document/spatialdocument.h"
#include "spatial/editors/spatialtemplateeditor.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

namespace tessary::spatial {

// Replaces the attribute template of one layer: the user picks a template
// from a paged, filtered query, sees it through `preview`, decides for each
// template field where its values come from (a layer field, the template
// default or null) and applies "spatial.attributes.template.replace". On a
// source-backed layer the command answers a job id; the controller follows
// that job until it ends and may cancel it until it commits.
//
// The template list, the command and the job live here; the mapping, smart
// match, the derived rows and the assistant's input plan in
// templatemapping.cpp. `state` is one map of 26 keys, built once per
// `changed`.
//
// Created by QML without a parent; owns its preview editor; never owns the
// document. GUI thread only.
class SpatialTemplateReplacement : public QObject
{
    Q_OBJECT
    Q_PROPERTY(tessary::spatial::SpatialDocument *document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(QVariantMap state READ state NOTIFY changed)
    Q_PROPERTY(tessary::spatial::SpatialTemplateEditor *preview READ preview CONSTANT)

public:
    explicit SpatialTemplateReplacement(QObject *parent = nullptr);
    ~SpatialTemplateReplacement() override;

    SpatialDocument *document() const { return m_document; }
    void setDocument(SpatialDocument *document);
    QVariantMap state() const;
    SpatialTemplateEditor *preview() { return &m_preview; }

    Q_INVOKABLE bool begin(const QString &layerId);
    Q_INVOKABLE void query(
        const QString &search, const QString &source, const QString &geometry, const QString &category, int offset);
    Q_INVOKABLE void query(
        const QString &search, const QString &source, const QString &geometry, const QString &category)
    {
        query(search, source, geometry, category, 0);
    }
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void choose(const QString &id);
    Q_INVOKABLE QVariantList mappingChoices(int row) const;
    Q_INVOKABLE void setMapping(int row, int choice);
    Q_INVOKABLE void clearMapping(int row);
    Q_INVOKABLE void clearMapping() { clearMapping(-1); }
    Q_INVOKABLE void smartMatch();
    Q_INVOKABLE void resumeMapping();
    Q_INVOKABLE QVariantMap replacementInputPlan(const QVariantMap &arguments) const;
    Q_INVOKABLE bool apply();
    Q_INVOKABLE void cancel();

signals:
    void documentChanged();
    void changed();
    void finished();

private:
    bool documentReady() const;
    bool editable() const;
    bool canApply() const;
    void notifyChanged();
    void runTemplateQuery();
    void loadSelectedTemplate();
    void onReplaceJobChanged();
    void onProjectOpened();
    void finishReplacement();
    void reportFailure(const QString &code);
    // Mapping (templatemapping.cpp).
    void resetMappings();
    void rebuildMappingRows();
    int sourceIndex(const QString &name) const;
    QVariantMap mappingFor(int row, int choice) const;
    static QString fieldTypeText(const QString &type);

    QPointer<SpatialDocument> m_document;
    SpatialTemplateEditor m_preview;
    QVariantMap m_layer;
    QVariantMap m_page;
    QVariantMap m_filters;
    QVariantMap m_selection;
    QVariantList m_sources;
    QVariantList m_targets;
    QVariantList m_mappings;
    QVariantList m_rows;
    QVariantList m_sourceRows;
    QVariantList m_retained;
    QVariantList m_added;
    QVariantList m_removed;
    QStringList m_retainedNames;
    int m_defaultCount = 0;
    int m_nullCount = 0;
    QVariantMap m_errorDetails;
    QString m_layerId;
    QString m_templateId;
    QString m_feedback;
    QString m_jobId;
    QString m_phase = QStringLiteral("mapping");
    QString m_stage;
    QString m_error;
    qint64 m_expectedRevision = -1;
    int m_offset = 0;
    int m_progress = 0;
    int m_errorRow = -1;
    qint64 m_processed = 0;
    qint64 m_milliseconds = 0;
    QElapsedTimer m_timer;
    bool m_completed = false;
    bool m_stale = true;
    // `state` as last built; dropped with every `changed`.
    mutable QVariantMap m_stateCache;
};

} // namespace tessary::spatial
