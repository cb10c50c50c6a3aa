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
constexpr qsizetype kShownPieceCharacters = 800;

// A line that starts a list item ("-", "*" or "+", or 1 to 9 digits and
// "." or ")", then white space or the end): a piece never starts with one,
// so that no list is cut and its items need no list object of their own.
bool listLine(QStringView line)
{
    qsizetype marker = 0;
    if (!line.isEmpty() && (line.front() == u'-' || line.front() == u'*' || line.front() == u'+')) {
        marker = 1;
    } else {
        while (marker < line.size() && marker < 9 && line.at(marker).isDigit() && line.at(marker).unicode() < 128)
            ++marker;
        if (marker == 0 || marker >= line.size() || (line.at(marker) != u'.' && line.at(marker) != u')'))
            return false;
        ++marker;
    }
    return marker == line.size() || line.at(marker).isSpace();
}

bool fenceLine(QStringView line)
{
    const QStringView trimmed = line.trimmed();
    return trimmed.startsWith(u"```") || trimmed.startsWith(u"~~~");
}

// Walks the lines as views of the text, so that cutting a long answer (done
// again at every refresh while it streams) allocates only its pieces.
QStringList markdownPieces(const QString &markdown, qsizetype pieceCharacters = kPieceCharacters)
{
    if (markdown.size() <= pieceCharacters)
        return { markdown };
    QStringList pieces;
    qsizetype pieceStart = 0;
    bool inFence = false;
    bool afterBlank = false;
    for (qsizetype lineStart = 0; lineStart <= markdown.size();) {
        qsizetype lineEnd = markdown.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0)
            lineEnd = markdown.size();
        const QStringView line = QStringView(markdown).mid(lineStart, lineEnd - lineStart);
        const bool blank = line.trimmed().isEmpty();
        if (!inFence && afterBlank && !blank && lineStart - pieceStart >= pieceCharacters && !line.startsWith(u' ')
            && !line.startsWith(u'\t') && !listLine(line)) {
            pieces.append(markdown.mid(pieceStart, lineStart - pieceStart));
            pieceStart = lineStart;
        }
        if (fenceLine(line))
            inFence = !inFence;
        afterBlank = blank;
        lineStart = lineEnd + 1;
    }
    // Every piece ends with a line break, the last one too.
    pieces.append(markdown.mid(pieceStart) + QLatin1Char('\n'));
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
