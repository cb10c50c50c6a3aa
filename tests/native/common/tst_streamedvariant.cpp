// Attribute rows written without a stream: every value a row can hold must
// come out as the very bytes QDataStream writes for it, nested, null and
// odd values above all; any other value is left to the stream.

#include "common/datastreamversion.h"
#include "common/streamedvariant.h"

#include <QBuffer>
#include <QDate>
#include <QDateTime>
#include <QPointF>
#include <QTest>
#include <cmath>
#include <limits>

using namespace tessary;

namespace {

QByteArray streamed(const QVariant &value)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    prepareDataStream(stream);
    stream << value;
    return bytes;
}

} // namespace

class StreamedVariantTest : public QObject
{
    Q_OBJECT

private slots:
    void sameBytesAsTheStream_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("no value") << QVariant();
        QTest::newRow("true") << QVariant(true);
        QTest::newRow("false") << QVariant(false);
        QTest::newRow("int") << QVariant(-123456);
        QTest::newRow("uint") << QVariant(4000000000u);
        QTest::newRow("qint64") << QVariant(qint64(-9007199254740993LL));
        QTest::newRow("quint64") << QVariant(quint64(18446744073709551615ULL));
        QTest::newRow("double") << QVariant(116.39123456789);
        QTest::newRow("negative zero") << QVariant(-0.0);
        QTest::newRow("NaN") << QVariant(std::numeric_limits<double>::quiet_NaN());
        QTest::newRow("infinity") << QVariant(-std::numeric_limits<double>::infinity());
        QTest::newRow("smallest denormal") << QVariant(std::numeric_limits<double>::denorm_min());
        QTest::newRow("Chinese text") << QVariant(QStringLiteral("北京市朝阳区"));
        QTest::newRow("text beyond the BMP") << QVariant(QStringLiteral("𠀀😀 a"));
        QTest::newRow("empty text") << QVariant(QLatin1String(""));
        QTest::newRow("null text") << QVariant(QString());
        QTest::newRow("bytes") << QVariant(QByteArray("\0\xff\x01", 3));
        QTest::newRow("null bytes") << QVariant(QByteArray());
        QTest::newRow("string list") << QVariant(
            QStringList { QStringLiteral("a"), QString(), QLatin1String(""), QStringLiteral("点") });
        // Typed but without a value, as a stored row may decode.
        QTest::newRow("double without a value") << QVariant(QMetaType::fromType<double>());
        QTest::newRow("text without a value") << QVariant(QMetaType::fromType<QString>());
        QTest::newRow("list without a value") << QVariant(QMetaType::fromType<QVariantList>());
        QTest::newRow("row of cells") << QVariant(QVariantList {
            QVariant(), 1.5, QStringLiteral("p1"), qint64(7), true, QVariant(QMetaType::fromType<double>()) });
        QTest::newRow("attributes") << QVariant(QVariantMap { { QStringLiteral("name"), QStringLiteral("点 1") },
            { QStringLiteral("lon"), 100.1 }, { QStringLiteral("lat"), 30.0 }, { QStringLiteral("id"), 3 },
            { QStringLiteral("空"), QVariant() }, { QString(), QStringLiteral("no key") } });
        QTest::newRow("nested") << QVariant(QVariantMap {
            { QStringLiteral("list"), QVariantList { QVariantMap { { QStringLiteral("x"), 1 } }, QVariantList {} } },
            { QStringLiteral("map"), QVariantMap {} } });
    }

    void sameBytesAsTheStream()
    {
        QFETCH(QVariant, value);
        QByteArray out("prefix");
        QVERIFY(appendStreamedVariant(out, value));
        QCOMPARE(out, QByteArray("prefix") + streamed(value));
    }

    // A value it does not know, even deep inside a map, is left to the
    // stream, with what was appended before it taken back.
    void otherValuesAreLeftToTheStream_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("date") << QVariant(QDate(2024, 2, 29));
        QTest::newRow("date and time") << QVariant(QDateTime(QDate(2024, 2, 29), QTime(12, 0), Qt::UTC));
        QTest::newRow("point") << QVariant(QPointF(1, 2));
        QTest::newRow("date deep in a map") << QVariant(
            QVariantMap { { QStringLiteral("a"), 1 }, { QStringLiteral("b"), QVariantList { 2, QDate(2024, 1, 1) } } });
    }

    void otherValuesAreLeftToTheStream()
    {
        QFETCH(QVariant, value);
        QByteArray out("prefix");
        QVERIFY(!appendStreamedVariant(out, value));
        QCOMPARE(out, QByteArray("prefix"));
    }
};

QTEST_GUILESS_MAIN(StreamedVariantTest)
#include "tst_streamedvariant.moc"
