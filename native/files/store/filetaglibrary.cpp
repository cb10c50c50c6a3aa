/*
 * Reads, checks and upgrades the stored tag groups, and hands them out with tokens hashed from
 * their contents. loadFilePreferences holds the store mutex while it runs the palette migration,
 * reads the library and then computes the tokens; the order matters, as the tokens must describe
 * the colours returned. New tag lists go through normalizeTags, which holds the title and colour
 * rules. Failures travel as exceptions whose text is the error code, and loadFilePreferences turns
 * them into a result map.
 */
#include "files/store/filetaglibrary.h"

#include "files/store/filelocations.h"
#include "files/store/filemetadatastore.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QRegularExpression>
#include <stdexcept>

namespace tessary::files {

namespace {

// These two colours serve twice: normalizeTags gives them to a tag without colour keys, and
// migrateTagPalette takes them as the old colours of groups and of tags not in kOldTagColors.
// Changing them also changes which stored colours the migration recognises.
const QString kDefaultColor = QStringLiteral("#f5f7fa");
const QString kDefaultTextColor = QStringLiteral("#17233b");

// A row is found by group id and title together, so the same title in another group does not
// match. Titles are UTF-8 and need fromUtf8; the other fields are ASCII.
struct OldPair
{
    const char *groupId;
    const char *title;
    const char *color;
    const char *textColor;
};

// The light colours default tags had before the current palette.
constexpr OldPair kOldTagColors[] = {
    { "todo-workflow", "已完成", "#eef9f2", "#18794e" },
    { "priorities", "低", "#eef9f2", "#18794e" },
    { "todo-workflow", "待办", "#e8f2ff", "#0866e6" },
    { "priorities", "高", "#fff0f0", "#c93636" },
    { "priorities", "中", "#fff7e6", "#b56800" },
};

QByteArray sortedCompactJson(const QVariantMap &map)
{
    // QJsonObject keeps its keys sorted, at every level.
    return QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact);
}

// A text the JSON writer copies as it is: no quote, backslash, control
// character, DEL or surrogate to escape or check.
bool plainJsonText(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == u'"' || u == u'\\' || u == 0x7f || c.isSurrogate())
            return false;
    }
    return true;
}

// A tag's snapshot written as sortedCompactJson writes it, without the map
// and the JSON document: a library of 128 groups of 256 tags hands out a
// token for each tag on every load. Empty when a text or the group id would
// not be copied as it is; the caller then takes the general way.
QByteArray plainTagSnapshot(const QVariantMap &group, const QVariantMap &tag)
{
    // Only a string id is sure to be written in quotes, so another type goes the general way.
    const QVariant id = group.value(QStringLiteral("id"));
    if (id.typeId() != QMetaType::QString)
        return QByteArray();
    // The keys in ascending order, as the writer sorts them.
    const QString color = tag.value(QStringLiteral("color")).toString();
    const QString description = tag.value(QStringLiteral("description")).toString();
    const QString idText = id.toString();
    const QString textColor = tag.value(QStringLiteral("textColor")).toString();
    const QString title = tag.value(QStringLiteral("title")).toString();
    for (const QString *text : { &color, &description, &idText, &textColor, &title }) {
        if (!plainJsonText(*text))
            return QByteArray();
    }
    QByteArray json;
    // A UTF-16 unit that is no surrogate takes at most 3 bytes in UTF-8 and the fixed text at most
    // 80, so the buffer need not grow: five texts of 10 characters reserve 96 + 3 * 50 = 246
    // bytes.
    json.reserve(96 + 3 * (color.size() + description.size() + idText.size() + textColor.size() + title.size()));
    // Must match sortedCompactJson byte for byte, or a tag's token would depend on the path taken.
    // A field added here belongs in editStateToken's snapshot too.
    json += "{\"color\":\"";
    json += color.toUtf8();
    json += "\",\"description\":\"";
    json += description.toUtf8();
    json += "\",\"id\":\"";
    json += idText.toUtf8();
    json += group.value(QStringLiteral("readOnly")).toBool() ? "\",\"readOnly\":true,\"textColor\":\""
                                                            : "\",\"readOnly\":false,\"textColor\":\"";
    json += textColor.toUtf8();
    json += "\",\"title\":\"";
    json += title.toUtf8();
    json += "\"}";
    return json;
}

} // namespace

QVariantList defaultTagGroups()
{
    QFile file(QStringLiteral(":/files/default-tags.json"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("defaults_unavailable");
    // Text that is not valid JSON, or has no groups array, gives an empty list and no error.
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    return document.object().value(QStringLiteral("groups")).toArray().toVariantList();
}

QVariantList readTagLibrary(sqlite3 *db)
{
    const QVariantList stored = readFileSetting(db, QStringLiteral("groups")).toList();
    return stored.isEmpty() ? defaultTagGroups() : stored;
}

bool isTagColor(const QString &color)
{
    static const QRegularExpression form(QStringLiteral("^#[0-9a-fA-F]{6}([0-9a-fA-F]{2})?$"));
    return form.match(color).hasMatch();
}

QVariantList normalizeTags(const QVariantList &tags)
{
    // The Unicode option makes \s match spaces beyond ASCII too, such as a no-break space inside a
    // title.
    static const QRegularExpression forbidden(
        QStringLiteral("[\\s#/\\\\\\[\\]*?\"<>|&%]"), QRegularExpression::UseUnicodePropertiesOption);
    // The limit counts the tags as given, before duplicates go: 257 tags fail even if two share a
    // title.
    if (tags.size() > kMaxTagsPerGroup)
        throw std::runtime_error("too_many_tags");
    QVariantList result;
    QStringList seen;
    for (const QVariant &element : tags) {
        const QVariantMap tag = element.toMap();
        const QString title = tag.value(QStringLiteral("title")).toString().trimmed();
        if (title.isEmpty() || title.size() > kMaxTagTitle || forbidden.match(title).hasMatch()
            || hasControlOrLoneSurrogate(title))
            throw std::runtime_error("invalid_tag");
        // Duplicates go before their colours are looked at: of Work and work the first stays, and
        // a bad colour on the second raises no error.
        if (titleInList(title, seen))
            continue;
        seen.append(title);
        const QString color
            = tag.contains(QStringLiteral("color")) ? tag.value(QStringLiteral("color")).toString() : kDefaultColor;
        const QString textColor = tag.contains(QStringLiteral("textColor"))
            ? tag.value(QStringLiteral("textColor")).toString()
            : kDefaultTextColor;
        if (!isTagColor(color) || !isTagColor(textColor))
            throw std::runtime_error("invalid_color");
        // The new map holds just these three keys; a caller that wants to keep a description or
        // another key must carry it over.
        result.append(QVariantMap { { QStringLiteral("title"), title }, { QStringLiteral("color"), color },
            { QStringLiteral("textColor"), textColor } });
    }
    return result;
}

// Borrows the checks of normalizeTags by wrapping the colours in one tag with a valid title, so
// first() has an element. Both keys are set even for a null argument, so a missing colour throws
// invalid_color here and does not become the default.
QVariantMap normalizedColors(const QVariant &color, const QVariant &textColor)
{
    QVariantMap preview { { QStringLiteral("title"), QStringLiteral("preview") } };
    preview.insert(QStringLiteral("color"), color);
    preview.insert(QStringLiteral("textColor"), textColor);
    const QVariantMap tag = normalizeTags({ preview }).first().toMap();
    return { { QStringLiteral("color"), tag.value(QStringLiteral("color")) },
        { QStringLiteral("textColor"), tag.value(QStringLiteral("textColor")) } };
}

// An empty tag asks for the group's own token, and withColors counts only then. The plain group
// token leaves the tags out, so editing a tag does not change it; with withColors it also covers
// their titles and colours. A tag's token includes its group's id and read-only flag, so equal
// tags in two groups get different tokens.
QString editStateToken(const QVariantMap &group, const QVariantMap &tag, bool withColors)
{
    if (!tag.isEmpty()) {
        const QByteArray plain = plainTagSnapshot(group, tag);
        if (!plain.isEmpty())
            return QString::fromLatin1(QCryptographicHash::hash(plain, QCryptographicHash::Sha256).toHex());
    }
    QVariantMap snapshot { { QStringLiteral("id"), group.value(QStringLiteral("id")) },
        { QStringLiteral("readOnly"), group.value(QStringLiteral("readOnly")).toBool() } };
    const QVariantMap &source = tag.isEmpty() ? group : tag;
    snapshot.insert(QStringLiteral("title"), source.value(QStringLiteral("title")).toString());
    snapshot.insert(QStringLiteral("color"), source.value(QStringLiteral("color")).toString());
    snapshot.insert(QStringLiteral("textColor"), source.value(QStringLiteral("textColor")).toString());
    if (!tag.isEmpty()) {
        snapshot.insert(QStringLiteral("description"), tag.value(QStringLiteral("description")).toString());
    } else if (withColors) {
        QVariantMap colors;
        for (const QVariant &element : group.value(QStringLiteral("tags")).toList()) {
            const QVariantMap t = element.toMap();
            // Keyed by title, so reordering the tags leaves the token as it was.
            colors.insert(t.value(QStringLiteral("title")).toString(),
                QVariantList {
                    t.value(QStringLiteral("color")).toString(), t.value(QStringLiteral("textColor")).toString() });
        }
        snapshot.insert(QStringLiteral("colors"), colors);
    }
    return QString::fromLatin1(
        QCryptographicHash::hash(sortedCompactJson(snapshot), QCryptographicHash::Sha256).toHex());
}

// Both colours must still be the old pair, ignoring case: #F5F7FA with an edited text colour is
// left alone. The flag is set but never reset, so one variable gathers the result of a whole run.
void recolorIfDefault(
    bool &changed, QVariantMap &target, const QVariantMap &source, const QString &oldColor, const QString &oldTextColor)
{
    if (target.value(QStringLiteral("color")).toString().compare(oldColor, Qt::CaseInsensitive) != 0
        || target.value(QStringLiteral("textColor")).toString().compare(oldTextColor, Qt::CaseInsensitive) != 0)
        return;
    target.insert(QStringLiteral("color"), source.value(QStringLiteral("color")));
    target.insert(QStringLiteral("textColor"), source.value(QStringLiteral("textColor")));
    changed = true;
}

void migrateTagPalette(sqlite3 *db)
{
    // An absent setting reads as version 0, so the migration runs; once version 2 is stored, later
    // calls end here without taking the write lock.
    if (readFileSetting(db, QStringLiteral("tagPalette")).toMap().value(QStringLiteral("version")).toInt() >= 2)
        return;
    // IMMEDIATE takes the write lock before the library is read, so no other connection can change
    // it between that read and the write below.
    execSql(db, QStringLiteral("BEGIN IMMEDIATE;"));
    // Read from the setting and not through readTagLibrary, so the defaults are not written into a
    // store that has no library.
    QVariantList library = readFileSetting(db, QStringLiteral("groups")).toList();
    const QVariantList defaults = defaultTagGroups();
    bool changed = false;
    for (QVariant &groupValue : library) {
        QVariantMap group = groupValue.toMap();
        const QString groupId = group.value(QStringLiteral("id")).toString();
        QVariantMap defaultGroup;
        for (const QVariant &candidate : defaults) {
            if (candidate.toMap().value(QStringLiteral("id")).toString() == groupId) {
                defaultGroup = candidate.toMap();
                break;
            }
        }
        if (defaultGroup.isEmpty())
            continue;
        recolorIfDefault(changed, group, defaultGroup, kDefaultColor, kDefaultTextColor);
        QVariantList tags = group.value(QStringLiteral("tags")).toList();
        for (QVariant &tagValue : tags) {
            QVariantMap tag = tagValue.toMap();
            // Without an explicit custom value of false a tag counts as the user's own and keeps
            // its colours.
            if (!tag.contains(QStringLiteral("custom")) || tag.value(QStringLiteral("custom")).toBool())
                continue;
            for (const QVariant &candidate : defaultGroup.value(QStringLiteral("tags")).toList()) {
                const QVariantMap defaultTag = candidate.toMap();
                if (defaultTag.value(QStringLiteral("title")).toString()
                        != tag.value(QStringLiteral("title")).toString()
                    || defaultTag.value(QStringLiteral("functionality")) != tag.value(QStringLiteral("functionality")))
                    continue;
                QString oldColor = kDefaultColor;
                QString oldTextColor = kDefaultTextColor;
                const QString title = tag.value(QStringLiteral("title")).toString();
                for (const OldPair &pair : kOldTagColors) {
                    if (groupId == QLatin1String(pair.groupId) && title == QString::fromUtf8(pair.title)) {
                        oldColor = QLatin1String(pair.color);
                        oldTextColor = QLatin1String(pair.textColor);
                        break;
                    }
                }
                recolorIfDefault(changed, tag, defaultTag, oldColor, oldTextColor);
                break;
            }
            // The maps and lists are copies, so each level is written back by hand.
            tagValue = tag;
        }
        group.insert(QStringLiteral("tags"), tags);
        groupValue = group;
    }
    // The revision moves only when a colour was replaced, but the version below is stored either
    // way, so a library with nothing to recolour is not scanned again.
    if (changed) {
        writeFileSetting(db, QStringLiteral("groups"), library);
        execSql(db, QStringLiteral("UPDATE file_version SET revision=revision+1 WHERE id=1;"));
    }
    writeFileSetting(db, QStringLiteral("tagPalette"), QVariantMap { { QStringLiteral("version"), 2 } });
    execSql(db, QStringLiteral("COMMIT;"));
}

QVariantMap loadFilePreferences()
{
    // Held to the end, so no other holder of this mutex can change the store between reading the
    // groups and the revision.
    QMutexLocker locker(&fileStoreMutex());
    try {
        SqliteDatabase db = openMetadataStore();
        migrateTagPalette(db.get());
        const QVariantList groups = readTagLibrary(db.get());
        QVariantMap editStates;
        for (const QVariant &groupValue : groups) {
            const QVariantMap group = groupValue.toMap();
            QVariantMap tagStates;
            for (const QVariant &tagValue : group.value(QStringLiteral("tags")).toList()) {
                const QVariantMap tag = tagValue.toMap();
                tagStates.insert(tag.value(QStringLiteral("title")).toString(), editStateToken(group, tag, false));
            }
            editStates.insert(group.value(QStringLiteral("id")).toString(),
                QVariantMap { { QStringLiteral("group"), editStateToken(group, {}, false) },
                    { QStringLiteral("recolor"), editStateToken(group, {}, true) },
                    { QStringLiteral("tags"), tagStates } });
        }
        return { { QStringLiteral("ok"), true }, { QStringLiteral("groups"), groups },
            { QStringLiteral("editStates"), editStates },
            { QStringLiteral("recent"), readFileSetting(db.get(), QStringLiteral("recent")).toList() },
            { QStringLiteral("searches"), readFileSetting(db.get(), QStringLiteral("searches")).toList() },
            { QStringLiteral("revision"), readFileStoreRevision(db.get()) } };
    } catch (const std::exception &error) {
        return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), QString::fromUtf8(error.what()) } };
    }
}

QStringList titlesOfTags(const QVariant &tags)
{
    // One title for each element, empty ones included, so index i here is tag i in the list.
    QStringList titles;
    for (const QVariant &element : tags.toList())
        titles.append(element.toMap().value(QStringLiteral("title")).toString());
    return titles;
}

// A linear scan that folds each candidate again. The tag limit bounds its cost: a full group in
// normalizeTags takes at most 256 * 255 / 2 = 32640 comparisons.
bool titleInList(const QString &title, const QStringList &titles)
{
    const QString folded = foldCase(title);
    for (const QString &candidate : titles) {
        if (foldCase(candidate) == folded)
            return true;
    }
    return false;
}

} // namespace tessary::files
