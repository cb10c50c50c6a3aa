#pragma once

#include <QFont>
#include <QFuture>
#include <QStringList>
#include <QVariantMap>

namespace tessary::ai {

// The sizes that Markdown pieces (as `AiMarkdown::pieces` cuts them) take in
// a view that shows each in a wrapping rich-text editor without margins,
// remembered for the whole process by piece, font and width. A message row
// made again for an answer measured before finds its sizes without laying
// anything out; the measuring itself runs on worker threads of its own pool,
// a document per piece, so that opening a long answer never lays out its
// pieces on the GUI thread. Thread-safe.
class AiPieceSizes
{
public:
    // {"heights", "widths"} of every piece (heights in whole pixels, as the
    // view rounds them up; widths the widest line of each) when all are
    // known; an empty map otherwise.
    static QVariantMap cached(const QStringList &pieces, const QFont &font, qreal width);
    // The same sizes, the unknown ones laid out here and now (by the
    // calling thread and the free threads of the pool, the caller waiting).
    static QVariantMap measureNow(const QStringList &pieces, const QFont &font, qreal width);
    // Lays out, on the pool, the pieces not known yet of each Markdown text
    // of `texts` (cut as `AiMarkdown::pieces` cuts them, also on the pool).
    // The future finishes once all are known; canceling it leaves the rest
    // unmeasured.
    static QFuture<void> measureLater(const QStringList &texts, const QFont &font, qreal width);
    // How many pieces `measureNow` has laid out itself since the process
    // started: a view that measures ahead keeps this still.
    static int piecesMeasuredNow();
};

} // namespace tessary::ai
