/*
 * Keeps chat conversations in one SQLite file, a row per conversation: the messages as one JSON
 * blob, beside a title, a text to search in, a time and a revision. Each read or change opens a
 * connection of its own, and database errors come back as a map with "ok" false rather than as
 * exceptions. Saves may be queued for a single worker thread; the direct calls first wait until
 * that queue is written, so they see what was queued before them. A change goes through only while
 * the stored revision is still the one the caller names.
 */
#include "ai/store/aiconversationstore.h"

#include "ai/store/compactjson.h"
#include "ai/store/searchtext.h"
#include "sqlite/sqlitehelpers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QPointer>
#include <QStandardPaths>
#include <algorithm>
#include <functional>
#include <sqlite3.h>
#include <stdexcept>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tessary::ai {

namespace {

// Runs on every open, so each statement must be harmless when repeated. The negative cache size is
// in KiB (2 MiB here), and the index has the same order as the listing in query().
const char *const kScript
    = "PRAGMA cache_size=-2048;CREATE TABLE IF NOT EXISTS conversations(id TEXT PRIMARY "
      "KEY,title TEXT NOT NULL,messages BLOB NOT NULL,search TEXT NOT NULL,updated INTEGER NOT NULL,revision "
      "INTEGER NOT NULL);CREATE INDEX IF NOT EXISTS chat_updated ON conversations(updated DESC,id);";

QVariantMap failure(const QString &text)
{
    return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), text } };
}

QVariantMap storageFailure()
{
    return failure(QStringLiteral("无法读写本地会话记录，请检查目录权限或磁盘空间"));
}

// Opens the file and runs the schema script; throws on any failure.
SqliteDatabase openStore(const QString &path)
{
    SqliteDatabase db = openSqliteConnection(path, true);
    // The timeout belongs to the connection, so it is set anew on each open: a lock held by
    // another connection is waited for up to 250 ms before the call fails.
    sqlite3_busy_timeout(db.get(), 250);
    enableWriteAheadLog(db.get(), 250);
    execSql(db.get(), QString::fromUtf8(kScript));
    return db;
}

// One statement that changes rows; answers how many it changed.
int runChange(const QString &path, const QString &sql, const std::function<void(sqlite3_stmt *)> &bind)
{
    SqliteDatabase db = openStore(path);
    SqliteStatement statement = prepareStatement(db.get(), sql);
    bind(statement.get());
    stepStatement(statement.get());
    // The connection is new and has run no other row change, so the count is this statement's own.
    // An ignored INSERT, or a WHERE that matches nothing, gives 0, which callers read as a
    // conflict.
    return sqlite3_changes(db.get());
}

// SQLITE_STATIC makes SQLite keep the pointer instead of copying, so `value` must stay alive and
// unchanged until the statement has run.
void bindLargeBlob(sqlite3_stmt *statement, int index, const QByteArray &value)
{
    if (sqlite3_bind_blob64(statement, index, value.constData(), sqlite3_uint64(value.size()), SQLITE_STATIC)
        != SQLITE_OK)
        throw std::runtime_error("bind");
}

void bindLargeText(sqlite3_stmt *statement, int index, const QByteArray &utf8)
{
    if (sqlite3_bind_text64(statement, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_STATIC, SQLITE_UTF8)
        != SQLITE_OK)
        throw std::runtime_error("bind");
}

// An entry that is no JSON object turns into an empty one, has no role and is refused as well.
bool allowedRole(const QJsonValue &entry)
{
    const QString role = entry.toObject().value(QStringLiteral("role")).toString();
    return role == QLatin1String("user") || role == QLatin1String("assistant") || role == QLatin1String("tool")
        || role == QLatin1String("system");
}

// The store holds chat text and pasted pictures: like the key file and the
// projects it is the user's own (0600). The file is made so before SQLite
// first opens it, since SQLite gives its -wal and -shm files the database
// file's mode; a store an older version made wider is narrowed.
void keepPrivate(const QString &path)
{
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    // Without O_TRUNC an existing store keeps its content. The mode given here counts only for a
    // file that this call creates, hence the setPermissions pass below for files already there.
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0)
        ::close(fd);
#endif
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    for (const QString &suffix : { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") }) {
        if (QFileInfo::exists(path + suffix))
            QFile::setPermissions(path + suffix, owner);
    }
}

} // namespace

AiConversationStore::AiConversationStore(const QString &folder)
{
    QString root = folder;
    // The folder is the argument, else the environment variable, else the application's local data
    // directory. It has to exist before keepPrivate(), since open() creates a file but no
    // directories.
    if (root.isEmpty())
        root = qEnvironmentVariable("TESSARY_AI_HOME");
    if (root.isEmpty())
        root = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/ai");
    QDir().mkpath(root);
    m_path = QDir(root).filePath(QStringLiteral("conversations.sqlite"));
    keepPrivate(m_path);
}

// One queued save with its own copy of the arguments, as the caller has long returned when the
// worker takes it. `context` turns null once its object is destroyed.
struct AiConversationStore::QueuedSave
{
    QString id;
    QVariantList messages;
    qint64 expectedRevision = 0;
    QPointer<QObject> context;
    std::function<void(const QVariantMap &)> done;
};

AiConversationStore::~AiConversationStore()
{
    {
        // Set under the mutex, so that the worker cannot miss it between testing its wait
        // condition and falling asleep. The lock is released before join(), because the worker
        // needs it to finish.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // The worker writes everything still queued before it ends.
    if (m_worker.joinable())
        m_worker.join();
}

// Returns without waiting for the disk. The revision is used as given: if two saves of one
// conversation are queued with revision 3, the first stores 4 and the second then finds no row at
// 3 and fails.
void AiConversationStore::saveLater(const QString &id, const QVariantList &messages, qint64 expectedRevision,
    QObject *context, std::function<void(const QVariantMap &)> done)
{
    auto job = std::make_shared<QueuedSave>();
    job->id = id;
    job->messages = messages;
    job->expectedRevision = expectedRevision;
    job->context = context;
    job->done = std::move(done);
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(job));
        // The thread starts with the first save. Testing and starting under the lock keeps two
        // callers from starting two workers; the new thread waits in drain() until this scope
        // releases the mutex.
        if (!m_worker.joinable())
            m_worker = std::thread([this] { drain(); });
    }
    m_wake.notify_one();
}

void AiConversationStore::drain()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        // Woken with an empty queue means stopping. While jobs remain, m_stopping alone does not
        // end the loop.
        if (m_queue.empty())
            return;
        const std::shared_ptr<QueuedSave> job = m_queue.front();
        m_queue.pop_front();
        // Set before the lock is released: the queue may already be empty while this job is still
        // being written, and flush() must not take that for idle.
        m_writing = true;
        lock.unlock();
        // Calls write() and not save(), whose flush() would wait here for m_writing to clear,
        // which only this thread does. The lock is off meanwhile, so saveLater() is not held up by
        // the disk.
        const QVariantMap answer = write(job->id, job->messages, job->expectedRevision);
        // The answer travels to the context's thread; a context already gone
        // drops it there, never here.
        if (job->done && job->context) {
            // The call is only posted, so `done` runs later in the context's event loop, possibly
            // after a flush() that waited for this save has returned.
            QMetaObject::invokeMethod(
                job->context.data(),
                [context = job->context, done = job->done, answer] {
                    if (context)
                        done(answer);
                },
                Qt::QueuedConnection);
        }
        lock.lock();
        m_writing = false;
        if (m_queue.empty())
            m_idle.notify_all();
    }
}

// With no save ever queued the condition holds at once and no worker is needed. Saves queued by
// other threads during the wait prolong it.
void AiConversationStore::flush()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_queue.empty() && !m_writing; });
}

QVariantMap AiConversationStore::query(const QString &search, int offset, int limit)
{
    flush();
    // Folded so that case does not matter in the match. The key goes to instr() and not LIKE, so
    // "%" and "_" are ordinary characters.
    const QString key = search.trimmed().left(256).toCaseFolded();
    const int page = std::clamp(limit, 1, 50);
    try {
        SqliteDatabase db = openStore(m_path);
        SqliteStatement statement = prepareStatement(db.get(),
            QStringLiteral("SELECT id,title,revision FROM conversations WHERE instr(search,?1)>0 ORDER BY updated "
                           "DESC,id LIMIT ?2 OFFSET ?3"));
        bindText(statement.get(), 1, key);
        // One row more than the page is asked for, to learn whether another page follows without a
        // second count. With a limit of 20, 21 rows are requested; if all 21 arrive, the last is
        // dropped and "hasMore" is true.
        bindInt64(statement.get(), 2, page + 1);
        bindInt64(statement.get(), 3, std::max(offset, 0));
        QVariantList items;
        while (stepStatement(statement.get())) {
            items.append(QVariantMap { { QStringLiteral("id"), columnText(statement.get(), 0) },
                { QStringLiteral("title"), columnText(statement.get(), 1) },
                { QStringLiteral("revision"), columnInt64(statement.get(), 2) } });
        }
        const bool more = items.size() > page;
        if (more)
            items.removeLast();
        return { { QStringLiteral("ok"), true }, { QStringLiteral("items"), items },
            { QStringLiteral("hasMore"), more } };
    } catch (const std::exception &) {
        return storageFailure();
    }
}

QVariantMap AiConversationStore::load(const QString &id)
{
    QString title;
    QByteArray blob;
    qint64 revision = 0;
    flush();
    try {
        SqliteDatabase db = openStore(m_path);
        SqliteStatement statement = prepareStatement(
            db.get(), QStringLiteral("SELECT title,messages,revision FROM conversations WHERE id=?1"));
        bindText(statement.get(), 1, id);
        if (!stepStatement(statement.get()))
            return failure(QStringLiteral("该会话已被删除"));
        // The size is checked before the blob is copied out.
        if (sqlite3_column_bytes(statement.get(), 1) > kMaxJsonBytes)
            return failure(QStringLiteral("会话记录超出大小限制"));
        title = columnText(statement.get(), 0);
        blob = columnBlob(statement.get(), 1);
        revision = columnInt64(statement.get(), 2);
    } catch (const std::exception &) {
        return storageFailure();
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(blob, &error);
    const QJsonArray array = document.array();
    // A document that is not an array yields an empty array, so isArray() is tested separately.
    // The loop stops at the first entry with an unknown role, and one such entry refuses the whole
    // conversation.
    bool valid = error.error == QJsonParseError::NoError && document.isArray() && array.size() <= kMaxMessages;
    for (qsizetype i = 0; valid && i < array.size(); ++i)
        valid = allowedRole(array.at(i));
    if (!valid)
        return failure(QStringLiteral("会话记录已损坏"));
    QVariantList messages;
    messages.reserve(array.size());
    for (const QJsonValue &entry : array) {
        QVariantMap message = entry.toObject().toVariantMap();
        // Both keys replace whatever was saved: a message stored in the middle of an answer must
        // not come back as still streaming.
        message.insert(QStringLiteral("streaming"), false);
        message.insert(QStringLiteral("reasoningCollapsed"), true);
        messages.append(message);
    }
    return { { QStringLiteral("ok"), true }, { QStringLiteral("title"), title },
        { QStringLiteral("messages"), messages }, { QStringLiteral("revision"), revision } };
}

// Only the first user message counts, even when its text is blank; then the fixed picture title is
// used. Whitespace runs become single spaces before the cut to 50 characters. Without a user
// message the title is empty.
QString AiConversationStore::titleOf(const QVariantList &messages)
{
    for (const QVariant &entry : messages) {
        const QVariantMap message = entry.toMap();
        if (message.value(QStringLiteral("role")).toString() != QLatin1String("user"))
            continue;
        const QString title = message.value(QStringLiteral("content")).toString().simplified().left(50);
        return title.isEmpty() ? QStringLiteral("图片会话") : title;
    }
    return {};
}

QVariantMap AiConversationStore::save(const QString &id, const QVariantList &messages, qint64 expectedRevision)
{
    // Lets queued saves go first, so that an older one cannot land after this one.
    flush();
    return write(id, messages, expectedRevision);
}

// Runs on the worker as well as on the thread that calls save(), and so leaves the queue and its
// mutex alone. Revision 0 means a new conversation. For example, a first save with 0 inserts
// revision 1 and answers 1; the next passes 1, the row moves to 2, and 2 is answered.
QVariantMap AiConversationStore::write(const QString &id, const QVariantList &messages, qint64 expectedRevision)
{
    if (id.isEmpty() || messages.isEmpty() || messages.size() > kMaxMessages)
        return failure(QStringLiteral("会话记录无效"));
    const QByteArray json = compactJson(messages);
    // load() applies the same limits on bytes and message count, so a record accepted here is not
    // refused there for its size.
    if (json.size() > kMaxJsonBytes)
        return failure(QStringLiteral("会话记录超过 32 MiB，请新建会话"));
    const QString title = titleOf(messages);
    // Both large values are bound without a copy: they outlive the statement,
    // and an 8 MiB conversation would otherwise be copied twice more per save.
    const QByteArray folded = conversationSearchText(messages);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    int changed = 0;
    try {
        const auto bind = [&](sqlite3_stmt *statement) {
            bindText(statement, 1, id);
            bindText(statement, 2, title);
            bindLargeBlob(statement, 3, json);
            bindLargeText(statement, 4, folded);
            bindInt64(statement, 5, now);
            // The INSERT has no sixth parameter, and binding one would be a range error.
            if (expectedRevision != 0)
                bindInt64(statement, 6, expectedRevision);
        };
        if (expectedRevision == 0) {
            // OR IGNORE turns an id that already exists into 0 changed rows, reported below as a
            // conflict, and leaves the stored conversation untouched.
            changed = runChange(m_path,
                QStringLiteral("INSERT OR IGNORE INTO conversations(id,title,messages,search,updated,revision) "
                               "VALUES(?1,?2,?3,?4,?5,1)"),
                bind);
        } else {
            changed = runChange(m_path,
                QStringLiteral("UPDATE conversations SET title=?2,messages=?3,search=?4,updated=?5,revision=revision+1 "
                               "WHERE id=?1 AND revision=?6"),
                bind);
        }
    } catch (const std::exception &) {
        return storageFailure();
    }
    if (changed != 1)
        return failure(QStringLiteral("会话已在其他窗口更改或删除，请从历史会话重新打开"));
    return { { QStringLiteral("ok"), true }, { QStringLiteral("revision"), expectedRevision + 1 },
        { QStringLiteral("title"), title } };
}

QVariantMap AiConversationStore::remove(const QString &id, qint64 revision)
{
    int changed = 0;
    // A save still queued may raise the revision or create the row. Written first, it makes a
    // delete with the older revision fail instead of removing newer messages.
    flush();
    try {
        changed = runChange(m_path, QStringLiteral("DELETE FROM conversations WHERE id=?1 AND revision=?2"),
            [&](sqlite3_stmt *statement) {
                bindText(statement, 1, id);
                bindInt64(statement, 2, revision);
            });
    } catch (const std::exception &) {
        return storageFailure();
    }
    // A row already gone and a row at another revision both end here; the count does not tell them
    // apart.
    if (changed != 1)
        return failure(QStringLiteral("会话已发生变化，请刷新历史会话后重试"));
    return { { QStringLiteral("ok"), true } };
}

} // namespace tessary::ai
