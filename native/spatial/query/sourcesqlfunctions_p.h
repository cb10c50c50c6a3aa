#pragma once

#include "spatial/query/attributeblobreader_p.h"
#include "spatial/query/sourcerangescan_p.h"
#include "spatial/query/spatialcondition.h"

#include <memory>

struct sqlite3;

// SQL functions that the attribute query registers on its own connection to a
// source cache. All are deterministic UTF-8 functions.
namespace tessary::spatial {

// attr(attrs, name): the value stored under `name` in an `attrs` blob (NULL
// when missing; integers, reals and texts keep their class; booleans become
// "true"/"false"); fails the statement with "invalid_source_attributes" on a
// blob that cannot be read.
// matches(value, search, operator): 1 when `value` passes the operator
// ("contains", "equals", "notEquals", "empty", "greater", "less") with
// `search`, else 0.
void registerAttributeFunctions(sqlite3 *db);

// What attr() answers for an `attrs` blob and the first name of `reader`,
// read in place: a text's bytes are `buffer`'s (its capacity reused from row
// to row) and valid until the next call with it. Throws
// "invalid_source_attributes" for a blob that cannot be read.
SqlValueCopy attributeSqlValue(const AttributeBlobReader &reader, const char *data, qsizetype size, QByteArray &buffer);

// What matches() answers for a value and a search text, in QString terms.
bool searchTextMatches(const QString &value, const QString &search, const QString &op);

// Whether a case-insensitive comparison of these UTF-8 bytes with an ASCII
// text can be made on the bytes with ASCII case folding alone, as QString
// would make it: false for invalid UTF-8, a NUL byte, or a character that
// folds to an ASCII letter (the Kelvin sign, the long s, ...).
bool asciiFoldingDecides(const char *utf8, qsizetype bytes);

inline char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// What condition_match evaluates; must outlive the statements that call it.
// Used by one statement at a time on the connection's thread.
class ConditionMatchContext
{
public:
    ConditionMatchContext(const SpatialCondition &condition, qint64 firstId);

    // Whether the row with this id and `attrs` blob passes the condition;
    // throws "invalid_source_cache" for a blob that cannot be read.
    bool matches(qint64 row, const char *attrs, qsizetype size);

    // Counts the rows that pass into `*counter` from now on (null: no more).
    void countPassesInto(qint64 *counter) { m_passes = counter; }

private:
    std::shared_ptr<const ConditionProgram> m_program;
    const qint64 m_firstId;
    // The attribute values the condition reads, by the program's slot; the
    // "id" key, when read, has its own slot.
    std::unique_ptr<AttributeBlobReader> m_reader;
    QList<int> m_readerSlots;
    int m_idSlot = -1;
    // Reused from row to row: what the reader fills, with the storage its
    // texts point into, and the program's values.
    QList<ConditionValue> m_read;
    QList<QString> m_texts;
    QList<QVariant> m_variants;
    QList<ConditionValue> m_values;
    qint64 *m_passes = nullptr;
};

// condition_match(id, attrs): 1 when the row passes the condition, else 0. The
// key "id" reads the displayed row ID, every other key the attribute under the
// key without its "attr:" prefix.
void registerConditionFunction(sqlite3 *db, ConditionMatchContext *context);

// passed(x): x, counting into `*counter` the calls whose x is true, so that a
// sort that keeps only the first rows also counts every row of its filter.
void registerPassCounter(sqlite3 *db, qint64 *counter);

} // namespace tessary::spatial
