#pragma once

#include "spatial/query/spatialcondition.h"

#include <QList>
#include <QString>
#include <QVariantList>

// Tokenizer and recursive-descent parser behind compileCondition. Private to
// the condition compiler; failures are thrown as ConditionError and turned
// into SpatialCondition::error by compileCondition.
namespace tessary::spatial {

struct ConditionToken
{
    QString text;
    // "field", "string", "number", an upper-case keyword, an operator text,
    // or "end".
    QString kind;
    // Index of the first character, in UTF-16 code units.
    int position = 0;
};

struct ConditionError
{
    QString message;
};

class ConditionParser
{
public:
    // Throws ConditionError with the bare message on a tokenizing failure.
    static QList<ConditionToken> tokenize(const QString &expression);

    ConditionParser(QList<ConditionToken> tokens, const QVariantList &fields, bool ignoreFieldCase);

    // Parses the whole token list; null for an empty condition. Throws
    // ConditionError with the positioned message on a parse failure.
    std::shared_ptr<const SpatialCondition::Node> parse();

private:
    using NodePtr = std::shared_ptr<const SpatialCondition::Node>;

    NodePtr parseOr();
    NodePtr parseAnd();
    NodePtr parseUnary();
    NodePtr parseOperand();
    QString resolveField(const QString &text) const;

    const ConditionToken &current() const;
    const ConditionToken &consume();
    bool at(const QLatin1String &kind) const;
    [[noreturn]] void fail(const QString &message) const;

    QList<ConditionToken> m_tokens;
    QVariantList m_fields;
    bool m_ignoreFieldCase = false;
    int m_index = 0;
    int m_depth = 0;
};

} // namespace tessary::spatial
