#pragma once

#include "spatial/document/spatialdocument.h"
#include "spatial/models/variantrowsmodel.h"

#include <QFont>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace tessary::spatial {

// One page of the attribute table (at most 1000 rows), held natively: QML
// reads each row as one map, and a page of a source-backed layer reaches the
// model without its cells ever passing through QML. A new page is written
// over the old one in place (VariantRowsModel), so the table keeps its
// delegates.
//
// Besides the page it offers the cell search of the find dialog and the
// highlight markup of the table's text search. GUI thread only.
class SpatialAttributePageModel : public VariantRowsModel
{
    Q_OBJECT
    Q_PROPERTY(QVariantMap snapshot READ snapshot WRITE setSnapshot NOTIFY snapshotChanged)
    Q_PROPERTY(QVariantList fields READ fields NOTIFY fieldsChanged)
    // The page's answer without its rows and fields, and "itemCount": what
    // the table's bindings read. Each read of `snapshot` from QML converts every row and
    // cell of the page to script values.
    Q_PROPERTY(QVariantMap summary READ summary NOTIFY snapshotChanged)
    // Whether a filtered page may come before its count (see above); off by
    // default, for readers that page through every match by the count.

public:
    // Besides the whole row (modelData), its parts as roles of their own:
    // a view that binds them is handed the id, number and selection as plain
    // values and converts only the two cell maps to script values.
    enum Role {
        FeatureIdRole = ModelDataRole + 1,
        NumberRole,
        SelectedRole,
        CellsRole,
        DisplayCellsRole,
    };

    static constexpr int MaxRows = 1000;
    // The visible text of a highlighted cell is cut to this many characters.
    static constexpr int HighlightWindow = 512;

    explicit SpatialAttributePageModel(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QVariantMap snapshot() const { return page; }
    void setSnapshot(const QVariantMap &snapshot);
    QVariantList fields() const { return fieldList; }
    QVariantMap summary() const;

    // A page of a layer the document holds (queryAttributes): shown when it
    // is answered, and answered without its rows, so that they never pass
    // through QML. A refusal leaves the page shown as it was.
    Q_INVOKABLE QVariantMap queryPage(tessary::spatial::SpatialDocument *document, const QString &layerId,
        const QVariantMap &options, int offset, int limit);
    Q_INVOKABLE QString requestSourcePage(tessary::spatial::SpatialDocument *document, const QString &layerId,
        const QVariantMap &options, int offset, int limit);
    Q_INVOKABLE bool applySourcePage(const QString &request);
    Q_INVOKABLE int indexOfFeature(const QString &id) const;
    Q_INVOKABLE QStringList featureIds(int first, int last) const;
    Q_INVOKABLE void updateSelection(tessary::spatial::SpatialDocument *document, const QString &layerId);
    Q_INVOKABLE QVariantMap findCell(const QVariantMap &options, int start, bool backwards) const;
    Q_INVOKABLE QVariantMap highlightCell(const QVariant &value, const QString &display, const QString &key,
        const QVariantMap &options, const QFont &font, double width) const;

signals:
    void snapshotChanged();
    void fieldsChanged();
    void sourcePageReady(const QString &request, const QVariantMap &metadata);

protected:
    QList<int> rowRoles() const override;

private:
    bool onOwnerThread() const;
    void onSourcePageReady(const QString &requestId, const QVariantMap &result);

    QVariantMap page;
    QVariantList fieldList;
    QPointer<SpatialDocument> documentRef;
    QMetaObject::Connection connection;
    QString pendingRequestId;
    QVariantMap pendingPage;
    // The layer and query of the page requested last.
    QString requestedLayerId;
    QVariantMap requestedOptions;
};

} // namespace tessary::spatial
