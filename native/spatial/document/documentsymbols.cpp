// The symbol library's commands: groups, symbols, pack imports and file
// imports. Each command works on copies of the two resource lists and writes
// them back only after the whole library passed its check, so a failure
// leaves the library (and the quick templates) exactly as they were.

#include "common/textcut.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/symbols/symbollibrary.h"
#include "spatial/symbols/symbolmodel.h"
#include "spatial/symbols/symbolsources.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>

using namespace Qt::StringLiterals;

namespace tessary::spatial {

namespace {

// The document's resources hold the library under these two keys. A command reads both lists at
// its start and writes both back at its end.
const QString symbolsKind = u"symbols"_s;
const QString groupsKind = u"symbolGroups"_s;
// Counted in UTF-16 units, as QString::size() does, so a character stored as a surrogate pair uses
// two of the 30.
constexpr qsizetype maxGroupName = 30;
constexpr qsizetype maxImportFiles = 256;
// Limits each file and also the sum of all files in one import.
constexpr qint64 maxImportBytes = 10 * 1024 * 1024;
constexpr qsizetype importedNameLength = 60;

// The library being changed by one command.
struct WorkingLibrary
{
    QVariantList groups;
    QVariantList symbols;
};

QString textOf(const QVariantMap &map, const QString &key)
{
    return map.value(key).toString();
}

// Returns false so that a check can set the error code and leave in one statement.
bool failWith(QString &error, const QString &code)
{
    error = code;
    return false;
}

// Whether a trimmed name may name a group: 1 to 30 characters on one line,
// without control characters or half a surrogate pair, as every other name.
bool isGroupName(const QString &name)
{
    return !name.isEmpty() && name.size() <= maxGroupName && !hasControlOrLoneSurrogate(name);
}

// Compares names trimmed and case-folded. The group with exceptId is skipped, so "Roads" may be
// renamed to "roads" under its own id, while another group called "ROADS" still blocks that name.
bool groupNameTaken(const QVariantList &groups, const QString &name, const QString &exceptId)
{
    const QString folded = name.toCaseFolded();
    for (const QVariant &value : groups) {
        const QVariantMap group = value.toMap();
        if (textOf(group, u"id"_s) != exceptId && textOf(group, u"name"_s).trimmed().toCaseFolded() == folded)
            return true;
    }
    return false;
}

// A pack as the readers accept it: "version" that reads as the number 1 (a
// boolean never does), "groups" and "symbols" arrays.
bool packShapeValid(const QVariantMap &pack)
{
    const QVariant version = pack.value(u"version"_s);
    bool ok = false;
    const double number = version.toDouble(&ok);
    return version.typeId() != QMetaType::Bool && ok && number == 1.0
        && pack.value(u"groups"_s).typeId() == QMetaType::QVariantList
        && pack.value(u"symbols"_s).typeId() == QMetaType::QVariantList;
}

// Adds a pack to the working copy: its groups are matched to the library's by name and its symbols
// are appended under new ids. Importing the same pack twice therefore doubles its symbols but not
// its groups. On failure the copy may already hold part of the pack, so the caller must drop it.
bool importPack(WorkingLibrary &library, const QVariantMap &pack, QString &error)
{
    if (!packShapeValid(pack))
        return failWith(error, u"invalid_symbol_pack"_s);
    const QVariantList groups = pack.value(u"groups"_s).toList();
    const QVariantList symbols = pack.value(u"symbols"_s).toList();
    // The pack has to pass on its own before anything from it is mixed into the library.
    if (!validateSymbolLibrary(groups, symbols, error))
        return false;
    // Checked here rather than with the whole library, so that a name stored
    // before this check never stops the library's other commands.
    for (const QVariant &group : groups) {
        if (!isGroupName(textOf(group.toMap(), u"name"_s).trimmed()))
            return failWith(error, u"invalid_symbol_group"_s);
    }
    // Maps each group id in the pack to the library group that takes its symbols. If the pack's
    // "g1" is named "roads" and the library's "a7" is named "Roads", the map holds g1 to a7 and
    // the symbols of g1 end up in a7.
    QHash<QString, QString> targets;
    for (const QVariant &value : groups) {
        const QVariantMap group = value.toMap();
        const QString name = textOf(group, u"name"_s).trimmed();
        const QString folded = name.toCaseFolded();
        QString target;
        // Groups appended for earlier entries of this pack are searched too, so a later entry
        // whose name folds to the same text reuses that group.
        for (const QVariant &existing : std::as_const(library.groups)) {
            const QVariantMap stored = existing.toMap();
            if (textOf(stored, u"name"_s).toCaseFolded() == folded) {
                target = textOf(stored, u"id"_s);
                break;
            }
        }
        if (target.isEmpty()) {
            target = newSymbolId();
            library.groups.append(QVariantMap { { u"id"_s, target }, { u"name"_s, name } });
        }
        targets.insert(textOf(group, u"id"_s), target);
    }
    for (const QVariant &value : symbols) {
        QVariantMap normalized;
        if (!normalizeSymbol(value.toMap(), normalized, error))
            return false;
        // The pack's own id is replaced, so an imported symbol cannot overwrite or clash with a
        // stored one that has the same id.
        normalized.insert(u"id"_s, newSymbolId());
        // The group is looked up with the id from the raw entry, because the map's keys are the
        // pack's ids.
        normalized.insert(u"groupId"_s, targets.value(textOf(value.toMap(), u"groupId"_s)));
        library.symbols.append(normalized);
    }
    return true;
}

// The group imported pictures go to when the command names none.
QString pictureGroup(WorkingLibrary &library, const QString &requested)
{
    // Returned as given, with no lookup here.
    if (!requested.isEmpty())
        return requested;
    // Tries the id "custom" first, then a group with the default name; without a break, the last
    // such group wins. If neither exists, the group is created under "custom", and the next
    // picture of the same import finds it by that id.
    QString groupId = u"custom"_s;
    if (indexOfEntryById(library.groups, groupId) < 0) {
        for (const QVariant &value : std::as_const(library.groups)) {
            if (textOf(value.toMap(), u"name"_s) == u"我的符号"_s)
                groupId = textOf(value.toMap(), u"id"_s);
        }
    }
    if (indexOfEntryById(library.groups, groupId) < 0)
        library.groups.append(QVariantMap { { u"id"_s, groupId }, { u"name"_s, u"我的符号"_s } });
    return groupId;
}

// Reads the listed files in order. Pictures become symbols in the working copy at once, while JSON
// files are only parsed and collected in packs, which the caller imports after every file has been
// read. One bad file fails the whole import.
bool importFiles(WorkingLibrary &library, const QVariantMap &arguments, QList<QVariantMap> &packs, QString &error)
{
    const QVariantList files = arguments.value(u"files"_s).toList();
    if (files.isEmpty() || files.size() > maxImportFiles)
        return failWith(error, u"symbol_file_error"_s);
    qint64 total = 0;
    for (const QVariant &entry : files) {
        const QUrl url = QUrl(entry.toString(), QUrl::TolerantMode);
        if (!url.isLocalFile())
            return failWith(error, u"symbol_file_error"_s);
        const QFileInfo info(QFileInfo(url.toLocalFile()).absoluteFilePath());
        QFile file(info.absoluteFilePath());
        // The size is tested before reading, alone and with the files before it: after a 6 MiB
        // file, a 5 MiB one is refused because 11 MiB exceeds the limit of 10.
        if (!info.isFile() || info.size() > maxImportBytes || total + info.size() > maxImportBytes
            || !file.open(QIODevice::ReadOnly))
            return failWith(error, u"symbol_file_error"_s);
        total += info.size();
        const QByteArray bytes = file.read(maxImportBytes + 1);
        // A length other than the one checked above means the file changed in between or was not
        // read fully. Reading at most one byte past the limit keeps memory bounded even if it
        // grew.
        if (bytes.size() != info.size() || bytes.size() > maxImportBytes)
            return failWith(error, u"symbol_file_error"_s);
        const QString fileName = info.fileName();
        const qsizetype dot = fileName.lastIndexOf(u'.');
        // "plan.v2.PNG" gives the suffix "png" and later the name "plan.v2". A name without a dot
        // gets no suffix and is refused by the last branch, so the picture branch can rely on dot
        // being valid.
        const QString suffix = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
        static const QStringList pictures { u"svg"_s, u"png"_s, u"jpg"_s, u"jpeg"_s, u"bmp"_s, u"webp"_s };
        if (pictures.contains(suffix)) {
            QVariantMap source;
            if (!importSymbolFile(url, source, error))
                return false;
            const QString groupId = pictureGroup(library, arguments.value(u"groupId"_s).toString());
            // The point default applies only when the command has no geometry argument at all.
            QVariantMap symbol = blankSymbol(arguments.value(u"geometry"_s, u"point"_s).toString(), groupId);
            symbol.insert(u"id"_s, newSymbolId());
            symbol.insert(u"name"_s, leftWithoutSplitting(fileName.left(dot), importedNameLength));
            symbol.insert(u"tags"_s, QVariantList { u"导入"_s });
            symbol.insert(u"source"_s, source);
            library.symbols.append(symbol);
        } else if (suffix == "json"_L1) {
            QJsonParseError parseError;
            const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
            if (parseError.error != QJsonParseError::NoError || !document.isObject())
                return failWith(error, u"invalid_symbol_pack"_s);
            // Only the top level is known to be an object here; importPack checks the version and
            // the lists.
            packs.append(document.object().toVariantMap());
        } else {
            return failWith(error, u"invalid_symbol_pack"_s);
        }
    }
    return true;
}

} // namespace

// Each branch edits the working copy and sets the value to return: the id for a save, true for a
// removal, the number of added symbols for an import. A refused command sets error and returns an
// invalid QVariant before the shared tail, which checks the library and stores it.
QVariant SpatialDocument::applySymbolCommand(const QString &name, const QVariantMap &arguments, QString &error)
{
    // Filled by position, groups first. Both members have the same type, so swapped arguments
    // would still compile.
    WorkingLibrary library { resources.value(groupsKind), resources.value(symbolsKind) };
    const qsizetype storedCount = library.symbols.size();
    QVariant value;
    // Set only by the symbol removal; the tail uses it to decide whether the quick templates need
    // updating.
    QString removedId;

    if (name == "spatial.symbol.group.save"_L1) {
        QString id = arguments.value(u"id"_s).toString();
        const QString groupName = arguments.value(u"name"_s).toString().trimmed();
        const qsizetype index = indexOfEntryById(library.groups, id);
        // A given id must belong to a stored group, so a caller cannot choose the id of a new one.
        if (!isGroupName(groupName) || groupNameTaken(library.groups, groupName, id) || (!id.isEmpty() && index < 0)) {
            error = u"invalid_symbol_group"_s;
            return {};
        }
        if (id.isEmpty())
            id = newSymbolId();
        // The stored entry is replaced as a whole, so only the id and the name remain after a
        // save.
        const QVariantMap group { { u"id"_s, id }, { u"name"_s, groupName } };
        if (index < 0)
            library.groups.append(group);
        else
            library.groups[index] = group;
        value = id;
    } else if (name == "spatial.symbol.group.remove"_L1) {
        const QString id = arguments.value(u"id"_s).toString();
        const qsizetype index = indexOfEntryById(library.groups, id);
        if (index < 0) {
            error = u"invalid_symbol_group"_s;
            return {};
        }
        for (const QVariant &symbol : std::as_const(library.symbols)) {
            // Upgraded before reading, so that the group is taken from the symbol's current form
            // whatever form is stored.
            if (textOf(upgradeSymbolEntry(symbol.toMap()), u"groupId"_s) == id) {
                error = u"symbol_group_not_empty"_s;
                return {};
            }
        }
        library.groups.removeAt(index);
        value = true;
    } else if (name == "spatial.symbol.save"_L1) {
        QVariantMap normalized;
        if (!normalizeSymbol(arguments.value(u"entry"_s).toMap(), normalized, error))
            return {};
        const QString id = textOf(normalized, u"id"_s);
        const qsizetype index = indexOfEntryById(library.symbols, id);
        // As with groups, an id that is not stored is an error and does not create a symbol under
        // that id.
        if (!id.isEmpty() && index < 0) {
            error = u"symbol_not_found"_s;
            return {};
        }
        if (indexOfEntryById(library.groups, textOf(normalized, u"groupId"_s)) < 0) {
            error = u"invalid_symbol_group"_s;
            return {};
        }
        if (index < 0) {
            normalized.insert(u"id"_s, newSymbolId());
            library.symbols.append(normalized);
        } else {
            library.symbols[index] = normalized;
        }
        value = textOf(normalized, u"id"_s);
    } else if (name == "spatial.symbol.remove"_L1) {
        removedId = arguments.value(u"id"_s).toString();
        const qsizetype index = indexOfEntryById(library.symbols, removedId);
        if (index < 0) {
            error = u"symbol_not_found"_s;
            return {};
        }
        library.symbols.removeAt(index);
        value = true;
    } else if (name == "spatial.symbol.import"_L1 || name == "spatial.symbol.importFiles"_L1) {
        QList<QVariantMap> packs;
        if (name == "spatial.symbol.import"_L1)
            packs.append(arguments.value(u"pack"_s).toMap());
        else if (!importFiles(library, arguments, packs, error))
            return {};
        for (const QVariantMap &pack : std::as_const(packs)) {
            if (!importPack(library, pack, error))
                return {};
        }
        // Imports only append symbols, so the difference is the number added: 40 before and 47
        // after two pictures and a pack of five gives 7. New groups are not counted.
        value = qint64(library.symbols.size() - storedCount);
    } else {
        error = u"unknown_command"_s;
        return {};
    }

    // The check runs on upgraded copies, but the list written back is the working one, so symbols
    // the command did not touch keep their stored form.
    QVariantList current;
    current.reserve(library.symbols.size());
    for (const QVariant &symbol : std::as_const(library.symbols))
        current.append(upgradeSymbolEntry(symbol.toMap()));
    // The last step that can fail; it has to stay ahead of the first insert for a refused command
    // to change nothing.
    if (!validateSymbolLibrary(library.groups, current, error))
        return {};
    resources.insert(symbolsKind, library.symbols);
    resources.insert(groupsKind, library.groups);
    // A quick template that still named the removed symbol would be refused by
    // "spatial.template.use" with symbol_not_found, so its reference is reset together with the
    // removal.
    if (!removedId.isEmpty()) {
        QVariantList templates = resources.value(u"templates"_s);
        bool changed = false;
        for (QVariant &entry : templates) {
            QVariantMap quickTemplate = entry.toMap();
            if (textOf(quickTemplate, u"symbolId"_s) == removedId) {
                quickTemplate.insert(u"symbolId"_s, QString(u""_s));
                // quickTemplate is a copy of the entry, so the change has to be assigned back to
                // the list.
                entry = quickTemplate;
                changed = true;
            }
        }
        if (changed)
            resources.insert(u"templates"_s, templates);
    }
    return value;
}

} // namespace tessary::spatial
