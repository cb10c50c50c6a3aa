// Previews of files and the thumbnails of a workspace's rows. Text previews
// are checked against `head -c 16384` of the same files, image preview sizes
// against what ImageMagick's identify and GDAL's gdalinfo report, orientation
// against `convert -auto-orient`, all over the real document tree of the
// file store tests.

#include "files/workspace/filepreview.h"
#include "filestorefixture.h"
#include "programrunner.h"
#include "workspacefixture.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace tessary;
using namespace tessary::files;
using namespace tessary::test;

namespace {

// An error reported by toolOutput becomes only a warning, and the output is returned regardless.
// Callers have to notice a failed tool through checks of their own, such as the isEmpty test on
// the iconv result or the isValid test on a reported size.
QByteArray tool(const QString &program, const QStringList &arguments)
{
    QString error;
    const QByteArray out = toolOutput(program, arguments, &error);
    if (!error.isEmpty())
        qWarning("%s", qPrintable(error));
    return out;
}

// Cuts the fixed data URL prefix off and decodes the rest from base64 as PNG. A preview without
// such a URL, for instance one of type "file", gives a null image, so a size comparison in the
// caller fails cleanly.
QImage decodePreview(const QVariantMap &preview)
{
    const QString url = preview.value(u"previewUrl"_qs).toString();
    const QString prefix = u"data:image/png;base64,"_qs;
    if (!url.startsWith(prefix))
        return {};
    return QImage::fromData(QByteArray::fromBase64(url.mid(prefix.size()).toLatin1()), "PNG");
}

// The box is 320 x 200 and smaller images are scaled up as well: 100 x 50 becomes 320 x 160.
// Integer division drops the fraction, so 4000 x 3000 becomes 266 x 200.
QSize fitted(const QSize &size)
{
    return size.scaled(320, 200, Qt::KeepAspectRatio);
}

// The size an outside tool reports: gdalinfo for GeoTIFFs, identify else.
QSize reportedSize(const QString &path)
{
    if (path.endsWith(u".tif"_qs, Qt::CaseInsensitive) || path.endsWith(u".tiff"_qs, Qt::CaseInsensitive)) {
        const QString info = QString::fromUtf8(tool(u"gdalinfo"_qs, { u"-json"_qs, path }));
        const QVariantList size = QJsonDocument::fromJson(info.toUtf8()).toVariant().toMap().value(u"size"_qs).toList();
        // Output that is not JSON with a two-element size ends as a default QSize, which is
        // invalid and which the caller tests for.
        return size.size() == 2 ? QSize(size[0].toInt(), size[1].toInt()) : QSize();
    }
    // The "[0]" picks the first frame. Without it identify prints one line per frame, and the
    // split at spaces below would give more than two parts for an animated image.
    const QString out = QString::fromUtf8(tool(u"identify"_qs, { u"-format"_qs, u"%w %h\n"_qs, path + u"[0]"_qs }));
    const QStringList parts = out.trimmed().split(u' ');
    return parts.size() == 2 ? QSize(parts[0].toInt(), parts[1].toInt()) : QSize();
}

} // namespace

// The text slots pin down the limits with small made-up files, the tree slot compares previews
// with outside tools, and the image slots cover scaling, refusal and rotation. The thumbnail slot
// goes through a FileWorkspace instead and watches which rows hold a preview. Each slot builds its
// own temporary folder or files home, so none depends on the order they run in.
class TestFilePreview : public QObject
{
    Q_OBJECT
private slots:
    // A line count is the number of line feeds plus one, capped at 24, and the first line is
    // capped at 160 characters. Rows of type "file" carry zeros in the last columns, which
    // textPreviews does not compare.
    void textPreviews_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("lineCount");
        QTest::addColumn<bool>("truncated");
        QTest::addColumn<int>("firstLineLength");
        QByteArray thirty;
        for (int i = 0; i < 30; ++i)
            thirty += "line " + QByteArray::number(i) + "\n";
        // The byte limit is inclusive: 16384 bytes are not truncated, 16385 are. Cutting the
        // single line to 160 characters does not set the flag.
        QTest::newRow("exactly 16384 bytes")
            << u"a.txt"_qs << QByteArray(16384, 'a') << u"text"_qs << 1 << false << 160;
        QTest::newRow("one byte more") << u"a.txt"_qs << QByteArray(16385, 'a') << u"text"_qs << 1 << true << 160;
        QTest::newRow("thirty lines") << u"a.log"_qs << thirty << u"text"_qs << 24 << false << 6;
        // Three line feeds give four lines, since the empty piece after the last one counts.
        QTest::newRow("final line feed") << u"a.md"_qs << QByteArray("a\nb\nc\n") << u"text"_qs << 4 << false << 1;
        QTest::newRow("empty") << u"a.txt"_qs << QByteArray() << u"text"_qs << 1 << false << 0;
        QTest::newRow("long line") << u"a.txt"_qs << QByteArray(300, 'x') << u"text"_qs << 1 << false << 160;
        // A tab counts as four characters wherever it stands: 74 + 4 + 74 + 4 = 156. Tab stops
        // would give another sum.
        QTest::newRow("two tabs") << u"a.txt"_qs << QByteArray(74, 'x') + "\t" + QByteArray(74, 'y') + "\t"
                                  << u"text"_qs << 1 << false << 156;
        // Tabs are widened before the cut: 4 + 159 = 163 characters, cut to 160. Cutting the 160
        // raw characters first would leave 163.
        QTest::newRow("tabs at the limit")
            << u"a.txt"_qs << "\t" + QByteArray(159, 'x') << u"text"_qs << 1 << false << 160;
        QTest::newRow("crlf") << u"a.csv"_qs << QByteArray("a,b\r\nc,d\r\n") << u"text"_qs << 3 << false << 3;
        // The length is passed because the literal contains a NUL, at which a plain conversion
        // from a C string would stop after "ab".
        QTest::newRow("nul byte") << u"a.txt"_qs << QByteArray("ab\0cd", 5) << u"file"_qs << 0 << false << 0;
        // Two bytes of byte order mark and four 2-byte characters make the 10. The literal is
        // split because "a" is a hex digit and would otherwise be read as part of the \xfe escape.
        QTest::newRow("utf16 with bom") << u"u.txt"_qs
                                        << QByteArray("\xff\xfe"
                                                      "a\0b\0\n\0c\0",
                                               10)
                                        << u"text"_qs << 2 << false << 2;
        // There is no suffix here, so the whole name decides, and its odd capitals do not matter.
        QTest::newRow("makefile") << u"MakeFile"_qs << QByteArray("all:\n") << u"text"_qs << 2 << false << 4;
        QTest::newRow("gitignore") << u".gitignore"_qs << QByteArray("build/") << u"text"_qs << 1 << false << 6;
        // The pdf suffix outweighs both the README name and the readable content.
        QTest::newRow("readme pdf") << u"README.pdf"_qs << QByteArray("text") << u"file"_qs << 0 << false << 0;
        // The length is in characters: the four here take 12 bytes in UTF-8.
        QTest::newRow("chinese name") << u"说明 文档.txt"_qs << QByteArray("中文内容") << u"text"_qs << 1 << false << 4;
    }
    void textPreviews()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, type);
        QFETCH(int, lineCount);
        QFETCH(bool, truncated);
        QFETCH(int, firstLineLength);
        TempFolder folder;
        const QVariantMap preview = buildFilePreview(folder.writeFile(name, content));
        QCOMPARE(preview.value(u"previewType"_qs).toString(), type);
        // For a "file" preview only the type is of interest; the other columns are fillers.
        if (type != u"text"_qs)
            return;
        const QString text = preview.value(u"text"_qs).toString();
        QCOMPARE(preview.value(u"lineCount"_qs).toInt(), lineCount);
        QCOMPARE(preview.value(u"truncated"_qs).toBool(), truncated);
        QCOMPARE(text.split(u'\n').value(0).size(), firstLineLength);
        QVERIFY(!text.contains(u'\r'));
    }

    void legacyEncodingsGiveNoText()
    {
        TempFolder folder;
        const QString utf8 = folder.writeFile(u"source.txt"_qs, "南京市道路与桥梁的年度报告\n");
        const QByteArray gb = tool(u"iconv"_qs, { u"-f"_qs, u"UTF-8"_qs, u"-t"_qs, u"GB18030"_qs, utf8 });
        // tool only warns on failure, and an empty gb.txt would be previewed as text, so a missing
        // iconv would otherwise look like a wrong preview type.
        QVERIFY(!gb.isEmpty());
        QCOMPARE(buildFilePreview(folder.writeFile(u"gb.txt"_qs, gb)).value(u"previewType"_qs).toString(), u"file"_qs);
        // iconv starts its UTF-16 output with a byte order mark, which sets this case apart from
        // the GB18030 one: the text comes back whole, final line feed included.
        const QByteArray utf16 = tool(u"iconv"_qs, { u"-f"_qs, u"UTF-8"_qs, u"-t"_qs, u"UTF-16"_qs, utf8 });
        const QVariantMap preview = buildFilePreview(folder.writeFile(u"utf16.txt"_qs, utf16));
        QCOMPARE(preview.value(u"previewType"_qs).toString(), u"text"_qs);
        QCOMPARE(preview.value(u"text"_qs).toString(), u"南京市道路与桥梁的年度报告\n"_qs);
    }

    void realTreeAgreesWithTheTools()
    {
        TempFolder folder;
        const QString tree = folder.filePath(u"tree"_qs);
        QVERIFY(runProgram(u"bash"_qs, { QStringLiteral(TREE_SCRIPT), tree }).exitCode == 0);
        int texts = 0, images = 0, chinese = 0;
        // Hidden files are walked too, while symbolic links are left out and tested by themselves
        // at the end.
        QDirIterator it(tree, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info(path);
            const QVariantMap preview = buildFilePreview(path);
            const QString type = preview.value(u"previewType"_qs).toString();
            if (type == u"text"_qs) {
                ++texts;
                QString expected = QString::fromUtf8(tool(u"head"_qs, { u"-c"_qs, u"16384"_qs, path }));
                // buildFilePreview shortens lines and their number, so the comparison with head
                // reads the text again with the same byte limit and without those cuts.
                const QVariantMap full = readTextPreview(path, 16384);
                expected.replace(u"\r\n"_qs, u"\n"_qs);
                // A cut in the middle of a character is left out.
                if (expected.endsWith(QChar::ReplacementCharacter))
                    expected.chop(1);
                QCOMPARE(full.value(u"text"_qs).toString(), expected);
            } else if (type == u"image"_qs) {
                ++images;
                const QSize reported = reportedSize(path);
                // An invalid size means that the outside tool failed; the path in the message
                // tells which file it was.
                QVERIFY2(reported.isValid(), qPrintable(path));
                QCOMPARE(decodePreview(preview).size(), fitted(reported));
            } else {
                QCOMPARE(type, u"file"_qs);
            }
            // Counts files with a Chinese character in the name that got a real preview, to show
            // that such paths are opened properly.
            if (info.fileName().contains(QRegularExpression(u"[\\x{4e00}-\\x{9fff}]"_qs)) && type != u"file"_qs)
                ++chinese;
        }
        qInfo("%d text and %d image previews", texts, images);
        // The minimums keep the loop from passing on a tree that came out empty or whose files all
        // fell back to "file".
        QVERIFY(texts >= 2);
        QVERIFY(images >= 5);
        QVERIFY(chinese >= 1);
        // Links are never previewed.
        QCOMPARE(buildFilePreview(tree + u"/link-to-file.pdf"_qs).value(u"previewType"_qs).toString(), u"file"_qs);
    }

    void imageSizesAndLimits()
    {
        TempFolder folder;
        const QString small = folder.filePath(u"small.png"_qs);
        tool(u"convert"_qs, { u"-size"_qs, u"100x50"_qs, u"xc:#336699"_qs, small });
        QCOMPARE(decodePreview(buildFilePreview(small)).size(), QSize(320, 160));
        const QString photo = folder.filePath(u"photo.jpg"_qs);
        tool(u"convert"_qs, { u"-size"_qs, u"4000x3000"_qs, u"gradient:red-blue"_qs, photo });
        // 4000 x 3000, 12 million pixels, is still previewed, whereas the 20 million of the next
        // image are refused.
        QCOMPARE(decodePreview(buildFilePreview(photo)).height(), 200);
        const QString huge = folder.filePath(u"huge.png"_qs);
        tool(u"convert"_qs, { u"-size"_qs, u"5000x4000"_qs, u"xc:white"_qs, huge });
        QCOMPARE(buildFilePreview(huge).value(u"previewType"_qs).toString(), u"file"_qs);
        const QString noise = folder.filePath(u"noise.png"_qs);
        // Random pixels hardly compress, so the PNG stays near 320 x 200 x 3 = 192000 bytes. It is
        // refused although its dimensions already fit the box, which shows a limit other than the
        // one on dimensions.
        QImage random(320, 200, QImage::Format_RGB32);
        for (int y = 0; y < random.height(); ++y) {
            for (int x = 0; x < random.width(); ++x)
                random.setPixel(x, y, QRandomGenerator::global()->generate() | 0xff000000u);
        }
        QVERIFY(random.save(noise));
        QCOMPARE(buildFilePreview(noise).value(u"previewType"_qs).toString(), u"file"_qs);
        QCOMPARE(buildFilePreview(folder.writeFile(u"broken.png"_qs, "not a png")).value(u"previewType"_qs).toString(),
            u"file"_qs);
    }

    void orientationIsApplied()
    {
        TempFolder folder;
        // Red on the left, blue on the right, stored with orientation 6
        // (shown turned a quarter clockwise): upright, red is on top.
        const QString photo = folder.filePath(u"turned.jpg"_qs);
        // The two squares side by side are stored as 400 x 200. Turned upright that is 200 x 400,
        // which fits the box as 100 x 200.
        tool(u"convert"_qs,
            { u"-size"_qs, u"200x200"_qs, u"xc:red"_qs, u"-size"_qs, u"200x200"_qs, u"xc:blue"_qs, u"+append"_qs,
                photo });
        tool(u"exiftool"_qs, { u"-overwrite_original"_qs, u"-Orientation=6"_qs, u"-n"_qs, photo });
        const QString upright = folder.filePath(u"upright.png"_qs);
        tool(u"convert"_qs, { photo, u"-auto-orient"_qs, u"-resize"_qs, u"320x200"_qs, upright });
        const QImage expected(upright);
        const QImage preview = decodePreview(buildFilePreview(photo));
        QCOMPARE(preview.size(), expected.size());
        QCOMPARE(preview.size(), QSize(100, 200));
        // Both points lie far from the colour border at y = 100, where scaling and JPEG
        // compression mix red and blue; the tolerance of 40 takes up the rest.
        for (const QPoint &point : { QPoint(50, 20), QPoint(50, 180) }) {
            const QColor a = preview.pixelColor(point), b = expected.pixelColor(point);
            QVERIFY2(qAbs(a.red() - b.red()) < 40 && qAbs(a.blue() - b.blue()) < 40,
                qPrintable(u"%1 vs %2"_qs.arg(a.name(), b.name())));
        }
        // The comparison above would also pass if both pictures were turned wrongly the same way,
        // so red on top is checked by itself.
        QVERIFY(preview.pixelColor(50, 20).red() > 200);
    }

    void thumbnailsLoadInBatchesAndAreEvicted()
    {
        FilesHomeFixture home;
        const QString folder = home.makeFolder(u"many"_qs);
        for (int i = 0; i < 130; ++i)
            home.writeFile(u"many/t%1.txt"_qs.arg(i, 3, 10, QLatin1Char('0')), "line\n");
        home.makeFolder(u"many/sub"_qs);
        FileWorkspace workspace;
        workspace.configure({ { u"sort"_qs, u"name"_qs }, { u"ascending"_qs, true } });
        QVERIFY(workspace.navigate(folder));
        // All 131 rows have to be on one page, as thumbnails are requested by row.
        workspace.setPageSize(200);
        QVERIFY(waitListed(workspace));
        QCOMPARE(workspace.rowCount(), 131);
        FileWorkspaceTestAccess access(workspace);
        QSignalSpy changed(&workspace, &QAbstractItemModel::dataChanged);
        // A listing in flight: nothing is queued.
        workspace.refresh();
        workspace.requestThumbnails(0, 19);
        QVERIFY(!access.thumbnailLoading());
        QVERIFY(waitListed(workspace));
        workspace.requestThumbnails(0, 500);
        // "sub" sorts before "t000", so it is row 0 and gets no thumbnail. Of the 128 rows that
        // one request reaches, 127 are left.
        QVERIFY(QTest::qWaitFor([&] { return access.thumbnailRows().size() == 127; }, 20000));
        QVERIFY(QTest::qWaitFor([&] { return !access.thumbnailLoading(); }, 30000));
        const int sub = rowOf(workspace, u"sub"_qs);
        QVERIFY(!workspace.item(sub).contains(u"thumbnail"_qs));
        QCOMPARE(workspace.item(1).value(u"thumbnail"_qs).toMap().value(u"previewType"_qs).toString(), u"text"_qs);
        // Remembered before the next request, which brings 127 + 3 = 130 thumbnails against a
        // limit of 128, so that this row is among the two evicted.
        const int first = access.thumbnailRows().first();
        workspace.requestThumbnails(128, 130);
        QVERIFY(QTest::qWaitFor(
            [&] { return !access.thumbnailLoading() && workspace.item(130).contains(u"thumbnail"_qs); }, 20000));
        QCOMPARE(access.thumbnailRows().size(), 128);
        QVERIFY(!workspace.item(first).contains(u"thumbnail"_qs));
        // The running byte total has to match a fresh sum over the rows left, so eviction must
        // subtract what loading added.
        qint64 bytes = 0;
        for (const int row : access.thumbnailRows())
            bytes += thumbnailByteEstimate(workspace.item(row).value(u"thumbnail"_qs).toMap());
        QCOMPARE(access.thumbnailBytes(), bytes);

        // An identical listing with preserve keeps rows and thumbnails.
        QSignalSpy reset(&workspace, &QAbstractItemModel::modelReset);
        // Loading the thumbnails emitted dataChanged as well; the counts below are to cover the
        // reloads alone.
        changed.clear();
        access.reload(true);
        QVERIFY(waitListed(workspace));
        QCOMPARE(reset.count(), 0);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(access.thumbnailRows().size(), 128);
        // One changed file: that row alone is replaced and loses its preview.
        const int row = rowOf(workspace, u"t050.txt"_qs);
        QVERIFY(workspace.item(row).contains(u"thumbnail"_qs));
        QTest::qWait(20);
        home.writeFile(u"many/t050.txt"_qs, "changed content\n");
        access.reload(true);
        QVERIFY(waitListed(workspace));
        QCOMPARE(reset.count(), 0);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!workspace.item(row).contains(u"thumbnail"_qs));
        QCOMPARE(access.thumbnailRows().size(), 127);
        // Without preserve everything goes.
        workspace.refresh();
        QVERIFY(waitListed(workspace));
        QCOMPARE(access.thumbnailRows().size(), 0);
        QVERIFY(!workspace.item(1).contains(u"thumbnail"_qs));
    }
};

QTEST_MAIN(TestFilePreview)
#include "tst_filepreview.moc"
