#include "ai/markdown/aimarkdown.h"

#include <QList>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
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
            runs.prepend({ fragment.position(), fragment.length(),
                format.property(QTextFormat::ImageAltText).toString() });
        }
    }
    return runs;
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
    document.setMarkdown(markdown,
        QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub | QTextDocument::MarkdownNoHTML));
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
    return document.toHtml();
}

bool AiMarkdown::isWebLink(const QString &link)
{
    static const QRegularExpression web(
        QStringLiteral("^https?://"), QRegularExpression::CaseInsensitiveOption);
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
