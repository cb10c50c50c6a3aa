// The store's JSON writer and search text against Qt's own conversions,
// which they must match byte for byte: the stored blob and search column are
// what earlier versions wrote, what the loader parses and what a search
// matches.
#include "ai/store/compactjson.h"
#include "ai/store/searchtext.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>
#include <QUrl>
#include <QUuid>
#include <cmath>
#include <limits>

using namespace tessary::ai;

namespace {

QByteArray qtJson(const QVariantList &list)
{
    return QJsonDocument(QJsonArray::fromVariantList(list)).toJson(QJsonDocument::Compact);
}

// Takes raw code units because a string literal cannot name a lone surrogate such as 0xd800. QChar
// stores the unit unchecked, so ill-formed UTF-16 reaches the writers as given.
QString units(std::initializer_list<char16_t> codes)
{
    QString text;
    for (char16_t code : codes)
        text.append(QChar(code));
    return text;
}

} // namespace

class TestStoreText : public QObject
{
    Q_OBJECT
private slots:
    void sameAsQt_data();
    void sameAsQt();
    void messageList();
    void searchText_data();
    void searchText();
    void randomUnits();
};

void TestStoreText::sameAsQt_data()
{
    QTest::addColumn<QVariant>("value");
    QString controls;
    // Covers 0x00 to 0x1f, which JSON forbids unescaped in a string. The line after the loop adds
    // the quote and backslash, which need escapes too, and DEL and the slash, which may stand as
    // they are.
    for (char16_t c = 0; c < 0x20; ++c)
        controls.append(QChar(c));
    controls += u"\x7f\"\\/"_qs;
    QTest::newRow("empty string") << QVariant(QString());
    QTest::newRow("ascii") << QVariant(u"plain text, 123"_qs);
    QTest::newRow("controls and escapes") << QVariant(controls);
    // Both sides of each step in UTF-8 length: 0x7f is the last one-byte code and 0x80 the first
    // of two, while 0x7ff and 0x800 part two bytes from three. 0xd7ff and 0xe000 are the
    // neighbours of the surrogate range.
    QTest::newRow("two and three bytes") << QVariant(
        units({ 0x7f, 0x80, 0x7ff, 0x800, 0x4e16, 0xd7ff, 0xe000, 0xfffd, 0xffff }));
    QTest::newRow("chinese and markdown") << QVariant(u"世界上共有 **177** 个国家。\n```json\n{\"a\": 1}\n```"_qs);
    QTest::newRow("surrogate pair") << QVariant(u"😀 𐐀 𠀀"_qs);
    QTest::newRow("lone high at end") << QVariant(units({ u'a', 0xd800 }));
    QTest::newRow("lone high before text") << QVariant(units({ 0xdbff, u'a' }));
    QTest::newRow("lone low") << QVariant(units({ 0xdc00, u'b' }));
    QTest::newRow("pair reversed") << QVariant(units({ 0xdc01, 0xd801 }));
    // The first high surrogate has no partner, while the second forms 😀 with 0xde00. A writer that
    // dropped two units after a failed match would lose the character.
    QTest::newRow("two highs then low") << QVariant(units({ 0xd83d, 0xd83d, 0xde00 }));
    QTest::newRow("true") << QVariant(true);
    QTest::newRow("false") << QVariant(false);
    QTest::newRow("int zero") << QVariant(0);
    QTest::newRow("int min") << QVariant(std::numeric_limits<int>::min());
    QTest::newRow("int max") << QVariant(std::numeric_limits<int>::max());
    QTest::newRow("int64 min") << QVariant(std::numeric_limits<qint64>::min());
    // Above 2^53 a double no longer holds every integer: passed through one, 9223372036854775807
    // would become 9223372036854775808, so the last digits show whether an integer stayed one.
    QTest::newRow("int64 max") << QVariant(std::numeric_limits<qint64>::max());
    QTest::newRow("unsigned") << QVariant(5u);
    QTest::newRow("uint64 max") << QVariant(std::numeric_limits<quint64>::max());
    QTest::newRow("double") << QVariant(0.1);
    QTest::newRow("integral double") << QVariant(3.0);
    QTest::newRow("negative zero") << QVariant(-0.0);
    QTest::newRow("2^62 as double") << QVariant(4611686018427387904.0);
    QTest::newRow("1e300") << QVariant(1e300);
    QTest::newRow("nan") << QVariant(std::nan(""));
    QTest::newRow("infinity") << QVariant(std::numeric_limits<double>::infinity());
    QTest::newRow("float") << QVariant(1.1f);
    // Three different kinds of nothing: a variant without a type, one holding nullptr, and one
    // typed as a string but holding a null QString.
    QTest::newRow("invalid") << QVariant();
    QTest::newRow("nullptr") << QVariant::fromValue(nullptr);
    QTest::newRow("null string variant") << QVariant(QMetaType::fromType<QString>());
    QTest::newRow("byte array") << QVariant(QByteArray("ab\x01\xff", 4));
    QTest::newRow("date time") << QVariant(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
    QTest::newRow("url") << QVariant(QUrl(u"https://example.com/a b?q=é"_qs));
    QTest::newRow("uuid") << QVariant(QUuid(u"{12345678-1234-1234-1234-123456789abc}"_qs));
    QTest::newRow("json object") << QVariant(QJsonObject { { u"b"_qs, 1 }, { u"a"_qs, u"x"_qs } });
    QTest::newRow("string list") << QVariant(QStringList { u"a"_qs, QString(), u"\"é\""_qs });
    QTest::newRow("empty list") << QVariant(QVariantList());
    QTest::newRow("empty map") << QVariant(QVariantMap());
    // QVariantMap sorts by UTF-16 code unit, so 😀, which starts with 0xd83d, comes before 0xe000
    // although its code point is higher. The empty key comes first, and B before b.
    const QVariantMap keys { { QString(), 1 }, { u"b"_qs, 2 }, { u"B"_qs, 3 }, { u"\"q\""_qs, 4 },
        { units({ 0xe000 }), 5 }, { u"😀"_qs, 6 }, { u"é"_qs, 7 }, { u"\n"_qs, 8 } };
    QTest::newRow("map keys in order") << QVariant(keys);
    // A hash iterates in no fixed order, but a QJsonObject keeps its keys sorted, so a has to be
    // written before z whatever order the hash yields.
    QTest::newRow("hash") << QVariant(QVariantHash { { u"z"_qs, 1 }, { u"a"_qs, QVariantList { 1, u"x"_qs } } });
    QTest::newRow("nested") << QVariant(QVariantList {
        keys, QVariantList { QVariant(), 2.5, QVariantMap { { u"k"_qs, QVariantList { true, u"😀"_qs } } } } });
}

void TestStoreText::sameAsQt()
{
    QFETCH(QVariant, value);
    // The value stays one element even if it is a list itself: the empty list row compares [[]],
    // not [].
    const QVariantList list { value };
    QCOMPARE(compactJson(list), qtJson(list));
}

// Records as the assistant keeps them, many and large: the writer grows its
// buffer across strings of every size.
void TestStoreText::messageList()
{
    QVariantList messages;
    // Message i holds i * 37 units, from none up to 5883. They cycle through a CJK character of
    // three bytes, a letter of one and a quote that takes two once escaped, so the output outgrows
    // the unit count.
    for (int i = 0; i < 160; ++i) {
        QString text;
        for (int j = 0; j < i * 37; ++j)
            text.append(QChar(char16_t(j % 3 == 0 ? 0x4e00 + j % 500 : j % 3 == 1 ? u'a' + j % 26 : u'"')));
        QVariantMap record { { u"role"_qs, i % 2 ? u"assistant"_qs : u"user"_qs }, { u"content"_qs, text },
            { u"streaming"_qs, false }, { u"createdAt"_qs, qint64(1700000000000) + i } };
        if (i % 5 == 0)
            record.insert(u"tool_calls"_qs,
                QVariantList { QVariantMap { { u"id"_qs, u"call_%1"_qs.arg(i) }, { u"type"_qs, u"function"_qs },
                    { u"function"_qs,
                        QVariantMap { { u"name"_qs, u"spatial_get_context"_qs }, { u"arguments"_qs, u"{}"_qs } } } } });
        messages.append(record);
    }
    QCOMPARE(compactJson(messages), qtJson(messages));
    QCOMPARE(compactJson({}), qtJson({}));
}

void TestStoreText::searchText_data()
{
    QTest::addColumn<QVariantList>("messages");
    const auto one = [](const QVariant &content) {
        return QVariantList { QVariantMap { { u"role"_qs, u"user"_qs }, { u"content"_qs, content } } };
    };
    QTest::newRow("none") << QVariantList();
    QTest::newRow("ascii") << one(u"Find the RIVER Bridge @[]`{}"_qs);
    QTest::newRow("latin and greek") << one(u"ÀÉÎÕÜ ß ẞ ΣΑΣ ς İ ı Ǆ ǅ"_qs);
    QTest::newRow("cyrillic and armenian") << one(u"ПРИВЕТ Ա Ⴀ"_qs);
    QTest::newRow("ligatures") << one(u"ﬀ ﬁ ŉ ǰ ΐ"_qs);
    QTest::newRow("fullwidth and cjk") << one(u"ＡＢＣ 中文 Ⅻ ⓐ Ⓐ"_qs);
    QTest::newRow("supplementary") << one(u"𐐀𐐨 😀 𞤀 𑢠"_qs);
    QTest::newRow("lone surrogates") << one(units({ u'A', 0xd801, u'B', 0xdc37, 0xdc00, 0xd800 }));
    QTest::newRow("lone surrogates before any change") << one(units({ 0xdc00, u'x', 0xd800, u'y' }));
    // Folding changes nothing in the first message. É in the second is the first character to
    // change, with lone surrogates before and behind it and another in the third message.
    QTest::newRow("lone surrogates around the first change")
        << QVariantList { one(units({ 0xd800, u'a', 0xdc00 })).first(),
               one(units({ 0xd801, 0xd801, u'É', 0xd801 })).first(), one(units({ 0xdc01 })).first() };
    // The newline put after each message follows the high surrogate, so it cannot pair with the
    // start of the next message.
    QTest::newRow("high surrogate ending a message")
        << QVariantList { one(units({ u'Q', 0xd83d })).first(), one(units({ 0xd83d })).first() };
    QTest::newRow("pair folded after a change") << one(units({ u'A', 0xd801, 0xdc00, 0xdc00 }));
    QTest::newRow("controls") << one(units({ u'a', u'\n', u'\t', 0x01, 0x7f, 0x85, 0xa0 }));
    QString every;
    // The counter is wider than 16 bits because a char16_t never reaches 0x10000 and the loop
    // would not end. In this run 0xdbff meets 0xdc00, the one valid pair among the surrogates.
    for (char32_t code = 1; code < 0x10000; ++code)
        every.append(QChar(char16_t(code)));
    QTest::newRow("every BMP unit") << one(every);
    QTest::newRow("no content") << QVariantList { QVariantMap { { u"role"_qs, u"tool"_qs } } };
    QTest::newRow("number content") << one(42);
    // Missing content still adds its newline: the empty string and the invalid last entry give
    // bare newlines, so the expected text is first and σecond with four newlines in all.
    QTest::newRow("several") << QVariantList { one(u"First"_qs).first(), one(QString()).first(),
        one(u"ΣECOND"_qs).first(), QVariant() };
}

void TestStoreText::searchText()
{
    QFETCH(QVariantList, messages);
    QString joined;
    for (const QVariant &entry : std::as_const(messages))
        joined += entry.toMap().value(u"content"_qs).toString() + QLatin1Char('\n');
    QCOMPARE(conversationSearchText(messages), joined.toCaseFolded().toUtf8());
}

// Random UTF-16, weighted towards surrogates, capitals and escapes, through
// both writers.
void TestStoreText::randomUnits()
{
    QRandomGenerator random(20261215);
    const char16_t picks[]
        = { u'A', u'z', u'"', u'\\', u'\n', 0x01, 0xc9, 0x3a3, 0x4e2d, 0xff21, 0xd801, 0xdc00, 0xd83d, 0xde00, 0xfffd };
    for (int round = 0; round < 50; ++round) {
        QVariantList messages;
        for (int m = 0; m < 8; ++m) {
            QString text;
            const int length = random.bounded(40);
            // About one unit in three is drawn from the whole 16-bit range, the others from the
            // fifteen picks. Four of those are surrogates, which form a pair only when a high one
            // happens to precede a low one.
            for (int i = 0; i < length; ++i)
                text.append(QChar(random.bounded(3) == 0 ? char16_t(random.bounded(0x10000))
                                                         : picks[random.bounded(int(std::size(picks)))]));
            messages.append(QVariantMap { { u"role"_qs, u"user"_qs }, { u"content"_qs, text } });
        }
        QString joined;
        for (const QVariant &entry : std::as_const(messages))
            joined += entry.toMap().value(u"content"_qs).toString() + QLatin1Char('\n');
        QCOMPARE(conversationSearchText(messages), joined.toCaseFolded().toUtf8());
        QCOMPARE(compactJson(messages), qtJson(messages));
    }
}

QTEST_APPLESS_MAIN(TestStoreText)
#include "tst_storetext.moc"
