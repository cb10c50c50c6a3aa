#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

namespace tessary::spatial {

class SpatialAttributePageModel;

// The feature shown by one row delegate of the attribute table, read from
// the page model natively. A script engine copies every string a delegate
// property receives or a binding builds into its own heap, and the feature
// ids (a layer id and a row number, some fifty characters) made up most of
// what a scrolled or turned row allocated there: a collection every dozen
// frames. Here the id never reaches script while the rows change: the parts
// of a row are named after it (objectName = prefix + id + suffix) and the row
// says whether it is the table's current one; the id itself is read only by
// handlers (a click, an edit).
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

    void refresh();
    void applyName(const NamedPart &named) const;
    void updateCurrent();

    QPointer<SpatialAttributePageModel> pageModel;
    QList<QMetaObject::Connection> connections;
    int rowIndex = -1;
    bool isActive = true;
    QString id;
    QString currentFeature;
    bool isCurrent = false;
    QList<NamedPart> parts;
};

} // namespace tessary::spatial
