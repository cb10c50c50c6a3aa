#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>

// The attribute condition language: [field] references, 'text', numbers,
// TRUE/FALSE/NULL, the comparisons = <> < <= > >= LIKE, IS [NOT] NULL, NOT,
// AND, OR and parentheses, evaluated with three-valued logic.
//
// An expression is compiled once against the field descriptors of a layer and
// then evaluated per feature through a value getter. Compiling never throws;
// a compiled condition is immutable and may be evaluated on several threads at
// once. Nothing here ever builds SQL text: database readers evaluate the tree
// through a registered function, so user text never reaches an SQL statement.
namespace tessary::spatial {

class ConditionProgram;

struct SpatialCondition
{
    // One node of the expression tree. kind is "value", "field", one of the
    // comparison operators ("=", "<>", "<", "<=", ">", ">=", "LIKE"),
    // "IS NULL", "IS NOT NULL", "NOT", "AND" or "OR".
    struct Node
    {
        QString kind;
        // For a field node: the resolved field key ("id", "attr:<name>").
        QString name;
        // For a value node: null, bool, qint64, double or QString.
        QVariant value;
        std::shared_ptr<const Node> left;
        std::shared_ptr<const Node> right;
    };

    using ValueGetter = std::function<QVariant(const QString &key)>;

    // Empty when the expression compiled, otherwise the Chinese message.
    QString error;
    // Null for an empty expression or when compiling failed.
    std::shared_ptr<const Node> root;
    // The tree in the flat form it is evaluated in, built by compileCondition
    // so that a condition evaluated per row is prepared once. A condition
    // whose root was set otherwise is evaluated without it.
    std::shared_ptr<const ConditionProgram> program;

    // False when error is set; true for an empty condition; otherwise whether
    // the tree evaluates to true (false and NULL do not match). The getter is
    // called once per field node the evaluation reaches and returns a null
    // variant for a missing value.
    bool matches(const ValueGetter &valueOf) const;
};

// Compiles an expression against field descriptors (maps with "name" and
// "key"). Field references resolve by name, else by key; with
// ignoreFieldCase the comparison folds case.
SpatialCondition compileCondition(const QString &expression, const QVariantList &fields, bool ignoreFieldCase);

// Writes a value as a literal of the language: NULL, TRUE/FALSE, 'text' with
// doubled quotes, or the number in its shortest round-trip form.
QString conditionLiteral(const QVariant &value);

} // namespace tessary::spatial
