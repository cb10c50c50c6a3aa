// Pictures imported as symbols, made by independent tools: ImageMagick for
// JPEG, PNG and BMP files of every size, cwebp for WebP, exiftool for the
// recorded orientation.

#include "programrunner.h"
#include "spatial/symbols/symbolsources.h"
#include "testsupport.h"

#include <QBuffer>
#include <QTest>

using namespace tessary::spatial;
using tessary::test::TempFolder;
using namespace Qt::StringLiterals;

namespace {

QString run(const QString &program, const QStringList &arguments)
{
    QString error;
    tessary::test::toolOutput(program, arguments, &error);
    return error;
}

QImage importedPicture(const QVariantMap &source)
{
    return QImage::fromData(QByteArray::fromBase64(source.value(u"data"_s).toString().toLatin1()), "PNG");
}

QString base64Of(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return QString::fromLatin1(bytes.toBase64());
}

const QString kSvgOpen = u"<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 16 16\">"_s;

QByteArray svgOf(const QString &body)
{
    return (kSvgOpen + body + u"</svg>"_s).toUtf8();
}

// A symbol of exactly `elements` elements, the root included.
QByteArray svgOfElements(int elements)
{
    return svgOf(QString(u"<rect width=\"1\" height=\"1\"/>"_s).repeated(elements - 1));
}

// A rectangle `depth` levels deep, the root being the first.
QByteArray svgOfDepth(int depth)
{
    return svgOf(QString(u"<g>"_s).repeated(depth - 2) + u"<rect width=\"1\" height=\"1\"/>"_s
        + QString(u"</g>"_s).repeated(depth - 2));
}

// Path data of exactly `characters`, in two paths.
QByteArray svgOfPathData(int characters)
{
    const QString head = u"M0 0L8 8"_s;
    const int first = characters / 2;
    const QString a = head + QString(first - head.size(), u' ');
    const QString b = head + QString(characters - first - head.size(), u' ');
    return svgOf(u"<path d=\""_s + a + u"\"/><path d=\""_s + b + u"\"/>"_s);
}

// A symbol of exactly `bytes`, padded by a comment.
QByteArray svgOfBytes(qsizetype bytes)
{
    const QByteArray shape = svgOf(u"<rect width=\"4\" height=\"4\"/><!---->"_s);
    QByteArray padded = shape;
    padded.insert(padded.indexOf("-->"), QByteArray(bytes - shape.size(), 'x'));
    return padded;
}

} // namespace

class TestSymbolSources : public QObject
{
    Q_OBJECT

    TempFolder folder;

    QString make(const QString &name, const QStringList &convertArguments)
    {
        const QString path = folder.filePath(name);
        const QString error = run(u"/usr/bin/convert"_s, convertArguments + QStringList { path });
        if (!error.isEmpty())
            qFatal("%s", qPrintable(error));
        return path;
    }

private slots:
    void initTestCase()
    {
        if (run(u"/usr/bin/convert"_s, { u"-version"_s }).size() > 0 || run(u"cwebp"_s, { u"-version"_s }).size() > 0
            || run(u"exiftool"_s, { u"-ver"_s }).size() > 0)
            QSKIP("imagemagick, webp and exiftool (tools/packages/styles.txt) are needed");
    }

    void imports_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("error");
        QTest::newRow("large photo scaled") << u"photo.jpg"_s << QSize(1024, 768) << QString();
        QTest::newRow("too wide") << u"strip.jpg"_s << QSize() << u"invalid_symbol_image"_s;
        QTest::newRow("too many pixels") << u"huge.png"_s << QSize() << u"invalid_symbol_image"_s;
        QTest::newRow("turned by its orientation") << u"turned.jpg"_s << QSize(20, 40) << QString();
        QTest::newRow("webp") << u"leaf.webp"_s << QSize(30, 30) << QString();
        QTest::newRow("bmp") << u"box.bmp"_s << QSize(12, 10) << QString();
        QTest::newRow("svg named png") << u"drawing.png"_s << QSize() << u"invalid_symbol_image"_s;
        QTest::newRow("not an svg") << u"fake.SVG"_s << QSize() << u"invalid_symbol_svg"_s;
        QTest::newRow("nine MiB") << u"big.png"_s << QSize() << u"symbol_file_error"_s;
        QTest::newRow("missing") << u"missing.png"_s << QSize() << u"symbol_file_error"_s;
    }

    void imports()
    {
        QFETCH(QString, file);
        QFETCH(QSize, size);
        QFETCH(QString, error);
        QString path = folder.filePath(file);
        if (file == u"photo.jpg"_s) {
            make(file, { u"-size"_s, u"4000x3000"_s, u"gradient:red-blue"_s });
        } else if (file == u"strip.jpg"_s) {
            make(file, { u"-size"_s, u"9000x100"_s, u"xc:green"_s });
        } else if (file == u"huge.png"_s) {
            make(file, { u"-size"_s, u"5000x4000"_s, u"xc:white"_s });
        } else if (file == u"turned.jpg"_s) {
            make(file, { u"-size"_s, u"40x20"_s, u"xc:orange"_s });
            QCOMPARE(run(u"exiftool"_s, { u"-q"_s, u"-overwrite_original"_s, u"-Orientation#=6"_s, path }), QString());
        } else if (file == u"leaf.webp"_s) {
            const QString png = make(u"leaf.png"_s, { u"-size"_s, u"30x30"_s, u"xc:lime"_s });
            QCOMPARE(run(u"cwebp"_s, { u"-quiet"_s, png, u"-o"_s, path }), QString());
        } else if (file == u"box.bmp"_s) {
            make(file, { u"-size"_s, u"12x10"_s, u"xc:navy"_s });
        } else if (file == u"drawing.png"_s) {
            path = folder.writeFile(file,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 4 4\"><rect width=\"4\" height=\"4\"/></svg>");
        } else if (file == u"fake.SVG"_s) {
            path = folder.writeFile(file, "not an svg at all");
        } else if (file == u"big.png"_s) {
            path = folder.writeFile(file, QByteArray(9 * 1024 * 1024, 'x'));
        }
        QVariantMap source { { u"untouched"_s, true } };
        QString code;
        const bool ok = importSymbolFile(QUrl::fromLocalFile(path), source, code);
        QCOMPARE(code, error);
        QCOMPARE(ok, error.isEmpty());
        if (!ok) {
            QCOMPARE(source, (QVariantMap { { u"untouched"_s, true } }));
            return;
        }
        QCOMPARE(source.value(u"kind"_s).toString(), u"image"_s);
        QCOMPARE(source.value(u"name"_s).toString(), file);
        const QImage picture = importedPicture(source);
        QCOMPARE(picture.size(), size);
        // What was imported passes the strict check of stored sources.
        QVERIFY(validateImageSource(source.value(u"data"_s).toString(), code));
        if (file == u"turned.jpg"_s)
            QVERIFY(picture.pixelColor(10, 35).red() > 200);
    }

    // The static SVG subset at its limits: each limit is met exactly and
    // passed by one, and each element and attribute kind outside the
    // subset is refused on its own in an otherwise plain symbol.
    void svgWhitelistLimits_data()
    {
        QTest::addColumn<QByteArray>("svg");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain") << svgOf(u"<rect width=\"8\" height=\"8\" fill=\"#c00\"/>"_s) << true;
        QTest::newRow("500,000 bytes") << svgOfBytes(500000) << true;
        QTest::newRow("500,001 bytes") << svgOfBytes(500001) << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("2048 elements") << svgOfElements(2048) << true;
        QTest::newRow("2049 elements") << svgOfElements(2049) << false;
        QTest::newRow("32 levels") << svgOfDepth(32) << true;
        QTest::newRow("33 levels") << svgOfDepth(33) << false;
        QTest::newRow("64,000 path characters") << svgOfPathData(64000) << true;
        QTest::newRow("64,001 path characters") << svgOfPathData(64001) << false;
        QTest::newRow("points count as path data")
            << svgOf(u"<polyline points=\"0,0 8,8"_s + QString(64000, u' ') + u"\"/>"_s) << false;
        QTest::newRow("XML declaration") << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")
                + svgOf(u"<rect width=\"8\" height=\"8\"/>"_s)
                                        << true;
        QTest::newRow("style sheet instruction")
            << QByteArray("<?xml-stylesheet href=\"a.css\"?>") + svgOf(u"<rect width=\"8\" height=\"8\"/>"_s)
            << false;
        QTest::newRow("title and description")
            << svgOf(u"<title>井</title><desc>说明</desc><rect width=\"8\" height=\"8\"/>"_s) << true;
        QTest::newRow("local gradient")
            << svgOf(u"<defs><linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"red\"/>"
                     "<stop offset=\"1\" stop-color=\"blue\"/></linearGradient></defs>"
                     "<rect width=\"8\" height=\"8\" fill=\"url(#g)\"/>"_s)
            << true;
        QTest::newRow("reference with a space") << svgOf(u"<rect width=\"8\" height=\"8\" fill=\"url( #g)\"/>"_s)
                                                << false;
        QTest::newRow("reference to a file")
            << svgOf(u"<rect width=\"8\" height=\"8\" fill=\"url(paint.svg#g)\"/>"_s) << false;
        QTest::newRow("at sign in a value") << svgOf(u"<rect id=\"a@b\" width=\"8\" height=\"8\"/>"_s) << false;
        QTest::newRow("backslash in a value") << svgOf(u"<rect id=\"a\\b\" width=\"8\" height=\"8\"/>"_s) << false;
        QTest::newRow("root not svg")
            << u"<g xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"8\" height=\"8\"/></g>"_s.toUtf8() << false;
        QTest::newRow("root in another namespace")
            << u"<svg xmlns=\"urn:other\" viewBox=\"0 0 16 16\"><rect width=\"8\" height=\"8\"/></svg>"_s.toUtf8()
            << false;
        QTest::newRow("element in another namespace")
            << (u"<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:o=\"urn:o\" viewBox=\"0 0 16 16\">"
                "<o:rect width=\"8\" height=\"8\"/></svg>"_s)
                   .toUtf8()
            << false;
        QTest::newRow("empty view box") << u"<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 0 16\">"
                                           "<rect width=\"8\" height=\"8\"/></svg>"_s.toUtf8()
                                        << false;
        const char *const elements[] = { "text", "image", "use", "style", "script", "filter", "mask", "clipPath",
            "a", "animate", "set", "foreignObject", "pattern", "symbol", "switch", "marker" };
        for (const char *element : elements) {
            QTest::newRow(qPrintable(u"element "_s + QLatin1String(element)))
                << svgOf(u"<%1/><rect width=\"8\" height=\"8\"/>"_s.arg(QLatin1String(element))) << false;
        }
        const char *const attributes[] = { "style=\"fill:red\"", "class=\"a\"", "href=\"#a\"",
            "onclick=\"x()\"", "xml:space=\"preserve\"", "filter=\"url(#f)\"", "clip-path=\"url(#c)\"",
            "mask=\"url(#m)\"" };
        for (const char *attribute : attributes) {
            QTest::newRow(qPrintable(u"attribute "_s + QLatin1String(attribute)))
                << svgOf(u"<rect width=\"8\" height=\"8\" %1/>"_s.arg(QLatin1String(attribute))) << false;
        }
    }
    void svgWhitelistLimits()
    {
        QFETCH(QByteArray, svg);
        QFETCH(bool, accepted);
        QString error;
        QCOMPARE(validateSymbolSvg(svg, error), accepted);
        QCOMPARE(error, accepted ? QString() : u"invalid_symbol_svg"_s);
        // A file goes through the same check.
        if (!svg.isEmpty()) {
            const QString path = folder.writeFile(u"limit.svg"_s, svg);
            QVariantMap source;
            error.clear();
            QCOMPARE(importSymbolFile(QUrl::fromLocalFile(path), source, error), accepted);
            if (accepted)
                QCOMPARE(source.value(u"svg"_s).toString().toUtf8(), svg);
            else
                QVERIFY(source.isEmpty());
        }
    }

    void storedSources()
    {
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QString error;
        QVERIFY(validateImageSource(base64Of(picture, "PNG"), error));
        QVERIFY(!validateImageSource(base64Of(picture, "JPEG"), error));
        QCOMPARE(error, u"invalid_symbol_image"_s);
        QVERIFY(!validateImageSource(base64Of(picture, "PNG").insert(4, u'*'), error));
        QVERIFY(!validateImageSource(QString(1398105, u'A'), error));
        QVERIFY(!validateImageSource(QString(), error));
        // A PNG announcing 1025 pixels a side is refused before decoding.
        QImage wide(1025, 1, QImage::Format_RGB32);
        wide.fill(Qt::blue);
        QVERIFY(!validateImageSource(base64Of(wide, "PNG"), error));
    }

    void perThreadCache()
    {
        QList<QString> sources;
        for (int i = 0; i < 6; ++i) {
            QImage picture(1024, 1024, QImage::Format_ARGB32);
            picture.fill(QColor::fromHsv(i * 40, 200, 200));
            sources.append(base64Of(picture, "PNG"));
        }
        const QImage first = decodeImageSource(sources.first());
        QCOMPARE(decodeImageSource(sources.first()).cacheKey(), first.cacheKey());
        // Four more pictures of 4 MiB fill the 16 MiB: the first goes.
        for (int i = 1; i < 5; ++i)
            decodeImageSource(sources.at(i));
        QVERIFY(decodeImageSource(sources.first()).cacheKey() != first.cacheKey());
    }
};

QTEST_MAIN(TestSymbolSources)
#include "tst_symbolsources.moc"
