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
