#pragma once

#include <QFont>
#include <QFuture>
#include <QFutureWatcher>
#include <QHash>
#include <QIdentityProxyModel>
#include <QPointer>
#include <QTimer>

namespace tessary::ai {

// The assistant's message model as the chat panel's list reads it (QML:
// Tessary.AI 1.0 AiMessageFeed): rows are inserted, removed and reset as in
// the source, at once, and so are changes, except those of an answer still
// streaming ("streaming" true in its map): they are announced once per pass
// of the event loop. Such an answer changes its row every few characters,
// often hundreds of times in one network read, and every announcement makes
// the list's delegate convert the whole message, its long text included,
// into script values. What the rows hold is always the source's.
//
// A conversation that holds a finished answer longer than one shown piece
// (one opened from the history) comes without rows until the pieces of its
// finished answers are measured, on worker threads, in `answerFont` at
// `answerWidth` (`preparing` meanwhile; while the width is 0, until there is
// one): a row must have its final height when the list makes it, and so
// finds its sizes measured. A new width has the finished answers measured
// again, ahead of the rows the list makes later. GUI thread.
class AiMessageFeed : public QIdentityProxyModel
{
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel *source READ source WRITE setSourceModel NOTIFY sourceChanged)
    Q_PROPERTY(qreal answerWidth READ answerWidth WRITE setAnswerWidth NOTIFY answerWidthChanged)
    Q_PROPERTY(QFont answerFont READ answerFont WRITE setAnswerFont NOTIFY answerFontChanged)
    Q_PROPERTY(bool preparing READ preparing NOTIFY preparingChanged)
public:
    explicit AiMessageFeed(QObject *parent = nullptr);
    ~AiMessageFeed() override;

    QAbstractItemModel *source() const { return m_source; }
    void setSourceModel(QAbstractItemModel *source) override;
    qreal answerWidth() const { return m_answerWidth; }
    void setAnswerWidth(qreal width);
    QFont answerFont() const { return m_answerFont; }
    void setAnswerFont(const QFont &font);
    bool preparing() const { return m_preparing; }
    // The height that the text of row `row` takes at `answerWidth` in
    // `answerFont`: known for a finished answer longer than one piece once
    // its pieces are measured; -1 otherwise. The list's scroll bar places the
    // rows that the list has not made by it.
    Q_INVOKABLE qreal measuredTextHeight(int row);
    // Whether row `row` is a finished answer longer than one piece whose
    // pieces are still being measured: `measuredTextHeight` answers -1 for
    // it now, and its height once `textHeightsMeasured` has followed.
    Q_INVOKABLE bool textHeightPending(int row);

signals:
    void sourceChanged();
    void answerWidthChanged();
    void answerFontChanged();
    void preparingChanged();
    // Finished answers measured ahead (one that just ended, or all of them
    // at a new width): `measuredTextHeight` may know more rows.
    void textHeightsMeasured();

private:
    void sourceRowsChanged(const QModelIndex &first, const QModelIndex &last);
    void announce();
    // Shows the source's rows, or none.
    void attach(QAbstractItemModel *source);
    // The rows go away before the source changes them all.
    void withhold();
    // Shows the source's rows once its finished answers are measured.
    void prepare();
    void setPreparing(bool preparing);
    // A new width or font: the rows that wait are measured for it, or the
    // rows shown are measured ahead.
    void answerLayoutChanged();
    QStringList finishedLongAnswers(int first = 0, int last = -1) const;
    // Emits textHeightsMeasured once `measuring` has finished.
    void announceMeasured(const QFuture<void> &measuring);

    QPointer<QAbstractItemModel> m_source;
    qreal m_answerWidth = 0;
    QFont m_answerFont;
    bool m_preparing = false;
    // The receiver of the source's signals that the rows' showing does not
    // go through.
    QObject m_sourceWatch;
    QFutureWatcher<void> m_measuring;
    // Measuring ahead at a new width; a newer width, or another
    // conversation, cancels it.
    QFuture<void> m_warming;
    QTimer m_prepareAgain;
    QTimer m_announce;
    int m_first = -1;
    int m_last = -1;
    // By row: the measured text height once known, whether the row has none
    // to measure, or the pieces to look it up by (cutting a long answer
    // takes some milliseconds).
    struct TextHeight
    {
        qreal height = -1;
        bool none = false;
        QStringList pieces;
    };
    QHash<int, TextHeight> m_textHeights;
};

} // namespace tessary::ai
