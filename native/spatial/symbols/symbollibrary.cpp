/*
 * Converts old symbol entries to the current form, checks a whole library against its limits and
 * maps error codes to user texts. An old entry goes through `upgradeSymbolEntry` to
 * `convertLegacySymbol`, which lays the old values over a blank symbol. `validateSymbolLibrary`
 * checks the groups first, since symbols are then matched against the group ids collected there,
 * and hands symbols with an unknown digest to `normalizeSymbol`. The digest set is the one piece
 * of state shared between calls, guarded by a mutex.
 */
#include "spatial/symbols/symbollibrary.h"

#include "spatial/symbols/symbolmodel.h"

#include <QColor>
#include <QCryptographicHash>
#include <QHash>
#include <QJsonDocument>
#include <QMutex>
#include <QSet>
#include <QUuid>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tessary::spatial {

namespace {

constexpr qsizetype maxGroups = 256;
constexpr qsizetype maxSymbols = 2000;
constexpr qsizetype maxLibraryBytes = 10 * 1024 * 1024;
constexpr qsizetype maxIdLength = 128;
constexpr qsizetype maxGroupNameLength = 30;

bool isText(const QVariant &value)
{
    return value.typeId() == QMetaType::QString;
}

// Missing values, text that does not parse, NaN and infinity give the fallback, so the clamps in
// `convertLegacySymbol` get finite input.
double numberOr(const QVariant &value, double fallback)
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok && std::isfinite(number) ? number : fallback;
}

// Normalisation of one symbol is the costly part of a library check; a
// symbol that did not change since the last check (same compact JSON) need
// not be normalised again. Keyed by a digest of that JSON, shared by all
// threads, bounded.
class NormalizedDigests
{
public:
    bool contains(const QByteArray &digest)
    {
        QMutexLocker lock(&m_mutex);
        return m_digests.contains(digest);
    }

    void insert(const QByteArray &digest)
    {
        QMutexLocker lock(&m_mutex);
        // Dropping the whole set at the bound is harmless: a forgotten digest only means that
        // symbol is normalised once more.
        if (m_digests.size() >= 16384)
            m_digests.clear();
        m_digests.insert(digest);
    }

private:
    QMutex m_mutex;
    QSet<QByteArray> m_digests;
};

NormalizedDigests &normalizedDigests()
{
    // A function-local static is initialised once even when several threads arrive together.
    static NormalizedDigests digests;
    return digests;
}

} // namespace

QString newSymbolId()
{
    return u"symbol-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

qsizetype indexOfEntryById(const QVariantList &entries, const QString &id)
{
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries.at(i).toMap().value(u"id"_s).toString() == id)
            return i;
    }
    return -1;
}

QVariantMap convertLegacySymbol(const QVariantMap &entry, const QString &geometry, const QString &groupId)
{
    // The presence of `style` alone marks the current form; its content is not looked at here.
    if (entry.contains(u"style"_s))
        return entry;
    QVariantMap symbol = blankSymbol(geometry, groupId);
    const QString name = entry.value(u"name"_s).toString().trimmed();
    symbol.insert(u"name"_s, name.isEmpty() ? u"默认样式"_s : name);
    QColor colour(entry.value(u"color"_s, u"#3478ed"_s).toString());
    if (!colour.isValid())
        colour = QColor(u"#3478ed"_s);
    QVariantMap style = symbol.value(u"style"_s).toMap();
    // `name()` answers "#rrggbb", the form the style check demands, so an old colour given as
    // "red" is stored as "#ff0000".
    style.insert(u"fill"_s, colour.name());
    style.insert(u"stroke"_s, colour.name());
    style.insert(u"width"_s, std::clamp(numberOr(entry.value(u"width"_s, 2.0), 2.0), 0.0, 20.0));
    // An old size of 5 becomes 10; 1 doubles to 2 and is raised to 4; 60 doubles to 120 and is cut
    // to 96.
    style.insert(u"size"_s, std::clamp(2.0 * numberOr(entry.value(u"size"_s, 5.0), 5.0), 4.0, 96.0));
    symbol.insert(u"style"_s, style);
    return symbol;
}

QVariantMap upgradeSymbolEntry(const QVariantMap &entry)
{
    if (entry.contains(u"style"_s))
        return entry;
    const QString id = entry.value(u"id"_s).toString();
    QVariantMap symbol = convertLegacySymbol(entry, id == u"symbol-green"_s ? u"polygon"_s : u"point"_s, u"general"_s);
    // The blank symbol has an empty id, so the old one must be put back for lookups by id to keep
    // working.
    symbol.insert(u"id"_s, id);
    return symbol;
}

// Stops at the first failure with its code in `error`, and clears `error` on success. Nothing in
// the lists is changed: the normal form is computed to see whether it exists and then dropped.
bool validateSymbolLibrary(const QVariantList &groups, const QVariantList &symbols, QString &error)
{
    if (groups.size() > maxGroups || symbols.size() > maxSymbols) {
        error = u"symbol_limit"_s;
        return false;
    }
    QSet<QString> groupIds;
    QSet<QString> groupNames;
    for (const QVariant &value : groups) {
        const QVariantMap group = value.toMap();
        const QVariant id = group.value(u"id"_s);
        const QVariant name = group.value(u"name"_s);
        const QString trimmed = name.toString().trimmed();
        // Names are compared trimmed and case-folded, so "Roads" and " ROADS " count as
        // duplicates, while ids are compared exactly.
        const QString folded = trimmed.toCaseFolded();
        if (!isText(id) || !isText(name) || id.toString().isEmpty() || id.toString().size() > maxIdLength
            || trimmed.isEmpty() || trimmed.size() > maxGroupNameLength || groupIds.contains(id.toString())
            || groupNames.contains(folded)) {
            error = u"invalid_symbol_group"_s;
            return false;
        }
        groupIds.insert(id.toString());
        groupNames.insert(folded);
    }
    QSet<QString> symbolIds;
    NormalizedDigests &digests = normalizedDigests();
    for (const QVariant &value : symbols) {
        const QVariantMap symbol = value.toMap();
        const QString id = symbol.value(u"id"_s).toString();
        // A bad or repeated symbol id gives the same code as an unknown group.
        if (id.isEmpty() || id.size() > maxIdLength || symbolIds.contains(id)
            || !groupIds.contains(symbol.value(u"groupId"_s).toString())) {
            error = u"invalid_symbol_group"_s;
            return false;
        }
        symbolIds.insert(id);
        // Variant maps iterate in key order, so equal symbols give the same JSON and digest. The
        // id is part of that JSON, so a renamed or re-identified symbol is checked again.
        const QByteArray digest = QCryptographicHash::hash(
            QJsonDocument::fromVariant(symbol).toJson(QJsonDocument::Compact), QCryptographicHash::Sha256);
        if (digests.contains(digest))
            continue;
        QVariantMap normalized;
        if (!normalizeSymbol(symbol, normalized, error))
            return false;
        // Recorded after success only; a symbol that fails must fail again on the next check
        // instead of being skipped.
        digests.insert(digest);
    }
    const QVariantMap pack { { u"version"_s, 1 }, { u"groups"_s, groups }, { u"symbols"_s, symbols } };
    // Measured on the complete pack, version and groups included, so many symbols that pass one by
    // one can still exceed the limit together.
    if (QJsonDocument::fromVariant(pack).toJson(QJsonDocument::Compact).size() > maxLibraryBytes) {
        error = u"symbol_limit"_s;
        return false;
    }
    error.clear();
    return true;
}

QString symbolErrorText(const QString &code)
{
    static const QHash<QString, QString> texts {
        { u"style_batch_limit:1-500"_s,
            u"批量设置每次支持 1–500 个选中或条件匹配的矢量，请缩小范围；统一整层可使用图层的全部矢量范围。"_s },
        { u"no_matching_features"_s, u"没有符合条件的矢量，本次未修改样式。"_s },
        { u"revision_conflict"_s, u"文档已更改，请关闭并重新打开后重试；当前草稿已保留。"_s },
        { u"symbol_group_not_empty"_s, u"分组中仍有符号，请先移动或删除符号。"_s },
        { u"invalid_symbol_group"_s, u"分组名称不能为空、重复或超过 30 字，且分组必须存在。"_s },
        { u"invalid_symbol_svg"_s,
            u"SVG 无效或超限：仅支持静态路径/形状/渐变，不支持脚本、CSS、外部引用、图片、文本或动画。"_s },
        { u"invalid_symbol_image"_s,
            u"图片无效或超限。支持 PNG、JPEG、BMP、WebP；文件不超过 8 MiB / 1600 万像素，缩放后 PNG 不超过 1 MiB。"_s },
        { u"invalid_symbol"_s, u"请填写符号名称、有效分组、类型、素材及范围内的样式参数。"_s },
        { u"symbol_limit"_s, u"符号库超限（256 组、2000 符号、10 MiB）；本次未写入。"_s },
        { u"incompatible_symbol_geometry"_s, u"符号类型与当前图层或绘制工具不匹配。"_s },
        { u"symbol_not_found"_s, u"符号已不存在，请刷新列表。"_s },
        { u"symbol_file_error"_s, u"无法读取或写入本地文件，请检查路径、权限和文件大小。"_s },
        { u"invalid_symbol_pack"_s, u"符号包格式不正确；本次未导入任何符号。"_s },
    };
    const auto found = texts.constFind(code);
    return found != texts.cend() ? *found : u"操作失败："_s + code;
}

} // namespace tessary::spatial
