// Attribute rows written and read without a stream: every value a row can
// hold must come out as the very bytes QDataStream writes for it, and read
// back as the very value QDataStream reads, nested, null and odd values
// above all; any other value, and any damaged bytes, are left to the stream.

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

QVariant streamRead(const QByteArray &bytes)
{
    QDataStream stream(bytes);
    prepareDataStream(stream);
    QVariant value;
    stream >> value;
    return value;
}

// Two values alike down to null against empty texts (which compare equal
// but are stored apart) and to a NaN's bits (which never compare equal).
void compareExactly(const QVariant &actual, const QVariant &expected)
{
    QCOMPARE(actual.metaType(), expected.metaType());
    QCOMPARE(actual.isNull(), expected.isNull());
    QCOMPARE(streamed(actual), streamed(expected));
}

} // namespace

class StreamedVariantTest : public QObject
{
    Q_OBJECT

private slots:
    void sameBytesAsTheStream_data()
    {
        QTest::addColumn<QVariant>("value");
        // Read back without a stream: all but a value typed but marked
        // without one, which is left to the stream.
        QTest::addColumn<bool>("readable");
        QTest::newRow("no value") << QVariant() << true;
        QTest::newRow("empty bytes") << QVariant(QByteArray("")) << true;
        QTest::newRow("empty list") << QVariant(QVariantList()) << true;
        QTest::newRow("empty string list") << QVariant(QStringList()) << true;
        QTest::newRow("true") << QVariant(true) << true;
        QTest::newRow("false") << QVariant(false) << true;
        QTest::newRow("int") << QVariant(-123456) << true;
        QTest::newRow("uint") << QVariant(4000000000u) << true;
        QTest::newRow("qint64") << QVariant(qint64(-9007199254740993LL)) << true;
        QTest::newRow("quint64") << QVariant(quint64(18446744073709551615ULL)) << true;
        QTest::newRow("double") << QVariant(116.39123456789) << true;
        QTest::newRow("negative zero") << QVariant(-0.0) << true;
        QTest::newRow("NaN") << QVariant(std::numeric_limits<double>::quiet_NaN()) << true;
        QTest::newRow("infinity") << QVariant(-std::numeric_limits<double>::infinity()) << true;
        QTest::newRow("smallest denormal") << QVariant(std::numeric_limits<double>::denorm_min()) << true;
        QTest::newRow("Chinese text") << QVariant(QStringLiteral("北京市朝阳区")) << true;
        QTest::newRow("text beyond the BMP") << QVariant(QStringLiteral("𠀀😀 a")) << true;
        QTest::newRow("empty text") << QVariant(QLatin1String("")) << true;
        QTest::newRow("null text") << QVariant(QString()) << true;
        QTest::newRow("bytes") << QVariant(QByteArray("\0\xff\x01", 3)) << true;
        QTest::newRow("null bytes") << QVariant(QByteArray()) << true;
        QTest::newRow("string list") << QVariant(QStringList { QStringLiteral("a"), QString(), QLatin1String(""),
            QStringLiteral("点") }) << true;
        // Typed but without a value, as a stored row may decode.
        QTest::newRow("double without a value") << QVariant(QMetaType::fromType<double>()) << false;
        QTest::newRow("text without a value") << QVariant(QMetaType::fromType<QString>()) << false;
        QTest::newRow("list without a value") << QVariant(QMetaType::fromType<QVariantList>()) << false;
        QTest::newRow("row of cells") << QVariant(QVariantList { QVariant(), 1.5, QStringLiteral("p1"), qint64(7),
            true }) << true;
        QTest::newRow("typed without a value in a row")
            << QVariant(QVariantList { 1.5, QVariant(QMetaType::fromType<double>()) }) << false;
        QTest::newRow("attributes") << QVariant(QVariantMap { { QStringLiteral("name"), QStringLiteral("点 1") },
            { QStringLiteral("lon"), 100.1 }, { QStringLiteral("lat"), 30.0 }, { QStringLiteral("id"), 3 },
            { QStringLiteral("空"), QVariant() }, { QString(), QStringLiteral("no key") } })
                                    << true;
        QTest::newRow("nested") << QVariant(QVariantMap {
            { QStringLiteral("list"), QVariantList { QVariantMap { { QStringLiteral("x"), 1 } }, QVariantList {} } },
            { QStringLiteral("map"), QVariantMap {} } })
                                << true;
    }

    void sameBytesAsTheStream()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, readable);
        QByteArray out("prefix");
        QVERIFY(appendStreamedVariant(out, value));
        QCOMPARE(out, QByteArray("prefix") + streamed(value));

        // Read back: what the stream reads from the same bytes.
        const QByteArray bytes = streamed(value);
        QVariant read;
        QCOMPARE(readStreamedVariant(bytes, read), readable);
        if (readable)
            compareExactly(read, streamRead(bytes));
    }

    // Damaged bytes are left to the stream, which refuses them: every cut
    // of a row, a byte too many, a text of an odd byte count, a count far
    // beyond the bytes, an unknown type.
    void damagedBytesAreLeftToTheStream()
    {
        const QByteArray row = streamed(QVariantMap { { QStringLiteral("name"), QStringLiteral("点 1") },
            { QStringLiteral("cells"), QVariantList { 1.5, QVariant(), qint64(3), QStringLiteral("北京") } } });
        QVariant read;
        QVERIFY(readStreamedVariant(row, read));
        for (qsizetype cut = 0; cut < row.size(); ++cut)
            QVERIFY2(!readStreamedVariant(row.left(cut), read), qPrintable(QString::number(cut)));
        QVERIFY(!readStreamedVariant(row + '\0', read));

        const QByteArray text = streamed(QVariant(QStringLiteral("ab")));
        QByteArray odd = text.left(5) + QByteArray::fromHex("00000003") + text.mid(9) + 'x';
        QVERIFY(!readStreamedVariant(odd, read));
        const QByteArray list = streamed(QVariant(QVariantList { 1 }));
        QVERIFY(!readStreamedVariant(list.left(5) + QByteArray::fromHex("7ffffff0") + list.mid(9), read));
        QVERIFY(!readStreamedVariant(streamed(QVariant(QDate(2024, 2, 29))), read));
        QVERIFY(!readStreamedVariant(QByteArray(), read));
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
