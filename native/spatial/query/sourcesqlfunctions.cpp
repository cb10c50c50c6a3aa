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
    const auto *match = static_cast<const ConditionMatchContext *>(sqlite3_user_data(context));
    QList<QVariant> &values = match->values;
    if (match->reader) {
        try {
            match->reader->readAll(
                static_cast<const char *>(sqlite3_value_blob(argv[1])), sqlite3_value_bytes(argv[1]), values);
        } catch (const std::exception &) {
            sqlite3_result_error(context, "invalid_source_attributes", -1);
            return;
        }
    }
    const qint64 row = sqlite3_value_int64(argv[0]);
    const bool passed = match->condition.matches([&](const QString &key) -> QVariant {
        if (key == QLatin1String("id"))
            return displayedRowId(row, match->firstId);
        const qsizetype index = match->keys.indexOf(key);
        return index >= 0 ? values.at(index) : QVariant();
    });
    sqlite3_result_int(context, passed ? 1 : 0);
}

void collectKeys(const SpatialCondition::Node *node, QStringList &keys)
{
    if (!node)
        return;
    if (node->kind == QLatin1String("field") && node->name != QLatin1String("id") && !keys.contains(node->name))
        keys.append(node->name);
    collectKeys(node->left.get(), keys);
    collectKeys(node->right.get(), keys);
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
    : condition(condition)
    , firstId(firstId)
{
    collectKeys(condition.root.get(), keys);
    QStringList names;
    for (const QString &key : std::as_const(keys))
        names.append(key.mid(5));
    // Rows are read even when the condition reads no attribute, so that a
    // blob that cannot be read fails the query the same way.
    reader = std::make_unique<AttributeBlobReader>(names);
}

void registerAttributeFunctions(sqlite3 *db)
{
    createFunction(db, "attr", 2, nullptr, attrFunction);
    createFunction(db, "matches", 3, nullptr, matchesFunction);
}

void registerConditionFunction(sqlite3 *db, const ConditionMatchContext *context)
{
    createFunction(db, "condition_match", 2, const_cast<ConditionMatchContext *>(context), conditionFunction);
}

} // namespace tessary::spatial
