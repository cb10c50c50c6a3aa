#include "ai/markdown/aimarkdown.h"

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
// what it reads (a long answer with tables takes seconds), so a long text is
// read in pieces of about this many characters, cut only where a new
// top-level block starts: after a blank line, outside fenced code, before a
// line that is neither indented nor a list item.
constexpr qsizetype kPieceCharacters = 4000;
// A view shows a text in smaller pieces: while an answer streams, each
// refresh reads and lays out its last piece again.
constexpr qsizetype kShownPieceCharacters = 2000;

// A line that starts a list item: a piece never starts with one, so that
// no list is cut and its items need no list object of their own.
bool listLine(const QString &line)
{
    static const QRegularExpression marker(QStringLiteral("^(?:[-*+]|\\d{1,9}[.)])(?:\\s|$)"));
    return marker.match(line).hasMatch();
}

bool fenceLine(const QString &line)
{
    const QString trimmed = line.trimmed();
    return trimmed.startsWith(QStringLiteral("```")) || trimmed.startsWith(QStringLiteral("~~~"));
}

QStringList markdownPieces(const QString &markdown, qsizetype pieceCharacters = kPieceCharacters)
{
    if (markdown.size() <= pieceCharacters)
        return { markdown };
    QStringList pieces;
    QString current;
    bool inFence = false;
    bool afterBlank = false;
    const QStringList lines = markdown.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const bool blank = line.trimmed().isEmpty();
        const bool indented = line.startsWith(QLatin1Char(' ')) || line.startsWith(QLatin1Char('\t'));
        if (!inFence && afterBlank && !blank && !indented && !listLine(line) && current.size() >= pieceCharacters) {
            pieces.append(current);
            current.clear();
        }
        if (fenceLine(line))
            inFence = !inFence;
        current += line;
        current += QLatin1Char('\n');
        afterBlank = blank;
    }
    if (!current.isEmpty())
        pieces.append(current);
    return pieces;
}

void readMarkdown(QTextDocument &document, const QString &markdown)
{
    const auto features
        = QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub | QTextDocument::MarkdownNoHTML);
    document.setUndoRedoEnabled(false);
    const QStringList pieces = markdownPieces(markdown);
    if (pieces.size() == 1) {
        document.setMarkdown(markdown, features);
        return;
    }
    // The first piece is read into the document itself, so that its first
    // block keeps its own format; the others follow as fragments, each after
    // a new block.
    document.setMarkdown(pieces.first(), features);
    QTextCursor cursor(&document);
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        QTextDocument part;
        part.setUndoRedoEnabled(false);
        part.setMarkdown(pieces.at(i), features);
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
    target.setUndoRedoEnabled(false);
    QTextCursor cursor(&target);
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    cursor.setBlockFormat(QTextBlockFormat());
    cursor.setBlockCharFormat(QTextCharFormat());
    if (markdown.isEmpty())
        return;
    // Parsed apart from the target: the target may belong to an item that
    // lays out (and would fetch images) as soon as its text changes.
    QTextDocument source;
    source.setUndoRedoEnabled(false);
    buildDocument(source, markdown);
    // The fragment's first block goes into the target's one empty block and
    // takes that block's formats, so the block gets the source's first.
    QTextBlockFormat first = source.begin().blockFormat();
    first.setObjectIndex(-1);
    cursor.setBlockFormat(first);
    cursor.setBlockCharFormat(source.begin().charFormat());
    cursor.insertFragment(QTextDocumentFragment(&source));
}

bool AiMarkdown::render(QQuickTextDocument *target, const QString &markdown)
{
    if (!target || !target->textDocument())
        return false;
    show(*target->textDocument(), markdown);
    return true;
}

QStringList AiMarkdown::pieces(const QString &markdown)
{
    if (markdown.isEmpty())
        return {};
    // Joined, the pieces are the text with a line break at its end.
    QStringList cut = markdownPieces(markdown, kShownPieceCharacters);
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
