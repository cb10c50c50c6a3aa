// The handlers of the commands that change the tags of entries, the tag
// library and the stored preferences.
#include "common/throwunless.h"
#include "files/store/filecommand_p.h"
#include "files/store/filelocations.h"
#include "files/store/filemetadatastore.h"
#include "files/store/filetaglibrary.h"

#include <QFileInfo>
#include <algorithm>
#include <stdexcept>

namespace tessary::files {

namespace {

constexpr int kMaxTagPaths = 1000;
constexpr qsizetype kMaxPreferenceBytes = 262144;

QVariantMap tagUpdate(const QString &path, const QVariantMap &record)
{
    return { { QStringLiteral("path"), path },
        { QStringLiteral("tags"), record.value(QStringLiteral("tags")).toList() },
        { QStringLiteral("id"), record.value(QStringLiteral("id")) } };
}

// Compares titles exactly, case included, and searches from the end, so the last of several equal
// titles is found. -1 means there is none.
int lastTagIndex(const QVariantList &tags, const QString &title)
{
    for (int i = int(tags.size()) - 1; i >= 0; --i) {
        if (tags[i].toMap().value(QStringLiteral("title")).toString() == title)
            return i;
    }
    return -1;
}

// Whether a tag other than the one at `except` has this title, case aside. Leaving that one out
// lets a tag change just its own case, as from "work" to "Work".
bool otherTitleTaken(const QVariantList &tags, int except, const QString &title)
{
    const QString folded = foldCase(title);
    for (int i = 0; i < tags.size(); ++i) {
        if (i != except && foldCase(tags[i].toMap().value(QStringLiteral("title")).toString()) == folded)
            return true;
    }
    return false;
}

QString checkedGroupTitle(const QString &title)
{
    throwUnless(!title.isEmpty() && title.size() <= kMaxTagTitle && !hasControlOrLoneSurrogate(title), "invalid_group");
    return title;
}

// The same test over the groups of the library, the first one included. A new group passes -1 as
// `except`, which leaves none out.
bool groupTitleTaken(const QVariantList &library, int except, const QString &title)
{
    const QString folded = foldCase(title);
    for (int i = 0; i < library.size(); ++i) {
        if (i != except && foldCase(library[i].toMap().value(QStringLiteral("title")).toString()) == folded)
            return true;
    }
    return false;
}

} // namespace

// Adds, removes or clears tags on a list of entries. "clear" has no branch of its own: `next`
// starts empty and stays so. The reply has an update for each path, changed or not, while
// `changed` counts only the entries written.
void runTagsApply(FileCommandFrame &frame)
{
    const QVariantList paths = frame.args.value(QStringLiteral("paths")).toList();
    throwUnless(!paths.isEmpty() && paths.size() <= kMaxTagPaths, "invalid_path_count");
    const QVariantList tags = normalizeTags(frame.args.value(QStringLiteral("tags")).toList());
    const QString mode = frame.args.value(QStringLiteral("mode")).toString();
    throwUnless(mode == QLatin1String("add") || mode == QLatin1String("remove") || mode == QLatin1String("clear"),
        "invalid_tag_mode");
    // All paths are resolved before the first write, so one missing file fails the command while
    // no entry has been changed yet.
    QStringList locals;
    for (const QVariant &element : paths) {
        const QString local = localPath(element.toString());
        throwUnless(!local.isEmpty() && QFileInfo::exists(local), "not_found");
        locals.append(local);
    }
    const QStringList requestTitles = titlesOfTags(tags);
    int changed = 0;
    QVariantList updates;
    for (const QString &path : std::as_const(locals)) {
        QVariantMap record = readFileMetadata(frame.db, path);
        const QVariantList old = record.value(QStringLiteral("tags")).toList();
        QVariantList next;
        if (mode == QLatin1String("add")) {
            next = old;
            // The list grows along with `next`, so a title enters only once. A tag the entry
            // already has is skipped and keeps its old colours: with A present, adding A and B
            // appends only B.
            QStringList titles = titlesOfTags(old);
            for (const QVariant &tag : tags) {
                const QString title = tag.toMap().value(QStringLiteral("title")).toString();
                if (titleInList(title, titles))
                    continue;
                next.append(tag);
                titles.append(title);
            }
        } else if (mode == QLatin1String("remove")) {
            for (const QVariant &tag : old) {
                if (!titleInList(tag.toMap().value(QStringLiteral("title")).toString(), requestTitles))
                    next.append(tag);
            }
        }
        // An entry whose tags come out the same is neither written nor counted, as when a tag it
        // lacks is removed.
        if (next != old) {
            record.insert(QStringLiteral("tags"), next);
            writeFileMetadata(frame.db, path, record);
            // Read back so that the update carries the tags and id the store now holds, not the
            // values handed to it.
            record = readFileMetadata(frame.db, path);
            ++changed;
        }
        updates.append(tagUpdate(path, record));
    }
    frame.result.insert(QStringLiteral("changed"), changed);
    frame.result.insert(QStringLiteral("tagUpdates"), updates);
}

// Renames one tag on one entry; neither the tag library nor other entries are touched. The old
// title has to match exactly, while the clash with the entry's other tags ignores case.
void runTagsRename(FileCommandFrame &frame)
{
    throwUnless(!frame.path.isEmpty() && QFileInfo::exists(frame.path), "not_found");
    // Wrapped as a list of one tag so that the new title passes through the same normalizeTags as
    // the tags of runTagsApply. first() relies on getting a tag back.
    const QString newTitle
        = normalizeTags({ QVariantMap { { QStringLiteral("title"), frame.args.value(QStringLiteral("newTitle")) } } })
              .first()
              .toMap()
              .value(QStringLiteral("title"))
              .toString();
    QVariantMap record = readFileMetadata(frame.db, frame.path);
    QVariantList tags = record.value(QStringLiteral("tags")).toList();
    const int index = lastTagIndex(tags, frame.args.value(QStringLiteral("title")).toString());
    throwUnless(index >= 0, "tag_not_found");
    throwUnless(!otherTitleTaken(tags, index, newTitle), "tag_name_conflict");
    // toMap() returns a copy, so the changed tag has to be put back into the list and the list
    // into the record. Starting from the old tag keeps its colours and other keys.
    QVariantMap tag = tags[index].toMap();
    tag.insert(QStringLiteral("title"), newTitle);
    tags[index] = tag;
    record.insert(QStringLiteral("tags"), tags);
    writeFileMetadata(frame.db, frame.path, record);
    frame.result.insert(
        QStringLiteral("tagUpdates"), QVariantList { tagUpdate(frame.path, readFileMetadata(frame.db, frame.path)) });
}

// Reads the whole library, applies one action to the copy in memory and writes the whole library
// back. A failed check throws before the write, so the stored groups then stay as they were.
// "create" is finished early; the other actions need an existing group that may be edited. In the
// tag actions `title` names a tag, in the others that use it a group.
void runLibraryEdit(FileCommandFrame &frame)
{
    const QVariantMap &args = frame.args;
    QVariantList library = readTagLibrary(frame.db);
    const QString action = args.value(QStringLiteral("action")).toString();
    const QString groupId = args.value(QStringLiteral("groupId")).toString();
    const QString title = args.value(QStringLiteral("title")).toString().trimmed();
    const bool hasState = args.contains(QStringLiteral("expectedState"));
    // Only the two edit actions may carry a state token, and an empty one is refused instead of
    // being taken for no token at all.
    if (hasState) {
        throwUnless((action == QLatin1String("editTag") || action == QLatin1String("editGroup"))
                && !args.value(QStringLiteral("expectedState")).toString().isEmpty(),
            "invalid_edit_state");
    }
    // An unknown id leaves -1, which "create" ignores and the check further down refuses.
    int index = -1;
    for (int i = 0; i < library.size(); ++i) {
        if (library[i].toMap().value(QStringLiteral("id")).toString() == groupId)
            index = i;
    }
    if (action == QLatin1String("create")) {
        throwUnless(!title.isEmpty() && title.size() <= kMaxTagTitle && !hasControlOrLoneSurrogate(title)
                && library.size() < kMaxTagGroups,
            "invalid_group");
        // Titles are compared across the whole library, so a new group cannot take the title of a
        // read-only one either.
        throwUnless(!groupTitleTaken(library, -1, title), "group_name_conflict");
        const QVariantMap colors = normalizedColors(args.value(QStringLiteral("color")),
            args.contains(QStringLiteral("textColor")) ? args.value(QStringLiteral("textColor"))
                                                       : QVariant(QStringLiteral("#17233b")));
        const QString id = newId();
        library.append(QVariantMap { { QStringLiteral("id"), id }, { QStringLiteral("title"), title },
            { QStringLiteral("color"), colors.value(QStringLiteral("color")) },
            { QStringLiteral("textColor"), colors.value(QStringLiteral("textColor")) },
            { QStringLiteral("collapsed"), false }, { QStringLiteral("readOnly"), false },
            { QStringLiteral("tags"), QVariantList() } });
        frame.result.insert(QStringLiteral("groupId"), id);
        writeFileSetting(frame.db, QStringLiteral("groups"), library);
        // A new group has no `index`, and the steps below would refuse it as missing.
        return;
    }
    // Rules out -1 for an unknown id and also 0, the first place, which runLibrarySave reserves
    // for "smart-tags".
    throwUnless(
        index > 0 && !library[index].toMap().value(QStringLiteral("readOnly")).toBool(), "read_only_or_missing_group");
    QVariantMap group = library[index].toMap();
    QVariantList tags = group.value(QStringLiteral("tags")).toList();
    // Makes sure that the caller edits what it last saw: the token is computed anew from the
    // stored group, the tag for "editTag", and the applyToAll choice, and must equal the one sent.
    // This has to happen before `group` is changed. A tag that has since vanished counts as a
    // conflict here, whereas without a token it is reported as not found.
    if (hasState) {
        QVariantMap stateTag;
        if (action == QLatin1String("editTag")) {
            const int tagIndex = lastTagIndex(tags, title);
            throwUnless(tagIndex >= 0, "edit_conflict");
            stateTag = tags[tagIndex].toMap();
        }
        throwUnless(editStateToken(group, stateTag, args.value(QStringLiteral("applyToAll")).toBool())
                == args.value(QStringLiteral("expectedState")).toString(),
            "edit_conflict");
    }
    if (action == QLatin1String("remove")) {
        library.removeAt(index);
    } else if (action == QLatin1String("up") || action == QLatin1String("down")) {
        // Place 0 is no target, so the first group stays first. In a library of 4, "up" from 1 and
        // "down" from 3 both fail, the latter because 4 is past the end.
        const int target = action == QLatin1String("up") ? index - 1 : index + 1;
        throwUnless(target >= 1 && target < library.size(), "group_move_boundary");
        library.swapItemsAt(index, target);
    } else {
        // The remaining actions work on the copies `group` and `tags`, which are put back into the
        // library after this chain.
        if (action == QLatin1String("rename") || action == QLatin1String("editGroup")) {
            checkedGroupTitle(title);
            throwUnless(!groupTitleTaken(library, index, title), "group_name_conflict");
            group.insert(QStringLiteral("title"), title);
            if (action == QLatin1String("editGroup")) {
                // "rename" changes the title alone. "editGroup" also sets the colours and needs
                // both arguments spelled out, so a forgotten applyToAll is an error and not a
                // silent no.
                throwUnless(args.contains(QStringLiteral("textColor")) && args.contains(QStringLiteral("applyToAll")),
                    "missing_argument");
                const QVariantMap colors
                    = normalizedColors(args.value(QStringLiteral("color")), args.value(QStringLiteral("textColor")));
                group.insert(QStringLiteral("color"), colors.value(QStringLiteral("color")));
                group.insert(QStringLiteral("textColor"), colors.value(QStringLiteral("textColor")));
                if (args.value(QStringLiteral("applyToAll")).toBool()) {
                    // Gives each tag of the group the new colours and marks it as custom. Without
                    // applyToAll the tags keep the colours they have.
                    for (QVariant &tagValue : tags) {
                        QVariantMap tag = tagValue.toMap();
                        tag.insert(QStringLiteral("color"), colors.value(QStringLiteral("color")));
                        tag.insert(QStringLiteral("textColor"), colors.value(QStringLiteral("textColor")));
                        tag.insert(QStringLiteral("custom"), true);
                        tagValue = tag;
                    }
                }
            }
        } else if (action == QLatin1String("add")) {
            QVariantList requested = args.value(QStringLiteral("tags")).toList();
            throwUnless(!requested.isEmpty() && requested.size() <= kMaxTagsPerGroup, "invalid_tag_count");
            // A tag sent without a colour takes that of its group, or a fixed default if the group
            // has none. This comes before normalizeTags so that the filled-in colours are
            // normalised as well.
            for (QVariant &value : requested) {
                QVariantMap tag = value.toMap();
                if (!tag.contains(QStringLiteral("color")))
                    tag.insert(
                        QStringLiteral("color"), group.value(QStringLiteral("color"), QStringLiteral("#f5f7fa")));
                if (!tag.contains(QStringLiteral("textColor")))
                    tag.insert(QStringLiteral("textColor"),
                        group.value(QStringLiteral("textColor"), QStringLiteral("#17233b")));
                value = tag;
            }
            // As in runTagsApply, a title the group already has is skipped, and the existing tag
            // stays unchanged.
            QStringList titles = titlesOfTags(tags);
            for (const QVariant &tag : normalizeTags(requested)) {
                const QString tagTitle = tag.toMap().value(QStringLiteral("title")).toString();
                if (titleInList(tagTitle, titles))
                    continue;
                tags.append(tag);
                titles.append(tagTitle);
            }
            // Checked after the repeated titles are dropped, so only tags really added count
            // towards the limit. The earlier check bounds the request alone.
            throwUnless(tags.size() <= kMaxTagsPerGroup, "too_many_tags");
        } else if (action == QLatin1String("editTag")) {
            const QVariantList requested = args.value(QStringLiteral("tags")).toList();
            throwUnless(requested.size() == 1, "invalid_tag_count");
            const QVariantMap normalized = normalizeTags(requested).first().toMap();
            // Taken from the request itself, not from the normalised tag. A missing description is
            // an invalid variant and fails the type check, so clearing it takes an explicit empty
            // string.
            const QVariant description = requested.first().toMap().value(QStringLiteral("description"));
            throwUnless(description.typeId() == QMetaType::QString, "invalid_tag_description");
            throwUnless(description.toString().size() <= kMaxTagDescription, "description_too_large");
            // `title` is the tag's present title; the new one comes inside the requested tag and
            // may differ from the old in case alone.
            const int tagIndex = lastTagIndex(tags, title);
            throwUnless(tagIndex >= 0, "tag_not_found");
            throwUnless(!otherTitleTaken(tags, tagIndex, normalized.value(QStringLiteral("title")).toString()),
                "tag_name_conflict");
            QVariantMap tag = tags[tagIndex].toMap();
            for (const QString &key : { QStringLiteral("title"), QStringLiteral("color"), QStringLiteral("textColor") })
                tag.insert(key, normalized.value(key));
            tag.insert(QStringLiteral("description"), description.toString());
            tag.insert(QStringLiteral("custom"), true);
            tags[tagIndex] = tag;
        } else if (action == QLatin1String("removeTag")) {
            // Removes each tag with exactly this title. Finding none is no error, unlike in
            // "editTag".
            tags.removeIf([&title](const QVariant &tag) {
                return tag.toMap().value(QStringLiteral("title")).toString() == title;
            });
        } else if (action == QLatin1String("sort")) {
            // Orders by UTF-16 code units, not by the rules of a language: "Zebra" comes before
            // "apple".
            std::sort(tags.begin(), tags.end(), [](const QVariant &a, const QVariant &b) {
                return a.toMap().value(QStringLiteral("title")).toString()
                    < b.toMap().value(QStringLiteral("title")).toString();
            });
        } else {
            throw std::runtime_error("unknown_library_action");
        }
        group.insert(QStringLiteral("tags"), tags);
        library[index] = group;
    }
    writeFileSetting(frame.db, QStringLiteral("groups"), library);
}

// Replaces the whole library with the groups sent, in their order. They are all checked before the
// single write at the end, so one bad group leaves the stored library as it was.
void runLibrarySave(FileCommandFrame &frame)
{
    const QVariantList groups = frame.args.value(QStringLiteral("groups")).toList();
    throwUnless(!groups.isEmpty() && groups.size() <= kMaxTagGroups, "invalid_groups");
    QVariantList stored;
    QStringList ids;
    for (int i = 0; i < groups.size(); ++i) {
        const QVariantMap group = groups[i].toMap();
        const QString id = group.value(QStringLiteral("id")).toString();
        const QString title = group.value(QStringLiteral("title")).toString().trimmed();
        // Ids must be unique because runLibraryEdit finds a group by its id alone.
        throwUnless(!id.isEmpty() && !ids.contains(id) && !title.isEmpty() && title.size() <= kMaxTagTitle
                && !hasControlOrLoneSurrogate(title),
            "invalid_group");
        ids.append(id);
        if (i == 0) {
            // The first group has to be present under its fixed id, but its content is not taken
            // from the request: the first of defaultTagGroups() is stored in its place.
            throwUnless(id == QLatin1String("smart-tags"), "smart_group_required");
            stored.append(defaultTagGroups().value(0));
            continue;
        }
        // The fixed id may appear only in first place, and no other group may be sent as
        // read-only, since runLibraryEdit would then refuse to change it.
        throwUnless(
            id != QLatin1String("smart-tags") && !group.value(QStringLiteral("readOnly")).toBool(), "read_only_group");
        normalizeTags(group.value(QStringLiteral("tags")).toList());
        stored.append(group);
    }
    writeFileSetting(frame.db, QStringLiteral("groups"), stored);
}

void runPreferencesSave(FileCommandFrame &frame)
{
    const QString key = frame.args.value(QStringLiteral("key")).toString();
    // The keys are limited because the tag library lies in the same settings, under "groups";
    // without this list a preference could overwrite it and bypass the checks above.
    throwUnless(key == QLatin1String("recent") || key == QLatin1String("searches") || key == QLatin1String("layout"),
        "invalid_setting");
    const QVariant value = frame.args.value(QStringLiteral("value"));
    // The limit applies to the value as compact JSON, nested content included. At 262144 it still
    // passes, and one more is refused.
    throwUnless(compactJson(value).size() <= kMaxPreferenceBytes, "setting_too_large");
    writeFileSetting(frame.db, key, value);
}

} // namespace tessary::files
