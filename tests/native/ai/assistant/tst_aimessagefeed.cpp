// The chat list's feed of the message model: rows come and go at once, the
// changes of a streaming answer reach the list once per pass of the event
// loop however many came in it, any other change at once, and what the rows
// hold is always the model's. A conversation with a long finished answer
// comes once the answer's pieces are measured, at the width the panel gives.

#include "ai/assistant/aimessagefeed.h"
#include "ai/assistant/aimessagemodel.h"
#include "ai/markdown/aimarkdown.h"
#include "ai/markdown/aipiecesizes.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using tessary::ai::AiMarkdown;
using tessary::ai::AiMessageFeed;
using tessary::ai::AiMessageModel;
using tessary::ai::AiPieceSizes;

namespace {

QVariantList conversation(const QString &answer, int questions = 1)
{
    QVariantList messages;
    for (int i = 0; i < questions; ++i)
        messages.append(QVariantMap { { QStringLiteral("role"), QStringLiteral("user") },
            { QStringLiteral("content"), QStringLiteral("问题 %1").arg(i) } });
    messages.append(QVariantMap { { QStringLiteral("role"), QStringLiteral("assistant") },
        { QStringLiteral("content"), answer }, { QStringLiteral("streaming"), true } });
    return messages;
}

// A finished conversation: a question, then `answer` ended.
QVariantList finishedConversation(const QString &answer)
{
    QVariantList messages = conversation(answer);
    QVariantMap last = messages.last().toMap();
    last.insert(QStringLiteral("streaming"), false);
    messages.last() = last;
    return messages;
}

// A long answer, different for each `seed` so that no test finds it
// measured by another.
QString longAnswer(int seed)
{
    QString text;
    for (int i = 0; text.size() < 12000; ++i)
        text += QStringLiteral("第 %1 段（%2）：各大洲的国家数量与人口，some latin words。\n\n").arg(i).arg(seed);
    return text;
}

QString content(const QAbstractItemModel &model, int row)
{
    return model.data(model.index(row, 0), Qt::UserRole).toMap().value(QStringLiteral("content")).toString();
}

// Returns once two passes of the event loop have gone by, each seen as a
// zero-time timer started after everything waiting: a pass that announced
// what waited has come and gone, however slowly the machine runs.
void turnEventLoop()
{
    for (int pass = 0; pass < 2; ++pass) {
        QTimer marker;
        marker.setSingleShot(true);
        marker.setInterval(0);
        QSignalSpy fired(&marker, &QTimer::timeout);
        marker.start();
        QVERIFY(fired.wait(20000));
    }
}

} // namespace

class TestAiMessageFeed : public QObject
{
    Q_OBJECT
private slots:
    // Hundreds of chunks in one pass: one announcement after it, covering
    // the changed row, and the rows read the newest text all along.
    void changesOncePerPass()
    {
        AiMessageModel model;
        AiMessageFeed feed;
        QAbstractItemModelTester tester(&feed, QAbstractItemModelTester::FailureReportingMode::QtTest);
        feed.setSourceModel(&model);
        model.reset(conversation(QString()));
        QSignalSpy changed(&feed, &QAbstractItemModel::dataChanged);
        QString answer;
        for (int i = 0; i < 300; ++i) {
            answer += QStringLiteral("第%1段。").arg(i);
            model.sync(conversation(answer));
            QCOMPARE(content(feed, 1), answer);
        }
        QCOMPARE(changed.count(), 0);
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
        QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 1);
        turnEventLoop();
        QCOMPARE(changed.count(), 1);
        // The next pass's change is announced in its turn.
        model.sync(conversation(answer + QStringLiteral("完")));
        QTRY_COMPARE(changed.count(), 2);
        // The end of the answer is announced at once, with what waited.
        model.sync(conversation(answer + QStringLiteral("完毕")));
        QVariantList finished = conversation(answer + QStringLiteral("完毕。"));
        QVariantMap last = finished.last().toMap();
        last.insert(QStringLiteral("streaming"), false);
        finished.last() = last;
        model.sync(finished);
        QCOMPARE(changed.count(), 3);
        QCOMPARE(content(feed, 1), answer + QStringLiteral("完毕。"));
        turnEventLoop();
        QCOMPARE(changed.count(), 3);
    }

    // Rows inserted and removed reach the list at once; a change whose row
    // is gone before the pass ends is not announced past the last row, and
    // a reset drops what waited.
    void rowsComeAndGoAtOnce()
    {
        AiMessageModel model;
        AiMessageFeed feed;
        QAbstractItemModelTester tester(&feed, QAbstractItemModelTester::FailureReportingMode::QtTest);
        feed.setSourceModel(&model);
        model.reset(conversation(QStringLiteral("一"), 2));
        QSignalSpy inserted(&feed, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&feed, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&feed, &QAbstractItemModel::dataChanged);
        model.sync(conversation(QStringLiteral("一二"), 2));
        model.sync(conversation(QStringLiteral("一二"), 1));
        QCOMPARE(removed.count(), 1);
        QCOMPARE(feed.rowCount(), 2);
        QCOMPARE(changed.count(), 0);
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
        QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 1);
        model.sync(conversation(QStringLiteral("一二"), 2));
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(feed.rowCount(), 3);
        QCOMPARE(changed.count(), 2); // the answer's row became a question: at once
        turnEventLoop();
        QCOMPARE(changed.count(), 2);

        model.sync(conversation(QStringLiteral("一二三"), 1));
        model.reset(conversation(QStringLiteral("新"), 1));
        turnEventLoop();
        QCOMPARE(changed.count(), 2);
        QCOMPARE(content(feed, 1), QStringLiteral("新"));
    }

    // A conversation holding a long finished answer shows no rows until the
    // answer's pieces are measured at the width given (none while there is
    // none), then all of them, with the sizes known; a question added
    // meanwhile comes with them. A short or streaming answer comes at once.
    void longFinishedAnswersComeMeasured()
    {
        AiMessageModel model;
        AiMessageFeed feed;
        QAbstractItemModelTester tester(&feed, QAbstractItemModelTester::FailureReportingMode::QtTest);
        feed.setSourceModel(&model);
        QFont font;
        font.setPixelSize(12);
        feed.setAnswerFont(font);
        QSignalSpy preparing(&feed, &AiMessageFeed::preparingChanged);

        model.reset(finishedConversation(QStringLiteral("短的回答")));
        QCOMPARE(feed.rowCount(), 2);
        model.reset(conversation(longAnswer(1)));
        QCOMPARE(feed.rowCount(), 2);
        QCOMPARE(preparing.count(), 0);

        const QString answer = longAnswer(2);
        model.reset(finishedConversation(answer));
        QCOMPARE(feed.rowCount(), 0);
        QVERIFY(feed.preparing());
        turnEventLoop();
        QCOMPARE(feed.rowCount(), 0);
        feed.setAnswerWidth(300);
        QCOMPARE(feed.rowCount(), 0);
        QVariantList more = finishedConversation(answer);
        more.append(QVariantMap { { QStringLiteral("role"), QStringLiteral("user") },
            { QStringLiteral("content"), QStringLiteral("下一个问题") } });
        model.sync(more);
        QCOMPARE(feed.rowCount(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(feed.rowCount(), 3, 60000);
        QVERIFY(!feed.preparing());
        QCOMPARE(content(feed, 1), answer);
        const QStringList pieces = AiMarkdown::pieces(answer);
        QVERIFY(pieces.size() > 5);
        QVERIFY(!AiPieceSizes::cached(pieces, font, 300).isEmpty());

        // Opened again: measured already, it is measured again in a moment.
        model.reset(finishedConversation(QStringLiteral("短的回答")));
        model.reset(finishedConversation(answer));
        QTRY_COMPARE_WITH_TIMEOUT(feed.rowCount(), 2, 60000);
    }

    // The height of the text of a measured answer, by which the list's
    // scroll bar counts rows not made: the sum of its pieces' heights.
    static qreal textHeight(const QString &answer, const QFont &font, qreal width)
    {
        qreal total = 0;
        const QVariantList heights
            = AiPieceSizes::cached(AiMarkdown::pieces(answer), font, width).value(QStringLiteral("heights")).toList();
        for (const QVariant &height : heights)
            total += height.toReal();
        return heights.isEmpty() ? -1 : total;
    }

    // A new width has the finished answers measured again, rows shown; so
    // has an answer that has just ended. The measured text height of a row
    // follows: that of the width of the moment, of the answer it holds now,
    // none for a question or a streaming answer.
    void measuredAheadAtANewWidth()
    {
        AiMessageModel model;
        AiMessageFeed feed;
        QFont font;
        font.setPixelSize(12);
        feed.setAnswerFont(font);
        feed.setAnswerWidth(320);
        feed.setSourceModel(&model);
        const QString answer = longAnswer(3);
        model.reset(finishedConversation(answer));
        QTRY_COMPARE_WITH_TIMEOUT(feed.rowCount(), 2, 60000);
        const QStringList pieces = AiMarkdown::pieces(answer);
        QCOMPARE(feed.measuredTextHeight(0), -1);
        QVERIFY(feed.measuredTextHeight(1) > 0);
        QCOMPARE(feed.measuredTextHeight(1), textHeight(answer, font, 320));
        QCOMPARE(feed.measuredTextHeight(2), -1);
        feed.setAnswerWidth(250);
        QCOMPARE(feed.rowCount(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!AiPieceSizes::cached(pieces, font, 250).isEmpty(), 60000);
        QCOMPARE(feed.measuredTextHeight(1), textHeight(answer, font, 250));

        const QString streamed = longAnswer(4);
        model.sync(conversation(streamed));
        QCOMPARE(feed.rowCount(), 2);
        QCOMPARE(feed.measuredTextHeight(1), -1);
        model.sync(finishedConversation(streamed));
        QCOMPARE(feed.rowCount(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!AiPieceSizes::cached(AiMarkdown::pieces(streamed), font, 250).isEmpty(), 60000);
        QCOMPARE(feed.measuredTextHeight(1), textHeight(streamed, font, 250));
    }
};

QTEST_MAIN(TestAiMessageFeed)
#include "tst_aimessagefeed.moc"
