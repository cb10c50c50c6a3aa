#pragma once

#include "spatial/document/spatialdocument.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace tessary::spatial {

// The editable draft of one page (up to 100 records) of the business records
// that one feature holds in one business table. Edits stay in the draft;
// save() writes the whole page back in one command that carries the revision
// read when the page was loaded, so a page changed meanwhile is refused and
// the draft kept. GUI thread only.
class SpatialBusinessRecordEditor : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(tessary::spatial::SpatialDocument *document READ document WRITE setDocument NOTIFY changed)
    Q_PROPERTY(QVariantMap page READ page NOTIFY changed)
    Q_PROPERTY(bool dirty READ dirty NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(int selectedRow READ selectedRow WRITE setSelectedRow NOTIFY changed)
    Q_PROPERTY(QString feedback READ feedback NOTIFY changed)

public:
    static constexpr int RecordValuesRole = Qt::UserRole + 1;
    static constexpr int RecordIdRole = Qt::UserRole + 2;
    static constexpr int PageSize = 100;
    static constexpr int MaxDraftRows = 200;
    static constexpr int MaxValueLength = 65535;

    explicit SpatialBusinessRecordEditor(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    SpatialDocument *document() const { return documentRef.data(); }
    void setDocument(SpatialDocument *document);
    QVariantMap page() const { return pageMap; }
    bool dirty() const { return draftRows != loadedRows; }
    int count() const { return int(draftRows.size()); }
    int selectedRow() const { return selected; }
    void setSelectedRow(int row);
    QString feedback() const { return feedbackText; }

    Q_INVOKABLE bool begin(const QString &featureId, const QString &tableId, int offset);
    Q_INVOKABLE bool begin(const QString &featureId, const QString &tableId);
    Q_INVOKABLE void setValue(int row, const QString &key, const QString &text);
    Q_INVOKABLE void clearValue(int row, const QString &key);
    Q_INVOKABLE void addRow(bool insert);
    Q_INVOKABLE void addRow();
    Q_INVOKABLE void removeRow(int row);
    Q_INVOKABLE void moveRow(int direction);
    Q_INVOKABLE bool save();

signals:
    void changed();

private:
    bool onOwnerThread() const;
    bool pageOk() const;
    bool isField(const QString &key) const;
    void storeValue(int row, const QString &key, const QVariant &value);

    QPointer<SpatialDocument> documentRef;
    QVariantMap pageMap;
    QVariantList draftRows;
    QVariantList loadedRows;
    QString featureIdValue;
    QString tableIdValue;
    QString feedbackText;
    int selected = -1;
    qint64 expectedRevision = -1;
};

} // namespace tessary::spatial
