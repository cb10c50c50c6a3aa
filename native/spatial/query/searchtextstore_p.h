#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

// The search texts of a cache file's rows, held in memory: finding the rows
// that match a search would otherwise read the whole cache file, which for a
// million rows takes about half a second however the scan is written. The
// texts of a million points take some tens of MB here and are scanned in a
// few ms. A cache file never changes once written, so a store kept under the
// file's identity cannot go stale. Thread safe.
namespace tessary::spatial {

class SpatialSource;
class SourceTaskControl;

class LargeBlock;

class SearchTextStore
{
public:
    // Reads the `search` column of every row of the source's cache file, in
    // id order; null when the texts would take more than `maxBytes`. Throws
    // the cache's error codes.
    static std::shared_ptr<const SearchTextStore> read(
        const SpatialSource &source, qsizetype maxBytes, const std::shared_ptr<SourceTaskControl> &control);

    // The ids, in id order, of the rows for which matches(search, operand,
    // op) answers 1. Throws "canceled".
    QList<qint64> matchingIds(
        const QString &operand, const QString &op, const std::shared_ptr<SourceTaskControl> &control) const;

    qsizetype rowCount() const { return m_rows; }
    qsizetype bytes() const;

private:
    // The row whose text holds byte `offset`, searching from row `first` on.
    qsizetype rowAt(qsizetype offset, qsizetype first) const;
    bool matchesSlowly(qsizetype row, const QString &operand, const QString &op) const;
    QByteArray rowText(qsizetype row) const;

    // One block: the ids, the text starts and the texts, in that order.
    std::shared_ptr<LargeBlock> m_block;
    qsizetype m_rows = 0;
    const qint64 *m_ids = nullptr;
    // Where row i starts in m_text; one entry more than there are rows.
    const quint32 *m_starts = nullptr;
    // Every row's text with its ASCII letters lowered, each followed by a NUL
    // byte, so that a search for an ASCII text (which holds no NUL) can run
    // over the whole block and never finds a match across two rows. Lowering
    // ASCII letters changes no case-insensitive comparison.
    const char *m_text = nullptr;
    qsizetype m_textSize = 0;
    // The rows whose bytes cannot decide a comparison with an ASCII text, in
    // row order (see asciiFoldingDecides); these are compared as QStrings.
    QList<qint32> m_undecided;
};

// Starts reading the store of a source kept in a cache file on a pool thread,
// unless it is held, being read, or known not to fit.
void prepareSearchTextStore(const SpatialSource &source);

// The store of the source: waits for a read in progress; null when none is
// held or being read, or the read failed. Throws "canceled".
std::shared_ptr<const SearchTextStore> searchTextStore(
    const SpatialSource &source, const std::shared_ptr<SourceTaskControl> &control);

} // namespace tessary::spatial
