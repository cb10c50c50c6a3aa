// The assistant's Markdown as the panel shows it: the GitHub dialect's
// tables, code and links survive, while raw HTML stays visible text and no
// image keeps a source that a renderer could fetch.

#include "ai/markdown/aimarkdown.h"
#include "ai/markdown/aipiecesizes.h"

#include <QPair>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextOption>
#include <QTextTable>
#include <cmath>

using tessary::ai::AiMarkdown;
using tessary::ai::AiPieceSizes;

namespace {

// The rich text read back the way the panel's text element reads it.
QTextDocument *rendered(const QString &markdown, QObject *owner)
{
    // The caller gets a borrowed pointer: the document is a child of `owner`, the test object in
    // this file's tests, and is destroyed with it, so nobody deletes it.
    auto *document = new QTextDocument(owner);
    document->setHtml(AiMarkdown::toRichText(markdown));
    return document;
}

// Looks at formats, not text, because an image in a QTextDocument is a single placeholder
// character whose format is an image format. Walking block by block also reaches the blocks inside
// table cells, so an image in a cell is found too.
bool hasImage(const QTextDocument &document)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isImageFormat())
                return true;
        }
    }
    return false;
}

// What a reader sees of each block: its text, heading level, line height,
// list and table membership, and the links in it. (Rich text drops the line
// height of the empty block before a table, which shows nothing.)
QStringList blockOutline(const QTextDocument &document)
{
    // One string per block, in document order, so that two documents can be compared with a single
    // QCOMPARE and a failure points at the block that differs.
    QStringList outline;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const qreal lineHeight = block.text().isEmpty() ? 0 : block.blockFormat().lineHeight();
        // The fields keep their places even when empty. A level 1 heading 标题 with line height 0,
        // outside lists and tables, reads "标题|1|0||"; inside a table its last field would be
        // "table".
        QString line = block.text() + QLatin1Char('|') + QString::number(block.blockFormat().headingLevel())
            + QLatin1Char('|') + QString::number(lineHeight) + QLatin1Char('|')
            + (block.textList() ? QStringLiteral("list") : QString()) + QLatin1Char('|')
            + (QTextCursor(block).currentTable() ? QStringLiteral("table") : QString());
        // A fragment is a run of text in one character format, so a link whose text changes format
        // midway adds its address once per run. Two outlines therefore match only if their links
        // are split in the same way.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isAnchor())
                line += QLatin1Char('|') + it.fragment().charFormat().anchorHref();
        }
        outline.append(line);
    }
    return outline;
}

// A long answer of one kind of block, `length` characters long.
QString answerOfKind(const QString &kind, qsizetype length)
{
    QString text;
    // A table needs its header and a code block its opening fence once, ahead of the repeated
    // lines. The fence is never closed; Markdown then lets the code run to the end of the text. An
    // unknown kind gets code lines with no fence.
    if (kind == QLatin1String("table"))
        text = QStringLiteral("| 序号 | 城市 | 说明 |\n|---|---|---|\n");
    else if (kind == QLatin1String("code"))
        text = QStringLiteral("```python\n");
    for (int i = 1; text.size() < length; ++i) {
        if (kind == QLatin1String("paragraphs"))
            text += QStringLiteral("第 %1 段：各大洲的国家数量与人口，some latin words to wrap, **粗体**。\n\n").arg(i);
        else if (kind == QLatin1String("table"))
            text += QStringLiteral("| %1 | 城市%1 | 来自 `Natural Earth` 的一段较长的说明文字 |\n").arg(i);
        else if (kind == QLatin1String("list"))
            text += QStringLiteral("%1. 第 %1 项 **要点**：说明文字与 [链接](https://example.org/%1)\n").arg(i);
        else if (kind == QLatin1String("blockquote"))
            text += QStringLiteral("> 引用第 %1 行，续写的文字，含 *强调* 与 `代码`。\n").arg(i);
        else
            text += QStringLiteral("value_%1 = compute(%1)  # 第 %1 行 with a comment long enough to pass the width\n")
                        .arg(i);
    }
    return text;
}

// A piece's height and widest line laid out here, as a view's editor holds
// it: no margin, wrapped at words or anywhere.
QPair<qreal, qreal> layoutHere(const QString &piece, const QFont &font, qreal width)
{
    // These settings must match the ones the measuring code uses, or the sizes compared in the
    // tests below differ for reasons that have nothing to do with the piece. A change of margin or
    // wrap mode belongs in both places.
    QTextDocument document;
    document.setDefaultFont(font);
    // QTextDocument has a margin of its own by default, which would add to the height and narrow
    // the space for text.
    document.setDocumentMargin(0);
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(option);
    document.setTextWidth(width);
    AiMarkdown::show(document, piece);
    // The height is rounded up to a whole pixel while the width stays as laid out: a layout 50.25
    // high gives 51, and a widest line of 212.4 stays 212.4.
    return { std::ceil(document.size().height()), document.idealWidth() };
}

} // namespace

// Qt Test runs a private slot once for each row of the slot with the same name plus `_data`, or
// once if there is none. The rows share one process, so whatever the measuring code remembers in
// one row is still known in the next; the measuring tests rely on texts and widths that do not
// collide.
class TestAiMarkdown : public QObject
{
    Q_OBJECT
private slots:
    void rawHtmlStaysText_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("visible");
        // Markdown treats a tag within a line and a tag that starts a block as different
        // constructs, so both kinds have rows here: this one is inline, the next two are blocks.
        QTest::newRow("inline tag") << QStringLiteral("a <b>bold</b> word") << QStringLiteral("<b>bold</b>");
        QTest::newRow("script block") << QStringLiteral("<script>alert(1)</script>")
                                      << QStringLiteral("<script>alert(1)</script>");
        QTest::newRow("img tag") << QStringLiteral("<img src=\"http://127.0.0.1:9/x.png\">")
                                 << QStringLiteral("<img src=\"http://127.0.0.1:9/x.png\">");
    }
    void rawHtmlStaysText()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, visible);
        QTextDocument *document = rendered(markdown, this);
        // The text has been through the HTML reader by now, so a tag is visible here only if
        // toRichText() escaped it. A tag passed on as markup would have been consumed and be
        // missing from the plain text.
        QVERIFY2(document->toPlainText().contains(visible), qPrintable(document->toPlainText()));
        QVERIFY(!hasImage(*document));
    }

    void imagesBecomeAltText_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("visible");
        QTest::newRow("loopback") << QStringLiteral("see ![a map](http://127.0.0.1:9/map.png) here")
                                  << QStringLiteral("see a map here");
        // With no alt text nothing takes the image's place, so the blank before it and the blank
        // after it both remain: two blanks between x and y.
        QTest::newRow("no alt") << QStringLiteral("x ![](file:///etc/passwd) y") << QStringLiteral("x  y");
        QTest::newRow("two") << QStringLiteral("![one](a.png) and ![two](b.png)") << QStringLiteral("one and two");
    }
    void imagesBecomeAltText()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, visible);
        const QString html = AiMarkdown::toRichText(markdown);
        // The HTML is checked as well as the document built from it, since the reader of the HTML
        // is the one that would see a source left in a tag.
        QVERIFY2(!html.contains(QStringLiteral("<img"), Qt::CaseInsensitive), qPrintable(html));
        QTextDocument *document = rendered(markdown, this);
        QCOMPARE(document->toPlainText().trimmed(), visible);
        QVERIFY(!hasImage(*document));
    }

    void structureSurvives()
    {
        const QString markdown = QStringLiteral("# 标题\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n```\nint x = 1;\n```\n\n"
                                                "[链接](https://example.org/a)");
        const QString html = AiMarkdown::toRichText(markdown);
        QVERIFY(html.contains(QStringLiteral("<table")));
        QVERIFY(html.contains(QStringLiteral("<pre")));
        QVERIFY(html.contains(QStringLiteral("href=\"https://example.org/a\"")));
        // Empty input must give an empty string. QTextDocument::toHtml() returns a full HTML
        // skeleton even for a document without text, so the empty case cannot simply pass through
        // it.
        QVERIFY(AiMarkdown::toRichText(QString()).isEmpty());
    }

    // Read straight into a document that held other text, a piece shows
    // what its rich text shows: no image, the same blocks, formats and links,
    // nothing left of what was there.
    void shownInPlaceAsItsRichText_data()
    {
        QTest::addColumn<QString>("markdown");
        QString longText;
        // Tables, headings and lists repeat until the text passes 12000 characters, so that joins
        // between pieces fall among blocks of different kinds.
        for (int i = 0; longText.size() < 12000; ++i)
            longText += QStringLiteral("## 第 %1 节\n\n| a | b |\n|---|---|\n| %1 | 2 |\n\n- 一\n- 二\n\n").arg(i);
        QTest::newRow("paragraph") << QStringLiteral("只有一段文字。");
        QTest::newRow("structure") << QStringLiteral(
            "# 标题\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n```\nint x = 1;\n```\n\n[链接](https://example.org/a)");
        // A document cannot begin with a table: an empty block precedes it. This row and the next
        // check that this first block and the first list item keep nothing of the old heading.
        QTest::newRow("table first") << QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n\n后文");
        QTest::newRow("list first") << QStringLiteral("- 一\n- 二\n\n后文");
        QTest::newRow("image") << QStringLiteral("see ![a map](http://127.0.0.1:9/map.png) here");
        QTest::newRow("raw html") << QStringLiteral("a <b>bold</b> <img src=\"http://127.0.0.1:9/x.png\">");
        QTest::newRow("read in pieces") << longText;
        QTest::newRow("empty") << QString();
    }
    void shownInPlaceAsItsRichText()
    {
        QFETCH(QString, markdown);
        QTextDocument shown;
        QTextCursor old(&shown);
        QTextBlockFormat heading;
        heading.setHeadingLevel(1);
        // The old text gets a level 1 heading format on purpose. If show() removed the text but
        // left the format behind, the outline would carry a heading level that the rich text does
        // not have.
        old.insertBlock(heading);
        old.insertText(QStringLiteral("旧的文字"));
        AiMarkdown::show(shown, markdown);
        QVERIFY(!hasImage(shown));
        // A QTextDocument without text still has one block, hence a block count of 1 and not 0.
        // Level 0 means no heading, so the old block's format is gone along with its text.
        if (markdown.isEmpty()) {
            QCOMPARE(shown.toPlainText(), QString());
            QCOMPARE(shown.blockCount(), 1);
            QCOMPARE(shown.begin().blockFormat().headingLevel(), 0);
            return;
        }
        QTextDocument *rich = rendered(markdown, this);
        QCOMPARE(blockOutline(shown), blockOutline(*rich));
    }

    // A long answer is read in pieces; what it shows is what one reading
    // shows: the same text, tables, code blocks (never cut inside) and links.
    void longAnswersReadInPieces()
    {
        // The blank line inside the fence is the trap: a cut at any blank line would split the
        // code block there. The number goes into the link, which gives every copy an address of
        // its own.
        const QString block = QStringLiteral(
            "## 统计\n\n说明文字，含[链接](https://example.org/%1)。\n\n| 大洲 | 国家 |\n|---|---|\n| 亚洲 | 47 |\n\n"
            "```\nline one\n\nline three after a blank\n```\n\n- 项目一\n- 项目二\n\n");
        QString markdown;
        int blocks = 0;
        while (markdown.size() < 30000)
            markdown += block.arg(blocks++);
        // The reference: the same text read in one go by Qt's own Markdown reader, in the GitHub
        // dialect and with HTML off.
        QTextDocument whole;
        whole.setMarkdown(markdown,
            QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub | QTextDocument::MarkdownNoHTML));
        QTextDocument *pieces = rendered(markdown, this);
        // simplified() turns every run of white space into one blank, so extra empty lines at the
        // joins do not count as a difference. It also hides blank lines within the code, which is
        // why the last check of this test looks at them separately.
        QCOMPARE(pieces->toPlainText().simplified(), whole.toPlainText().simplified());
        const QString html = AiMarkdown::toRichText(markdown);
        const QString one = whole.toHtml();
        // Each copy of the block holds one table and one link, so both counts must equal the
        // number of copies. Headings, code blocks and list items are held against the single
        // reading instead.
        QCOMPARE(html.count(QStringLiteral("<table")), blocks);
        QCOMPARE(html.count(QStringLiteral("<h2")), one.count(QStringLiteral("<h2")));
        QCOMPARE(html.count(QStringLiteral("<pre")), one.count(QStringLiteral("<pre")));
        QCOMPARE(html.count(QStringLiteral("<li")), one.count(QStringLiteral("<li")));
        QCOMPARE(html.count(QStringLiteral("href=\"https://example.org/")), blocks);
        // The blank line inside the fence stays in its code block.
        QVERIFY(!pieces->toPlainText().contains(QStringLiteral("line one\n\n\nline three")));
    }

    // The pieces a view shows one by one: together the whole text; each read
    // alone is one piece; while the text grows line by line (and mid-line)
    // every piece but the last stays as it was.
    void piecesOfAGrowingText()
    {
        // No text means no pieces, not one empty piece. A last line without a line end gets one,
        // so in the next line 短 comes back as 短 plus a newline.
        QCOMPARE(AiMarkdown::pieces(QString()), QStringList());
        QCOMPARE(AiMarkdown::pieces(QStringLiteral("短")), QStringList { QStringLiteral("短\n") });
        // Two places where a cut would change the meaning: the line in the fence that looks like a
        // heading, after a blank line, and the indented line after the list, which still belongs
        // to its last item.
        const QString block = QStringLiteral("## 统计 %1\n\n说明文字。\n\n| 大洲 | 国家 |\n|---|---|\n| 亚洲 | 47 |\n\n"
                                             "```\ncode\n\n## not a heading\n```\n\n- 项目一\n- 项目二\n\n  续行\n\n");
        QString markdown;
        for (int i = 0; markdown.size() < 40000; ++i)
            markdown += block.arg(i);
        const QStringList full = AiMarkdown::pieces(markdown);
        // With a little over 40000 characters, eight pieces mean about 5000 characters each on
        // average at most.
        QVERIFY(full.size() >= 8);
        // The pieces join up to exactly the input because it already ends with a newline;
        // otherwise the added line end would make the joined text one character longer.
        QCOMPARE(full.join(QString()), markdown);
        for (const QString &piece : full) {
            QVERIFY(piece.endsWith(QLatin1Char('\n')));
            // Splitting a piece again must give that same piece, so a piece can be handed to code
            // that splits its input without being cut a second time.
            QCOMPARE(AiMarkdown::pieces(piece), QStringList { piece });
        }
        QStringList earlier;
        // Lengths of 1, 98, 195 and so on stop in the middle of lines, table rows and fences, as a
        // text arriving bit by bit does.
        for (qsizetype length = 1; length <= markdown.size(); length += 97) {
            const QStringList grown = AiMarkdown::pieces(markdown.left(length));
            QVERIFY(grown.size() >= earlier.size());
            // The last earlier piece is left out, as it may still grow: with three pieces before,
            // numbers 0 and 1 are compared and 2 is not. Writing the bound as `i + 1 < size` also
            // handles the first round, when `earlier` is empty.
            for (qsizetype i = 0; i + 1 < earlier.size(); ++i)
                QCOMPARE(grown.at(i), earlier.at(i));
            // Stronger than the comparison with the previous step: a piece that is no longer the
            // last must already be the one the finished text will have.
            for (qsizetype i = 0; i + 1 < grown.size(); ++i)
                QCOMPARE(grown.at(i), full.at(i));
            earlier = grown;
        }
    }

    // One long block of any kind is cut into pieces of bounded size, and
    // what the pieces show is the block: a table's rows in order (each piece
    // a table, its header row once, atop the first), a list's items with
    // their numbers, a quote's and a code block's lines, a line without
    // breaks.
    void longBlocksCutInside_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("kind");
        QString table = QStringLiteral("| 序号 | 名称 | 人口 |\n|---|:---|---:|\n");
        QString bullets, ordered, lazy, quote, code = QStringLiteral("```sql\n");
        QStringList rows, items, numbered, quoted, lines;
        // The Markdown row and the text expected from it are built side by side. Row 3 is written
        // with the cells 3, 城市3 and 21 and expected as "3 城市3 21", the cells joined by blanks.
        for (int i = 1; table.size() < 100000; ++i) {
            table += QStringLiteral("| %1 | 城市%1 | %2 |\n").arg(i).arg(i * 7);
            rows.append(QStringLiteral("%1 城市%1 %2").arg(i).arg(i * 7));
        }
        for (int i = 1; bullets.size() < 100000; ++i) {
            bullets += QStringLiteral("- 第 %1 项 **要点** 说明\n").arg(i);
            items.append(QStringLiteral("第 %1 项 要点 说明").arg(i));
        }
        // Both lists share one expected result. Markdown takes a list's number from its first item
        // and counts on from there, so a list written with "1." throughout still shows its third
        // item as 3, and a cut must not start the count again.
        for (int i = 1; ordered.size() < 100000; ++i) {
            ordered += QStringLiteral("%1. 步骤 %1\n").arg(i);
            lazy += QStringLiteral("1. 步骤 %1\n").arg(i);
            numbered.append(QStringLiteral("%1. 步骤 %1").arg(i));
        }
        for (int i = 1; quote.size() < 100000; ++i) {
            // After every fifth line an empty quote line ends the paragraph. It shows no text, so
            // nothing is added to the expected lines for it.
            quote += QStringLiteral("> 引用第 %1 行，续写的文字。\n").arg(i)
                + (i % 5 == 0 ? QStringLiteral(">\n") : QString());
            quoted.append(QStringLiteral("引用第 %1 行，续写的文字。").arg(i));
        }
        for (int i = 1; code.size() < 100000; ++i) {
            code += QStringLiteral("SELECT %1 FROM t; -- 第 %1 行\n").arg(i);
            lines.append(QStringLiteral("SELECT %1 FROM t; -- 第 %1 行").arg(i));
        }
        code += QStringLiteral("```\n");
        // No blanks and no line end, so the only way to keep a piece within bounds is to cut in
        // the middle of the line.
        const QString longLine = QString(100000, QLatin1Char('x'));
        QTest::newRow("table") << table << rows << QStringLiteral("table");
        QTest::newRow("bullet list") << bullets << items << QStringLiteral("list");
        QTest::newRow("numbered list") << ordered << numbered << QStringLiteral("numbered");
        QTest::newRow("list numbered by ones") << lazy << numbered << QStringLiteral("numbered");
        QTest::newRow("blockquote") << quote << quoted << QStringLiteral("text");
        QTest::newRow("code fence") << code << lines << QStringLiteral("code");
        QTest::newRow("one line") << longLine << QStringList { longLine } << QStringLiteral("line");
    }
    void longBlocksCutInside()
    {
        QFETCH(QString, markdown);
        QFETCH(QStringList, shown);
        QFETCH(QString, kind);
        const QStringList pieces = AiMarkdown::pieces(markdown);
        // Pieces of at most 2600 characters need at least 39 to hold 100000, so more than 30
        // follows from the size limit checked below.
        QVERIFY(pieces.size() > 30);
        QStringList seen;
        QString joinedLine;
        for (const QString &piece : pieces) {
            QVERIFY2(piece.size() <= 2600, qPrintable(QString::number(piece.size())));
            // Each piece gets a fresh document, so list numbers and table rows must come out right
            // from the piece alone, without help from the ones before it.
            QTextDocument document;
            AiMarkdown::show(document, piece);
            if (kind == QLatin1String("line")) {
                joinedLine += document.toPlainText().trimmed();
                continue;
            }
            if (kind == QLatin1String("table")) {
                // Every piece is one table; only the first has the header
                // row.
                QTextTable *table = QTextCursor(document.begin()).currentTable();
                // The first block may be the empty one that precedes a table; the table is then
                // found from the block after it.
                if (!table) {
                    QTextBlock next = document.begin().next();
                    table = next.isValid() ? QTextCursor(next).currentTable() : nullptr;
                }
                QVERIFY(table);
                QCOMPARE(table->columns(), 3);
                // Compares addresses, not text, so a later piece with the same text would not pass
                // for the first. This works because `pieces` is const: first() then returns the
                // stored element without detaching the list.
                const bool first = &piece == &pieces.first();
                QCOMPARE(document.toPlainText().count(QStringLiteral("名称")), first ? 1 : 0);
                if (first)
                    QCOMPARE(table->cellAt(0, 1).firstCursorPosition().block().text(), QStringLiteral("名称"));
                // Row 0 is the header in the first piece but already data in the later ones;
                // skipping it there would lose one row per piece.
                for (int row = first ? 1 : 0; row < table->rows(); ++row) {
                    QStringList cells;
                    for (int column = 0; column < table->columns(); ++column)
                        cells.append(table->cellAt(row, column).firstCursorPosition().block().text());
                    seen.append(cells.join(QLatin1Char(' ')));
                }
                continue;
            }
            for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
                const QString text = block.text().simplified();
                if (text.isEmpty())
                    continue;
                // itemNumber() counts from 0, hence the + 1. A block outside any list is taken as
                // it reads, so it matches only if its number is part of its own text.
                if (kind == QLatin1String("numbered") && block.textList())
                    seen.append(QString::number(block.textList()->itemNumber(block) + 1) + QStringLiteral(". ") + text);
                else
                    seen.append(text);
                if (kind == QLatin1String("code"))
                    QVERIFY(block.blockFormat().nonBreakableLines() || block.charFormat().fontFixedPitch());
            }
        }
        if (kind == QLatin1String("line")) {
            QCOMPARE(joinedLine, shown.first());
            return;
        }
        // Joined with blanks because several source lines share one paragraph, so the number of
        // blocks says nothing about the number of lines.
        if (kind == QLatin1String("text")) {
            // A quote's lines run on into paragraphs.
            QCOMPARE(seen.join(QLatin1Char(' ')).simplified(), shown.join(QLatin1Char(' ')));
            return;
        }
        // The counts go first, so lost or repeated lines show up as a plain difference in number.
        QCOMPARE(seen.size(), shown.size());
        QCOMPARE(seen, shown);
        if (kind == QLatin1String("table")) {
            // Read whole, in pieces of its own, the table has its header
            // once as well, and every row.
            QTextDocument whole;
            AiMarkdown::show(whole, markdown);
            const QString text = whole.toPlainText();
            QCOMPARE(text.count(QStringLiteral("名称")), 1);
            // section(' ', 1, 1) takes the second field of the last expected row, its city name:
            // from "3 城市3 21" it would take 城市3. Finding it shows that the table was read through
            // to its end.
            QVERIFY(text.contains(shown.last().section(QLatin1Char(' '), 1, 1)));
        }
        // Read whole as the panel's rich text, the cut block shows the same.
        if (kind == QLatin1String("numbered")) {
            QTextDocument whole;
            AiMarkdown::show(whole, markdown);
            QStringList all;
            for (QTextBlock block = whole.begin(); block.isValid(); block = block.next()) {
                if (block.textList())
                    all.append(
                        QString::number(block.textList()->itemNumber(block) + 1) + QStringLiteral(". ") + block.text());
                else if (!block.text().isEmpty())
                    all.append(block.text());
            }
            QCOMPARE(all, shown);
        }
    }

    // Pieces measured on the worker threads have the sizes a layout on this
    // thread gives them, and are known afterwards, at that font and width
    // only, without laying anything out again.
    void piecesMeasuredOnWorkers_data()
    {
        QTest::addColumn<QString>("kind");
        // The row's name is also the kind handed to answerOfKind(), so a new name here needs a
        // branch there or it gets bare code lines.
        for (const char *kind : { "paragraphs", "table", "list", "blockquote", "code" })
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }
    void piecesMeasuredOnWorkers()
    {
        QFETCH(QString, kind);
        const QString answer = answerOfKind(kind, 20000);
        const QStringList pieces = AiMarkdown::pieces(answer);
        QVERIFY(pieces.size() > 10);
        QFont font;
        font.setPixelSize(12);
        const qreal width = 287.5;
        // An empty map means that no sizes are known. This holds only while nothing earlier in the
        // process has measured the same pieces at this font and width, so another test should use
        // a width of its own.
        QVERIFY(AiPieceSizes::cached(pieces, font, width).isEmpty());
        AiMarkdown markdown;
        // The spy has to exist before measuring starts, or a signal sent early would be missed and
        // the wait below would run its full minute.
        QSignalSpy measured(&markdown, &AiMarkdown::piecesMeasured);
        // The whole answer is handed over, not its pieces; the sizes are then looked up by piece,
        // so the workers must split the text exactly as pieces() did here.
        markdown.measurePieces({ answer }, font, width);
        QVERIFY(measured.wait(60000));
        // Read after the workers are done, this count is the baseline for the checks below: it
        // must stand still while sizes come from the cache and rise by one for each piece laid out
        // in place.
        const int inPlace = AiPieceSizes::piecesMeasuredNow();
        const QVariantMap sizes = AiPieceSizes::cached(pieces, font, width);
        const QVariantList heights = sizes.value(QStringLiteral("heights")).toList();
        const QVariantList widths = sizes.value(QStringLiteral("widths")).toList();
        QCOMPARE(heights.size(), pieces.size());
        QCOMPARE(widths.size(), pieces.size());
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            // Both lists run parallel to `pieces`, so entry i is checked against a fresh layout of
            // piece i.
            const auto [height, widest] = layoutHere(pieces.at(i), font, width);
            QCOMPARE(heights.at(i).toReal(), height);
            QCOMPARE(widths.at(i).toReal(), widest);
        }
        QCOMPARE(AiMarkdown::pieceSizes(pieces, font, width), sizes);
        QCOMPARE(AiPieceSizes::piecesMeasuredNow(), inPlace);
        // Another width or font is another layout.
        QVERIFY(AiPieceSizes::cached(pieces, font, width - 40).isEmpty());
        // The same family and pixel size with only the weight changed must count as a different
        // font, since bold text is wider and can wrap elsewhere.
        QFont bold = font;
        bold.setBold(true);
        QVERIFY(AiPieceSizes::cached(pieces, bold, width).isEmpty());
        // Laid out here, the missing ones count; known and new ones keep
        // their order.
        const QVariantMap narrow = AiMarkdown::pieceSizes(pieces.mid(2, 3), font, width - 40);
        // Pieces 2, 3 and 4 were unknown at the narrower width, so three layouts are added.
        QCOMPARE(AiPieceSizes::piecesMeasuredNow(), inPlace + 3);
        const QStringList some = pieces.mid(0, 7);
        const QVariantList mixed
            = AiMarkdown::pieceSizes(some, font, width - 40).value(QStringLiteral("heights")).toList();
        // Of pieces 0 to 6, numbers 2 to 4 are known by now and four are not: 3 + 4 = 7 layouts
        // since the baseline.
        QCOMPARE(AiPieceSizes::piecesMeasuredNow(), inPlace + 7);
        QCOMPARE(mixed.mid(2, 3), narrow.value(QStringLiteral("heights")).toList());
        for (qsizetype i = 0; i < some.size(); ++i)
            QCOMPARE(mixed.at(i).toReal(), layoutHere(some.at(i), font, width - 40).first);
    }

    // Sizes wanted at once while the workers are busy with other answers
    // come, from this thread's own layout; measuring canceled stops soon.
    void piecesMeasuredAtOnceBesideWorkers()
    {
        QFont font;
        font.setPixelSize(12);
        QList<QFuture<void>> busy;
        // The futures are kept so that this work can be canceled and waited for at the end of the
        // test.
        for (int i = 0; i < 4; ++i)
            busy.append(AiPieceSizes::measureLater({ answerOfKind(QStringLiteral("table"), 200000 + i) }, font, 230));
        const QStringList pieces = AiMarkdown::pieces(answerOfKind(QStringLiteral("list"), 12000));
        const int before = AiPieceSizes::piecesMeasuredNow();
        const QVariantList heights
            = AiMarkdown::pieceSizes(pieces, font, 233).value(QStringLiteral("heights")).toList();
        // Every piece was laid out here and none came from the cache, which holds because 233 is a
        // width nothing else in this file uses; the busy answers are measured at 230.
        QCOMPARE(AiPieceSizes::piecesMeasuredNow(), before + pieces.size());
        QCOMPARE(heights.size(), pieces.size());
        for (qsizetype i = 0; i < pieces.size(); ++i)
            QCOMPARE(heights.at(i).toReal(), layoutHere(pieces.at(i), font, 233).first);
        // cancel() only asks for a stop. The loop after it waits until each future has really
        // finished, so that no work runs on past this test; as_const keeps that loop from
        // detaching the list.
        for (QFuture<void> &future : busy)
            future.cancel();
        for (const QFuture<void> &future : std::as_const(busy))
            QTRY_VERIFY_WITH_TIMEOUT(future.isFinished(), 60000);
    }

    void webLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("web");
        QTest::newRow("https") << QStringLiteral("https://example.org") << true;
        // URL schemes are case-insensitive, so capitals must be accepted.
        QTest::newRow("HTTPS capitals") << QStringLiteral("HTTPS://example.org/x") << true;
        QTest::newRow("http") << QStringLiteral("http://127.0.0.1:8/") << true;
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
        QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << false;
        QTest::newRow("ftp") << QStringLiteral("ftp://example.org") << false;
        QTest::newRow("relative") << QStringLiteral("docs/readme.md") << false;
        // A URL parser accepts this as https with a path and no host, so checking the scheme alone
        // would let it through. The row after it asks that a leading blank be refused, not trimmed
        // away.
        QTest::newRow("one slash") << QStringLiteral("https:/example.org") << false;
        QTest::newRow("leading blank") << QStringLiteral(" https://example.org") << false;
    }
    void webLinks()
    {
        QFETCH(QString, link);
        QFETCH(bool, web);
        QCOMPARE(AiMarkdown::isWebLink(link), web);
    }

    void imageDataUrls_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("embedded");
        QTest::newRow("png") << QStringLiteral("data:image/png;base64,AAAA") << true;
        QTest::newRow("capitals") << QStringLiteral("DATA:IMAGE/PNG;base64,AAAA") << true;
        // The data: scheme is not enough; the media type must be an image. Ordinary addresses of
        // image files, web or local, are refused as well.
        QTest::newRow("text data") << QStringLiteral("data:text/html,<b>x</b>") << false;
        QTest::newRow("web") << QStringLiteral("http://127.0.0.1:9/x.png") << false;
        QTest::newRow("file") << QStringLiteral("file:///tmp/x.png") << false;
    }
    void imageDataUrls()
    {
        QFETCH(QString, source);
        QFETCH(bool, embedded);
        QCOMPARE(AiMarkdown::isImageDataUrl(source), embedded);
    }
};

// Not the guiless variant: fonts and text layout need a GUI application object, which QTEST_MAIN
// creates when the test is linked with Qt Gui.
QTEST_MAIN(TestAiMarkdown)
#include "tst_aimarkdown.moc"
