#include "ui/iconimages.h"
#include "ui/svgtextimageprovider.h"

#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>
#include <QUrl>

using tessary::ui::IconImages;
using tessary::ui::SvgTextImageProvider;

namespace {

// A red bar across the middle of a 20 x 10 document, on nothing.
const QByteArray kWideDocument
    = QByteArrayLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10" viewBox="0 0 20 10">)"
                        R"(<rect x="0" y="4" width="20" height="2" fill="#ff0000"/></svg>)");

// The id the engine hands the provider for a document that QML encoded
// with encodeURIComponent: the address's path after the provider's name.
QString engineId(const QByteArray &document)
{
    const QUrl url(IconImages::prefix() + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(document))));
    return url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).mid(1);
}

} // namespace

class TestSvgTextImageProvider : public QObject
{
    Q_OBJECT
private slots:
    void drawsAtTheRequestedSize_data()
    {
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<QSize>("drawn");
        QTest::newRow("natural size") << QSize() << QSize(20, 10);
        QTest::newRow("box of the same shape") << QSize(40, 20) << QSize(40, 20);
        QTest::newRow("square box keeps the shape") << QSize(30, 30) << QSize(30, 15);
        QTest::newRow("width only") << QSize(60, 0) << QSize(60, 30);
        QTest::newRow("height only") << QSize(0, 5) << QSize(10, 5);
    }

    void drawsAtTheRequestedSize()
    {
        QFETCH(QSize, requested);
        QFETCH(QSize, drawn);
        SvgTextImageProvider provider;
        QSize natural;
        const QImage image = provider.requestImage(engineId(kWideDocument), &natural, requested);
        QCOMPARE(natural, QSize(20, 10));
        QCOMPARE(image.size(), drawn);
        // The colour written as "#ff0000" (kept encoded by the engine) is drawn.
        QCOMPARE(image.pixelColor(drawn.width() / 2, drawn.height() / 2), QColor(Qt::red));
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    }

    void brokenDocumentDrawsNothing_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not svg") << QByteArrayLiteral("<html><body>no drawing</body></html>");
        QTest::newRow("cut off") << kWideDocument.left(40);
    }

    void brokenDocumentDrawsNothing()
    {
        QFETCH(QByteArray, document);
        SvgTextImageProvider provider;
        QSize natural;
        QVERIFY(provider.requestImage(engineId(document), &natural, QSize(16, 16)).isNull());
    }

    // Through an engine as the icons use it: the singleton installs the
    // provider once, and a plain Image is ready the moment it is made,
    // without the image reader thread.
    void imageIsReadyWhenMade()
    {
        IconImages::registerQmlTypes();
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick
            import Tessary.Ui 1.0
            Image {
                property string document
                sourceSize: Qt.size(40, 20)
                source: IconImages.prefix + encodeURIComponent(document)
            }
        )",
            QUrl());
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        QScopedPointer<QObject> image(component.createWithInitialProperties(
            { { QStringLiteral("document"), QString::fromUtf8(kWideDocument) } }));
        QVERIFY(image);
        QVERIFY(engine.imageProvider(QStringLiteral("tessary-svg")));
        QCOMPARE(image->property("status").toInt(), 1); // Image.Ready
        QCOMPARE(image->property("implicitWidth").toReal(), 40.0);
        IconImages::install(&engine);
        QVERIFY(engine.imageProvider(QStringLiteral("tessary-svg")));
    }
};

QTEST_MAIN(TestSvgTextImageProvider)
#include "tst_svgtextimageprovider.moc"
