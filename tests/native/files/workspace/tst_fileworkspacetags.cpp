// Tag entry and tag dragging: smart date tags, splitting typed text, the
// tag maps and suggestions taken from the page and the tag library, the
// dragged payload, and dropping it on a file.

#include "files/store/filelocations.h"
#include "files/workspace/tagpayload.h"
#include "filestorefixture.h"
#include "workspacefixture.h"

#include <QAbstractItemModelTester>
#include <QJsonDocument>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

using namespace tessary;
using namespace tessary::files;
using namespace tessary::test;

namespace {

// A plain tag with the three keys shown on a chip. It becomes a smart tag only when a test adds
// "functionality".
QVariantMap tag(const QString &title, const QString &color = u"#112233"_qs)
{
    return { { u"title"_qs, title }, { u"color"_qs, color }, { u"textColor"_qs, u"#ffffff"_qs } };
}

// The id is taken from the title, but is a separate key: a test can change the title later and the
// group remains the same one. "collapsed" and "readOnly" are left out and therefore read as false.
QVariantMap group(const QString &title, const QVariantList &tags)
{
    return { { u"id"_qs, title }, { u"title"_qs, title }, { u"tags"_qs, tags } };
}

// A tag without a title gives an empty string instead of being skipped, so the list is as long as
// the input.
QStringList titles(const QVariantList &tags)
{
    QStringList list;
    for (const QVariant &value : tags)
        list.append(value.toMap().value(u"title"_qs).toString());
    return list;
}

// The group model's rows as "id:title:tag,tag" texts.
QStringList groupRows(const QAbstractItemModel &model)
{
    // Roles are found by name, so the numbers may change freely. A name the model lacks would give
    // 0, which is the display role. A group "a" with two tags reads "a:a:a1,a2"; one without tags
    // ends in a colon.
    QStringList rows;
    const QHash<int, QByteArray> roles = model.roleNames();
    const auto role = [&](const QByteArray &name) { return roles.key(name); };
    for (int r = 0; r < model.rowCount(); ++r) {
        const QModelIndex at = model.index(r, 0);
        rows.append(at.data(role("groupId")).toString() + u':' + at.data(role("title")).toString() + u':'
            + titles(at.data(role("tags")).toList()).join(u','));
    }
    return rows;
}

// Each suggestion wraps its tag next to a source, so the title lies one level deeper than in a
// plain tag list. The order is kept, since the tests check it.
QStringList suggestionTitles(const QVariantMap &answer)
{
    QStringList list;
    for (const QVariant &value : answer.value(u"items"_qs).toList())
        list.append(value.toMap().value(u"tag"_qs).toMap().value(u"title"_qs).toString());
    return list;
}

} // namespace

// Tests that need a certain library put it straight into the preferences through the test access;
// those that tag files work in a temporary home and wait for the listing first.
class TestFileWorkspaceTags : public QObject
{
    Q_OBJECT
private slots:
    void dateTags_data()
    {
        QTest::addColumn<QString>("functionality");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("expected");
        // A fixed time keeps the rows independent of the clock. One day after 31 January lands in
        // February, and 23:05:09 shows that every field of the time takes two digits: T230509.
        const QDateTime lastOfMonth(QDate(2026, 1, 31), QTime(23, 5, 9));
        QTest::newRow("now") << u"now"_qs << lastOfMonth << u"20260131T230509"_qs;
        QTest::newRow("today") << u"today"_qs << lastOfMonth << u"20260131"_qs;
        QTest::newRow("tomorrow across the month") << u"tomorrow"_qs << lastOfMonth << u"20260201"_qs;
        // One day back from the first midnight of 2026 has to change day, month and year at once,
        // giving 20251231.
        QTest::newRow("yesterday across the year")
            << u"yesterday"_qs << QDateTime(QDate(2026, 1, 1), QTime(0, 0)) << u"20251231"_qs;
        QTest::newRow("current month") << u"currentMonth"_qs << lastOfMonth << u"202601"_qs;
        QTest::newRow("current year") << u"currentYear"_qs << lastOfMonth << u"2026"_qs;
        // A capital letter makes no difference, and an empty name, in the row below, counts as
        // today.
        QTest::newRow("capital Today") << u"Today"_qs << lastOfMonth << u"20260131"_qs;
        QTest::newRow("empty") << QString() << lastOfMonth << u"20260131"_qs;
    }
    void dateTags()
    {
        QFETCH(QString, functionality);
        QFETCH(QDateTime, now);
        QFETCH(QString, expected);
        // The time is passed in here. FileWorkspace::dateTag() takes only the name, so the next
        // test has to compare it with the real date.
        QCOMPARE(dateTagText(functionality, now), expected);
    }

    void titlesAreSplitAtSeparators()
    {
        FileWorkspace workspace;
        // ASCII commas, full-width semicolons, tabs and spaces all separate. Two separators in a
        // row, such as the comma and space after "a", leave no empty title between them.
        QCOMPARE(workspace.tagTitles(u"a, b；c\t d"_qs), (QStringList { u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs }));
        QCOMPARE(workspace.tagTitles(u"   "_qs), QStringList());
        // Splitting keeps repeated titles; merging them is left to parseTags().
        QCOMPARE(workspace.tagTitles(u"x，x"_qs), (QStringList { u"x"_qs, u"x"_qs }));
        QCOMPARE(workspace.dateTag(u"currentYear"_qs), QString::number(QDate::currentDate().year()));
    }

    // A typed title is looked up first among the tags of the given files, then in the library, and
    // otherwise becomes a new tag in default colours. Each source has its own colour here, so the
    // colour in the answer tells which one was used.
    void parseTagsPrefersAppliedThenLibrary()
    {
        FilesHomeFixture home;
        const QString folder = home.makeFolder(u"t"_qs);
        const QString file = home.writeFile(u"t/a.txt"_qs, "a");
        FileWorkspace workspace;
        QVERIFY(workspace.navigate(folder));
        // Applied tags are taken from the rows of the page, so the file must be listed before it
        // is tagged and looked up.
        QVERIFY(waitListed(workspace));
        QSignalSpy finished(&workspace, &FileWorkspace::commandFinished);
        QVERIFY(
            workspace
                .executeCommand(u"files.tags.apply"_qs,
                    { { u"paths"_qs, QStringList { file } },
                        { u"tags"_qs, QVariantList { tag(u"Review"_qs, u"#aa0000"_qs) } }, { u"mode"_qs, u"add"_qs } })
                .value(u"ok"_qs)
                .toBool());
        QVERIFY(waitCommand(workspace, finished).value(u"ok"_qs).toBool());
        FileWorkspaceTestAccess access(workspace);
        // A smart tag in the library next to two plain ones; it has to stay out of every answer
        // below.
        QVariantMap smart = tag(u"今天"_qs);
        smart.insert(u"functionality"_qs, u"today"_qs);
        // The library's "review" differs from the applied "Review" in case and colour: green here,
        // red on the file.
        access.preferences().insert(u"groups"_qs,
            QVariantList { group(u"状态"_qs, { tag(u"review"_qs, u"#00aa00"_qs), tag(u"归档"_qs), smart }) });

        // One new title in three spellings: one map, first spelling.
        const QVariantList fresh = workspace.parseTags(u"New new NEW"_qs);
        // The first spelling, "New", is kept, and the later ones add nothing. The colours are the
        // defaults for a title found nowhere.
        QCOMPARE(fresh,
            (QVariantList { QVariantMap {
                { u"title"_qs, u"New"_qs }, { u"color"_qs, u"#edf5ff"_qs }, { u"textColor"_qs, u"#0866e6"_qs } } }));
        // The file's own tag wins over the library's.
        const QVariantList found = workspace.parseTags(u"REVIEW 归档"_qs, { file });
        // Case is ignored when matching, and the stored spelling comes back rather than the typed
        // one: "REVIEW" returns "Review".
        QCOMPARE(titles(found), (QStringList { u"Review"_qs, u"归档"_qs }));
        QCOMPARE(found.at(0).toMap().value(u"color"_qs).toString(), u"#aa0000"_qs);
        // Not on the page (or not given): the library's.
        QCOMPARE(workspace.parseTags(u"REVIEW"_qs).value(0).toMap().value(u"color"_qs).toString(), u"#00aa00"_qs);
        // A path that is given but not listed on the page adds no tags, so the lookup moves on to
        // the library just as it does without paths.
        QCOMPARE(workspace.parseTags(u"REVIEW"_qs, { home.root() + u"/elsewhere.txt"_qs })
                     .value(0)
                     .toMap()
                     .value(u"color"_qs)
                     .toString(),
            u"#00aa00"_qs);
        // Smart tags are never matched.
        QCOMPARE(workspace.parseTags(u"今天"_qs).value(0).toMap().value(u"color"_qs).toString(), u"#edf5ff"_qs);

        // Suggestions: applied first, once, never a smart tag or an excluded one.
        const QVariantMap all = workspace.tagSuggestions(QString(), {}, { file });
        // Two entries from four candidates: the library's "review" repeats the applied "Review",
        // and the smart tag is left out.
        QCOMPARE(suggestionTitles(all), (QStringList { u"Review"_qs, u"归档"_qs }));
        QCOMPARE(all.value(u"items"_qs).toList().at(0).toMap().value(u"source"_qs).toString(), u"已应用"_qs);
        // Excluded titles are compared without case too, so "REVIEW" removes both the file's
        // "Review" and the library's "review".
        QCOMPARE(suggestionTitles(workspace.tagSuggestions(QString(), { u"REVIEW"_qs }, { file })),
            QStringList { u"归档"_qs });
        // A query matching the group's title offers all its tags.
        QCOMPARE(
            suggestionTitles(workspace.tagSuggestions(u"状态"_qs, {})), (QStringList { u"review"_qs, u"归档"_qs }));
    }

    // "Case.txt" and "case.txt" are two files where names differ in case: a
    // tag put on one shows on that row alone, and only its own tags count as
    // applied to a selection of the other.
    void tagsOfNamesDifferingInCaseStayApart()
    {
        // Where case is ignored, the second write below would land in the first file and there
        // would be nothing to tell apart.
        if (!namesDifferInCase())
            QSKIP("file names ignore case here");
        FilesHomeFixture home;
        const QString folder = home.makeFolder(u"c"_qs);
        const QString upper = home.writeFile(u"c/Case.txt"_qs, "A");
        const QString lower = home.writeFile(u"c/case.txt"_qs, "a");
        FileWorkspace workspace;
        QVERIFY(workspace.navigate(folder));
        QVERIFY(waitListed(workspace));
        // Read after the first listing has ended, so that any later difference would mean the page
        // was listed again.
        const quint64 listed = FileWorkspaceTestAccess(workspace).generation();
        QSignalSpy finished(&workspace, &FileWorkspace::commandFinished);
        QVERIFY(
            workspace
                .executeCommand(u"files.tags.apply"_qs,
                    { { u"paths"_qs, QStringList { upper } },
                        { u"tags"_qs, QVariantList { tag(u"大写"_qs, u"#aa0000"_qs) } }, { u"mode"_qs, u"add"_qs } })
                .value(u"ok"_qs)
                .toBool());
        QVERIFY(waitCommand(workspace, finished).value(u"ok"_qs).toBool());
        // Updated in place, not by a new listing.
        QCOMPARE(FileWorkspaceTestAccess(workspace).generation(), listed);
        QCOMPARE(titles(workspace.item(rowOf(workspace, u"Case.txt"_qs)).value(u"tags"_qs).toList()),
            QStringList { u"大写"_qs });
        // The untouched row is checked as well, since a lookup that ignored case would put the tag
        // on both rows.
        QCOMPARE(titles(workspace.item(rowOf(workspace, u"case.txt"_qs)).value(u"tags"_qs).toList()), QStringList());

        // Keeps only the suggestions marked as applied, because the same answer can also carry
        // tags from the library.
        const auto applied = [&](const QString &path) {
            QStringList list;
            for (const QVariant &item : workspace.tagSuggestions(QString(), {}, { path }).value(u"items"_qs).toList()) {
                if (item.toMap().value(u"source"_qs).toString() == u"已应用"_qs)
                    list.append(item.toMap().value(u"tag"_qs).toMap().value(u"title"_qs).toString());
            }
            return list;
        };
        QCOMPARE(applied(upper), QStringList { u"大写"_qs });
        QCOMPARE(applied(lower), QStringList());
        // The file's own colour is not offered for the other one either.
        FileWorkspaceTestAccess(workspace).preferences().insert(
            u"groups"_qs, QVariantList { group(u"库"_qs, { tag(u"大写"_qs, u"#00aa00"_qs) }) });
        QCOMPARE(
            workspace.parseTags(u"大写"_qs, { lower }).value(0).toMap().value(u"color"_qs).toString(), u"#00aa00"_qs);
        QCOMPARE(
            workspace.parseTags(u"大写"_qs, { upper }).value(0).toMap().value(u"color"_qs).toString(), u"#aa0000"_qs);
    }

    // The limit is tested from both sides: exactly 80 tags fit and nothing is left over, while one
    // more keeps the list at 80 and sets hasMore.
    void suggestionsStopAtEighty_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("items");
        QTest::addColumn<bool>("hasMore");
        QTest::newRow("80") << 80 << 80 << false;
        QTest::newRow("81") << 81 << 80 << true;
        QTest::newRow("200") << 200 << 80 << true;
    }
    void suggestionsStopAtEighty()
    {
        QFETCH(int, count);
        QFETCH(int, items);
        QFETCH(bool, hasMore);
        FileWorkspace workspace;
        QVariantList first, second;
        // The tags are spread over two groups so that the limit is seen to hold for the whole
        // answer. With 81 tags the groups hold 50 and 31, neither of which reaches 80 alone.
        for (int i = 0; i < count; ++i)
            (i < 50 ? first : second).append(tag(u"标签%1"_qs.arg(i)));
        FileWorkspaceTestAccess(workspace).preferences().insert(
            u"groups"_qs, QVariantList { group(u"甲"_qs, first), group(u"乙"_qs, second) });
        const QVariantMap answer = workspace.tagSuggestions(QString(), {});
        QCOMPARE(answer.value(u"items"_qs).toList().size(), items);
        QCOMPARE(answer.value(u"hasMore"_qs).toBool(), hasMore);
        // Truncation must not disturb the order: the first tag of the first group still leads.
        QCOMPARE(suggestionTitles(answer).value(0), u"标签0"_qs);
    }

    // A fresh home has no library saved by the test, so whatever is offered after loading comes
    // from the defaults.
    void defaultLibraryIsOffered()
    {
        FilesHomeFixture home;
        FileWorkspace workspace;
        // Loading ends with a signal and not with the call, so the spy is made before the reload
        // is asked for.
        QSignalSpy loaded(&workspace, &FileWorkspace::preferencesChanged);
        workspace.reloadPreferences();
        QVERIFY(loaded.wait(10000));
        QVERIFY(!workspace.preferencesMap().value(u"groups"_qs).toList().isEmpty());
        const QVariantMap answer = workspace.tagSuggestions(QString(), {});
        // A library with groups is not enough: smart tags are never suggested, so at least one
        // plain tag has to be among the defaults.
        QVERIFY(!answer.value(u"items"_qs).toList().isEmpty());
    }

    void payloads()
    {
        const QDateTime now(QDate(2026, 3, 4), QTime(5, 6, 7));
        // The payload is compact JSON, and a JSON object in Qt keeps its keys sorted, so the bytes
        // can be compared whole.
        QCOMPARE(tagDragPayload(tag(u"重要"_qs), now),
            QByteArray(R"({"color":"#112233","textColor":"#ffffff","title":"重要"})"));
        // Missing colours are written as null; the keys do not disappear.
        QCOMPARE(tagDragPayload({ { u"title"_qs, u"无色"_qs } }, now),
            QByteArray(R"({"color":null,"textColor":null,"title":"无色"})"));
        QVariantMap smart = tag(u"今天"_qs);
        smart.insert(u"functionality"_qs, u"today"_qs);
        // The date replaces the title when the drag starts, here 20260304, while "functionality"
        // stays in the payload so that the receiver still knows it is a smart tag.
        QCOMPARE(tagDragPayload(smart, now),
            QByteArray(R"({"color":"#112233","functionality":"today","textColor":"#ffffff","title":"20260304"})"));
    }

    void dropTagChecksThePayload_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("error");
        QTest::newRow("array") << u"[]"_qs << u"invalid_tag_payload"_qs;
        QTest::newRow("empty object") << u"{}"_qs << u"invalid_tag_payload"_qs;
        QTest::newRow("blank title") << u"{\"title\":\"   \"}"_qs << u"invalid_tag_payload"_qs;
        // The title alone would be valid, so the unknown functionality is what makes this payload
        // fail.
        QTest::newRow("unknown smart tag")
            << u"{\"title\":\"x\",\"functionality\":\"never\"}"_qs << u"invalid_tag_payload"_qs;
        QString padded = u"{\"title\":\"x\",\"pad\":\""_qs;
        // The text before the padding has 20 characters and the closing quote and brace take 2,
        // which leaves 16362 letters for a total of exactly 16384. All are ASCII, so characters
        // and bytes count the same.
        padded += QString(16384 - padded.size() - 2, u'p') + u"\"}"_qs;
        QTest::newRow("exactly at the limit") << padded << QString();
        // A trailing space is still valid JSON, so nothing but the length can be the reason for
        // the refusal.
        QTest::newRow("one over") << padded + u" "_qs << u"invalid_tag_payload"_qs;
        // The title "old" has to give way to the date at the time of the drop; the title carried
        // by a smart tag is not trusted to be current.
        QTest::newRow("smart tag") << u"{\"title\":\"old\",\"functionality\":\"today\"}"_qs << QString();
    }
    void dropTagChecksThePayload()
    {
        QFETCH(QString, json);
        QFETCH(QString, error);
        FilesHomeFixture home;
        const QString folder = home.makeFolder(u"d"_qs);
        const QString file = home.writeFile(u"d/a.txt"_qs, "a");
        FileWorkspace workspace;
        QVERIFY(workspace.navigate(folder));
        QVERIFY(waitListed(workspace));
        QSignalSpy finished(&workspace, &FileWorkspace::commandFinished);
        const QVariantMap answer = workspace.dropTag(json, file);
        if (!error.isEmpty()) {
            QCOMPARE(answer.value(u"error"_qs).toString(), error);
            // A refused payload is answered at once and must not leave the window marked as
            // writing.
            QCOMPARE(workspace.state().value(u"writing"_qs).toBool(), false);
            return;
        }
        // "pending" says that the drop was accepted but the tag is not on the file yet. The second
        // drop has to be tried before the wait below, while the first still runs.
        QCOMPARE(answer, (QVariantMap { { u"ok"_qs, true }, { u"pending"_qs, true } }));
        // A second drop while the first runs.
        QCOMPARE(workspace.dropTag(json, file).value(u"error"_qs).toString(), u"file_operation_busy"_qs);
        const QVariantMap result = waitCommand(workspace, finished);
        QVERIFY2(result.value(u"ok"_qs).toBool(), describe(result).constData());
        // The folder holds a single file, so row 0 is the one the tag was dropped on.
        const QStringList applied = titles(workspace.item(0).value(u"tags"_qs).toList());
        if (json.contains(u"today"_qs))
            QCOMPARE(applied, QStringList { QDate::currentDate().toString(u"yyyyMMdd"_qs) });
        else
            QCOMPARE(applied, QStringList { u"x"_qs });
    }

    // A new library is laid over the sidebar's group rows in place: a moved
    // group is one row move, an edited group one row's change, and the
    // groups left alone are not touched (their rows and chips stay).
    void tagGroupsFollowTheLibrary_data()
    {
        // The numbers count signals, not rows, and every expected change is listed by group id in
        // sorted order.
        QTest::addColumn<QVariantList>("next");
        QTest::addColumn<int>("moves");
        QTest::addColumn<int>("inserts");
        QTest::addColumn<int>("removes");
        QTest::addColumn<QStringList>("changedIds");
        const QVariantMap a = group(u"a"_qs, { tag(u"a1"_qs), tag(u"a2"_qs) });
        const QVariantMap b = group(u"b"_qs, { tag(u"b1"_qs) });
        const QVariantMap c = group(u"c"_qs, {});
        const QVariantMap d = group(u"d"_qs, { tag(u"d1"_qs) });
        // The copy keeps the id "b" and changes only the title, so the row has to be updated and
        // not removed and inserted again.
        QVariantMap renamed = b;
        renamed.insert(u"title"_qs, u"乙"_qs);
        QVariantMap recoloured = a;
        recoloured.insert(u"tags"_qs, QVariantList { tag(u"a1"_qs, u"#445566"_qs), tag(u"a2"_qs) });
        // Group c has no tags, so its fold flag is the only thing that can mark it as changed.
        QVariantMap folded = c;
        folded.insert(u"collapsed"_qs, true);
        QTest::newRow("the same library") << QVariantList { a, b, c } << 0 << 0 << 0 << QStringList();
        QTest::newRow("last group up") << QVariantList { a, c, b } << 1 << 0 << 0 << QStringList();
        // Two moves are enough for three rows: from a, b, c take c to the front, giving c, a, b,
        // and then b before a.
        QTest::newRow("reversed") << QVariantList { c, b, a } << 2 << 0 << 0 << QStringList();
        QTest::newRow("a group renamed") << QVariantList { a, renamed, c } << 0 << 0 << 0 << QStringList { u"b"_qs };
        QTest::newRow("a tag recoloured and a group folded")
            << QVariantList { recoloured, b, folded } << 0 << 0 << 0 << QStringList { u"a"_qs, u"c"_qs };
        QTest::newRow("a group created") << QVariantList { a, b, c, d } << 0 << 1 << 0 << QStringList();
        QTest::newRow("a group deleted") << QVariantList { a, c } << 0 << 0 << 1 << QStringList();
        // No row is reused for a group with another id: a, b and c go in three separate removals
        // and d arrives as one insertion.
        QTest::newRow("all replaced") << QVariantList { d } << 0 << 1 << 3 << QStringList();
        QTest::newRow("emptied") << QVariantList {} << 0 << 0 << 3 << QStringList();
    }

    void tagGroupsFollowTheLibrary()
    {
        QFETCH(QVariantList, next);
        QFETCH(int, moves);
        QFETCH(int, inserts);
        QFETCH(int, removes);
        QFETCH(QStringList, changedIds);
        FileWorkspace workspace;
        FileWorkspaceTestAccess access(workspace);
        QAbstractItemModel &groups = *workspace.tagGroups();
        // Attached before the first delivery, so it checks the model's signals and indexes through
        // every change and reports a breach as a test failure.
        QAbstractItemModelTester tester(&groups, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Has to match groups a, b and c of the data function exactly; any difference would show
        // up as a change in the row for the same library.
        const QVariantList first { group(u"a"_qs, { tag(u"a1"_qs), tag(u"a2"_qs) }), group(u"b"_qs, { tag(u"b1"_qs) }),
            group(u"c"_qs, {}) };
        access.deliverPreferences({ { u"ok"_qs, true }, { u"revision"_qs, 1 }, { u"groups"_qs, first } });
        QCOMPARE(groupRows(groups), (QStringList { u"a:a:a1,a2"_qs, u"b:b:b1"_qs, u"c:c:"_qs }));
        QCOMPARE(workspace.preferencesRevision(), 1);

        // The spies are made after the first library is in place, so only the signals of the
        // second delivery are counted.
        QSignalSpy reset(&groups, &QAbstractItemModel::modelReset);
        QSignalSpy moved(&groups, &QAbstractItemModel::rowsMoved);
        QSignalSpy inserted(&groups, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&groups, &QAbstractItemModel::rowsRemoved);
        QStringList changed;
        // Ids are collected instead of row numbers, because moves shift the rows. A group reported
        // twice would appear twice and fail the comparison, so each may be announced only once.
        connect(&groups, &QAbstractItemModel::dataChanged, &groups, [&](const QModelIndex &from, const QModelIndex &to) {
            for (int r = from.row(); r <= to.row(); ++r)
                changed.append(groups.index(r, 0).data(groups.roleNames().key("groupId")).toString());
        });
        access.deliverPreferences({ { u"ok"_qs, true }, { u"revision"_qs, 2 }, { u"groups"_qs, next } });

        // The expected rows are built from the delivered library in the same format that
        // groupRows() reads out of the model.
        QStringList expected;
        for (const QVariant &value : next) {
            const QVariantMap g = value.toMap();
            expected.append(g.value(u"id"_qs).toString() + u':' + g.value(u"title"_qs).toString() + u':'
                + titles(g.value(u"tags"_qs).toList()).join(u','));
        }
        QCOMPARE(groupRows(groups), expected);
        // A reset would also give the right rows in the end, so the content check above cannot
        // notice it.
        QCOMPARE(reset.size(), 0);
        QCOMPARE(moved.size(), moves);
        QCOMPARE(inserted.size(), inserts);
        QCOMPARE(removed.size(), removes);
        // The order in which changed rows are announced is left open.
        changed.sort();
        QCOMPARE(changed, changedIds);
        QCOMPARE(workspace.preferencesRevision(), 2);
        // Every field of every row is what the library says.
        for (int r = 0; r < next.size(); ++r) {
            const QVariantMap g = next.at(r).toMap();
            const QModelIndex at = groups.index(r, 0);
            const QHash<int, QByteArray> roles = groups.roleNames();
            QCOMPARE(at.data(roles.key("collapsed")).toBool(), g.value(u"collapsed"_qs).toBool());
            QCOMPARE(at.data(roles.key("readOnly")).toBool(), g.value(u"readOnly"_qs).toBool());
            // Compares the whole tag maps, colours included. groupRows() sees only titles and
            // would miss a recoloured tag.
            QCOMPARE(at.data(roles.key("tags")).toList(), g.value(u"tags"_qs).toList());
        }
    }

    // Neither a missing source item nor one outside any window may leave a drag marked as active,
    // and cancelling when nothing is being dragged changes nothing.
    void dragRefusals()
    {
        FileWorkspace workspace;
        // Created without a parent, so it belongs to no window.
        QQuickItem loose;
        workspace.startTagDrag(tag(u"a"_qs), nullptr, {});
        workspace.startTagDrag(tag(u"a"_qs), &loose, {}); // no window
        QVERIFY(!workspace.isTagDragActive());
        workspace.cancelTagDrag();
        QVERIFY(!workspace.isTagDragActive());
    }
};

QTEST_MAIN(TestFileWorkspaceTags)
#include "tst_fileworkspacetags.moc"
