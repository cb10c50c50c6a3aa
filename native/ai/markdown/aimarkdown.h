#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QFont;
class QJSEngine;
class QQmlEngine;
class QQuickTextDocument;
class QTextDocument;

namespace tessary::ai {

// Turns the assistant's Markdown into rich text that the chat panel may show
// without fetching or running anything (QML: Tessary.AI 1.0 AiMarkdown,
// a singleton). The text is parsed as GitHub-flavoured Markdown with HTML
// off, so raw tags stay visible text; images become their alt text, so no
// message brings a request for its picture. Links stay links; whether one
// may open is `isWebLink`'s answer. Every block reads at 1.35 times the
// line height. Stateless but for the sizes of pieces measured, which every
// instance shares; any thread, but for `measurePieces` (the instance's).
class AiMarkdown : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE(<QQuickTextDocument>)
public:
    explicit AiMarkdown(QObject *parent = nullptr);

    // About how many characters a piece of `pieces` holds: a text no longer
    // than this is one piece.
    static constexpr qsizetype kShownPieceCharacters = 800;

    // Rich text (HTML of the platform's text engine) for `markdown`.
    Q_INVOKABLE static QString toRichText(const QString &markdown);
    // Replaces what `target` holds with `markdown` as `toRichText` gives it,
    // moved over as a document fragment: nothing builds or parses HTML, so
    // a view that refreshes a growing answer pays only for the Markdown.
    static void show(QTextDocument &target, const QString &markdown);
    // `show` into a text editor item's document (QML: TextEdit.textDocument);
    // false when there is none.
    Q_INVOKABLE static bool render(QQuickTextDocument *target, const QString &markdown);
    // `markdown` cut into the pieces a view shows: about 800 characters
    // each, three times that at most, each ending with a line break; cut
    // where a new top-level block starts, and inside a long table (the
    // header repeated for the reader, and shown only at the table's top),
    // code block (closed and opened again), list (its numbers kept) or
    // quote. A growing text keeps its earlier pieces as
    // they were, so a view that shows each piece in its own item lays out
    // only the last.
    Q_INVOKABLE static QStringList pieces(const QString &markdown);
    // The sizes that `pieces` take in a view that shows each in a wrapping
    // rich-text editor without margins, in `font`, at `width`: "heights" (in
    // whole pixels, as the view rounds them up) and "widths" (the widest
    // line of each), one number per piece. QML: a message body's pieces
    // before their items are made. Sizes measured before (`measurePieces`,
    // or an earlier call) are taken as they are; the others are laid out
    // apart from any view, by the calling thread together with the free
    // measuring threads, the caller waiting.
    Q_INVOKABLE static QVariantMap pieceSizes(const QStringList &pieces, const QFont &font, qreal width);
    // The same sizes when all are known already; an empty map otherwise.
    // Lays nothing out.
    Q_INVOKABLE static QVariantMap cachedPieceSizes(const QStringList &pieces, const QFont &font, qreal width);
    // Measures the pieces of `texts` (each a whole Markdown text) on worker
    // threads; `piecesMeasured` follows once all are known.
    Q_INVOKABLE void measurePieces(const QStringList &texts, const QFont &font, qreal width);
    // How many pieces `pieceSizes` laid out itself since the process
    // started.
    Q_INVOKABLE static int piecesMeasuredInPlace();
    // Lays out, apart from any view, step `step` of a short answer with
    // every kind of block and span an answer may have, in `font` at `width`:
    // once all steps ran, the fonts (sizes, weights, fixed pitch, and the
    // fallbacks for Chinese text) are loaded, so that a view's first refresh
    // of an answer does not stall on loading them. Meant for the wait before
    // an answer's first text, one step per pass of the event loop; cheap
    // once the fonts are loaded. True while steps are left. GUI thread
    // (fonts are loaded per thread).
    Q_INVOKABLE static bool prepareFonts(const QFont &font, qreal width, int step);
    // An absolute web link: "http" or "https" in any case, then "://".
    Q_INVOKABLE static bool isWebLink(const QString &link);
    // A picture carried inline: "data:image/" in any case.
    Q_INVOKABLE static bool isImageDataUrl(const QString &source);

    static void registerQmlTypes();

signals:
    void piecesMeasured();
};

} // namespace tessary::ai
