/*
 * Declares a list model that is also the form behind it: field rows are read through roles,
 * everything else through properties. Most properties share the `changed` signal, so one edit
 * refreshes them together, while the template picker has `templatesChanged` and the document its
 * own signal. Members fall into the edited values, the feedback on them, and the baseline and
 * revision that tie them to the document. A member that feeds `dirty` must be changed together
 * with a call to notifyChanged.
 */
#pragma once

#include "spatial/document/spatialdocument.h"
#include "spatial/editors/spatialsymboleditor.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QSet>
#include <QVariantList>
#include <QVariantMap>

namespace tessary::spatial {

// The working copy of one vector layer while the user creates a new layer
// (begin) or changes an empty one (beginEdit): name, group, geometry kind,
// field rows, name source field and, for a new layer, its style (one symbol
// editor per geometry kind). Checking is left to "spatial.layer.create" and
// "spatial.layer.update"; a refusal becomes a Chinese message and, for a
// field error, a marked cell.
//
// Opening, the snapshot, `dirty` and the commit live here; the list model
// (rows, check marks, row edits) and the template picker in
// layereditorrows.cpp.
//
// QML creates it; the document is never owned and reads null once
// destroyed. The three symbol editors are children. GUI thread only.
class SpatialLayerEditor : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(tessary::spatial::SpatialDocument *document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString nameField READ nameField WRITE setNameField NOTIFY changed)
    Q_PROPERTY(QVariantList nameFieldItems READ nameFieldItems NOTIFY changed)
    Q_PROPERTY(bool editing READ editing NOTIFY changed)
    Q_PROPERTY(QString layerId READ layerId NOTIFY changed)
    Q_PROPERTY(QString geometry READ geometry WRITE setGeometry NOTIFY changed)
    Q_PROPERTY(tessary::spatial::SpatialSymbolEditor *styleEditor READ styleEditor NOTIFY changed)
    Q_PROPERTY(QString groupId READ groupId WRITE setGroupId NOTIFY changed)
    Q_PROPERTY(QString groupName READ groupName NOTIFY changed)
    Q_PROPERTY(QVariantList groupItems READ groupItems NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(bool dirty READ dirty NOTIFY changed)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY changed)
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY changed)
    Q_PROPERTY(QString feedback READ feedback NOTIFY changed)
    Q_PROPERTY(QVariantMap fieldErrors READ fieldErrors NOTIFY changed)
    Q_PROPERTY(QString templateName READ templateName NOTIFY changed)
    Q_PROPERTY(bool templateEdited READ templateEdited NOTIFY changed)
    Q_PROPERTY(QVariantList templateItems READ templateItems NOTIFY templatesChanged)
    Q_PROPERTY(QStringList templatePreview READ templatePreview NOTIFY templatesChanged)
    Q_PROPERTY(QString templateChoice READ templateChoice NOTIFY templatesChanged)
    Q_PROPERTY(int templateTotal READ templateTotal NOTIFY templatesChanged)
    Q_PROPERTY(int templateOffset READ templateOffset NOTIFY templatesChanged)
    Q_PROPERTY(int templateNextOffset READ templateNextOffset NOTIFY templatesChanged)

public:
    // The roles of a field row: every value as text, and the check mark.
    enum Role {
        // Starts above Qt::UserRole so that the numbers do not collide with Qt's built-in roles.
        FieldNameRole = Qt::UserRole + 1,
        FieldLabelRole,
        FieldTypeRole,
        FieldLengthRole,
        DefaultTextRole,
        FieldPrecisionRole,
        FieldUnitRole,
        FieldCheckedRole,
    };

    explicit SpatialLayerEditor(QObject *parent = nullptr);
    ~SpatialLayerEditor() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    SpatialDocument *document() const { return m_document; }
    // Replacing the document does not clear the rows or names; it blocks save until a session is
    // opened again.
    void setDocument(SpatialDocument *document);
    QString name() const { return m_name; }
    void setName(const QString &name);
    QString nameField() const { return m_nameField; }
    void setNameField(const QString &nameField);
    QVariantList nameFieldItems() const;
    // True for an existing layer. The layer id alone decides between update and create, and
    // whether a symbol is sent.
    bool editing() const { return !m_layerId.isEmpty(); }
    QString layerId() const { return m_layerId; }
    QString geometry() const { return m_geometry; }
    void setGeometry(const QString &geometry);
    // The returned editor belongs to this object and changes with the geometry, so bindings should
    // read it again on `changed`.
    SpatialSymbolEditor *styleEditor() const;
    QString groupId() const { return m_groupId; }
    void setGroupId(const QString &groupId);
    QString groupName() const;
    QVariantList groupItems() const { return m_groupItems; }
    // Same number as m_rows holds; reportError uses it to check a row number before selecting it.
    int count() const { return int(m_rows.size()); }
    // May validate both field lists, so the answer is cached until the next notifyChanged.
    bool dirty() const;
    int selectedCount() const { return int(m_checked.size()); }
    int selectedRow() const { return m_selectedRow; }
    QString feedback() const { return m_feedback; }
    QVariantMap fieldErrors() const { return m_fieldErrors; }
    QString templateName() const { return m_templateName; }
    bool templateEdited() const { return m_templateEdited; }
    QVariantList templateItems() const { return m_templateItems; }
    QStringList templatePreview() const { return m_templatePreview; }
    QString templateChoice() const { return m_templateChoice; }
    int templateTotal() const { return m_templateTotal; }
    int templateOffset() const { return m_templateOffset; }
    int templateNextOffset() const { return m_templateNextOffset; }

    Q_INVOKABLE bool begin(const QString &groupId);
    // The overload without arguments passes an empty id, which makes begin look for a group
    // itself.
    Q_INVOKABLE bool begin() { return begin(QString()); }
    Q_INVOKABLE bool beginEdit(const QString &layerId);
    Q_INVOKABLE QVariantMap field(int row) const;
    Q_INVOKABLE void setField(int row, const QString &key, const QVariant &value);
    Q_INVOKABLE void addField(bool insert);
    Q_INVOKABLE void addField() { addField(false); }
    Q_INVOKABLE void selectRow(int row);
    Q_INVOKABLE void moveField(int direction);
    Q_INVOKABLE void setChecked(int row, bool checked);
    Q_INVOKABLE void checkAll(bool checked);
    Q_INVOKABLE void removeChecked();
    Q_INVOKABLE void resetFields();
    Q_INVOKABLE void queryTemplates(const QString &search, int offset);
    Q_INVOKABLE void queryTemplates(const QString &search) { queryTemplates(search, 0); }
    Q_INVOKABLE void queryTemplates() { queryTemplates(QString(), 0); }
    Q_INVOKABLE void chooseTemplate(const QString &id);
    Q_INVOKABLE bool useTemplate();
    // Another name for save; when a layer is open for editing it updates that layer and creates
    // nothing.
    Q_INVOKABLE QString create() { return save(); }
    Q_INVOKABLE QString save();

signals:
    void documentChanged();
    // Emitted by notifyChanged; emitting it directly would let `dirty` answer from an outdated
    // cache.
    void changed();
    void templatesChanged();

private:
    // False without a document or when the caller, editor and document are not on one thread.
    bool isReady() const;
    void startEditing(const QVariantList &rows);
    void replaceRows(const QVariantList &rows);
    QVariantMap layerSnapshot() const;
    void reportError(const QString &code);
    void clearFeedback();
    void markFieldsEdited();
    void clearTemplateChoice();
    // Emits `changed` after dropping the cached `dirty`.
    void notifyChanged();

    // A QPointer turns null when the document is destroyed, which isReady then reports as not
    // ready.
    QPointer<SpatialDocument> m_document;
    // Created in the constructor with this object as parent, so they are valid for its whole life
    // and need no delete.
    SpatialSymbolEditor *m_pointStyle = nullptr;
    SpatialSymbolEditor *m_lineStyle = nullptr;
    SpatialSymbolEditor *m_polygonStyle = nullptr;
    // Each row is a map with `name`, `type` and `defaultValue`, and optionally `label`, `length`,
    // `precision` and `unit`. It goes into the command payload in this form.
    QVariantList m_rows;
    // Row numbers, not field names: whatever moves or removes rows has to adjust them.
    QSet<int> m_checked;
    // Is -1 when nothing is selected, as after loading an empty list.
    int m_selectedRow = -1;
    QString m_name;
    QString m_geometry;
    QString m_groupId;
    // Empty while a new layer is being made.
    QString m_layerId;
    // Empty stands for default feature names; otherwise the name of a row or the reserved name
    // field.
    QString m_nameField;
    // Read from the document at begin or beginEdit and not refreshed by the setters; groupName and
    // setGroupId look ids up in it.
    QVariantList m_groupItems;
    QString m_feedback;
    // Keyed by row number and field key, as in "2.length"; the value is the same message as in
    // m_feedback.
    QVariantMap m_fieldErrors;
    // The snapshot taken at opening or after the last successful save, which `dirty` compares
    // against.
    QVariantMap m_baseline;
    // The document revision the edits are based on; save passes it to the command and then moves
    // it on to the revision returned. It is -1 before the first session.
    qint64 m_expectedRevision = -1;
    // Set when the document is replaced or opens a project, cleared by startEditing; save refuses
    // while it is set.
    bool m_projectChanged = false;
    QString m_templateName;
    // Tells that the layer has moved away from the template in m_templateName; a geometry change
    // sets it if a template is named.
    bool m_templateEdited = false;
    QVariantList m_templateItems;
    QStringList m_templatePreview;
    QString m_templateChoice;
    int m_templateTotal = 0;
    int m_templateOffset = 0;
    // Starts at -1 in each session, along with an empty page and a total of 0.
    int m_templateNextOffset = -1;
    QVariantList m_chosenFields;
    QString m_chosenName;
    // Holds -1 for unknown, 0 for clean and 1 for dirty. It is mutable because the const dirty()
    // fills it in on first read.
    mutable int m_dirtyCache = -1;
};

} // namespace tessary::spatial
