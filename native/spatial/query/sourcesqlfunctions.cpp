#include "spatial/query/sourcerowvalues.h"
#include "spatial/query/sourcesqlfunctions_p.h"

#include <QString>
#include <QVariantMap>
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
    QList<QVariant> values;
    try {
        reader->readAll(static_cast<const char *>(sqlite3_value_blob(argv[0])), sqlite3_value_bytes(argv[0]), values);
    } catch (const std::exception &) {
        sqlite3_result_error(context, "invalid_source_attributes", -1);
        return;
    }
    const QVariant &value = values.first();
    if (!value.isValid() || value.isNull()) {
        sqlite3_result_null(context);
        return;
    }
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        sqlite3_result_int64(context, value.toLongLong());
        return;
    case QMetaType::Double:
        sqlite3_result_double(context, value.toDouble());
        return;
    default: {
        const QByteArray text = value.toString().toUtf8();
        sqlite3_result_text(context, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        return;
    }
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

void matchesFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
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

void createFunction(sqlite3 *db, const char *name, int arguments, void *userData,
    void (*function)(sqlite3_context *, int, sqlite3_value **))
{
    if (sqlite3_create_function_v2(db, name, arguments, kFunctionFlags, userData, function, nullptr, nullptr, nullptr)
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
    return m_program->matches(m_values.constData());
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

} // namespace tessary::spatial
