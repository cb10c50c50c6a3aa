#pragma once

#include "spatial/document/spatialdocument.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QVariantList>
#include <QVariantMap>

namespace tessary::spatial {

// The editable, ordered field list behind three editors: an attribute
// template (saved with "spatial.attributeTemplate.save"), a business table
// definition (`business`, "spatial.business.table.save") and the fields of
// one layer (beginLayer, "spatial.attributes.fields.apply", which on a
// source-backed layer runs as a job the editor follows by its id and can
// cancel). Checking is left to the commands; the editor maps their codes to
// Chinese texts, marks the cell and selects its row.
//
// The rows, cell edits and guards live here, the saves and the job in
// templateeditorjobs.cpp, the input plans of the assistant in
// templateinputplan.cpp.
//
// QML creates it without a parent (a template replacement owns one as its
// preview); the document is never owned and reads null once destroyed. GUI
// thread only: a call from another thread does nothing.
class SpatialTemplateEditor : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(tessary::spatial::SpatialDocument *document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(bool business READ business WRITE setBusiness NOTIFY changed)
    Q_PROPERTY(QString templateId READ templateId NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString categoryId READ categoryId WRITE setCategoryId NOTIFY changed)
    Q_PROPERTY(QString geometry READ geometry WRITE setGeometry NOTIFY changed)
    Q_PROPERTY(bool dirty READ dirty NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(int selectedRow READ selectedRow WRITE setSelectedRow NOTIFY changed)
    Q_PROPERTY(QString feedback READ feedback NOTIFY changed)
    Q_PROPERTY(QVariantMap fieldErrors READ fieldErrors NOTIFY changed)
    Q_PROPERTY(bool layerMode READ layerMode NOTIFY changed)
    Q_PROPERTY(QString layerId READ layerId NOTIFY changed)
    Q_PROPERTY(bool readOnly READ readOnly NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(int progress READ progress NOTIFY changed)
    Q_PROPERTY(QAbstractItemModel *filteredFields READ filteredFields CONSTANT)
    Q_PROPERTY(QString filterText READ filterText WRITE setFilterText NOTIFY filterChanged)
    Q_PROPERTY(int filteredCount READ filteredCount NOTIFY filterChanged)

public:
    // The roles of a field row; fieldIndex is the row in the full list, also
    // through the filtered view.
    enum Role {
        FieldLabelRole = Qt::UserRole + 1,
        FieldNameRole,
        FieldTypeRole,
        FieldLengthRole,
        DefaultTextRole,
        FieldPrecisionRole,
        FieldUnitRole,
        FieldIndexRole,
        FieldSearchTextRole,
    };

    explicit SpatialTemplateEditor(QObject *parent = nullptr);
    ~SpatialTemplateEditor() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    SpatialDocument *document() const { return m_document; }
    void setDocument(SpatialDocument *document);
    bool business() const { return m_business; }
    void setBusiness(bool business);
    QString templateId() const { return m_templateId; }
    QString name() const { return m_name; }
    void setName(const QString &name);
    QString categoryId() const { return m_categoryId; }
    void setCategoryId(const QString &categoryId);
    QString geometry() const { return m_geometry; }
    void setGeometry(const QString &geometry);
    bool dirty() const;
    int count() const { return int(m_fields.size()); }
    int selectedRow() const { return m_selectedRow; }
    void setSelectedRow(int row);
    QString feedback() const { return m_feedback; }
    QVariantMap fieldErrors() const { return m_fieldErrors; }
    bool layerMode() const { return !m_layerId.isEmpty(); }
    QString layerId() const { return m_layerId; }
    bool saving() const { return !m_jobId.isEmpty(); }
    bool readOnly() const { return saving(); }
    int progress() const { return m_progress; }
    QAbstractItemModel *filteredFields() { return &m_filter; }
    QString filterText() const { return m_filterText; }
    void setFilterText(const QString &text);
    int filteredCount() const { return m_filter.rowCount(); }

    Q_INVOKABLE bool begin(const QString &id, const QString &category, const QString &geometry);
    Q_INVOKABLE bool begin(const QString &id, const QString &category)
    {
        return begin(id, category, QStringLiteral("point"));
    }
    Q_INVOKABLE bool begin(const QString &id) { return begin(id, QStringLiteral("default"), QStringLiteral("point")); }
    Q_INVOKABLE bool begin() { return begin(QString()); }
    Q_INVOKABLE bool beginLayer(const QString &layerId, const QString &key);
    Q_INVOKABLE bool beginLayer(const QString &layerId) { return beginLayer(layerId, QString()); }
    Q_INVOKABLE void setField(int row, const QString &key, const QVariant &value);
    Q_INVOKABLE void addField(bool insert);
    Q_INVOKABLE void addField() { addField(false); }
    Q_INVOKABLE void removeField(int row);
    Q_INVOKABLE void moveField(int direction);
    Q_INVOKABLE QVariantMap field(int row) const;
    Q_INVOKABLE QVariantMap fieldInputPlan(const QString &command, const QVariantMap &arguments) const;
    Q_INVOKABLE QVariantMap templateInputPlan(const QVariantMap &arguments) const;
    Q_INVOKABLE bool save();
    Q_INVOKABLE void cancelSave();
    Q_INVOKABLE QString errorText(const QString &code) const;

    // The rows as stored, for the replacement that owns a preview.
    const QVariantList &fields() const { return m_fields; }
    bool stale() const { return m_stale; }

signals:
    void documentChanged();
    void changed();
    void layerSaveFinished(bool success);
    void filterChanged();

private:
    bool onOwnThread() const;
    bool ready() const;
    bool editable() const;
    QVariantMap snapshot() const;
    void clearMessages();
    // The plain text writes: store, clear the messages, notify.
    void setText(QString &member, const QString &text);
    // Emits `changed` after dropping what was cached for the last one.
    void notifyChanged();
    // The common end of begin and beginLayer, inside their model reset.
    void finishLoad();
    void onProjectOpened();
    void onJobChanged();
    bool saveTemplate();
    bool saveLayer();
    void applyLayerFailure(const QString &code);
    // Selects the row an error code names, only when it exists.
    void selectErrorRow(int row);

    QPointer<SpatialDocument> m_document;
    QString m_templateId;
    QString m_name;
    QString m_categoryId;
    QString m_geometry;
    QString m_feedback;
    QVariantList m_fields;
    QVariantMap m_baseline;
    QVariantMap m_fieldErrors;
    int m_selectedRow = -1;
    qint64 m_expectedRevision = -1;
    bool m_business = false;
    QString m_layerId;
    QString m_jobId;
    int m_progress = 0;
    bool m_stale = false;
    QSortFilterProxyModel m_filter;
    QString m_filterText;
    // `dirty` as last computed; dropped with every `changed`.
    mutable int m_dirtyCache = -1;
};

} // namespace tessary::spatial
