#include "spatial/query/sourcerowvalues.h"
#include "spatial/query/sourcesqlfunctions_p.h"

#include <QList>
#include <QString>
#include <QVariantMap>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <exception>
#include <sqlite3.h>
#include <stdexcept>

namespace tessary::spatial {

namespace {

constexpr int kFunctionFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;

QString valueText(sqlite3_value *value)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
    return text ? QString::fromUtf8(text, sqlite3_value_bytes(value)) : QString();
}

void deleteReader(void *reader)
{
    delete static_cast<AttributeBlobReader *>(reader);
}

// attr()'s value for one read straight from the blob, the same as the
// QVariant road in attributeSqlValue() gives: integers of the Int and
// LongLong types and doubles keep their class, every other value becomes the
// text QVariant gives it. A sort or a condition over a million rows reads
// one per row, and a QVariant and two QStrings per row would dominate the
// scan. A text's UTF-8 bytes go into `buffer`. False for a text that holds a
// surrogate (QString converts it) or a type not read directly.
bool storedValue(const StoredAttributeValue &value, SqlValueCopy &result, QByteArray &buffer)
{
    if (!value.found)
        return result = SqlValueCopy(), true;
    switch (value.type) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        result = SqlValueCopy();
        return true;
    case QMetaType::Int:
        result = SqlValueCopy::integer(qint32(quint32(value.bits)));
        return true;
    case QMetaType::LongLong:
        result = SqlValueCopy::integer(qint64(value.bits));
        return true;
    case QMetaType::Double: {
        double real = 0;
        std::memcpy(&real, &value.bits, sizeof real);
        result = SqlValueCopy::real(real);
        return true;
    }
    case QMetaType::Bool:
        result = value.bits ? SqlValueCopy::textView("true", 4) : SqlValueCopy::textView("false", 5);
        return true;
    case QMetaType::UInt:
    case QMetaType::ULongLong: {
        buffer.resize(32);
        const int length
            = std::snprintf(buffer.data(), size_t(buffer.size()), "%llu", static_cast<unsigned long long>(value.bits));
        result = SqlValueCopy::textView(buffer.constData(), length);
        return true;
    }
    case QMetaType::QString:
        break;
    default:
        return false;
    }
    // UTF-16 big-endian to UTF-8; at most three bytes for each code unit
    // outside the surrogates.
    const quint32 units = value.textBytes / 2;
    if (buffer.size() < qsizetype(units) * 3)
        buffer.resize(qsizetype(units) * 3);
    char *out = buffer.data();
    qsizetype length = 0;
    for (quint32 i = 0; i < units; ++i) {
        const char16_t c = char16_t((value.text[2 * i] << 8) | value.text[2 * i + 1]);
        if (c < 0x80) {
            out[length++] = char(c);
        } else if (c < 0x800) {
            out[length++] = char(0xC0 | (c >> 6));
            out[length++] = char(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return false;
        } else {
            out[length++] = char(0xE0 | (c >> 12));
            out[length++] = char(0x80 | ((c >> 6) & 0x3F));
            out[length++] = char(0x80 | (c & 0x3F));
        }
    }
    result = SqlValueCopy::textView(out, length);
    return true;
}

void attrFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    // The field name is a bound parameter, constant for the statement: its
    // reader is kept with the statement.
    auto *reader = static_cast<AttributeBlobReader *>(sqlite3_get_auxdata(context, 1));
    if (!reader) {
        reader = new AttributeBlobReader(QStringList { valueText(argv[1]) });
        sqlite3_set_auxdata(context, 1, reader, deleteReader);
        reader = static_cast<AttributeBlobReader *>(sqlite3_get_auxdata(context, 1));
        if (!reader) {
            sqlite3_result_error_nomem(context);
            return;
        }
    }
    // Kept per thread: its capacity serves every row of a scan.
    thread_local QByteArray buffer;
    try {
        attributeSqlValue(
            *reader, static_cast<const char *>(sqlite3_value_blob(argv[0])), sqlite3_value_bytes(argv[0]), buffer)
            .setResult(context);
    } catch (const std::exception &) {
        sqlite3_result_error(context, "invalid_source_attributes", -1);
    }
}

template <typename T> int compareNumbers(T a, T b, bool greater)
{
    return greater ? (a > b ? 1 : 0) : (a < b ? 1 : 0);
}

int matchesOperator(const QString &value, const QString &search, const QString &op)
{
    if (op == QLatin1String("contains"))
        return value.contains(search, Qt::CaseInsensitive) ? 1 : 0;
    if (op == QLatin1String("equals"))
        return value.compare(search, Qt::CaseInsensitive) == 0 ? 1 : 0;
    if (op == QLatin1String("notEquals"))
        return value.compare(search, Qt::CaseInsensitive) != 0 ? 1 : 0;
    if (op == QLatin1String("empty"))
        return value.isEmpty() ? 1 : 0;
    if (op == QLatin1String("greater") || op == QLatin1String("less")) {
        const bool greater = op == QLatin1String("greater");
        bool okA = false, okB = false;
        const qint64 a = value.toLongLong(&okA, 10);
        const qint64 b = search.toLongLong(&okB, 10);
        if (okA && okB)
            return compareNumbers(a, b, greater);
        const double x = value.toDouble(&okA);
        const double y = search.toDouble(&okB);
        if (okA && okB)
            return compareNumbers(x, y, greater);
    }
    return 0;
}

// The code points above ASCII that case folding turns into ASCII letters
// (the Kelvin sign, the long s, ...), found once from Qt's own tables.
const QList<char32_t> &foldsToAscii()
{
    static const QList<char32_t> points = [] {
        QList<char32_t> found;
        for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
            if (QChar::toCaseFolded(c) < 0x80)
                found.append(c);
        }
        return found;
    }();
    return points;
}

// The code point of the UTF-8 sequence at `text`, its length in `length`;
// 0 for a sequence that is not valid.
char32_t decodeUtf8(const unsigned char *text, int available, int &length)
{
    const unsigned char lead = text[0];
    char32_t c = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (length > available)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (text[i] & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return c;
}

// "contains" of an ASCII search text, on the UTF-8 bytes of the value. When
// no character of the value folds to ASCII, a match of the folded texts is a
// match of the ASCII bytes, compared with ASCII case folding, which is what
// QString does. Anything else (invalid UTF-8, a character such as the Kelvin
// sign) answers -1 and goes the QString way. A search over a large cache
// calls this once per row, and two QStrings per row would dominate the scan.
int asciiContains(sqlite3_value *value, sqlite3_value *search)
{
    const auto *needle = reinterpret_cast<const char *>(sqlite3_value_text(search));
    const int needleBytes = sqlite3_value_bytes(search);
    if (!needle || needleBytes < 1 || needleBytes > 256 || sqlite3_value_type(value) == SQLITE_NULL)
        return -1;
    char lowered[256];
    for (int i = 0; i < needleBytes; ++i) {
        if (static_cast<unsigned char>(needle[i]) >= 0x80 || needle[i] == 0)
            return -1;
        lowered[i] = asciiLower(needle[i]);
    }
    const auto *text = reinterpret_cast<const unsigned char *>(sqlite3_value_text(value));
    const int bytes = sqlite3_value_bytes(value);
    if (!text || !asciiFoldingDecides(reinterpret_cast<const char *>(text), bytes))
        return -1;
    const auto *chars = reinterpret_cast<const char *>(text);
    for (int start = 0; start + needleBytes <= bytes; ++start) {
        int i = 0;
        while (i < needleBytes && asciiLower(chars[start + i]) == lowered[i])
            ++i;
        if (i == needleBytes)
            return 1;
    }
    return 0;
}

} // namespace

bool asciiFoldingDecides(const char *utf8, qsizetype bytes)
{
    const auto *text = reinterpret_cast<const unsigned char *>(utf8);
    const QList<char32_t> &special = foldsToAscii();
    for (qsizetype i = 0; i < bytes;) {
        if (text[i] == 0)
            return false;
        if (text[i] < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        const char32_t c = decodeUtf8(text + i, int(std::min<qsizetype>(bytes - i, 4)), length);
        if (c == 0 || std::binary_search(special.cbegin(), special.cend(), c))
            return false;
        i += length;
    }
    return true;
}

bool searchTextMatches(const QString &value, const QString &search, const QString &op)
{
    return matchesOperator(value, search, op) != 0;
}

namespace {

void matchesFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    const auto *op = reinterpret_cast<const char *>(sqlite3_value_text(argv[2]));
    if (op && qstrcmp(op, "contains") == 0) {
        const int fast = asciiContains(argv[0], argv[1]);
        if (fast >= 0) {
            sqlite3_result_int(context, fast);
            return;
        }
    }
    sqlite3_result_int(context, matchesOperator(valueText(argv[0]), valueText(argv[1]), valueText(argv[2])));
}

void conditionFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    auto *match = static_cast<ConditionMatchContext *>(sqlite3_user_data(context));
    bool passed = false;
    try {
        passed = match->matches(sqlite3_value_int64(argv[0]), static_cast<const char *>(sqlite3_value_blob(argv[1])),
            sqlite3_value_bytes(argv[1]));
    } catch (const std::exception &) {
        sqlite3_result_error(context, "invalid_source_attributes", -1);
        return;
    }
    sqlite3_result_int(context, passed ? 1 : 0);
}

void passFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    const bool passed = sqlite3_value_int64(argv[0]) != 0;
    if (passed)
        ++*static_cast<qint64 *>(sqlite3_user_data(context));
    sqlite3_result_int(context, passed ? 1 : 0);
}

void createFunction(sqlite3 *db, const char *name, int arguments, void *userData,
    void (*function)(sqlite3_context *, int, sqlite3_value **), int flags = kFunctionFlags)
{
    if (sqlite3_create_function_v2(db, name, arguments, flags, userData, function, nullptr, nullptr, nullptr)
        != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
}

} // namespace

ConditionMatchContext::ConditionMatchContext(const SpatialCondition &condition, qint64 firstId)
    : m_program(conditionProgram(condition))
    , m_firstId(firstId)
{
    QStringList names;
    const QStringList keys = m_program ? m_program->keys() : QStringList();
    for (qsizetype slot = 0; slot < keys.size(); ++slot) {
        if (keys.at(slot) == QLatin1String("id")) {
            m_idSlot = int(slot);
            continue;
        }
        names.append(keys.at(slot).mid(5));
        m_readerSlots.append(int(slot));
    }
    // Rows are read even when the condition reads no attribute, so that a
    // blob that cannot be read fails the query the same way.
    m_reader = std::make_unique<AttributeBlobReader>(names);
    m_read.resize(names.size());
    m_texts.resize(names.size());
    m_variants.resize(names.size());
    m_values.resize(keys.size());
}

bool ConditionMatchContext::matches(qint64 row, const char *attrs, qsizetype size)
{
    m_reader->readConditionValues(attrs, size, m_read.data(), m_texts.data(), m_variants.data());
    if (!m_program)
        return false;
    for (qsizetype n = 0; n < m_readerSlots.size(); ++n)
        m_values[m_readerSlots.at(n)] = m_read.at(n);
    if (m_idSlot >= 0)
        m_values[m_idSlot] = ConditionValue::fromInteger(displayedRowId(row, m_firstId));
    const bool passed = m_program->matches(m_values.constData());
    if (passed && m_passes)
        ++*m_passes;
    return passed;
}

SqlValueCopy attributeSqlValue(const AttributeBlobReader &reader, const char *data, qsizetype size, QByteArray &buffer)
{
    StoredAttributeValue stored;
    SqlValueCopy result;
    if (reader.readStored(data, size, stored) && storedValue(stored, result, buffer))
        return result;
    QList<QVariant> values;
    try {
        reader.readAll(data, size, values);
    } catch (const std::exception &) {
        throw std::runtime_error("invalid_source_attributes");
    }
    const QVariant &value = values.first();
    if (!value.isValid() || value.isNull())
        return SqlValueCopy();
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return SqlValueCopy::integer(value.toLongLong());
    case QMetaType::Double:
        return SqlValueCopy::real(value.toDouble());
    default:
        buffer = value.toString().toUtf8();
        return SqlValueCopy::textView(buffer.constData(), buffer.size());
    }
}

void registerAttributeFunctions(sqlite3 *db)
{
    createFunction(db, "attr", 2, nullptr, attrFunction);
    createFunction(db, "matches", 3, nullptr, matchesFunction);
}

void registerConditionFunction(sqlite3 *db, ConditionMatchContext *context)
{
    createFunction(db, "condition_match", 2, context, conditionFunction);
}

void registerPassCounter(sqlite3 *db, qint64 *counter)
{
    // Not deterministic: every call counts.
    createFunction(db, "passed", 1, counter, passFunction, SQLITE_UTF8);
}

} // namespace tessary::spatial
