// The handlers that write the tag library to a JSON file and read such a
// file back as new groups.
#include "common/localpathcheck.h"
#include "common/throwunless.h"
#include "files/store/filecommand_p.h"
#include "files/store/filelocations.h"
#include "files/store/filemetadatastore.h"
#include "files/store/filetaglibrary.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <stdexcept>

namespace tessary::files {

namespace {

// 4 MiB (4 * 1024 * 1024), the limit in both directions: the export refuses JSON that the import
// would turn away for its size.
constexpr qint64 kMaxLibraryBytes = 4194304;

// The first key that is present wins, even when its value is empty; the fallback serves only a map
// that has none of the keys.
QString firstText(const QVariantMap &map, std::initializer_list<const char *> keys, const QString &fallback)
{
    for (const char *key : keys) {
        if (map.contains(QLatin1String(key)))
            return map.value(QLatin1String(key)).toString();
    }
    return fallback;
}

// Looks keys up as firstText does but keeps the value's type, so that a caller can still refuse a
// number or a list where text belongs.
QVariant firstValue(const QVariantMap &map, std::initializer_list<const char *> keys, const QVariant &fallback)
{
    for (const char *key : keys) {
        if (map.contains(QLatin1String(key)))
            return map.value(QLatin1String(key));
    }
    return fallback;
}

QByteArray readLibraryFile(const QString &path)
{
    QFile file(path);
    throwUnless(!path.isEmpty() && QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly), "library_read_failed");
    // An early refusal by the reported size; the loop below counts the bytes that really arrive,
    // since the file may grow while it is read.
    throwUnless(file.size() <= kMaxLibraryBytes, "library_too_large");
    QByteArray bytes;
    while (bytes.size() <= kMaxLibraryBytes) {
        // Asks for at most one byte above the limit: with exactly 4194304 bytes read it requests 1
        // more, and if that arrives the loop ends and the check after it fails.
        const QByteArray chunk = file.read(kMaxLibraryBytes + 1 - bytes.size());
        // A null chunk can mean the end of the file or a failed read; the file's error state tells
        // them apart, so a broken read is not taken for a short library.
        throwUnless(!chunk.isNull() || file.error() == QFileDevice::NoError, "library_read_failed");
        if (chunk.isEmpty())
            break;
        bytes += chunk;
    }
    throwUnless(bytes.size() <= kMaxLibraryBytes, "library_too_large");
    return bytes;
}

} // namespace

// Builds the whole JSON in memory and checks size and destination before opening anything, so a
// refused export leaves the destination untouched.
void runLibraryExport(FileCommandFrame &frame)
{
    QVariantList exported;
    for (const QVariant &groupValue : readTagLibrary(frame.db)) {
        const QVariantMap group = groupValue.toMap();
        if (group.value(QStringLiteral("readOnly")).toBool()
            || group.value(QStringLiteral("id")).toString() == QLatin1String("smart-tags"))
            continue;
        // Colors are passed down: a group without one gets the default, and its tags without one
        // get the group's, so each exported tag carries its own.
        const QString color = firstText(group, { "color" }, QStringLiteral("#008000"));
        const QString textColor = firstText(group, { "textColor" }, QStringLiteral("#ffffff"));
        QVariantList children;
        for (const QVariant &tagValue : group.value(QStringLiteral("tags")).toList()) {
            QVariantMap tag = tagValue.toMap();
            tag.insert(QStringLiteral("color"), firstText(tag, { "color" }, color));
            tag.insert(QStringLiteral("textcolor"), firstText(tag, { "textColor" }, textColor));
            // The file spells the key "textcolor"; without this removal a tag could carry both
            // spellings, and the import would read "textColor" first.
            tag.remove(QStringLiteral("textColor"));
            children.append(tag);
        }
        exported.append(QVariantMap { { QStringLiteral("title"), group.value(QStringLiteral("title")).toString() },
            { QStringLiteral("color"), color }, { QStringLiteral("textcolor"), textColor },
            { QStringLiteral("children"), children } });
    }
    const QByteArray json = QJsonDocument(QJsonArray::fromVariantList(exported)).toJson(QJsonDocument::Indented);
    throwUnless(json.size() <= kMaxLibraryBytes, "library_too_large");
    const QString destination = localPath(frame.args.value(QStringLiteral("destination")).toString());
    // None of the store's own databases may be overwritten by an export.
    throwUnless(!destination.isEmpty() && pathKey(destination) != pathKey(metadataDatabasePath())
            && !isFileStoreDatabase(destination),
        "invalid_library_path");
    // The save renames over the destination: a named pipe or a device there
    // would be replaced by a regular file.
    throwUnless(isRegularFileTarget(destination), "invalid_library_path");
    // QSaveFile writes to a temporary file that replaces the destination only on commit; after a
    // short write commit is skipped and the earlier file stays.
    QSaveFile file(destination);
    throwUnless(file.open(QIODevice::WriteOnly), "library_export_failed");
    throwUnless(file.write(json) == json.size() && file.commit(), "library_export_failed");
    frame.result.insert(QStringLiteral("groupCount"), exported.size());
}

// Adds the file's groups to a copy of the stored library and writes that once, at the end: a group
// or tag refused midway throws before any of them is stored.
void runLibraryImport(FileCommandFrame &frame)
{
    QVariantList library = readTagLibrary(frame.db);
    const QByteArray bytes = readLibraryFile(localPath(frame.args.value(QStringLiteral("source")).toString()));
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    throwUnless(document.isArray(), "invalid_library_json");
    const QVariantList elements = document.array().toVariantList();
    throwUnless(elements.size() <= kMaxTagGroups, "too_many_groups");
    // Case-folded titles of the stored groups, joined by each imported one, so that duplicates
    // within the file are numbered too.
    QStringList taken;
    for (const QVariant &group : std::as_const(library))
        taken.append(foldCase(group.toMap().value(QStringLiteral("title")).toString()));
    int added = 0;
    for (const QVariant &element : elements) {
        throwUnless(element.typeId() == QMetaType::QVariantMap, "invalid_group");
        const QVariantMap group = element.toMap();
        const QString title = group.value(QStringLiteral("title")).toString().trimmed();
        // Skipped groups don't fail the import; a missing title reads as empty and lands here as
        // well.
        if (title.isEmpty() || group.value(QStringLiteral("readOnly")).toBool()
            || group.value(QStringLiteral("id")).toString() == QLatin1String("smart-tags"))
            continue;
        // The type is checked on the raw value because toString also converts numbers: a title of
        // 5 would otherwise pass as "5".
        throwUnless(group.value(QStringLiteral("title")).typeId() == QMetaType::QString && title.size() <= kMaxTagTitle
                && !hasControlOrLoneSurrogate(title),
            "invalid_group");
        // Counts stored and imported groups together, whereas the check before the loop covers the
        // file's elements alone.
        throwUnless(library.size() < kMaxTagGroups, "too_many_groups");
        QString unique = title;
        // With "Roads" and "roads (2)" taken, "Roads" becomes "Roads (3)". Each try starts from
        // the original title, so suffixes don't pile up, and cuts it to leave room for the suffix.
        for (int n = 2; taken.contains(foldCase(unique)); ++n) {
            const QString suffix = QStringLiteral(" (%1)").arg(n);
            unique = title.left(kMaxTagTitle - suffix.size()) + suffix;
        }
        taken.append(foldCase(unique));
        const QVariantMap colors = normalizedColors(firstValue(group, { "color" }, QStringLiteral("#008000")),
            firstValue(group, { "textColor", "textcolor" }, QStringLiteral("#ffffff")));
        // Takes the exported "children" or the library's own "tags". A group with neither is
        // imported without tags; a value that is no list is refused.
        const QVariant tagList = firstValue(group, { "children", "tags" }, QVariantList());
        throwUnless(tagList.typeId() == QMetaType::QVariantList, "invalid_tag_count");
        throwUnless(tagList.toList().size() <= kMaxTagsPerGroup, "too_many_tags");
        QVariantList tags;
        QStringList titles;
        for (const QVariant &tagValue : tagList.toList()) {
            throwUnless(tagValue.typeId() == QMetaType::QVariantMap, "invalid_tag");
            const QVariantMap entry = tagValue.toMap();
            QVariantMap colored = entry;
            colored.insert(
                QStringLiteral("color"), firstValue(entry, { "color" }, colors.value(QStringLiteral("color"))));
            colored.insert(QStringLiteral("textColor"),
                firstValue(entry, { "textColor", "textcolor" }, colors.value(QStringLiteral("textColor"))));
            // The tag goes through alone, as a list of one, with its missing colors already filled
            // from the group. Description, icon and "custom" are then set from the untouched
            // entry.
            QVariantMap tag = normalizeTags({ colored }).first().toMap();
            const QVariant description = entry.value(QStringLiteral("description"), QString());
            throwUnless(description.typeId() == QMetaType::QString, "invalid_tag_description");
            throwUnless(description.toString().size() <= kMaxTagDescription, "description_too_large");
            tag.insert(QStringLiteral("description"), description.toString());
            if (entry.contains(QStringLiteral("icon"))) {
                const QVariant icon = entry.value(QStringLiteral("icon"));
                throwUnless(
                    icon.typeId() == QMetaType::QString && icon.toString().size() <= kMaxTagIcon, "invalid_tag_icon");
                tag.insert(QStringLiteral("icon"), icon.toString());
            }
            tag.insert(QStringLiteral("custom"), entry.value(QStringLiteral("custom"), true).toBool());
            const QString tagTitle = tag.value(QStringLiteral("title")).toString();
            // The first tag of a title wins. A repeated one is dropped only after its checks, so a
            // malformed duplicate still fails the import.
            if (titleInList(tagTitle, titles))
                continue;
            titles.append(tagTitle);
            tags.append(tag);
        }
        // The group gets a new id, whatever id the file gives, so importing the same file twice
        // adds separate groups.
        library.append(QVariantMap { { QStringLiteral("id"), newId() }, { QStringLiteral("title"), unique },
            { QStringLiteral("color"), colors.value(QStringLiteral("color")) },
            { QStringLiteral("textColor"), colors.value(QStringLiteral("textColor")) },
            { QStringLiteral("collapsed"), false }, { QStringLiteral("readOnly"), false },
            { QStringLiteral("tags"), tags } });
        ++added;
    }
    // An empty array, or one whose groups were all skipped, is an error, and the stored library is
    // not rewritten.
    throwUnless(added > 0, "empty_library");
    writeFileSetting(frame.db, QStringLiteral("groups"), library);
    frame.result.insert(QStringLiteral("groupCount"), added);
}

} // namespace tessary::files
