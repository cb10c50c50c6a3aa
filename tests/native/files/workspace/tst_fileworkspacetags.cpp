// Tag entry and tag dragging: smart date tags, splitting typed text, the
// tag maps and suggestions taken from the page and the tag library, the
// dragged payload, and dropping it on a file.

#include "files/workspace/tagpayload.h"
#include "filestorefixture.h"
#include "workspacefixture.h"

#include <QJsonDocument>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

using namespace tessary;
using namespace tessary::files;
using namespace tessary::test;

namespace {

QVariantMap tag(const QString &title, const QString &color = u"#112233"_qs)
{
    return { { u"title"_qs, title }, { u"color"_qs, color }, { u"textColor"_qs, u"#ffffff"_qs } };
}

QVariantMap group(const QString &title, const QVariantList &tags)
{
    return { { u"id"_qs, title }, { u"title"_qs, title }, { u"tags"_qs, tags } };
}

QStringList titles(const QVariantList &tags)
{
    QStringList list;
    for (const QVariant &value : tags)
        list.append(value.toMap().value(u"title"_qs).toString());
    return list;
}

QStringList suggestionTitles(const QVariantMap &answer)
{
    QStringList list;
    for (const QVariant &value : answer.value(u"items"_qs).toList())
        list.append(value.toMap().value(u"tag"_qs).toMap().value(u"title"_qs).toString());
    return list;
}

} // namespace

class TestFileWorkspaceTags : public QObject
{
    Q_OBJECT
private slots:
    void dateTags_data()
    {
        QTest::addColumn<QString>("functionality");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("expected");
        const QDateTime lastOfMonth(QDate(2026, 1, 31), QTime(23, 5, 9));
        QTest::newRow("now") << u"now"_qs << lastOfMonth << u"20260131T230509"_qs;
        QTest::newRow("today") << u"today"_qs << lastOfMonth << u"20260131"_qs;
        QTest::newRow("tomorrow across the month") << u"tomorrow"_qs << lastOfMonth << u"20260201"_qs;
        QTest::newRow("yesterday across the year")
            << u"yesterday"_qs << QDateTime(QDate(2026, 1, 1), QTime(0, 0)) << u"20251231"_qs;
        QTest::newRow("current month") << u"currentMonth"_qs << lastOfMonth << u"202601"_qs;
        QTest::newRow("current year") << u"currentYear"_qs << lastOfMonth << u"2026"_qs;
        QTest::newRow("capital Today") << u"Today"_qs << lastOfMonth << u"20260131"_qs;
        QTest::newRow("empty") << QString() << lastOfMonth << u"20260131"_qs;
    }
    void dateTags()
    {
        QFETCH(QString, functionality);
        QFETCH(QDateTime, now);
        QFETCH(QString, expected);
        QCOMPARE(dateTagText(functionality, now), expected);
    }

    void titlesAreSplitAtSeparators()
    {
        FileWorkspace workspace;
        QCOMPARE(workspace.tagTitles(u"a, b；c\t d"_qs), (QStringList { u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs }));
        QCOMPARE(workspace.tagTitles(u"   "_qs), QStringList());
        QCOMPARE(workspace.tagTitles(u"x，x"_qs), (QStringList { u"x"_qs, u"x"_qs }));
        QCOMPARE(workspace.dateTag(u"currentYear"_qs), QString::number(QDate::currentDate().year()));
    }

    void parseTagsPrefersAppliedThenLibrary()
    {
        FilesHomeFixture home;
        const QString folder = home.makeFolder(u"t"_qs);
        const QString file = home.writeFile(u"t/a.txt"_qs, "a");
        FileWorkspace workspace;
        QVERIFY(workspace.navigate(folder));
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
        QVariantMap smart = tag(u"今天"_qs);
        smart.insert(u"functionality"_qs, u"today"_qs);
        access.preferences().insert(u"groups"_qs,
            QVariantList { group(u"状态"_qs, { tag(u"review"_qs, u"#00aa00"_qs), tag(u"归档"_qs), smart }) });

        // One new title in three spellings: one map, first spelling.
        const QVariantList fresh = workspace.parseTags(u"New new NEW"_qs);
        QCOMPARE(fresh,
            (QVariantList { QVariantMap {
                { u"title"_qs, u"New"_qs }, { u"color"_qs, u"#edf5ff"_qs }, { u"textColor"_qs, u"#0866e6"_qs } } }));
        // The file's own tag wins over the library's.
        const QVariantList found = workspace.parseTags(u"REVIEW 归档"_qs, { file });
        QCOMPARE(titles(found), (QStringList { u"Review"_qs, u"归档"_qs }));
        QCOMPARE(found.at(0).toMap().value(u"color"_qs).toString(), u"#aa0000"_qs);
        // Not on the page (or not given): the library's.
        QCOMPARE(workspace.parseTags(u"REVIEW"_qs).value(0).toMap().value(u"color"_qs).toString(), u"#00aa00"_qs);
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
        QCOMPARE(suggestionTitles(all), (QStringList { u"Review"_qs, u"归档"_qs }));
        QCOMPARE(all.value(u"items"_qs).toList().at(0).toMap().value(u"source"_qs).toString(), u"已应用"_qs);
        QCOMPARE(suggestionTitles(workspace.tagSuggestions(QString(), { u"REVIEW"_qs }, { file })),
            QStringList { u"归档"_qs });
        // A query matching the group's title offers all its tags.
        QCOMPARE(
            suggestionTitles(workspace.tagSuggestions(u"状态"_qs, {})), (QStringList { u"review"_qs, u"归档"_qs }));
    }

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
        for (int i = 0; i < count; ++i)
            (i < 50 ? first : second).append(tag(u"标签%1"_qs.arg(i)));
        FileWorkspaceTestAccess(workspace).preferences().insert(
            u"groups"_qs, QVariantList { group(u"甲"_qs, first), group(u"乙"_qs, second) });
        const QVariantMap answer = workspace.tagSuggestions(QString(), {});
        QCOMPARE(answer.value(u"items"_qs).toList().size(), items);
        QCOMPARE(answer.value(u"hasMore"_qs).toBool(), hasMore);
        QCOMPARE(suggestionTitles(answer).value(0), u"标签0"_qs);
    }

    void defaultLibraryIsOffered()
    {
        FilesHomeFixture home;
        FileWorkspace workspace;
        QSignalSpy loaded(&workspace, &FileWorkspace::preferencesChanged);
        workspace.reloadPreferences();
        QVERIFY(loaded.wait(10000));
        QVERIFY(!workspace.preferencesMap().value(u"groups"_qs).toList().isEmpty());
        const QVariantMap answer = workspace.tagSuggestions(QString(), {});
        QVERIFY(!answer.value(u"items"_qs).toList().isEmpty());
    }

    void payloads()
    {
        const QDateTime now(QDate(2026, 3, 4), QTime(5, 6, 7));
        QCOMPARE(tagDragPayload(tag(u"重要"_qs), now),
            QByteArray(R"({"color":"#112233","textColor":"#ffffff","title":"重要"})"));
        QCOMPARE(tagDragPayload({ { u"title"_qs, u"无色"_qs } }, now),
            QByteArray(R"({"color":null,"textColor":null,"title":"无色"})"));
        QVariantMap smart = tag(u"今天"_qs);
        smart.insert(u"functionality"_qs, u"today"_qs);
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
        QTest::newRow("unknown smart tag")
            << u"{\"title\":\"x\",\"functionality\":\"never\"}"_qs << u"invalid_tag_payload"_qs;
        QString padded = u"{\"title\":\"x\",\"pad\":\""_qs;
        padded += QString(16384 - padded.size() - 2, u'p') + u"\"}"_qs;
        QTest::newRow("exactly at the limit") << padded << QString();
        QTest::newRow("one over") << padded + u" "_qs << u"invalid_tag_payload"_qs;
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
            QCOMPARE(workspace.state().value(u"writing"_qs).toBool(), false);
            return;
        }
        QCOMPARE(answer, (QVariantMap { { u"ok"_qs, true }, { u"pending"_qs, true } }));
        // A second drop while the first runs.
        QCOMPARE(workspace.dropTag(json, file).value(u"error"_qs).toString(), u"file_operation_busy"_qs);
        const QVariantMap result = waitCommand(workspace, finished);
        QVERIFY2(result.value(u"ok"_qs).toBool(), describe(result).constData());
        const QStringList applied = titles(workspace.item(0).value(u"tags"_qs).toList());
        if (json.contains(u"today"_qs))
            QCOMPARE(applied, QStringList { QDate::currentDate().toString(u"yyyyMMdd"_qs) });
        else
            QCOMPARE(applied, QStringList { u"x"_qs });
    }

    void dragRefusals()
    {
        FileWorkspace workspace;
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
