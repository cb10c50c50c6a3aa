/*
 * Compiles condition text into a tree and its evaluable program, tests values against it, and
 * writes single values back as literals of the same language. compileCondition leaves either a
 * message in error or a usable condition, where a null root means there is nothing to test.
 */
#include "spatial/query/spatialcondition.h"

#include "spatial/core/variantkinds.h"
#include "spatial/query/conditionparser_p.h"
#include "spatial/query/conditionprogram_p.h"

#include <exception>

namespace tessary::spatial {

bool SpatialCondition::matches(const ValueGetter &valueOf) const
{
    // Tested before root: a failed compile also leaves root null, and the next check would make it
    // match everything.
    if (!error.isEmpty())
        return false;
    if (!root)
        return true;
    return conditionProgram(*this)->matches(valueOf);
}

SpatialCondition compileCondition(const QString &expression, const QVariantList &fields, bool ignoreFieldCase)
{
    SpatialCondition condition;
    try {
        ConditionParser parser(ConditionParser::tokenize(expression), fields, ignoreFieldCase);
        condition.root = parser.parse();
        if (condition.root)
            condition.program = std::make_shared<const ConditionProgram>(*condition.root);
    } catch (const ConditionError &failure) {
        condition.error = failure.message;
        // root may already be set when building the program throws, so both are dropped and only
        // the message remains.
        condition.root.reset();
        condition.program.reset();
    } catch (const std::exception &failure) {
        condition.error = QString::fromUtf8(failure.what());
        condition.root.reset();
        condition.program.reset();
    }
    return condition;
}

QString conditionLiteral(const QVariant &value)
{
    // Declared here because the text in literal can point into it.
    QString textForm;
    const ConditionValue literal = conditionValueOf(value, textForm);
    switch (literal.type) {
    case ConditionValue::Type::Null:
        return QStringLiteral("NULL");
    case ConditionValue::Type::Boolean:
        return literal.boolean ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case ConditionValue::Type::Text: {
        QString text = literal.text.toString();
        // Doubling keeps an inner quote from ending the literal: it's becomes 'it''s'.
        text.replace(u'\'', QStringLiteral("''"));
        return u'\'' + text + u'\'';
    }
    case ConditionValue::Type::Double:
        // The form the table shows: a value picked from a list reads in the
        // expression as it reads in the cells.
        return plainNumberText(literal.number);
    default:
        return conditionValueText(literal);
    }
}

} // namespace tessary::spatial
