#include "ai/markdown/aimarkdown.h"

#include "ai/markdown/aipiecesizes.h"

#include <QFutureWatcher>
#include <QList>
#include <QQmlEngine>
#include <QQuickTextDocument>
#include <QRegularExpression>
#include <QStringList>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QTextList>
#include <QTextTable>

namespace tessary::ai {

namespace {

constexpr qreal kLineHeightPercent = 135;

struct ImageRun
{
    int position = 0;
    int length = 0;
    QString altText;
};

// The image fragments of the document, last first, so that replacing one
// leaves the positions of the others as they were.
QList<ImageRun> imageRuns(const QTextDocument &document)
{
    QList<ImageRun> runs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isImageFormat())
                continue;
            const QTextImageFormat format = fragment.charFormat().toImageFormat();
            runs.prepend(
                { fragment.position(), fragment.length(), format.property(QTextFormat::ImageAltText).toString() });
        }
    }
    return runs;
}

// Qt's Markdown reader slows down more than linearly with the length of
// what it reads (a long table, list or quote takes seconds), so a long text
// is read in pieces of about this many characters. A piece ends, by
// preference, where a new top-level block starts: after a blank line,
// outside fenced code, before a line that is neither indented nor a list
// item. A block that runs on past the size is cut inside as well, so that no
// piece grows much beyond it whatever the text holds: a table between two
// rows (the next piece repeats the header and delimiter rows for the reader
// and drops the header row it reads), a code fence between two lines
// (closed at the cut and opened again with its info string), a list before
// a top-level item (an ordered one numbered on), a quote between two quoted
// lines. What still runs on past kForcedCutFactor times the size is cut at
// the next line break, a single line that long within the line.
constexpr qsizetype kPieceCharacters = 4000;
// A view shows a text in smaller pieces (AiMarkdown::kShownPieceCharacters):
// while an answer streams, each refresh reads and lays out its last piece
// again.
constexpr qsizetype kForcedCutFactor = 3;
// What begins a piece that goes on with a table cut before it, ahead of the
// header and delimiter rows that let the reader take its rows for a table: a
// noncharacter, which Unicode keeps for a program's own use, so that no
// answer brings one. The header row read from such a piece is dropped again
// (readPiece): a table cut into pieces shows its header once, at its top.
constexpr char16_t kContinuedTable = 0xFDD0;

// The marker of a list item line ("-", "*" or "+", or 1 to 9 digits and "."
// or ")", then white space or the end): its length, 0 when the line is no
// list item. `number` gets an ordered item's number, -1 for a bullet. A
// piece never starts a new top-level block with an item, so that a list is
// cut only between its own items.
qsizetype listMarker(QStringView line, qint64 *number = nullptr)
{
    qsizetype marker = 0;
    qint64 value = -1;
    if (!line.isEmpty() && (line.front() == u'-' || line.front() == u'*' || line.front() == u'+')) {
        marker = 1;
    } else {
        value = 0;
        while (marker < line.size() && marker < 9 && line.at(marker).isDigit() && line.at(marker).unicode() < 128)
            value = value * 10 + (line.at(marker++).unicode() - u'0');
        if (marker == 0 || marker >= line.size() || (line.at(marker) != u'.' && line.at(marker) != u')'))
            return 0;
        ++marker;
    }
    if (marker != line.size() && !line.at(marker).isSpace())
        return 0;
    if (number)
        *number = value;
    return marker;
}

bool fenceLine(QStringView line)
{
    const QStringView trimmed = line.trimmed();
    return trimmed.startsWith(u"```") || trimmed.startsWith(u"~~~");
}

// The run of backticks or tildes that opens a fence, for the line that
// closes it at a cut.
QString fenceMarker(QStringView line)
{
    const QStringView trimmed = line.trimmed();
    qsizetype length = 0;
    while (length < trimmed.size() && trimmed.at(length) == trimmed.front())
        ++length;
    return trimmed.left(length).toString();
}

// A table's delimiter row: cells of "-" with optional ":" at either end,
// between pipes, at least one "-" and one pipe or two cells.
bool tableDelimiterLine(QStringView line)
{
    const QStringView trimmed = line.trimmed();
    if (trimmed.isEmpty() || !trimmed.contains(u'-'))
        return false;
    for (const QChar c : trimmed) {
        if (c != u'|' && c != u'-' && c != u':' && c != u' ' && c != u'\t')
            return false;
    }
    return trimmed.contains(u'|');
}

bool quoteLine(QStringView line)
{
    qsizetype indent = 0;
    while (indent < line.size() && indent < 4 && line.at(indent) == u' ')
        ++indent;
    return indent < 4 && line.mid(indent).startsWith(u'>');
}

// Where the text is, line by line, as far as cutting inside a block needs.
struct BlockState
{
    bool inFence = false;
    QString fenceOpener; // the opening line, with its line break
    QString fenceCloser;
    QString tableHeader; // header and delimiter rows while in a table
    bool inList = false;
    qint64 nextNumber = -1; // the number the next ordered item shows; -1 for bullets
    bool previousQuote = false;
    QStringView previous;
    qsizetype previousStart = 0;
    // Where the table, list, quote or fence the line is in began: a block is
    // cut inside only once it is itself long, so a short one that happens
    // to cross the size ends its piece where it ends.
    qsizetype blockStart = 0;
};

// Walks the lines as views of the text, so that cutting a long answer (done
// again at every refresh while it streams) allocates only its pieces. A cut
// depends only on the text before it, so a growing text keeps its earlier
// pieces.
QStringList markdownPieces(const QString &markdown, qsizetype pieceCharacters = kPieceCharacters)
{
    if (markdown.size() <= pieceCharacters)
        return { markdown };
    const qsizetype forcedCharacters = pieceCharacters * kForcedCutFactor;
    QStringList pieces;
    qsizetype pieceStart = 0;
    QString prefix; // what the current piece begins with before its own text
    BlockState state;
    bool afterBlank = false;
    const auto cut = [&](qsizetype at, const QString &closing, const QString &opening) {
        pieces.append(prefix + markdown.mid(pieceStart, at - pieceStart) + closing);
        pieceStart = at;
        prefix = opening;
    };
    for (qsizetype lineStart = 0; lineStart <= markdown.size();) {
        qsizetype lineEnd = markdown.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0)
            lineEnd = markdown.size();
        // A line too long for any piece is cut inside.
        while (lineEnd - pieceStart > forcedCharacters && lineStart - pieceStart <= forcedCharacters) {
            qsizetype at = pieceStart + forcedCharacters;
            if (markdown.at(at - 1).isHighSurrogate() && markdown.at(at).isLowSurrogate())
                --at;
            if (state.inFence)
                cut(at, QLatin1Char('\n') + state.fenceCloser + QLatin1Char('\n'), state.fenceOpener);
            else
                cut(at, QStringLiteral("\n"), {});
        }
        const QStringView line = QStringView(markdown).mid(lineStart, lineEnd - lineStart);
        const bool blank = line.trimmed().isEmpty();
        const qsizetype length = lineStart - pieceStart;
        const bool indented = line.startsWith(u' ') || line.startsWith(u'\t');
        qint64 number = -1;
        const bool item = !indented && listMarker(line, &number) > 0;
        const bool closesFence = state.inFence && fenceLine(line) && fenceMarker(line).startsWith(state.fenceCloser);
        const bool longBlock = lineStart - state.blockStart >= pieceCharacters;
        if (length >= pieceCharacters && lineStart > pieceStart) {
            if (!state.inFence && afterBlank && !blank && !indented && !item) {
                cut(lineStart, {}, {});
            } else if (!longBlock && length < forcedCharacters) {
                // The block is short: its end comes soon.
            } else if (state.inFence && !closesFence) {
                cut(lineStart, state.fenceCloser + QLatin1Char('\n'), state.fenceOpener);
            } else if (!state.inFence && !state.tableHeader.isEmpty() && !blank) {
                cut(lineStart, {}, QChar(kContinuedTable) + state.tableHeader);
            } else if (!state.inFence && state.inList && item) {
                QString opening;
                if (number >= 0 && state.nextNumber >= 0 && number != state.nextNumber) {
                    // The piece's first item carries the number it shows.
                    const qsizetype digits = listMarker(line) - 1;
                    opening = QString::number(state.nextNumber);
                    cut(lineStart, {}, opening);
                    pieceStart = lineStart + digits;
                } else {
                    cut(lineStart, {}, {});
                }
            } else if (!state.inFence && state.previousQuote && quoteLine(line)) {
                // Between two lines of one paragraph the cut shows as a
                // line break.
                cut(lineStart, {}, {});
            } else if (length >= forcedCharacters && !state.inFence) {
                cut(lineStart, {}, {});
            }
        }
        // The state after this line.
        if (state.inFence) {
            if (closesFence)
                state.inFence = false;
        } else if (fenceLine(line)) {
            state.inFence = true;
            state.blockStart = lineStart;
            state.fenceOpener = line.toString() + QLatin1Char('\n');
            state.fenceCloser = fenceMarker(line);
            state.tableHeader.clear();
        } else if (blank) {
            state.tableHeader.clear();
        } else if (state.tableHeader.isEmpty() && tableDelimiterLine(line) && state.previous.contains(u'|')
            && !afterBlank) {
            state.tableHeader = state.previous.toString() + QLatin1Char('\n') + line.toString() + QLatin1Char('\n');
            state.blockStart = state.previousStart;
        }
        if (!state.inFence && !blank) {
            if (item) {
                if (!state.inList) {
                    state.nextNumber = number;
                    state.blockStart = lineStart;
                }
                state.inList = true;
                if (state.nextNumber >= 0)
                    ++state.nextNumber;
            } else if (!indented && (afterBlank || !state.inList)) {
                state.inList = false;
            }
        }
        if (!state.inFence && quoteLine(line) && !state.previousQuote && !state.inList)
            state.blockStart = lineStart;
        state.previousQuote = !state.inFence && quoteLine(line);
        state.previous = line;
        state.previousStart = lineStart;
        afterBlank = blank;
        lineStart = lineEnd + 1;
    }
    // Every piece ends with a line break, the last one too.
    pieces.append(prefix + markdown.mid(pieceStart) + QLatin1Char('\n'));
    return pieces;
}

// Qt's reader numbers every ordered list from 1: a piece that goes on with
// a list cut before it shows the numbers the whole list gives its items.
void numberContinuedList(QTextDocument &document, QStringView markdown)
{
    qint64 number = -1;
    if (listMarker(markdown.left(markdown.indexOf(u'\n')), &number) == 0 || number <= 1)
        return;
    QTextList *list = document.begin().textList();
    if (!list || list->format().style() != QTextListFormat::ListDecimal)
        return;
    QList<QTextBlock> items;
    for (int i = 0; i < list->count(); ++i)
        items.append(list->item(i));
    const QString suffix = list->format().numberSuffix();
    for (const QTextBlock &block : std::as_const(items)) {
        list->remove(block);
        QTextCursor cursor(block);
        cursor.insertText(
            QString::number(number++) + (suffix.isEmpty() ? QStringLiteral(".") : suffix) + QLatin1Char(' '));
    }
}

// Reads one piece as Markdown into `document`, which it replaces: a piece
// that goes on with a cut table without the header row it repeats.
void readPiece(QTextDocument &document, const QString &piece)
{
    const auto features
        = QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub | QTextDocument::MarkdownNoHTML);
    if (!piece.startsWith(QChar(kContinuedTable))) {
        document.setMarkdown(piece, features);
        numberContinuedList(document, piece);
        return;
    }
    document.setMarkdown(piece.mid(1), features);
    // The table is the piece's first block, behind the document's leading
    // empty block or in place of it.
    QTextTable *table = QTextCursor(document.begin()).currentTable();
    if (!table && document.begin().next().isValid())
        table = QTextCursor(document.begin().next()).currentTable();
    if (!table)
        return;
    const bool headerOnly = table->rows() == 1;
    // A table of the header alone goes with it.
    table->removeRows(0, 1);
    if (headerOnly)
        return;
    QTextTableFormat format = table->format();
    if (format.headerRowCount() > 0) {
        format.setHeaderRowCount(0);
        table->setFormat(format);
    }
}

void readMarkdown(QTextDocument &document, const QString &markdown)
{
    document.setUndoRedoEnabled(false);
    const QStringList pieces = markdownPieces(markdown);
    if (pieces.size() == 1) {
        readPiece(document, markdown);
        return;
    }
    // The first piece is read into the document itself, so that its first
    // block keeps its own format; the others follow as fragments, each after
    // a new block.
    readPiece(document, pieces.first());
    QTextCursor cursor(&document);
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        QTextDocument part;
        part.setUndoRedoEnabled(false);
        readPiece(part, pieces.at(i));
        // A fragment's first block takes the format of the block it goes
        // into, so that block gets the piece's own first format.
        QTextBlockFormat first = part.begin().blockFormat();
        first.setObjectIndex(-1);
        cursor.movePosition(QTextCursor::End);
        cursor.insertBlock(first, part.begin().charFormat());
        cursor.insertFragment(QTextDocumentFragment(&part));
    }
}

// The document the panel shows for `markdown`: parsed, each image replaced
// by its alt text, every block at the reading line height.
void buildDocument(QTextDocument &document, const QString &markdown)
{
    readMarkdown(document, markdown);
    const QList<ImageRun> runs = imageRuns(document);
    for (const ImageRun &run : runs) {
        QTextCursor cursor(&document);
        cursor.setPosition(run.position);
        cursor.setPosition(run.position + run.length, QTextCursor::KeepAnchor);
        // A plain format: the image object and its source must not survive.
        cursor.insertText(run.altText, QTextCharFormat());
    }
    // The panel's reading line height, carried by the text itself because
    // a rich text editor item has no line height of its own.
    QTextBlockFormat spacing;
    spacing.setLineHeight(kLineHeightPercent, QTextBlockFormat::ProportionalHeight);
    QTextCursor all(&document);
    all.select(QTextCursor::Document);
    all.mergeBlockFormat(spacing);
}

} // namespace

AiMarkdown::AiMarkdown(QObject *parent)
    : QObject(parent)
{
}

QString AiMarkdown::toRichText(const QString &markdown)
{
    if (markdown.isEmpty())
        return {};
    QTextDocument document;
    buildDocument(document, markdown);
    return document.toHtml();
}

void AiMarkdown::show(QTextDocument &target, const QString &markdown)
{
    // Parsed apart from the target: the target may belong to an item that
    // lays out (and would fetch images) as soon as its text changes.
    QTextDocument source;
    if (!markdown.isEmpty()) {
        source.setUndoRedoEnabled(false);
        buildDocument(source, markdown);
    }
    target.setUndoRedoEnabled(false);
    QTextCursor cursor(&target);
    // One edit: the target is laid out, and its item told of the change,
    // once for the new text rather than once emptied and once filled (an
    // item that is told twice changes its height twice, and a list holding
    // it lays out its rows twice).
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    cursor.setBlockFormat(QTextBlockFormat());
    cursor.setBlockCharFormat(QTextCharFormat());
    if (!markdown.isEmpty()) {
        // The fragment's first block goes into the target's one empty block
        // and takes that block's formats, so the block gets the source's
        // first.
        QTextBlockFormat first = source.begin().blockFormat();
        first.setObjectIndex(-1);
        cursor.setBlockFormat(first);
        cursor.setBlockCharFormat(source.begin().charFormat());
        cursor.insertFragment(QTextDocumentFragment(&source));
    }
    cursor.endEditBlock();
}

bool AiMarkdown::render(QQuickTextDocument *target, const QString &markdown)
{
    if (!target || !target->textDocument())
        return false;
    show(*target->textDocument(), markdown);
    return true;
}

QVariantMap AiMarkdown::pieceSizes(const QStringList &pieces, const QFont &font, qreal width)
{
    return AiPieceSizes::measureNow(pieces, font, width);
}

QVariantMap AiMarkdown::cachedPieceSizes(const QStringList &pieces, const QFont &font, qreal width)
{
    return AiPieceSizes::cached(pieces, font, width);
}

void AiMarkdown::measurePieces(const QStringList &texts, const QFont &font, qreal width)
{
    auto *watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher] {
        watcher->deleteLater();
        emit piecesMeasured();
    });
    watcher->setFuture(AiPieceSizes::measureLater(texts, font, width));
}

int AiMarkdown::piecesMeasuredInPlace()
{
    return AiPieceSizes::piecesMeasuredNow();
}

bool AiMarkdown::prepareFonts(const QFont &font, qreal width, int step)
{
    // One kind of text a step, each loading a font or two, so that no step
    // takes long.
    static const QStringList samples { QStringLiteral("# 标题 Title 1\n"), QStringLiteral("## 标题 Title 2\n"),
        QStringLiteral("### 标题 Title 3\n\n#### 标题 4\n"),
        QStringLiteral("正文 text **粗体 bold** *斜体 italic* [链接](https://example.com) 123。\n"),
        QStringLiteral("`代码 code`\n\n```sql\nSELECT 名称 FROM t;\n```\n"),
        QStringLiteral("| 列 A | 列 B |\n|---|---|\n| **值** 1 | `2` |\n\n> 引用 quote\n\n- 项目 item\n") };
    if (step < 0 || step >= samples.size())
        return false;
    QTextDocument document;
    document.setDefaultFont(font);
    document.setTextWidth(width > 0 ? width : 300);
    buildDocument(document, samples.at(step));
    document.size();
    return step + 1 < samples.size();
}

QStringList AiMarkdown::pieces(const QString &markdown)
{
    if (markdown.isEmpty())
        return {};
    // Joined, the pieces are the text with a line break at its end, but for
    // what a cut inside a block adds (a table's mark and header, a fence's
    // lines, a list item's number, a break in a long line).
    QStringList cut = markdownPieces(markdown, AiMarkdown::kShownPieceCharacters);
    if (cut.size() == 1)
        cut.first() = markdown;
    else
        cut.last().chop(1);
    if (!markdown.endsWith(QLatin1Char('\n')))
        cut.last() += QLatin1Char('\n');
    return cut;
}

bool AiMarkdown::isWebLink(const QString &link)
{
    static const QRegularExpression web(QStringLiteral("^https?://"), QRegularExpression::CaseInsensitiveOption);
    return web.match(link).hasMatch();
}

bool AiMarkdown::isImageDataUrl(const QString &source)
{
    return source.startsWith(QStringLiteral("data:image/"), Qt::CaseInsensitive);
}

void AiMarkdown::registerQmlTypes()
{
    qmlRegisterSingletonType<AiMarkdown>(
        "Tessary.AI", 1, 0, "AiMarkdown", [](QQmlEngine *, QJSEngine *) -> QObject * { return new AiMarkdown; });
}

} // namespace tessary::ai
