#include "ai/assistant/aimessagefeed.h"

#include "ai/markdown/aimarkdown.h"
#include "ai/markdown/aipiecesizes.h"

namespace tessary::ai {

AiMessageFeed::AiMessageFeed(QObject *parent)
    : QIdentityProxyModel(parent)
{
    m_announce.setSingleShot(true);
    m_announce.setInterval(0);
    connect(&m_announce, &QTimer::timeout, this, &AiMessageFeed::announce);
    // A reset makes every row new; what was waiting has nothing to say.
    connect(this, &QAbstractItemModel::modelReset, this, [this] {
        m_announce.stop();
        m_first = m_last = -1;
    });
    m_prepareAgain.setSingleShot(true);
    m_prepareAgain.setInterval(0);
    connect(&m_prepareAgain, &QTimer::timeout, this, [this] {
        if (m_preparing)
            prepare();
    });
    connect(&m_measuring, &QFutureWatcher<void>::finished, this, [this] {
        // A change that came meanwhile is measured first.
        if (m_preparing && !m_measuring.isCanceled() && !m_prepareAgain.isActive())
            attach(m_source);
    });
}

AiMessageFeed::~AiMessageFeed()
{
    m_measuring.cancel();
    m_warming.cancel();
}

void AiMessageFeed::setSourceModel(QAbstractItemModel *source)
{
    if (source == m_source)
        return;
    if (m_source)
        disconnect(m_source, nullptr, &m_sourceWatch, nullptr);
    attach(nullptr);
    m_source = source;
    if (source) {
        // Ahead of the proxy's own handlers, which are connected as the
        // rows are shown: the rows go before the list learns of the reset.
        connect(source, &QAbstractItemModel::modelAboutToBeReset, &m_sourceWatch, [this] { withhold(); });
        connect(source, &QAbstractItemModel::modelReset, &m_sourceWatch, [this] { prepare(); });
        // While the rows wait, whatever changes is measured anew, once per
        // pass of the event loop (a streaming answer changes every few
        // characters).
        const auto changed = [this] {
            if (m_preparing)
                m_prepareAgain.start();
        };
        connect(source, &QAbstractItemModel::rowsInserted, &m_sourceWatch, changed);
        connect(source, &QAbstractItemModel::rowsRemoved, &m_sourceWatch, changed);
        connect(source, &QAbstractItemModel::dataChanged, &m_sourceWatch, changed);
        // Rows that move or change are looked up again; a streaming answer
        // changes only its own.
        const auto forget = [this] { m_textHeights.clear(); };
        connect(source, &QAbstractItemModel::modelReset, &m_sourceWatch, forget);
        connect(source, &QAbstractItemModel::rowsInserted, &m_sourceWatch, forget);
        connect(source, &QAbstractItemModel::rowsRemoved, &m_sourceWatch, forget);
        connect(source, &QAbstractItemModel::dataChanged, &m_sourceWatch,
            [this](const QModelIndex &first, const QModelIndex &last) {
                for (int row = first.row(); row <= last.row(); ++row)
                    m_textHeights.remove(row);
            });
        connect(source, &QAbstractItemModel::layoutChanged, &m_sourceWatch, forget);
    }
    prepare();
    emit sourceChanged();
}

void AiMessageFeed::setAnswerWidth(qreal width)
{
    if (width == m_answerWidth)
        return;
    m_answerWidth = width;
    emit answerWidthChanged();
    answerLayoutChanged();
}

void AiMessageFeed::setAnswerFont(const QFont &font)
{
    if (font == m_answerFont)
        return;
    m_answerFont = font;
    emit answerFontChanged();
    answerLayoutChanged();
}

void AiMessageFeed::answerLayoutChanged()
{
    m_textHeights.clear();
    if (m_preparing) {
        prepare();
    } else if (m_answerWidth > 0) {
        m_warming.cancel();
        m_warming = AiPieceSizes::measureLater(finishedLongAnswers(), m_answerFont, m_answerWidth);
        announceMeasured(m_warming);
    }
}

void AiMessageFeed::attach(QAbstractItemModel *source)
{
    if (source == sourceModel()) {
        if (source)
            setPreparing(false);
        return;
    }
    if (sourceModel())
        disconnect(sourceModel(), &QAbstractItemModel::dataChanged, this, &AiMessageFeed::sourceRowsChanged);
    QIdentityProxyModel::setSourceModel(source);
    if (source) {
        // Replaces the proxy's own forwarding of changes, which would
        // announce each one as it comes.
        disconnect(source, &QAbstractItemModel::dataChanged, this, nullptr);
        connect(source, &QAbstractItemModel::dataChanged, this, &AiMessageFeed::sourceRowsChanged);
        setPreparing(false);
    }
}

void AiMessageFeed::withhold()
{
    // Another conversation: what was measured ahead for this one can stop.
    m_warming.cancel();
    m_measuring.cancel();
    attach(nullptr);
}

void AiMessageFeed::prepare()
{
    m_prepareAgain.stop();
    m_measuring.cancel();
    const QStringList answers = finishedLongAnswers();
    if (!m_source || answers.isEmpty()) {
        attach(m_source);
        setPreparing(false);
        return;
    }
    attach(nullptr);
    setPreparing(true);
    if (m_answerWidth > 0)
        m_measuring.setFuture(AiPieceSizes::measureLater(answers, m_answerFont, m_answerWidth));
}

QStringList AiMessageFeed::finishedLongAnswers(int first, int last) const
{
    QStringList answers;
    if (!m_source)
        return answers;
    if (last < 0)
        last = m_source->rowCount() - 1;
    for (int row = first; row <= last; ++row) {
        const QVariantMap message = m_source->data(m_source->index(row, 0), Qt::UserRole).toMap();
        if (message.value(QStringLiteral("role")).toString() != QLatin1String("assistant")
            || message.value(QStringLiteral("streaming")).toBool())
            continue;
        const QString content = message.value(QStringLiteral("content")).toString();
        if (content.size() > AiMarkdown::kShownPieceCharacters)
            answers.append(content);
    }
    return answers;
}

qreal AiMessageFeed::measuredTextHeight(int row)
{
    if (row < 0 || row >= rowCount() || m_answerWidth <= 0)
        return -1;
    TextHeight &known = m_textHeights[row];
    if (known.height >= 0 || known.none)
        return known.height;
    if (known.pieces.isEmpty()) {
        const QStringList answers = finishedLongAnswers(row, row);
        known.none = answers.isEmpty();
        if (known.none)
            return -1;
        known.pieces = AiMarkdown::pieces(answers.first());
    }
    const QVariantList heights
        = AiPieceSizes::cached(known.pieces, m_answerFont, m_answerWidth).value(QStringLiteral("heights")).toList();
    if (heights.isEmpty())
        return -1;
    // The pieces stand one below the other, without spacing.
    qreal total = 0;
    for (const QVariant &height : heights)
        total += height.toReal();
    known = { total, false, {} };
    return total;
}

bool AiMessageFeed::textHeightPending(int row)
{
    if (row < 0 || row >= rowCount() || m_answerWidth <= 0)
        return false;
    return measuredTextHeight(row) < 0 && !m_textHeights.value(row).none;
}

void AiMessageFeed::announceMeasured(const QFuture<void> &measuring)
{
    // The watcher goes with the feed: a measuring that ends after it says
    // nothing. A canceled one (another width, another conversation) neither.
    auto *watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher] {
        if (!watcher->isCanceled())
            emit textHeightsMeasured();
        watcher->deleteLater();
    });
    watcher->setFuture(measuring);
}

void AiMessageFeed::setPreparing(bool preparing)
{
    if (m_preparing == preparing)
        return;
    m_preparing = preparing;
    emit preparingChanged();
}

void AiMessageFeed::sourceRowsChanged(const QModelIndex &first, const QModelIndex &last)
{
    if (!first.isValid() || !last.isValid())
        return;
    m_first = m_first < 0 ? first.row() : std::min(m_first, first.row());
    m_last = std::max(m_last, last.row());
    // Only the text of an answer still streaming waits; any other change
    // (a finished answer, a tool card's new state) is announced at once,
    // together with what waited.
    bool streamingOnly = true;
    for (int row = first.row(); row <= last.row() && streamingOnly; ++row) {
        streamingOnly = sourceModel()
                            ->data(sourceModel()->index(row, 0), Qt::UserRole)
                            .toMap()
                            .value(QStringLiteral("streaming"))
                            .toBool();
    }
    if (!streamingOnly) {
        m_announce.stop();
        announce();
        // An answer that just ended is measured ahead, for when the list
        // makes its row again.
        if (m_answerWidth > 0) {
            const QStringList ended = finishedLongAnswers(first.row(), last.row());
            if (!ended.isEmpty())
                announceMeasured(AiPieceSizes::measureLater(ended, m_answerFont, m_answerWidth));
        }
    } else if (!m_announce.isActive()) {
        m_announce.start();
    }
}

void AiMessageFeed::announce()
{
    // Rows removed since may have taken the end of the range with them.
    const int last = std::min(m_last, rowCount() - 1);
    const int first = m_first;
    m_first = m_last = -1;
    if (first < 0 || first > last)
        return;
    emit dataChanged(index(first, 0), index(last, 0));
}

} // namespace tessary::ai
