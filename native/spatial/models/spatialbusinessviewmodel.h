#pragma once

#include "spatial/document/spatialdocument.h"

#include <QAbstractTableModel>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace tessary::spatial {

// The read-only table of the big screen's business dialog: one page of up to
// 100 records of one feature in one business table, as text, behind a
// sequence-number and a record-id column. Follows the document while active;
// empties itself when a project is opened or the document goes away.
// GUI thread only.
class SpatialBusinessViewModel : public QAbstractTableModel
{
    Q_OBJECT
    Q_PROPERTY(tessary::spatial::SpatialDocument *document READ document WRITE setDocument NOTIFY changed)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY changed)
    Q_PROPERTY(QVariantMap page READ page NOTIFY changed)
    Q_PROPERTY(QVariantList tables READ tables NOTIFY changed)
    Q_PROPERTY(QStringList headers READ headers NOTIFY changed)
    Q_PROPERTY(QString layerId READ layerId NOTIFY changed)
    Q_PROPERTY(QString featureId READ featureId NOTIFY changed)
    Q_PROPERTY(QString tableId READ tableId NOTIFY changed)
    Q_PROPERTY(QString layerName READ layerName NOTIFY changed)

public:
    static constexpr int PageSize = 100;

    explicit SpatialBusinessViewModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    SpatialDocument *document() const { return documentRef.data(); }
    void setDocument(SpatialDocument *document);
    bool active() const { return isActive; }
    void setActive(bool active);
    QVariantMap page() const { return pageMap; }
    QVariantList tables() const { return tableList; }
    QStringList headers() const { return headerList; }
    QString layerId() const { return layerIdValue; }
    QString featureId() const { return featureIdValue; }
    QString tableId() const { return tableIdValue; }
    QString layerName() const { return layerNameValue; }

    Q_INVOKABLE bool showRecords(const QString &layer, const QString &feature, const QString &table, int offset);
    Q_INVOKABLE bool showRecords(const QString &layer, const QString &feature, const QString &table);
    Q_INVOKABLE bool showRecords(const QString &layer, const QString &feature);
    Q_INVOKABLE bool selectTable(const QString &table);
    Q_INVOKABLE void setOffset(int offset);
    // Per column, the widest of its header (in `headerFont`) and of its cells
    // on the page (in `cellFont`), each text cut at `length` characters. One
    // pass here instead of a script call per cell: a page holds up to 100
    // records of 256 fields.
    Q_INVOKABLE QList<qreal> textWidths(const QFont &headerFont, const QFont &cellFont, int length) const;
    // The same, each width kept between its column's floor and ceiling (a
    // column without one is not bounded there). Only the widths that can
    // matter are shaped: a text whose characters' advances add up to no more
    // than the floor or the widest text so far is left out, and a column
    // stops at its ceiling. The answers equal the bounded exact widths.
    Q_INVOKABLE QList<qreal> boundedTextWidths(const QFont &headerFont, const QFont &cellFont, int length,
        const QList<qreal> &floors, const QList<qreal> &ceilings) const;

signals:
    void changed();

private:
    bool onOwnerThread() const;
    // The name of the field shown in a column (empty for the number and id
    // columns), and a cell's text given it.
    QString columnField(int column) const;
    QString cellText(int row, int column, const QString &field) const;
    void clearRecords();
    void reloadRecords();

    QPointer<SpatialDocument> documentRef;
    bool isActive = false;
    int offsetValue = 0;
    QString layerIdValue;
    QString featureIdValue;
    QString tableIdValue;
    QString layerNameValue;
    QVariantMap pageMap;
    QVariantList tableList;
    QVariantList records;
    QVariantList fieldList;
    QStringList headerList;
};

} // namespace tessary::spatial
