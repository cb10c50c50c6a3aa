// The conversation store on real SQLite files in a temporary TESSARY_AI_HOME,
// checked and tampered with through the sqlite3 command-line shell.
#include "ai/store/aiconversationstore.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <sqlite3.h>

using namespace tessary::ai;
using namespace tessary::test;

namespace {

// Runs the statement in a separate shell process, so it sees and changes only what is in the file,
// not the state of a store object. Only standard output comes back, without its trailing newline,
// so a single value compares directly.
QString sqlite(const QString &path, const QString &sql)
{
    QProcess shell;
    shell.start(u"sqlite3"_qs, { path, sql });
    shell.waitForFinished(30000);
    return QString::fromUtf8(shell.readAllStandardOutput()).trimmed();
}

QVariantMap message(const QString &role, const QString &content)
{
    return { { u"role"_qs, role }, { u"content"_qs, content } };
}

// The first message is the user's, so its text becomes the title the tests check. The assistant
// reply is the same in every conversation, which search() uses to match several rows at once.
QVariantList conversation(const QString &text)
{
    return { message(u"user"_qs, text), message(u"assistant"_qs, u"好的"_qs) };
}

// An empty result stands for success, so one comparison can check either outcome.
QString errorOf(const QVariantMap &answer)
{
    return answer.value(u"ok"_qs).toBool() ? QString() : answer.value(u"error"_qs).toString();
}

// Compared as whole strings with the store's answers: a change of wording there must be made here
// too.
const QString kConflict = u"会话已在其他窗口更改或删除，请从历史会话重新打开"_qs;
const QString kStorage = u"无法读写本地会话记录，请检查目录权限或磁盘空间"_qs;

} // namespace

// Each test makes its own temporary folder and store, so none depends on rows another left behind.
// A slot ending in _data feeds its rows to the slot of the same name.
class TestAiConversationStore : public QObject
{
    Q_OBJECT
private slots:
    void schemaAndJournal();
    void revisions();
    void twoStoresOnOneFile();
    void queuedSaves();
    void removal();
    void titles_data();
    void titles();
    void paging();
    void search();
    void plantedRows_data();
    void plantedRows();
    void loadedFlags();
    void saveLimits();
    void heldLock();
    void fileInPlaceOfFolder();
};

void TestAiConversationStore::schemaAndJournal()
{
    TempFolder home;
    EnvOverride env("TESSARY_AI_HOME", home.path().toUtf8());
    // With no argument the store takes its folder from TESSARY_AI_HOME, so the override has to be
    // in place first. Destruction runs in reverse, so the store goes before the variable and the
    // folder.
    AiConversationStore store;
    QCOMPARE(store.path(), home.filePath(u"conversations.sqlite"_qs));
    QVERIFY(store.save(u"a"_qs, conversation(u"你好"_qs), 0).value(u"ok"_qs).toBool());
    // Write-ahead mode is recorded in the database file itself, which is why a separate shell
    // process can see it.
    QCOMPARE(sqlite(store.path(), u"PRAGMA journal_mode;"_qs), u"wal"_qs);
    // SQLite keeps the text of a CREATE statement as it was written, so this comparison is
    // sensitive even to spacing.
    QCOMPARE(sqlite(store.path(), u".schema"_qs),
        u"CREATE TABLE conversations(id TEXT PRIMARY KEY,title TEXT NOT NULL,messages BLOB NOT NULL,search TEXT NOT "
        "NULL,updated INTEGER NOT NULL,revision INTEGER NOT NULL);\n"
        "CREATE INDEX chat_updated ON conversations(updated DESC,id);"_qs);
    // The shell separates columns with a bar: the messages are stored as a blob, the title is the
    // user's text and a first save gives revision 1.
    QCOMPARE(
        sqlite(store.path(), u"SELECT typeof(messages), title, revision FROM conversations;"_qs), u"blob|你好|1"_qs);
    QCOMPARE(sqlite(store.path(), u"SELECT json_valid(messages), json_array_length(messages) FROM conversations;"_qs),
        u"1|2"_qs);
    // Chat text and pasted pictures are the user's own, like the key file:
    // the store and its journal files are readable by the owner only, and
    // a store an older version left wider is narrowed.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
        | QFileDevice::WriteOther;
    {
        // A reader holds the journal files open.
        sqlite3 *reader = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(store.path()).constData(), &reader), SQLITE_OK);
        // BEGIN alone takes no lock and reads nothing; the SELECT is what starts the read
        // transaction that keeps the -wal and -shm files in use during the checks.
        QCOMPARE(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM conversations;", nullptr, nullptr, nullptr),
            SQLITE_OK);
        for (const QString &suffix : { QString(), u"-wal"_qs, u"-shm"_qs }) {
            QVERIFY2(QFileInfo::exists(store.path() + suffix), qPrintable(suffix));
            // Masking with the group and other bits must leave nothing; the owner's own bits are
            // not compared.
            QCOMPARE(QFileInfo(store.path() + suffix).permissions() & others, QFileDevice::Permissions());
        }
        sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(reader);
    }
    QVERIFY(QFile::setPermissions(store.path(), QFileInfo(store.path()).permissions() | QFileDevice::ReadOther));
    // Nothing is called on this store before the check, so constructing it must already narrow the
    // file.
    AiConversationStore reopened;
    QCOMPARE(QFileInfo(store.path()).permissions() & others, QFileDevice::Permissions());
    // The listing is served by the index.
    QVERIFY(sqlite(store.path(),
        u"EXPLAIN QUERY PLAN SELECT id,title,revision FROM conversations WHERE instr(search,'x')>0 ORDER BY "
        "updated DESC,id LIMIT 3 OFFSET 0;"_qs)
                .contains(u"chat_updated"_qs));
}

void TestAiConversationStore::revisions()
{
    TempFolder home;
    AiConversationStore store(home.path());
    // Revision 0 asks for a new row. Later saves name the revision they were based on and are
    // answered with the next one: 0 gives 1, then 1 gives 2.
    QVariantMap answer = store.save(u"c"_qs, conversation(u"一"_qs), 0);
    QCOMPARE(answer.value(u"revision"_qs).toLongLong(), 1);
    QCOMPARE(answer.value(u"title"_qs).toString(), u"一"_qs);
    answer = store.save(u"c"_qs, conversation(u"二"_qs), 1);
    QCOMPARE(answer.value(u"revision"_qs).toLongLong(), 2);
    QCOMPARE(sqlite(store.path(), u"SELECT revision FROM conversations WHERE id='c';"_qs), u"2"_qs);
    // An insert of an existing id and a stale or negative revision are refused.
    QCOMPARE(errorOf(store.save(u"c"_qs, conversation(u"三"_qs), 0)), kConflict);
    QCOMPARE(errorOf(store.save(u"c"_qs, conversation(u"三"_qs), 1)), kConflict);
    QCOMPARE(errorOf(store.save(u"c"_qs, conversation(u"三"_qs), -1)), kConflict);
    // The three refused saves must leave no trace: the row is still at revision 2 with the second
    // title.
    const QVariantMap loaded = store.load(u"c"_qs);
    QCOMPARE(loaded.value(u"revision"_qs).toLongLong(), 2);
    QCOMPARE(loaded.value(u"title"_qs).toString(), u"二"_qs);
    QCOMPARE(errorOf(store.load(u"nobody"_qs)), u"该会话已被删除"_qs);
}

void TestAiConversationStore::twoStoresOnOneFile()
{
    TempFolder home;
    AiConversationStore first(home.path());
    AiConversationStore second(home.path());
    QVERIFY(first.save(u"s"_qs, conversation(u"a"_qs), 0).value(u"ok"_qs).toBool());
    QVERIFY(first.save(u"s"_qs, conversation(u"b"_qs), 1).value(u"ok"_qs).toBool());
    // This store has neither loaded nor saved the conversation, yet revision 2 is accepted: the
    // check is made against the file, not against anything the object remembers.
    QVERIFY(second.save(u"s"_qs, conversation(u"c"_qs), 2).value(u"ok"_qs).toBool());
    QCOMPARE(first.load(u"s"_qs).value(u"revision"_qs).toLongLong(), 3);
    QCOMPARE(second.load(u"s"_qs).value(u"revision"_qs).toLongLong(), 3);
    QCOMPARE(first.save(u"s"_qs, conversation(u"d"_qs), 3).value(u"revision"_qs).toLongLong(), 4);
    // The first store has just moved the row from 3 to 4, so 3 is stale here, although it was
    // current when this store last loaded it.
    QCOMPARE(errorOf(second.save(u"s"_qs, conversation(u"e"_qs), 3)), kConflict);
    QCOMPARE(second.load(u"s"_qs).value(u"title"_qs).toString(), u"d"_qs);
}

void TestAiConversationStore::queuedSaves()
{
    TempFolder home;
    // Declared outside the block because the callbacks may run after the store is gone. The
    // context is declared after the list and so destroyed before it.
    QList<QVariantMap> answers;
    QObject context;
    {
        AiConversationStore store(home.path());
        // Each save names the revision the one before it leaves: a reordered
        // or dropped save would be refused and every later one with it.
        for (int i = 0; i < 20; ++i) {
            // The save with i = 0 inserts the row at revision 1 and the one with i = 19 leaves it
            // at 20.
            store.saveLater(u"q"_qs, conversation(u"第 %1 次"_qs.arg(i)), i, &context,
                [&answers](const QVariantMap &answer) { answers.append(answer); });
        }
        // A refused save answers its error, in order behind the others.
        store.saveLater(u"q"_qs, conversation(u"旧"_qs), 3, &context,
            [&answers](const QVariantMap &answer) { answers.append(answer); });
        // Destroyed with saves still queued: they are written first.
    }
    AiConversationStore reopened(home.path());
    const QVariantMap loaded = reopened.load(u"q"_qs);
    // Twenty accepted saves make revision 20; the refused one, which named 3, changed neither the
    // number nor the text.
    QCOMPARE(loaded.value(u"revision"_qs).toLongLong(), 20);
    QCOMPARE(loaded.value(u"messages"_qs).toList().first().toMap().value(u"content"_qs).toString(), u"第 19 次"_qs);
    // The answers arrive on the context's thread, in the order queued.
    QTRY_COMPARE(answers.size(), 21);
    // Twenty accepted saves and one refusal make 21 answers. Answer i belongs to the save that
    // named revision i, so it carries i + 1.
    for (int i = 0; i < 20; ++i)
        QCOMPARE(answers.at(i).value(u"revision"_qs).toLongLong(), i + 1);
    QCOMPARE(errorOf(answers.last()), kConflict);

    // A plain save, a load and a delete wait for what is queued before them.
    AiConversationStore store(home.path());
    // Without a context or callback nobody hears the answer, but the save must still be written.
    store.saveLater(u"q"_qs, conversation(u"排队"_qs), 20, nullptr, nullptr);
    QCOMPARE(store.load(u"q"_qs).value(u"title"_qs).toString(), u"排队"_qs);
    store.saveLater(u"q"_qs, conversation(u"再排队"_qs), 21, nullptr, nullptr);
    // Revision 22 exists only once the queued save naming 21 has been written, so a save that
    // overtook the queue would be refused.
    QCOMPARE(store.save(u"q"_qs, conversation(u"直接"_qs), 22).value(u"revision"_qs).toLongLong(), 23);
    store.saveLater(u"q"_qs, conversation(u"删前"_qs), 23, nullptr, nullptr);
    // Likewise 24 is what the queued save naming 23 leaves; a delete that ran ahead of it would
    // not match.
    QVERIFY(store.remove(u"q"_qs, 24).value(u"ok"_qs).toBool());
}

void TestAiConversationStore::removal()
{
    TempFolder home;
    AiConversationStore store(home.path());
    store.save(u"r"_qs, conversation(u"a"_qs), 0);
    store.save(u"r"_qs, conversation(u"a"_qs), 1);
    const QString changed = u"会话已发生变化，请刷新历史会话后重试"_qs;
    // Two saves left the row at revision 2, so 1 is stale. A stale revision and an unknown id get
    // the same answer.
    QCOMPARE(errorOf(store.remove(u"r"_qs, 1)), changed);
    QCOMPARE(errorOf(store.remove(u"missing"_qs, 1)), changed);
    QCOMPARE(errorOf(store.remove(u"r"_qs, 2)), QString());
    QCOMPARE(sqlite(store.path(), u"SELECT count(*) FROM conversations;"_qs), u"0"_qs);
}

void TestAiConversationStore::titles_data()
{
    QTest::addColumn<QVariantList>("messages");
    QTest::addColumn<QString>("title");
    QTest::newRow("blanks collapsed") << QVariantList { message(u"user"_qs, u"  查询 \n   图层\t数量  "_qs) }
                                      << u"查询 图层 数量"_qs;
    // A user message with empty text gets a fixed title, whereas a conversation with no user
    // message at all, as in the next row, gets an empty one.
    QTest::newRow("image only") << QVariantList { message(u"user"_qs, QString()) } << u"图片会话"_qs;
    QTest::newRow("no user message") << QVariantList { message(u"assistant"_qs, u"你好"_qs) } << QString();
    QTest::newRow("first user message counts") << QVariantList { message(u"assistant"_qs, u"x"_qs),
        message(u"user"_qs, u"甲"_qs), message(u"user"_qs, u"乙"_qs) }
                                               << u"甲"_qs;
    // Sixty characters are cut to the first fifty, with no ellipsis added.
    QTest::newRow("cut to 50") << QVariantList { message(u"user"_qs, QString(60, u'长')) } << QString(50, u'长');
}

void TestAiConversationStore::titles()
{
    QFETCH(QVariantList, messages);
    QFETCH(QString, title);
    TempFolder home;
    AiConversationStore store(home.path());
    // The title in the answer and the one in the row must agree, so both are checked.
    QCOMPARE(store.save(u"t"_qs, messages, 0).value(u"title"_qs).toString(), title);
    QCOMPARE(sqlite(store.path(), u"SELECT title FROM conversations;"_qs), title);
}

void TestAiConversationStore::paging()
{
    TempFolder home;
    AiConversationStore store(home.path());
    // Ids are padded to two digits so that text order equals numeric order; unpadded, id10 would
    // sort before id2.
    for (int i = 0; i < 60; ++i)
        QVERIFY(
            store
                .save(u"id%1"_qs.arg(QString::number(i).rightJustified(2, u'0')), conversation(u"会话 %1"_qs.arg(i)), 0)
                .value(u"ok"_qs)
                .toBool());
    // Equal times come in ascending id order.
    sqlite(store.path(), u"UPDATE conversations SET updated=1000;"_qs);
    // The arguments after the text are offset and limit. A limit of 0 is raised to 1.
    QVariantMap page = store.query({}, 0, 0);
    QCOMPARE(page.value(u"items"_qs).toList().size(), 1);
    QCOMPARE(page.value(u"items"_qs).toList().first().toMap().value(u"id"_qs).toString(), u"id00"_qs);
    QVERIFY(page.value(u"hasMore"_qs).toBool());
    // A limit of 100 is lowered to 50, which leaves ten of the sixty rows and so hasMore set.
    page = store.query({}, 0, 100);
    QCOMPARE(page.value(u"items"_qs).toList().size(), 50);
    QVERIFY(page.value(u"hasMore"_qs).toBool());
    // A negative offset counts as 0.
    page = store.query({}, -5, 30);
    QCOMPARE(page.value(u"items"_qs).toList().first().toMap().value(u"id"_qs).toString(), u"id00"_qs);
    // Offset 30 plus 30 rows ends exactly at row 60: the page is full, yet hasMore must be false.
    page = store.query({}, 30, 30);
    QCOMPARE(page.value(u"items"_qs).toList().size(), 30);
    QCOMPARE(page.value(u"hasMore"_qs).toBool(), false);
    QCOMPARE(page.value(u"items"_qs).toList().last().toMap().value(u"id"_qs).toString(), u"id59"_qs);
    // Newest first.
    sqlite(store.path(), u"UPDATE conversations SET updated=2000 WHERE id='id42';"_qs);
    const QVariantMap top = store.query({}, 0, 1).value(u"items"_qs).toList().first().toMap();
    QCOMPARE(top.value(u"id"_qs).toString(), u"id42"_qs);
    QCOMPARE(top.value(u"revision"_qs).toLongLong(), 1);
}

void TestAiConversationStore::search()
{
    TempFolder home;
    AiConversationStore store(home.path());
    store.save(u"a"_qs, conversation(u"river bridge"_qs), 0);
    store.save(u"b"_qs, conversation(u"道路 Road"_qs), 0);
    // Sorted by id because these checks are about which rows match, not about the order of the
    // listing.
    const auto ids = [&](const QString &text) {
        QStringList list;
        for (const QVariant &item : store.query(text, 0, 30).value(u"items"_qs).toList())
            list.append(item.toMap().value(u"id"_qs).toString());
        list.sort();
        return list;
    };
    QCOMPARE(ids(u"BRIDGE"_qs), QStringList { u"a"_qs });
    QCOMPARE(ids(u"  road "_qs), QStringList { u"b"_qs });
    QCOMPARE(ids(u"道路"_qs), QStringList { u"b"_qs });
    // Text that is blank after trimming filters nothing, so both rows come back.
    QCOMPARE(ids(u"   "_qs), (QStringList { u"a"_qs, u"b"_qs }));
    QCOMPARE(ids(u"好的"_qs), (QStringList { u"a"_qs, u"b"_qs })); // assistant text is searched too
    QCOMPARE(ids(u"nothing"_qs), QStringList());
    // The quote and the statement behind it must be taken as plain search text; the count below
    // shows the table still there with both rows.
    QCOMPARE(ids(u"'); DROP TABLE conversations; --"_qs), QStringList());
    QCOMPARE(sqlite(store.path(), u"SELECT count(*) FROM conversations;"_qs), u"2"_qs);
}

void TestAiConversationStore::plantedRows_data()
{
    // Each row gives an SQL expression for the messages column and the error expected from load(),
    // empty where loading must succeed.
    QTest::addColumn<QString>("messagesSql");
    QTest::addColumn<QString>("error");
    const QString damaged = u"会话记录已损坏"_qs;
    QTest::newRow("not an array") << u"CAST('{\"role\":\"user\"}' AS BLOB)"_qs << damaged;
    QTest::newRow("not JSON") << u"CAST('[{' AS BLOB)"_qs << damaged;
    // The recursive query counts from 1 to 161 and gathers one valid message per step, so only the
    // number of entries is wrong. The next row stops at 160, the largest count accepted.
    QTest::newRow("161 entries")
        << u"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<161) SELECT CAST(json_group_array(json_object('role','user','content','x')) AS BLOB) FROM n)"_qs
        << damaged;
    QTest::newRow("160 entries")
        << u"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<160) SELECT CAST(json_group_array(json_object('role','user','content','x')) AS BLOB) FROM n)"_qs
        << QString();
    // The first entry is valid: a single bad role is enough to reject the whole conversation.
    QTest::newRow("role bot") << u"CAST('[{\"role\":\"user\"},{\"role\":\"bot\"}]' AS BLOB)"_qs << damaged;
    QTest::newRow("entry not an object") << u"CAST('[\"user\"]' AS BLOB)"_qs << damaged;
    // One byte more than 32 × 1024 × 1024 = 33554432. The zero bytes are not JSON either, so
    // getting the size error shows that the length is checked before the content is parsed.
    QTest::newRow("over 32 MiB") << u"zeroblob(33554433)"_qs << u"会话记录超出大小限制"_qs;
}

void TestAiConversationStore::plantedRows()
{
    QFETCH(QString, messagesSql);
    QFETCH(QString, error);
    TempFolder home;
    AiConversationStore store(home.path());
    store.save(u"p"_qs, conversation(u"a"_qs), 0);
    // Written behind the store's back, since save() would refuse some of these contents.
    sqlite(store.path(), u"UPDATE conversations SET messages=%1 WHERE id='p';"_qs.arg(messagesSql));
    QCOMPARE(errorOf(store.load(u"p"_qs)), error);
}

void TestAiConversationStore::loadedFlags()
{
    TempFolder home;
    AiConversationStore store(home.path());
    // A reply as it looks when saved in the middle of streaming, with its reasoning unfolded.
    QVariantMap reply = message(u"assistant"_qs, u"半句"_qs);
    reply.insert(u"streaming"_qs, true);
    reply.insert(u"reasoningCollapsed"_qs, false);
    store.save(u"f"_qs, { message(u"user"_qs, u"问"_qs), reply }, 0);
    const QVariantList messages = store.load(u"f"_qs).value(u"messages"_qs).toList();
    QCOMPARE(messages.size(), 2);
    for (const QVariant &entry : messages) {
        // Compared as QVariant and not through toBool(), which would also give false for a missing
        // key. The user message was saved without either flag, so load() must add them as well as
        // reset them.
        QCOMPARE(entry.toMap().value(u"streaming"_qs), QVariant(false));
        QCOMPARE(entry.toMap().value(u"reasoningCollapsed"_qs), QVariant(true));
    }
}

void TestAiConversationStore::saveLimits()
{
    TempFolder home;
    AiConversationStore store(home.path());
    const QString invalid = u"会话记录无效"_qs;
    QVariantList many;
    for (int i = 0; i < 161; ++i)
        many.append(message(u"user"_qs, u"x"_qs));
    QCOMPARE(errorOf(store.save(u"m"_qs, many, 0)), invalid);
    // Dropping one of the 161 messages leaves 160, the same limit load() applies.
    many.removeLast();
    QCOMPARE(errorOf(store.save(u"m"_qs, many, 0)), QString());
    QCOMPARE(errorOf(store.save(QString(), conversation(u"a"_qs), 0)), invalid);
    QCOMPARE(errorOf(store.save(u"e"_qs, {}, 0)), invalid);
    // The text alone is exactly 32 MiB at one byte per character; the JSON around it takes the
    // record over the limit.
    const QVariantList huge { message(u"user"_qs, QString(33554432, u'x')) };
    QCOMPARE(errorOf(store.save(u"h"_qs, huge, 0)), u"会话记录超过 32 MiB，请新建会话"_qs);
}

void TestAiConversationStore::heldLock()
{
    TempFolder home;
    AiConversationStore store(home.path());
    store.save(u"l"_qs, conversation(u"a"_qs), 0);
    // Another process holds the write lock well past the 250 ms wait.
    QProcess holder;
    // Started without a statement, the shell reads from its standard input and keeps its
    // connection, and with it the lock, until told to quit.
    holder.start(u"sqlite3"_qs, { store.path() });
    QVERIFY(holder.waitForStarted());
    holder.write("BEGIN IMMEDIATE;\nSELECT 'held';\n");
    // The shell runs its input in order, so output from the SELECT means BEGIN IMMEDIATE has been
    // dealt with. Without this wait the save below could get in first.
    QVERIFY(holder.waitForReadyRead(10000));
    QElapsedTimer timer;
    timer.start();
    // Revision 1 is current, so this is a storage error and not a conflict.
    QCOMPARE(errorOf(store.save(u"l"_qs, conversation(u"b"_qs), 1)), kStorage);
    // Slightly under the 250 ms wait, to allow for timer granularity.
    QVERIFY(timer.elapsed() >= 240);
    // It gave up by itself: the other process still holds the lock.
    QCOMPARE(holder.state(), QProcess::Running);
    // Readers still read in write-ahead mode; the write went nowhere.
    QCOMPARE(store.load(u"l"_qs).value(u"revision"_qs).toLongLong(), 1);
    holder.write("COMMIT;\n.quit\n");
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(10000));
    // The same revision is accepted once the lock is gone, because the failed attempt did not
    // advance it.
    QCOMPARE(store.save(u"l"_qs, conversation(u"b"_qs), 1).value(u"revision"_qs).toLongLong(), 2);
}

void TestAiConversationStore::fileInPlaceOfFolder()
{
    TempFolder home;
    // The path meant to be the store's folder is a regular file, so no database can be created
    // beneath it. Construction must still succeed, and each operation then reports the storage
    // error.
    const QString file = home.writeFile(u"ai"_qs, "not a folder");
    EnvOverride env("TESSARY_AI_HOME", file.toUtf8());
    AiConversationStore store;
    QCOMPARE(errorOf(store.save(u"x"_qs, conversation(u"a"_qs), 0)), kStorage);
    QCOMPARE(errorOf(store.load(u"x"_qs)), kStorage);
    QCOMPARE(errorOf(store.query({}, 0, 30)), kStorage);
    QCOMPARE(errorOf(store.remove(u"x"_qs, 1)), kStorage);
}

// Provides a QCoreApplication without a GUI; its event loop support is needed for the queued
// answers.
QTEST_GUILESS_MAIN(TestAiConversationStore)
#include "tst_aiconversationstore.moc"
