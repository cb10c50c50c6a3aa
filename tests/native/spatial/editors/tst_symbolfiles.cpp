// Pictures loaded from files into a symbol draft: every SVG icon of the
// Adwaita theme (accepted or refused exactly as the SVG check says), hostile
// SVGs (script, external references that must never be fetched, DOCTYPE
// entities, oversized), a PNG that announces 20000 x 20000 pixels and a file
// over 8 MiB; a refused file leaves the draft as it was.

#include "editorfixture.h"
#include "spatial/editors/spatialsymboleditor.h"
#include "spatial/symbols/symbollibrary.h"
#include "spatial/symbols/symbolrenderer.h"
#include "spatial/symbols/symbolsources.h"
#include "wmtsserver.h"

#include <QBuffer>
#include <QDirIterator>
#include <QImageReader>
#include <QTest>
#include <QtEndian>

using namespace tessary::spatial;
using namespace tessary::spatial::test;
using tessary::test::TempFolder;
using tessary::test::WmtsServer;

namespace {

// Bitwise CRC-32 as PNG uses it: the register starts as all ones, each byte is fed in lowest bit
// first, and the result is inverted at the end.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        // The cast stops sign extension: where char is signed, byte 0x89 would widen to 0xffffff89
        // and disturb the upper 24 bits.
        crc ^= quint8(byte);
        // Without a branch, 0u - (crc & 1u) is all ones when the low bit is set and zero
        // otherwise, so the polynomial is mixed in only when a one is shifted out.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A real PNG written by ImageMagick whose header then announces another size
// (with a valid checksum), so only a reader that trusts the header is fooled.
QByteArray pngAnnouncing(const TempFolder &folder, int width, int height)
{
    const QString path = folder.filePath(QStringLiteral("small.png"));
    runTool(QStringLiteral("convert"),
        { QStringLiteral("-size"), QStringLiteral("64x64"), QStringLiteral("xc:#3366cc"), path });
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The patch keeps the length of the file and leaves the pixel data describing 64 x 64.
    QByteArray png = file.readAll();
    // Signature (8), length (4), "IHDR" (4), width, height.
    qToBigEndian(quint32(width), png.data() + 16);
    qToBigEndian(quint32(height), png.data() + 20);
    // The checksum covers the chunk type and its 13 data bytes, not the length field: 4 + 13 = 17
    // bytes from offset 12. It is stored right behind them, at 12 + 17 = 29. It has to be computed
    // after both sizes are written, or it would vouch for the old header.
    qToBigEndian(crc32(png.mid(12, 17)), png.data() + 29);
    return png;
}

// Puts the body into a 16 x 16 SVG root as it stands, without escaping. The xlink prefix is
// declared here so that a body using xlink:href is still well-formed and cannot be refused merely
// for an unknown prefix.
QString svgWith(const QString &body)
{
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                          "viewBox=\"0 0 16 16\">")
        + body + QStringLiteral("</svg>");
}

} // namespace

class TestSymbolFiles : public QObject
{
    Q_OBJECT

    SourceJobEnvironment environment;

private slots:
    // Qt Test runs initTestCase before the other slots, so the environment is isolated before an
    // editor exists.
    void initTestCase() { environment.isolate(); }
    void adwaitaIcons();
    void hostileFiles_data();
    void hostileFiles();
    void externalReferencesAreNeverFetched();
    void imagesBecomePngSources();
};

// Uses validateSymbolSvg as the yardstick: for each icon the editor must reach the same verdict
// and, on refusal, give the same reason. One editor serves the whole walk, so a refused icon has
// to leave the last accepted one in place, not just an empty draft.
void TestSymbolFiles::adwaitaIcons()
{
    const QString root = QStringLiteral("/usr/share/icons/Adwaita");
    QDirIterator it(root, { QStringLiteral("*.svg") }, QDir::Files, QDirIterator::Subdirectories);
    SpatialSymbolEditor editor;
    QVERIFY(editor.beginImport(QStringLiteral("point")));
    int accepted = 0;
    int refused = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QString error;
        const bool valid = validateSymbolSvg(file.readAll(), error);
        // Taken anew for each file, because every accepted icon changes the entry.
        const QVariantMap before = editor.entry();
        const bool loaded = editor.loadSvg(QUrl::fromLocalFile(path));
        QVERIFY2(loaded == valid, qPrintable(path));
        if (loaded) {
            ++accepted;
            const QVariantMap source = editor.activeLayer().value(QStringLiteral("source")).toMap();
            QCOMPARE(source.value(QStringLiteral("kind")).toString(), QStringLiteral("svg"));
            QCOMPARE(source.value(QStringLiteral("name")).toString(), QFileInfo(path).fileName());
            // Acceptance alone is not enough: the picture must also give a preview that is not
            // null.
            QVERIFY(!renderSymbolPreview(editor.entry(), QSize(48, 48), QStringLiteral("light"), 1.0).isNull());
        } else {
            ++refused;
            QCOMPARE(editor.feedback(), symbolErrorText(error));
            QCOMPARE(editor.entry(), before);
        }
    }
    qInfo("Adwaita SVGs: %d accepted, %d refused", accepted, refused);
    // With no theme installed the loop body would never run and check nothing; this count turns
    // that into a failure.
    QVERIFY(accepted > 100);
}

// The ending of the name decides which loader hostileFiles() calls, and an empty name stands for a
// path where no file was written. The error column holds the code whose text the editor must show.
void TestSymbolFiles::hostileFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error");

    QTest::newRow("script")
        << "script.svg" << svgWith(QStringLiteral("<script>alert(1)</script><rect width=\"8\" height=\"8\"/>")).toUtf8()
        << "invalid_symbol_svg";
    QTest::newRow("event handler")
        << "onload.svg" << svgWith(QStringLiteral("<rect width=\"8\" height=\"8\" onload=\"alert(1)\"/>")).toUtf8()
        << "invalid_symbol_svg";
    QTest::newRow("DOCTYPE entity") << "entity.svg"
                                    << QByteArray(
                                           "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY e \"&#x41;&#x41;\">]>")
            + svgWith(QStringLiteral("<desc>&e;</desc><rect width=\"8\" height=\"8\"/>")).toUtf8()
                                    << "invalid_symbol_svg";
    // Plain rects in well-formed XML, so only the bulk of the file is left as a reason to refuse
    // it. The loop stops once the body reaches 614400 characters, and i % 16 keeps x inside the
    // view box.
    QString big;
    for (int i = 0; big.size() < 600 * 1024; ++i)
        big += QStringLiteral("<rect x=\"%1\" y=\"1\" width=\"1\" height=\"1\"/>").arg(i % 16);
    QTest::newRow("600 KB") << "big.svg" << svgWith(big).toUtf8() << "invalid_symbol_svg";
    QTest::newRow("not XML") << "broken.svg" << QByteArray("<svg") << "invalid_symbol_svg";
    // The content stays empty here because building it needs a temporary folder; hostileFiles()
    // fills it in.
    QTest::newRow("PNG announcing 20000 x 20000") << "huge.png" << QByteArray() << "invalid_symbol_image";
    // One byte over the limit, 8388609 in all. The bytes are no picture either, yet the file error
    // is expected and not the image error.
    QTest::newRow("over 8 MiB") << "large.png" << QByteArray(8 * 1024 * 1024 + 1, 'x') << "symbol_file_error";
    QTest::newRow("no such file") << "" << QByteArray() << "symbol_file_error";
}

void TestSymbolFiles::hostileFiles()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, error);

    TempFolder folder;
    if (name == u"huge.png") {
        content = pngAnnouncing(folder, 20000, 20000);
        // pngAnnouncing() returns nothing when the file cannot be opened; the header up to the end
        // of the height takes 24 bytes.
        QVERIFY(content.size() > 24);
        // Qt itself reads the announced size from the header.
        QBuffer buffer(&content);
        QImageReader reader(&buffer);
        // Proves that the altered header is readable, so the refusal further down is not caused by
        // a damaged one.
        QCOMPARE(reader.size(), QSize(20000, 20000));
    }
    const QString path
        = name.isEmpty() ? folder.filePath(QStringLiteral("missing.svg")) : folder.writeFile(name, content);

    SpatialDocument document;
    const QString layer = createLayer(document, QStringLiteral("point"), QStringLiteral("点"));
    SpatialSymbolEditor editor;
    editor.setDocument(&document);
    QVERIFY(editor.beginTarget(layer));
    const QVariantMap before = editor.entry();
    // A refused file must not turn an inherited symbol into one of the layer's own, so this state
    // is compared as well as the entry.
    const bool inherited = editor.inherited();
    const QUrl url = QUrl::fromLocalFile(path);
    // An empty name does not end in .svg, so the row without a file goes through loadImage.
    QVERIFY(!(name.endsWith(QLatin1String(".svg")) ? editor.loadSvg(url) : editor.loadImage(url)));
    QCOMPARE(editor.feedback(), symbolErrorText(error));
    QCOMPARE(editor.entry(), before);
    QCOMPARE(editor.inherited(), inherited);
    QVERIFY(!editor.dirty());
}

// A local server counts requests while four kinds of reference point at it: an image, a reused
// shape, a paint and a style sheet import. Each is tried twice, once through loadSvg, which must
// refuse it, and once directly through the renderer.
void TestSymbolFiles::externalReferencesAreNeverFetched()
{
    WmtsServer server;
    QVERIFY(server.listen());
    const QString base = server.baseUrl().toString();
    const QStringList bodies {
        QStringLiteral("<image href=\"%1tile.png\" width=\"16\" height=\"16\"/>").arg(base),
        QStringLiteral("<use xlink:href=\"%1shape.svg#a\"/>").arg(base),
        QStringLiteral("<rect width=\"16\" height=\"16\" fill=\"url(%1paint.svg#g)\"/>").arg(base),
        QStringLiteral("<style>@import url(%1style.css);</style><rect width=\"16\" height=\"16\"/>").arg(base),
    };
    TempFolder folder;
    SpatialSymbolEditor editor;
    QVERIFY(editor.beginImport(QStringLiteral("point")));
    const QVariantMap before = editor.entry();
    int index = 0;
    for (const QString &body : bodies) {
        const QString path = folder.writeFile(QStringLiteral("external-%1.svg").arg(index++), svgWith(body).toUtf8());
        QVERIFY2(!editor.loadSvg(QUrl::fromLocalFile(path)), qPrintable(body));
        QCOMPARE(editor.feedback(), symbolErrorText(QStringLiteral("invalid_symbol_svg")));
        QCOMPARE(editor.entry(), before);
        // Even a symbol that carries the picture anyway draws without asking.
        QVariantMap symbol = before;
        // Writing the source into a copy of the entry goes round loadSvg and its refusal, so the
        // renderer really receives the reference.
        symbol.insert(QStringLiteral("source"),
            QVariantMap { { QStringLiteral("kind"), QStringLiteral("svg") },
                { QStringLiteral("name"), QStringLiteral("x.svg") }, { QStringLiteral("svg"), svgWith(body) } });
        // The returned picture does not matter; only a request made while drawing would.
        renderSymbolPreview(symbol, QSize(32, 32), QStringLiteral("light"), 1.0);
    }
    // Runs the event loop for a while so that a request already queued could still arrive. Without
    // the wait the count could be zero simply because nothing had been processed yet.
    QTest::qWait(300);
    QCOMPARE(server.requestCount(), 0);
}

// A JPEG larger than the limit must end up as an embedded image source that can be decoded again,
// under the file name it was picked by.
void TestSymbolFiles::imagesBecomePngSources()
{
    TempFolder folder;
    const QString jpeg = folder.filePath(QStringLiteral("photo.jpg"));
    runTool(QStringLiteral("convert"),
        { QStringLiteral("-size"), QStringLiteral("1500x900"), QStringLiteral("plasma:"), jpeg });
    SpatialSymbolEditor editor;
    QVERIFY(editor.beginImport(QStringLiteral("point")));
    QVERIFY2(editor.loadImage(QUrl::fromLocalFile(jpeg)), qPrintable(editor.feedback()));
    const QVariantMap source = editor.activeLayer().value(QStringLiteral("source")).toMap();
    QCOMPARE(source.value(QStringLiteral("kind")).toString(), QStringLiteral("image"));
    QCOMPARE(source.value(QStringLiteral("name")).toString(), QStringLiteral("photo.jpg"));
    const QImage picture = decodeImageSource(source.value(QStringLiteral("data")).toString());
    // Scaled to fit 1024 x 1024.
    QCOMPARE(picture.size(), QSize(1024, 614));
    QCOMPARE(editor.layers().value(0).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("图片符号"));
    QVERIFY(editor.valid());
}

// Supplies main(), which runs the private slots above. The moc output is included below because a
// Q_OBJECT class declared in a .cpp file needs it in the same translation unit.
QTEST_MAIN(TestSymbolFiles)
#include "tst_symbolfiles.moc"
