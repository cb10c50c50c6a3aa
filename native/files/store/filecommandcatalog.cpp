/*
 * Builds the description of each file command as nested variant maps laid out like JSON Schema.
 * fileCommandSchemas lists the commands with their required arguments, entry turns each list into
 * a schema, and property and argumentType derive an argument's type from its name alone.
 * files.library.edit adds hand-written properties on top. The result is more than documentation:
 * checkArguments in filecommand.cpp reads it on each command to refuse unknown names, missing or
 * extra arguments and wrong types.
 */
#include "files/store/filecommandcatalog.h"

#include <QStringList>
#include <QVariantMap>

namespace tessary::files {

namespace {

// One name has one type across all commands that go through here. A name not listed is a "string",
// so a new argument of another kind must be added here or given through `extra`; otherwise
// checkArguments refuses its values with "invalid_argument_type".
QString argumentType(const QString &name)
{
    static const QStringList arrays { QStringLiteral("sources"), QStringLiteral("paths"), QStringLiteral("tags"),
        QStringLiteral("groups") };
    if (arrays.contains(name))
        return QStringLiteral("array");
    if (name == QLatin1String("context"))
        return QStringLiteral("object");
    if (name == QLatin1String("move"))
        return QStringLiteral("boolean");
    if (name == QLatin1String("value"))
        return QStringLiteral("any");
    return QStringLiteral("string");
}

QVariantMap property(const QString &name)
{
    QVariantMap schema { { QStringLiteral("type"), argumentType(name) } };
    if (name == QLatin1String("directory"))
        schema.insert(QStringLiteral("description"),
            QStringLiteral("Absolute local directory or tessary-files:/ for independent files. Other virtual "
                           "directories and standalone project attachment destinations are read-only."));
    return schema;
}

// Every name in `required` becomes a property as well. Keys found only in `extra` become
// properties without being required, which is how an optional argument is declared.
QVariantMap entry(const QString &name, const QStringList &required, const QVariantMap &extra = {})
{
    QVariantMap properties;
    for (const QString &argument : required)
        properties.insert(argument, property(argument));
    // Comes second so that `extra` wins: "tags" of files.library.edit is first a bare array and is
    // then replaced by the version with a description.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        properties.insert(it.key(), it.value());
    // `required` is stored as a QStringList; checkArguments reads it with toList(), which converts
    // it.
    return { { QStringLiteral("name"), name }, { QStringLiteral("version"), 1 },
        { QStringLiteral("inputSchema"),
            QVariantMap { { QStringLiteral("type"), QStringLiteral("object") },
                { QStringLiteral("properties"), properties }, { QStringLiteral("required"), required },
                { QStringLiteral("additionalProperties"), false } } } };
}

// The first five keys, "action" to "color" without "expectedState", replace properties that entry
// derived from the required names. "expectedState", "textColor" and "applyToAll" are optional in
// the schema. What a single action needs beyond that stands only in the descriptions, so
// checkArguments lets an editGroup without "applyToAll" through to the handler.
QVariantMap libraryEditProperties()
{
    const auto typed = [](const char *type, const char *description = nullptr) {
        QVariantMap schema { { QStringLiteral("type"), QLatin1String(type) } };
        if (description)
            schema.insert(QStringLiteral("description"), QString::fromUtf8(description));
        return schema;
    };
    QVariantMap action = typed("string");
    // Informs readers of the schema; checkArguments tests only that the action is a string.
    action.insert(QStringLiteral("enum"),
        QStringList { QStringLiteral("create"), QStringLiteral("remove"), QStringLiteral("up"), QStringLiteral("down"),
            QStringLiteral("rename"), QStringLiteral("add"), QStringLiteral("removeTag"), QStringLiteral("sort"),
            QStringLiteral("editTag"), QStringLiteral("editGroup") });
    // "applyToAll" has to state its type here, since argumentType would make it a "string".
    return { { QStringLiteral("action"), action }, { QStringLiteral("groupId"), typed("string") },
        { QStringLiteral("title"), typed("string") },
        { QStringLiteral("tags"),
            typed("array",
                "editTag requires one tag with title, description (up to 4096 characters), color and textColor "
                "(#RRGGBB or #AARRGGBB). title identifies the old tag. Changes affect the library definition only; "
                "existing file tags are preserved. add inherits missing color/textColor from the group defaults.") },
        { QStringLiteral("color"), typed("string") },
        { QStringLiteral("expectedState"),
            typed("string",
                "Optional opaque editStates token from filePreferences for editTag or editGroup (use recolor when "
                "applyToAll is true). Checked atomically; unrelated changes are allowed. Mismatch returns "
                "edit_conflict.") },
        { QStringLiteral("textColor"),
            typed("string",
                "Default text color for create (optional) and editGroup (required), in #RRGGBB or #AARRGGBB format.") },
        { QStringLiteral("applyToAll"),
            typed("boolean",
                "editGroup requires this flag; true recolors existing tags in this group. Assigned file tags are "
                "preserved.") } };
}

} // namespace

// Names must be unique, since checkArguments stops at the first match, and each must have a
// handler in the table of filecommand.cpp. The required lists are strict: files.copyMove without
// "move" is refused rather than taken as a copy.
QVariantList fileCommandSchemas()
{
    const auto s = [](const char *text) { return QString::fromLatin1(text); };
    return {
        entry(s("files.folder.create"), { s("directory"), s("name") }),
        entry(s("files.file.create"), { s("directory"), s("name"), s("content"), s("kind") }),
        entry(s("files.import"), { s("directory"), s("sources") }),
        entry(s("files.rename"), { s("path"), s("name") }),
        entry(s("files.copyMove"), { s("paths"), s("directory"), s("move") }),
        entry(s("files.trash"), { s("paths") }),
        entry(s("files.tags.apply"), { s("paths"), s("tags"), s("mode") }),
        entry(s("files.tags.rename"), { s("path"), s("title"), s("newTitle") }),
        entry(s("files.library.save"), { s("groups") }),
        entry(s("files.library.import"), { s("source") }),
        entry(s("files.library.export"), { s("destination") }),
        entry(s("files.preferences.save"), { s("key"), s("value") }),
        entry(s("files.entity.prepare"), { s("context") }),
        entry(s("files.library.edit"), { s("action"), s("groupId"), s("title"), s("tags"), s("color") },
            libraryEditProperties()),
        entry(s("files.link.create"), { s("path"), s("context") }),
        entry(s("files.link.resolve"), { s("link"), s("context") }),
    };
}

} // namespace tessary::files
