#pragma once

#include "spatial/query/spatialcondition.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>

// The evaluation side of the attribute condition language. A compiled tree is
// turned once into a flat program whose node kinds are numbers, and values
// are compared as ConditionValues: plain numbers and text views that need no
// allocation. Database readers fill the values straight from the stored
// attribute blobs, so a condition over a million rows builds no QVariant and
// no QString per row; callers with a value getter go through the same rules.
namespace tessary::spatial {

// One value as a condition sees it. Text views point into storage that the
// producer keeps alive while the value is in use.
struct ConditionValue
{
    enum class Type : quint8 { Null, Boolean, Integer, Unsigned, Double, Text, Other };

    Type type = Type::Null;
    bool boolean = false;
    qint64 integer = 0;
    // Unsigned: a 64-bit unsigned integer above the signed range.
    quint64 unsignedInteger = 0;
    double number = 0;
    // Text: the text. Other types, and numbers whose text form is not their
    // decimal digits: the text form, which LIKE matches against.
    QStringView text;

    static ConditionValue fromBoolean(bool value);
    static ConditionValue fromInteger(qint64 value);
    static ConditionValue fromUnsigned(quint64 value);
    static ConditionValue fromDouble(double value);
    static ConditionValue fromText(QStringView value);
};

// `value` as the condition sees it. A text view points into `value` itself or
// into `textForm`; both must outlive the result.
ConditionValue conditionValueOf(const QVariant &value, QString &textForm);

// An immutable, flattened SpatialCondition tree. Safe to evaluate on several
// threads at once; not copyable (its literal views point into itself).
class ConditionProgram
{
public:
    explicit ConditionProgram(const SpatialCondition::Node &root);
    ConditionProgram(const ConditionProgram &) = delete;
    ConditionProgram &operator=(const ConditionProgram &) = delete;

    // The tree this program was built from.
    const SpatialCondition::Node *root() const { return m_root; }
    // The field keys the program reads, each once, in order of first use.
    const QStringList &keys() const { return m_keys; }

    // Evaluates with one value per key of keys(), in that order; only true
    // matches (false and NULL do not).
    bool matches(const ConditionValue *values) const;
    // Evaluates asking the getter once for every field node reached.
    bool matches(const SpatialCondition::ValueGetter &valueOf) const;

private:
    enum class Op : quint8 {
        Value,
        Field,
        Equal,
        NotEqual,
        Less,
        LessOrEqual,
        Greater,
        GreaterOrEqual,
        Like,
        IsNull,
        IsNotNull,
        Not,
        And,
        Or,
        Unknown
    };
    struct Instruction
    {
        Op op = Op::Unknown;
        int left = -1;
        int right = -1;
        // Field: index into keys(); Value: index into the literals.
        int slot = -1;
    };
    enum class Truth : quint8 { False, True, Null };

    int add(const SpatialCondition::Node &node);
    template <typename Fetch> Truth truth(int index, const Fetch &fetch) const;
    template <typename Fetch> ConditionValue value(int index, const Fetch &fetch, typename Fetch::Holder &holder) const;

    const SpatialCondition::Node *m_root;
    QList<Instruction> m_code;
    QStringList m_keys;
    QList<QVariant> m_literalVariants;
    QStringList m_literalTexts;
    QList<ConditionValue> m_literals;
};

// The program of a compiled condition: the one compileCondition built, or a
// new one for a tree assembled otherwise. Null for a condition without a tree.
std::shared_ptr<const ConditionProgram> conditionProgram(const SpatialCondition &condition);

// The text of a value as LIKE and the literal writer see it: true/false,
// decimal integers, the shortest round-trip form of doubles, text as it is.
QString conditionValueText(const ConditionValue &value);

} // namespace tessary::spatial
