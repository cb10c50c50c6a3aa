#pragma once

#include "spatial/document/spatialdocument.h"
#include "spatial/models/layertreeindex.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <memory>

namespace tessary::spatial {

// The flat row list of the layer panel: groups, their layers and the layers'
// features in display order, each with its depth. Feature rows of
// source-backed layers are read 100 at a time through the document's page
// requests, behind a paging row. Document changes are followed with the
// cheapest update that keeps a list view steady: nothing, one branch
// inserted or removed, or one removed block, one inserted block and one
// data change over all rows; never a reset.
//
// The model keeps a multi-selection of its own (at most 100 objects) that it
// pushes into the document by commands. GUI thread only, like its document.
class SpatialRowsModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(tessary::spatial::SpatialDocument *document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(bool attributes READ attributes WRITE setAttributes NOTIFY attributesChanged)
    Q_PROPERTY(bool layersOnly READ layersOnly WRITE setLayersOnly NOTIFY layersOnlyChanged)
    Q_PROPERTY(QStringList selectedIds READ selectedIds NOTIFY selectionChanged)
    Q_PROPERTY(bool selectionActive READ selectionActive NOTIFY selectionChanged)

public:
    static constexpr int ModelDataRole = Qt::UserRole;
    // A row's values one by one, for delegates that take them as typed
    // properties: a value that stays when the row under a delegate changes
    // tells nobody, where a new modelData map makes every binding that reads
    // it run again.
    enum RowRole {
        NodeIdRole = ModelDataRole + 1,
        KindRole,
        DepthRole,
        DisplayNameRole,
        FeatureCountRole,
        ExpandedRole,
        CheckStateRole,
        GeometryTypeRole,
        // "width × height" for raster layers, empty for other rows.
        RasterSizeRole,
        // The effective symbol of feature rows, null for others.
        SymbolRole,
        // The layer of a paging row, empty for others.
        LayerIdRole,
    };
    // Feature rows a page request asks for, and a step of "more".
    static constexpr int PageRows = 100;
    static constexpr int MaxSelection = 100;

    struct LayerTreeRow
    {
        LayerTreeRow() = default;
        LayerTreeRow(QString rowId, int rowDepth, QVariantMap rowNode, bool rowExpanded)
            : id(std::move(rowId))
            , depth(rowDepth)
            , node(std::move(rowNode))
            , expanded(rowExpanded)
        {
        }

        QString id;
        int depth = 0;
        // The map of a source feature or paging row. Empty for the document's
        // own nodes, which data() asks the document for: groups and layers
        // once, kept in the model's summary cache while the document is
        // unchanged, drawn features on every read.
        QVariantMap node;
        bool expanded = false;
    };

    struct SourceRowsPage
    {
        QList<LayerTreeRow> loadedRows;
        QList<LayerTreeRow> pendingRows;
        qint64 filtered = -1;
        QString requestId;
        QString searchText;
        std::shared_ptr<const SpatialSource> source;
        qint64 generation = 0;
        bool stale = false;
        bool reloading = false;
        int limit = PageRows;
        // Page errors since the page last moved forward; a failing read is
        // asked for again by itself only once.
        int failures = 0;
    };

    explicit SpatialRowsModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    SpatialDocument *document() const { return documentRef.data(); }
    void setDocument(SpatialDocument *document);
    QString search() const { return searchText; }
    void setSearch(const QString &search);
    bool attributes() const { return attributesMode; }
    void setAttributes(bool attributes);
    bool layersOnly() const { return layersOnlyMode; }
    void setLayersOnly(bool layersOnly);
    QStringList selectedIds() const { return selection; }
    bool selectionActive() const { return active; }

    Q_INVOKABLE void fetchMoreSource(const QString &layerId);
    Q_INVOKABLE bool selectRow(const QString &id, bool toggle, bool range);
    Q_INVOKABLE QStringList contextIds(const QString &id) const;
    Q_INVOKABLE void clearSelection();

signals:
    void documentChanged();
    void searchChanged();
    void attributesChanged();
    void layersOnlyChanged();
    void selectionChanged();
    void selectionRejected(const QString &message);

private:
    bool onOwnerThread() const;
    // The map a row shows: its own for source and paging rows, else the
    // document's summary of the node, kept in `summaries`.
    QVariantMap rowNode(const LayerTreeRow &row) const;
    void rebuildRows();
    // `rowDataChanged` false: only which rows show may differ (a search).
    void rebuild(bool rowDataChanged);
    QList<LayerTreeRow> buildRows();
    struct SearchTerm
    {
        QString text;
        QString folded;
        // The term extends the last search over the same index.
        bool narrowing = false;
    };
    SearchTerm currentTerm() const;
    // The rows of one root group (the group and what shows below it), for
    // the search `term`; appends nothing when the group does not show.
    void appendGroupRows(QList<LayerTreeRow> &rows, LayerTreeIndex::Group &group, const SearchTerm &term);
    void publish(QList<LayerTreeRow> rows, bool rowDataChanged);
    // Reads the rest of the tree index in short slices on the event loop
    // after the rows are shown, so that a first search keystroke need not
    // (reading 10,000 layers took it some 15 ms).
    void scheduleReadAhead();
    void readAheadSlice();
    // A search's rows, written over the old ones in place (see publish).
    void writeSearchRows(QList<LayerTreeRow> rows);
    // Replaces the rows [from, to) with `rows`, removing and inserting only
    // the middle part where the ids differ; answers how many rows it
    // inserted (from insertedFrom on).
    qsizetype replaceRows(qsizetype from, qsizetype to, QList<LayerTreeRow> rows);
    // Every row's data may have changed: summaries are read again, and the
    // rows but the `inserted` ones are announced as changed.
    void refreshRowData(qsizetype inserted = 0);
    void refreshSourceRowNodes();
    // The cheap updates of commands whose effect on the rows is known: a
    // change of row data only, or a change below one root group. Each
    // answers false when it cannot be sure, and the caller rebuilds all.
    bool updateRowDataOnly(const QString &command);
    bool updateGroupBlock(const QString &command, const QString &createdId);
    QList<LayerTreeRow> sourceRows(const SpatialNode &layer, const QString &term);
    void requestSourceRowsPage(const QString &layerId, SourceRowsPage &page, int offset, int count);
    void applySourceRows(const QString &requestId, const QVariantMap &result);
    void syncExpansion();
    QList<LayerTreeRow> childRows(const SpatialNode &node);
    void onCommandCompleted(const QVariantMap &record);
    void onProjectOpened();
    void onDocumentSelectionChanged();
    int rowIndexOf(const QString &id) const;

    QHash<QString, SourceRowsPage> sourcePages;
    QPointer<SpatialDocument> documentRef;
    QString searchText;
    bool attributesMode = false;
    bool layersOnlyMode = false;
    QList<LayerTreeRow> rowList;
    // Node summaries read by views, by node id, for as long as the node
    // table keeps its content stamp (`summariesStamp`): a delegate reads a
    // row's values one role at a time. A scroll through the whole tree reads
    // every row; kept in the rows, 10,000 maps had to be freed by the next
    // search or change (about 30 ms), so only the latest few hundred are
    // kept.
    static constexpr qsizetype SummaryCacheSize = 256;
    mutable QHash<QString, QVariantMap> summaries;
    mutable quint64 summariesStamp = 0;
    LayerTreeIndex treeIndex;
    // Which layers of the group being built match the search.
    QList<bool> layerHits;
    QTimer readAheadTimer;
    bool building = false;
    bool rebuildAgain = false;
    qsizetype insertedFrom = 0;
    QStringList selection;
    QString anchorId;
    bool applyingSelection = false;
    bool active = false;
};

} // namespace tessary::spatial
