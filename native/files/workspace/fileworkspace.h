#pragma once

#include "files/store/catalogdatabase.h"
#include "files/store/folderlistingcache.h"
#include "files/workspace/filetaggroupmodel.h"

#include <QAbstractListModel>
#include <QFileSystemWatcher>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <functional>

class QImage;
class QQuickItem;
template <typename T> class QFutureWatcher;

namespace tessary::spatial {
class SpatialDocument;
}

namespace tessary::files {

// One file browser: a list model holding one page of the entries of one
// folder (local, the independent folder or a virtual catalogue folder), with
// its history, page, selection, listing options, preferences and, in entity
// mode, the binding to one feature of the open project whose attachment
// folder it shows and guards.
//
// QML creates it (each files tab, each file window); it lives on the GUI
// thread and every method runs there. Listings, preference loads, commands
// and thumbnail batches run on fileJobPool and answer through future
// watchers. Methods that cannot act do nothing; only navigation, entity
// binding and job answers put a message into the state's "error".
//
// The work is split by domain: navigation, paging, selection and state
// (fileworkspacenavigation.cpp), entity binding and links
// (fileworkspaceentity.cpp), the command front (fileworkspacecommands.cpp),
// listing jobs and folder watching (fileworkspacelisting.cpp), tags
// (fileworkspacetags.cpp) and thumbnails (fileworkspacethumbnails.cpp).
class FileWorkspace : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(QVariantMap state READ state NOTIFY changed)
    Q_PROPERTY(QVariantMap preferences READ preferencesMap NOTIFY preferencesChanged)
    // The library's revision and its groups as rows, read without copying
    // the whole library into script values as `preferences` does.
    Q_PROPERTY(qint64 preferencesRevision READ preferencesRevision NOTIFY preferencesChanged)
    Q_PROPERTY(QAbstractItemModel *tagGroups READ tagGroups CONSTANT)
    Q_PROPERTY(QStringList selectedPaths READ selectedPaths NOTIFY changed)
    Q_PROPERTY(bool tagDragActive READ isTagDragActive NOTIFY tagDragActiveChanged)
    Q_PROPERTY(QString tagMimeType READ tagMimeType CONSTANT)

public:
    static constexpr int EntryRole = Qt::UserRole + 1;

    explicit FileWorkspace(QObject *parent = nullptr);
    ~FileWorkspace() override;

    // Registers Tessary.Files 1.0 (and the default tag library's resources);
    // called once at start-up before QML loads.
    static void registerQmlTypes();
    // The file commands of all workspaces of the process that are running.
    static int runningCommandCount();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QVariantMap state() const;
    QVariantMap preferencesMap() const { return preferences; }
    qint64 preferencesRevision() const;
    QAbstractItemModel *tagGroups() const;
    QStringList selectedPaths() const;
    bool isTagDragActive() const { return tagDragActive; }
    QString tagMimeType() const;

    Q_INVOKABLE void initialize();
    Q_INVOKABLE bool openEntity(
        tessary::spatial::SpatialDocument *document, const QString &layer, const QString &feature);
    Q_INVOKABLE bool inheritContext(tessary::files::FileWorkspace *source, const QString &directory);
    Q_INVOKABLE bool navigate(const QString &path);
    Q_INVOKABLE void back();
    Q_INVOKABLE void forward();
    Q_INVOKABLE void up();
    Q_INVOKABLE void home();
    Q_INVOKABLE bool isWritable(const QString &path) const;
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void configure(const QVariantMap &options);
    Q_INVOKABLE void setPage(int page);
    Q_INVOKABLE void setPageSize(int size);
    Q_INVOKABLE void select(int index, int modifiers = 0, bool toggle = false);
    Q_INVOKABLE bool selectRange(int first, int last, bool append = false);
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void clearSelection();
    Q_INVOKABLE QVariantMap item(int index) const;
    Q_INVOKABLE void requestThumbnails(int first, int last);
    Q_INVOKABLE QVariantMap executeCommand(const QString &name, const QVariantMap &args, qint64 expectedRevision = -1);
    Q_INVOKABLE QVariantList commandCatalog() const;
    Q_INVOKABLE void cancel();
    Q_INVOKABLE bool canClose() const;
    Q_INVOKABLE void reloadPreferences();
    Q_INVOKABLE void systemOpen(const QString &path);
    Q_INVOKABLE void reveal(const QString &path);
    Q_INVOKABLE void copyText(const QString &text);
    Q_INVOKABLE QString dateTag(const QString &functionality) const;
    Q_INVOKABLE void startTagDrag(const QVariantMap &tag, QQuickItem *source, const QPointF &hotSpot);
    Q_INVOKABLE void cancelTagDrag();
    Q_INVOKABLE QVariantMap dropTag(const QString &json, const QString &path);
    Q_INVOKABLE QVariantList parseTags(const QString &text, const QStringList &paths = QStringList()) const;
    Q_INVOKABLE QVariantMap tagSuggestions(
        const QString &text, const QStringList &excluded, const QStringList &paths = QStringList()) const;
    Q_INVOKABLE QString displayName(const QString &path) const;
    Q_INVOKABLE QVariantMap folderLocation(const QString &path) const;
    Q_INVOKABLE QUrl pickerFolder(bool external = false) const;
    Q_INVOKABLE QStringList tagTitles(const QString &text) const;
    Q_INVOKABLE bool openLink(const QString &link);
    Q_INVOKABLE QString nativePath(const QString &path) const;

signals:
    void changed();
    void preferencesChanged();
    void commandFinished(const QVariantMap &result);
    void invalidated();
    void filesImported(const QVariantMap &event);
    void tagDragActiveChanged();
    // Another listing of the same folder replaced the rows in place (no
    // model reset): a view drops a rubber band as it does on a reset, and
    // returns to its first row unless the listing was the same page, order
    // and search read again (`reread`: a change in the folder, a refresh).
    void listingReplaced(bool reread);

private slots:
    void checkEntity();

private:
    friend class FileWorkspaceTestAccess;
    struct CommandTicket;
    // What a listing of a folder asked for.
    struct ListingQuery
    {
        QVariantMap options;
        int page = 0;
        int pageSize = 0;
        bool operator==(const ListingQuery &) const = default;
    };
    using TagCandidateVisitor
        = std::function<bool(const QVariantMap &tag, const QString &source, const QString &title)>;

    bool onOwnerThread() const;
    bool entityMode() const { return !context.isEmpty(); }
    bool entityValid() const;
    void notifySelectionChanged();
    void clearPageSelection();
    void storeRow(int row, const QVariantMap &entry);
    void bindDocument(tessary::spatial::SpatialDocument *document);

    // Listing jobs and folder watching (fileworkspacelisting.cpp).
    void reloadEntries(bool preserve);
    void abandonListing();
    void applyListing(QFutureWatcher<QVariantMap> *job, quint64 generation, bool preserve, const ListingQuery &query);
    void replaceRows(const QVariantList &fresh, bool reread);
    void discardRows(QVariantList rows);
    // Drops every row, with its selection and thumbnails.
    void clearRows();
    void watchListing();
    void onWatcherReport();
    void onReloadTimeout();
    QStringList watchedSignature() const;

    // The command front (fileworkspacecommands.cpp).
    void applyCommandResult(const QVariantMap &result, const CommandTicket &ticket);
    void applyTagUpdates(const QVariantMap &result);
    void applyPreferences(QFutureWatcher<QVariantMap> *job);
    void followResolvedLink(const QString &path);

    // Tags (fileworkspacetags.cpp).
    void visitTagCandidates(const QStringList &paths, const TagCandidateVisitor &visitor) const;
    void runTagDrag(quint64 token, const QImage &image, qreal ratio, const QVariantMap &tag, const QPointF &hotSpot,
        const QPointer<QQuickItem> &source);
    void stopTagDrag();

    // Thumbnails (fileworkspacethumbnails.cpp).
    void loadThumbnails();
    void applyThumbnails(QFutureWatcher<QVariantList> *job, quint64 generation);

    QVariantList entries;
    QVariantMap summary;
    QVariantMap options;
    QVariantMap context;
    QVariantMap preferences;
    FileTagGroupModel *groupModel = new FileTagGroupModel(this);
    QString directory;
    // The folder the rows shown were listed from, and the page, order and
    // search they were listed with.
    QString listedDirectory;
    ListingQuery listedQuery;
    QString root;
    QString title;
    QString error;
    QStringList history;
    int historyIndex = -1;
    int page = 0;
    int pageSize = 48;
    int anchor = -1;
    QSet<QString> selection;
    quint64 listingGeneration = 0;
    QList<int> thumbnailQueue;
    QList<int> thumbnailRows;
    qint64 thumbnailBytes = 0;
    bool thumbnailLoading = false;
    bool busy = false;
    // The last listing of the folder shown failed: it cannot be read, so
    // nothing can be created or imported into it either.
    bool listingFailed = false;
    bool writing = false;
    bool valid = true;
    bool tagDragActive = false;
    bool tagDragPending = false;
    quint64 tagDragToken = 0;
    QPointer<tessary::spatial::SpatialDocument> document;
    CancelFlag listingCancel;
    // The names of the folders listed while this workspace lives, for the
    // next search or page of the same folders (shared with running walks).
    std::shared_ptr<FolderListingCache> folderNames = std::make_shared<FolderListingCache>();
    QFileSystemWatcher *watcher = nullptr;
    QTimer *reloadTimer = nullptr;
    // The size and time of the watched store files when the last catalogue
    // listing was applied: a report that changed none of them came from the
    // listing's own reading of the databases.
    QStringList watchedState;
    // A file a resolved link named that is selected, not opened, once its
    // folder is listed.
    QString pendingLinkSelection;
};

} // namespace tessary::files
