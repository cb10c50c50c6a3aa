/*
 * Checks the arguments of a tool call against the tool's schema and answers with a short error
 * text, or an empty one when they fit. checkToolCall() first compares names and simple types at
 * the top level, then hands each argument to validateToolArguments(). That reads the schema into a
 * tree of nodes and walks value and tree together, down through objects and lists. The walk ends
 * at the first failure and reports where it happened and which rule was broken.
 */
#include "spatial/aitools/toolargumentvalidation.h"

#include <QStringList>
#include <QVariantList>
#include <cmath>
#include <map>
#include <memory>

using namespace Qt::StringLiterals;

namespace tessary::spatial {

namespace {

// Bool is left out on purpose of the check: true must not pass as the number 1.
bool isIntegerKind(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

bool isFloatingKind(const QVariant &value)
{
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

// Qt keeps a string list as a type of its own, so both kinds have to count as an array.
bool isList(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

// A number held as a double still counts when it has no fraction: 3.0 passes and 3.5 does not.
// Infinity equals its own floor, so it needs the separate finite test.
bool isWholeNumber(const QVariant &value)
{
    if (isIntegerKind(value))
        return true;
    if (!isFloatingKind(value))
        return false;
    const double x = value.toDouble();
    return std::isfinite(x) && x == std::floor(x);
}

// A schema may give "type" as one name or as a list of alternatives. Anything else yields no
// names, which leaves the node without a type rule.
QStringList typeNames(const QVariant &type)
{
    if (type.typeId() == QMetaType::QString)
        return { type.toString() };
    if (isList(type))
        return type.toStringList();
    return {};
}

// The text form of a value for "enum" and the length checks.
QString textForm(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? u"true"_s : u"false"_s;
    if (value.isNull())
        return {};
    return value.toString();
}

} // namespace

// Compares the stored type without converting, so the text "5" is not a number and the number 5 is
// not a string. A whole-valued double satisfies both "number" and "integer". An unknown type name
// accepts any value.
bool matchesSchemaType(const QVariant &value, const QString &type)
{
    if (type == u"null"_s)
        return !value.isValid() || value.typeId() == QMetaType::Nullptr;
    if (type == u"string"_s)
        return value.typeId() == QMetaType::QString;
    if (type == u"boolean"_s)
        return value.typeId() == QMetaType::Bool;
    if (type == u"object"_s)
        return value.typeId() == QMetaType::QVariantMap;
    if (type == u"array"_s)
        return isList(value);
    if (type == u"number"_s)
        return isIntegerKind(value) || isFloatingKind(value);
    if (type == u"integer"_s)
        return isWholeNumber(value);
    return true;
}

namespace {

// The position of each bit is the index of its name in matchesType(): IntegerType is 64, bit 6,
// and names[6] is "integer". Both lists must change together.
enum TypeBit : unsigned {
    NullType = 1,
    StringType = 2,
    BooleanType = 4,
    ObjectType = 8,
    ArrayType = 16,
    NumberType = 32,
    IntegerType = 64,
};

// One schema node read once: a call over a long list visits the same node
// for every element, so its keywords are looked up only the first time.
// Child nodes are read when a value first reaches them.
struct SchemaNode
{
    // Copies what it needs, so the node does not depend on the lifetime of the map. Bounds and
    // child schemas are read only for the types the node declares; a minLength on a node without
    // "string" has no effect.
    explicit SchemaNode(const QVariantMap &schema)
    {
        if (const auto it = schema.constFind(u"type"_s); it != schema.cend()) {
            for (const QString &type : typeNames(it.value())) {
                hasTypes = true;
                if (type == u"null"_s)
                    types |= NullType;
                else if (type == u"string"_s)
                    types |= StringType;
                else if (type == u"boolean"_s)
                    types |= BooleanType;
                else if (type == u"object"_s)
                    types |= ObjectType;
                else if (type == u"array"_s)
                    types |= ArrayType;
                else if (type == u"number"_s)
                    types |= NumberType;
                else if (type == u"integer"_s)
                    types |= IntegerType;
                else
                    anyType = true;
            }
        }
        // Tells a missing keyword from one whose value is 0, and leaves out unchanged when the key
        // is missing.
        auto read = [&schema](const QString &key, QVariant &out) {
            const auto it = schema.constFind(key);
            if (it == schema.cend())
                return false;
            out = it.value();
            return true;
        };
        QVariant v;
        if (read(u"enum"_s, v)) {
            hasEnum = true;
            enumValues = v.toStringList();
        }
        if (types & StringType) {
            // The assignment inside the condition is intended: it records that the bound exists
            // and reads its value in one step.
            if ((hasMinLength = read(u"minLength"_s, v)))
                minLength = v.toLongLong();
            if ((hasMaxLength = read(u"maxLength"_s, v)))
                maxLength = v.toLongLong();
        }
        if (types & (NumberType | IntegerType)) {
            if ((hasMinimum = read(u"minimum"_s, v)))
                minimum = v.toDouble();
            if ((hasMaximum = read(u"maximum"_s, v)))
                maximum = v.toDouble();
        }
        if (types & ObjectType) {
            properties = schema.value(u"properties"_s).toMap();
            required = schema.value(u"required"_s).toStringList();
            // Without the keyword the object stays open and unknown properties are accepted.
            closed = read(u"additionalProperties"_s, v) && !v.toBool();
        }
        if (types & ArrayType) {
            if ((hasMinItems = read(u"minItems"_s, v)))
                minItems = v.toLongLong();
            if ((hasMaxItems = read(u"maxItems"_s, v)))
                maxItems = v.toLongLong();
            itemSchema = schema.value(u"items"_s).toMap();
        }
    }

    // One fitting alternative is enough. For string or array, types is 2 + 16 = 18, so only bits 1
    // and 4 are tried.
    bool matchesType(const QVariant &value) const
    {
        if (!hasTypes || anyType)
            return true;
        static const QString names[]
            = { u"null"_s, u"string"_s, u"boolean"_s, u"object"_s, u"array"_s, u"number"_s, u"integer"_s };
        for (unsigned bit = 0; bit < 7; ++bit) {
            if ((types & (1u << bit)) && matchesSchemaType(value, names[bit]))
                return true;
        }
        return false;
    }

    // Builds the child on first use and returns the stored one afterwards, so the schema passed in
    // matters only the first time for a name. The node sits behind a pointer in a map, so the
    // reference stays valid when further children are added.
    const SchemaNode &property(const QString &name, const QVariant &schema) const
    {
        std::unique_ptr<SchemaNode> &node = children[name];
        if (!node)
            node = std::make_unique<SchemaNode>(schema.toMap());
        return *node;
    }

    // One node serves all elements of a list, so 4096 points read their item schema once.
    const SchemaNode &items() const
    {
        if (!itemNode)
            itemNode = std::make_unique<SchemaNode>(itemSchema);
        return *itemNode;
    }

    bool hasTypes = false;
    bool anyType = false;
    unsigned types = 0;
    bool hasEnum = false;
    QStringList enumValues;
    bool hasMinLength = false, hasMaxLength = false;
    qint64 minLength = 0, maxLength = 0;
    bool hasMinimum = false, hasMaximum = false;
    double minimum = 0, maximum = 0;
    QVariantMap properties;
    QStringList required;
    bool closed = false;
    bool hasMinItems = false, hasMaxItems = false;
    qint64 minItems = 0, maxItems = 0;
    QVariantMap itemSchema;
    // Filled during const calls and without a lock, so one tree must not be walked by two threads
    // at once.
    mutable std::map<QString, std::unique_ptr<SchemaNode>> children;
    mutable std::unique_ptr<SchemaNode> itemNode;
};

// Where a value sits, as a chain of steps from the argument; written out
// only when a check fails, so passing values cost no text.
struct PathStep
{
    // Both pointers are borrowed: the steps sit on the stack of the running checks, so the path
    // has to be written out before those calls return.
    const PathStep *parent = nullptr;
    const QString *name = nullptr; // a property, or the start of the path
    qsizetype index = -1; // a list element
};

// Writes the parents first and then its own step. The start "coordinates" followed by index 3 and
// index 1 gives "coordinates[3][1]".
QString pathText(const PathStep &step)
{
    QString text = step.parent ? pathText(*step.parent) : QString();
    if (step.index >= 0)
        text += u'[' + QString::number(step.index) + u']';
    else if (step.parent)
        text += u'.' + *step.name;
    else
        text = *step.name;
    return text;
}

// Tests the type first, then enum, length and range, and only then descends into properties or
// elements. On success error is left untouched; on failure it holds the path, a colon and the
// rule, such as "coordinates[3][1]:type".
bool validateNode(const QVariant &value, const SchemaNode &node, const PathStep &path, QString &error)
{
    auto fail = [&error](const QString &at, const char *reason) {
        error = at + u':' + QLatin1StringView(reason);
        return false;
    };
    if (!node.matchesType(value))
        return fail(pathText(path), "type");
    if (node.hasEnum && !node.enumValues.contains(textForm(value)))
        return fail(pathText(path), "enum");
    if ((node.types & StringType) && (node.hasMinLength || node.hasMaxLength)) {
        // Reads the size straight from the stored string to avoid a copy. It counts UTF-16 units:
        // 北京市 has 3, while a character outside the basic plane counts as 2.
        const qsizetype n = value.typeId() == QMetaType::QString
            ? static_cast<const QString *>(value.constData())->size()
            : textForm(value).size();
        if (node.hasMinLength && n < node.minLength)
            return fail(pathText(path), "minLength");
        if (node.hasMaxLength && n > node.maxLength)
            return fail(pathText(path), "maxLength");
    }
    // The extra type test skips the range for a value that fits another alternative of the node,
    // such as a string.
    if ((node.types & (NumberType | IntegerType)) && matchesSchemaType(value, u"number"_s)) {
        const double x = value.toDouble();
        // NaN compares false with both bounds and would slip through without the finite test. The
        // bounds themselves are allowed.
        if (!std::isfinite(x) || (node.hasMinimum && x < node.minimum) || (node.hasMaximum && x > node.maximum))
            return fail(pathText(path), "range");
    }
    if (node.types & ObjectType) {
        const QVariantMap map = value.toMap();
        // Missing names are reported before unknown ones, and both before any property value is
        // looked at.
        for (const QString &name : node.required) {
            if (!map.contains(name))
                return fail(pathText(path) + u'.' + name, "required");
        }
        if (node.closed) {
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                if (!node.properties.contains(it.key()))
                    return fail(pathText(path) + u'.' + it.key(), "unknown");
            }
        }
        // Properties that the schema does not list are skipped; they get this far only in an open
        // object.
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const auto property = node.properties.constFind(it.key());
            // Points at the key inside map, which lives until the loop is done.
            const PathStep step { &path, &it.key(), -1 };
            if (property != node.properties.cend()
                && !validateNode(it.value(), node.property(it.key(), property.value()), step, error))
                return false;
        }
    }
    if (node.types & ArrayType) {
        const QVariantList list = isList(value) ? value.toList() : QVariantList();
        if (node.hasMinItems && list.size() < node.minItems)
            return fail(pathText(path), "minItems");
        if (node.hasMaxItems && list.size() > node.maxItems)
            return fail(pathText(path), "maxItems");
        // An empty item schema puts no rule on the elements, so the walk over them is skipped.
        if (!node.itemSchema.isEmpty()) {
            const SchemaNode &items = node.items();
            for (qsizetype i = 0; i < list.size(); ++i) {
                if (!validateNode(list.at(i), items, PathStep { &path, nullptr, i }, error))
                    return false;
            }
        }
    }
    return true;
}

} // namespace

// The node tree and the first path step are temporaries that last until validateNode() returns, so
// the borrowed pointers stay valid. The tree is built anew for each call, and path is the text
// that error paths start with.
bool validateToolArguments(const QVariant &value, const QVariantMap &schema, const QString &path, QString &error)
{
    return validateNode(value, SchemaNode(schema), PathStep { nullptr, &path, -1 }, error);
}

// Expects an object schema in parameters and returns an empty string when the call is acceptable.
// Otherwise the text starts with missing_argument, unknown_argument or invalid_argument, followed
// by the name. With an empty schema any argument counts as unknown.
QString checkToolCall(const QVariantMap &parameters, const QVariantMap &arguments)
{
    const QVariantMap properties = parameters.value(u"properties"_s).toMap();
    for (const QString &name : parameters.value(u"required"_s).toStringList()) {
        if (!arguments.contains(name))
            return u"missing_argument:"_s + name;
    }
    // The map is sorted by key, so with several wrong arguments the alphabetically first one is
    // reported.
    for (auto it = arguments.cbegin(); it != arguments.cend(); ++it) {
        const auto found = properties.constFind(it.key());
        if (found == properties.cend())
            return u"unknown_argument:"_s + it.key();
        const QVariantMap property = found.value().toMap();
        const QVariant &value = it.value();
        // Other types, such as "number" or "object", and nodes without a type pass this first
        // round and are left to the full check below.
        const QString type = property.value(u"type"_s).toString();
        bool valid = true;
        if (type == u"string"_s) {
            valid = value.typeId() == QMetaType::QString;
        } else if (type == u"boolean"_s) {
            valid = value.typeId() == QMetaType::Bool;
        } else if (type == u"array"_s) {
            valid = isList(value);
        } else if (type == u"integer"_s) {
            valid = isWholeNumber(value);
            // The bounds are compared only once the value is known to be a whole number.
            if (valid && property.contains(u"minimum"_s))
                valid = value.toDouble() >= property.value(u"minimum"_s).toDouble();
            if (valid && property.contains(u"maximum"_s))
                valid = value.toDouble() <= property.value(u"maximum"_s).toDouble();
        }
        if (valid && property.contains(u"enum"_s))
            valid = property.value(u"enum"_s).toStringList().contains(textForm(value));
        if (!valid)
            return u"invalid_argument:"_s + it.key();
    }
    // Runs only when the first round found nothing, and catches lengths, item counts and nested
    // values. A style of 7 already failed above as "invalid_argument:style", while an empty
    // keyword fails here as "invalid_argument:keyword:minLength".
    for (auto it = arguments.cbegin(); it != arguments.cend(); ++it) {
        QString detail;
        if (!validateToolArguments(it.value(), properties.value(it.key()).toMap(), it.key(), detail))
            return u"invalid_argument:"_s + detail;
    }
    return {};
}

} // namespace tessary::spatial
