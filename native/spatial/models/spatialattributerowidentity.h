#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace tessary::spatial {

class SpatialAttributePageModel;

// The feature shown by one row delegate of the attribute table, read from
// the page model natively. A script engine copies every string a delegate
// property receives or a binding builds into its own heap, and a scrolled or
// turned row allocated there its feature id (a layer id and a row number,
// some fifty characters) about ten times, and both of its cell maps: a
// collection every dozen frames. Here the row's data never reaches script as
// a whole: the parts of a row are named after its feature (objectName =
// prefix + id + suffix), each cell is handed its shown text when that text
// changes, the row says whether it is the table's current one, and the id
// and raw values are read only by handlers (a click, an edit) and the search
// highlight.
//
// It follows its row of the model (row changes, rows written over, inserted
// or removed). While `active` is false (the delegate waits in the view's
// reuse pool) it stays as it was. GUI thread only.
class SpatialAttributeRowIdentity : public QObject
{
    Q_OBJECT
    Q_PROPERTY(tessary::spatial::SpatialAttributePageModel *model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(int row READ row WRITE setRow NOTIFY rowChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QString featureId READ featureId NOTIFY featureIdChanged)
    // The table's current feature; `current` says whether it is this row's.
    Q_PROPERTY(QString currentId READ currentId WRITE setCurrentId NOTIFY currentIdChanged)
    Q_PROPERTY(bool current READ current NOTIFY currentChanged)

public:
    explicit SpatialAttributeRowIdentity(QObject *parent = nullptr);

    SpatialAttributePageModel *model() const { return pageModel.data(); }
    void setModel(SpatialAttributePageModel *model);
    int row() const { return rowIndex; }
    void setRow(int row);
    bool active() const { return isActive; }
    void setActive(bool active);
    QString featureId() const { return id; }
    QString currentId() const { return currentFeature; }
    void setCurrentId(const QString &id);
    bool current() const { return isCurrent; }

    // Names `part` prefix + feature id + suffix, now and whenever the id
    // changes, for as long as the part lives.
    Q_INVOKABLE void name(QObject *part, const QString &prefix, const QString &suffix = QString());
    // Writes the row's shown text of `key` into the cell's "value" property,
    // now and whenever it changes, for as long as the cell lives.
    Q_INVOKABLE void showValue(QObject *cell, const QString &key);
    // Both of the above for a table cell, in one call: named prefix + id +
    // "-" + key, shown the text of `key`.
    Q_INVOKABLE void showCell(QObject *cell, const QString &prefix, const QString &key);

    // The row's raw value of `key` (invalid when the row has none).
    Q_INVOKABLE QVariant value(const QString &key) const;

public slots:
    // The same as active = false and active = true, for a view's pooled and
    // reused signals to call directly.
    void pool() { setActive(false); }
    void reuse() { setActive(true); }

signals:
    void modelChanged();
    void rowChanged();
    void activeChanged();
    void featureIdChanged();
    void currentIdChanged();
    void currentChanged();

private:
    struct NamedPart
    {
        QPointer<QObject> part;
        QString prefix;
        QString suffix;
    };

    struct ShownCell
    {
        QPointer<QObject> cell;
        QString key;
        QString text;
        bool written = false;
    };

    void refresh();
    QVariantMap rowMap() const;
    void applyName(const NamedPart &named) const;
    void applyValue(ShownCell &shown, const QVariantMap &displayCells) const;
    void updateCurrent();

    QPointer<SpatialAttributePageModel> pageModel;
    QList<QMetaObject::Connection> connections;
    int rowIndex = -1;
    bool isActive = true;
    QString id;
    QString currentFeature;
    bool isCurrent = false;
    QList<NamedPart> parts;
    QList<ShownCell> cells;
};

} // namespace tessary::spatial
