#include "common/textcut.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/spatialsource.h"
#include "spatial/document/documentaitools_p.h"
#include "spatial/document/documentsourcejobs_p.h"
#include "spatial/document/historycommands.h"
#include "spatial/document/sourcestate.h"
#include "spatial/export/vectorconversionoptions.h"
#include "spatial/query/sourceattributequery.h"
#include "spatial/query/sourcepagereads.h"

#include <QHash>
#include <QSet>

using namespace Qt::StringLiterals;

// The Chinese summary of a changing tool's confirmation card: pieces in a
// fixed order, each filled in one pass, so a name that itself holds "%2"
// reads as written. Every name, id and free text in it (arguments the model
// chose, names from data files) is shown on one line: control characters
// escaped and runs of blanks made one. Names and ids are also cut with "…"
// to what fits a line of a narrow card; what decides where a write that
// cannot be undone lands (a fill's condition, a conversion's files) is shown
// whole, for the card to wrap, and its paths and quoted texts exactly, every
// blank kept. None can add a line of its own to the card, such as one that
// contradicts its warning, however the card wraps (spaces padding a name
// would push its end onto a line of its own); the arguments view shows every
// text as given. Reads the document only.
namespace tessary::spatial {

namespace {

// Room for one name on a card's line, in columns (a wide character, such
// as a Chinese one, takes two): about 16 Chinese characters.
constexpr int kShownColumns = 32;
// What a text cut in the middle keeps of its start at least.
constexpr int kShownStartColumns = 8;

QString number(qint64 value)
{
    return QString::number(value);
}

// Two columns for the wide characters of East Asian scripts, full-width
// forms and emoji; one for the rest.
int columns(char32_t c)
{
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3)
        || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60)
        || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) || (c >= 0x20000 && c <= 0x3FFFD);
    return wide ? 2 : 1;
}

bool blank(uint c)
{
    return QChar::isSpace(char32_t(c));
}

// The code points of `text` with every run of two or more blanks (spaces of
// any width) made one space. A card wraps its lines at blanks and hides
// those at the end of a line, so a run of them would show as nothing, and
// whatever follows it, a "…" for one, on a line of its own.
QList<uint> withBlankRunsCollapsed(const QList<uint> &points)
{
    QList<uint> collapsed;
    collapsed.reserve(points.size());
    for (qsizetype i = 0; i < points.size();) {
        qsizetype end = i;
        while (end < points.size() && blank(points.at(end)))
            ++end;
        if (end - i >= 2) {
            collapsed.append(u' ');
            i = end;
        } else {
            collapsed.append(points.at(i++));
        }
    }
    return collapsed;
}

QList<uint> shownPoints(const QString &text)
{
    return withBlankRunsCollapsed(shownOnOneLine(text).toUcs4());
}

constexpr uint kNoBreakSpace = 0x00A0;

QString fromPoints(const QList<uint> &points)
{
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData()), points.size());
}

// Appends `points` (already on one line) with every blank kept. A blank
// beside another or at either end of them is one the card's word wrap
// could part from its neighbours, and a run broken at a line's end shows as
// nothing there: such a space becomes a no-break space (as wide, and the
// layout never breaks a line at it), any other blank (an ideographic space,
// which the layout breaks at all the same) its visible escape, \u3000 and
// the like, as the card shows other characters that would not show. A
// double blank then reads as two wherever the card wraps; a single blank
// between two characters stays a place to wrap.
void appendWithBlanksKept(QList<uint> &out, const QList<uint> &points)
{
    for (qsizetype i = 0; i < points.size(); ++i) {
        const uint c = points.at(i);
        const bool glued
            = blank(c) && (i == 0 || i + 1 == points.size() || blank(points.at(i - 1)) || blank(points.at(i + 1)));
        if (!glued) {
            out.append(c);
        } else if (c == u' ') {
            out.append(kNoBreakSpace);
        } else {
            out.append(visibleEscape(char16_t(c)).toUcs4());
        }
    }
}

// A path as a card shows it: whole, on one line (shownOnOneLine), every
// blank in it kept and visible. The path is the name a write lands on: a
// double blank shown as one would confirm another file's name. The card
// wraps it over as many lines as it needs.
QString shownPath(const QString &text)
{
    QList<uint> points;
    appendWithBlanksKept(points, shownOnOneLine(text).toUcs4());
    return fromPoints(points);
}

// A condition as a card shows it: whole, its quoted texts and bracketed
// field names exactly (on one line, every blank kept and visible, as in a
// path: 'United  States' matches other rows than 'United States'), and the
// layout between them, where the condition language skips any blank or
// line break, made single spaces. The card wraps it over as many lines as
// it needs. A quote left open runs to the end, as the parser reads it.
QString shownCondition(const QString &text)
{
    const QList<uint> points = text.toUcs4();
    QList<uint> shown;
    shown.reserve(points.size());
    QList<uint> layout;
    auto flushLayout = [&] {
        shown.append(shownOnOneLine(fromPoints(layout)).toUcs4());
        layout.clear();
    };
    for (qsizetype i = 0; i < points.size();) {
        const uint c = points.at(i);
        if (c != u'\'' && c != u'[') {
            if (!blank(c))
                layout.append(c);
            else if (layout.isEmpty() || layout.constLast() != u' ')
                layout.append(u' ');
            ++i;
            continue;
        }
        flushLayout();
        const uint closer = c == u'[' ? uint(u']') : uint(u'\'');
        qsizetype end = i + 1;
        while (end < points.size()) {
            if (points.at(end) == closer) {
                if (end + 1 < points.size() && points.at(end + 1) == closer) {
                    end += 2;
                    continue;
                }
                ++end;
                break;
            }
            ++end;
        }
        appendWithBlanksKept(shown, shownOnOneLine(fromPoints(points.mid(i, end - i))).toUcs4());
        i = end;
    }
    flushLayout();
    return fromPoints(shown);
}

// `text` as a card shows it: on one line (shownOnOneLine), runs of blanks
// collapsed, and at most kShownColumns wide. A longer text keeps its start
// and ends with "…"; with `keepEnd` (ids, told apart by their ends) it keeps
// its end and what fits of its start around a "…". The "…" sits against the
// characters it joins, never after or before a blank, so that no line break
// parts it from them.
QString shownShort(const QString &text, bool keepEnd = false)
{
    const QList<uint> points = shownPoints(text);
    auto part = [&points](qsizetype from, qsizetype count) {
        return QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData()) + from, count);
    };
    int width = 0;
    for (const uint c : points)
        width += columns(c);
    if (width <= kShownColumns)
        return part(0, points.size());
    // Room for the text around the "…".
    const int room = kShownColumns - 1;
    qsizetype head = 0;
    qsizetype tail = points.size();
    int used = 0;
    if (keepEnd) {
        // The end first (a file's name, an id's distinct part), then as much
        // of the start as still fits.
        while (tail > 0 && used + columns(points.at(tail - 1)) <= room - kShownStartColumns)
            used += columns(points.at(--tail));
    }
    while (head < tail && used + columns(points.at(head)) <= room)
        used += columns(points.at(head++));
    while (head > 0 && blank(points.at(head - 1)))
        --head;
    while (tail < points.size() && blank(points.at(tail)))
        ++tail;
    QString shown = part(0, head) + u'…';
    if (tail < points.size())
        shown += part(tail, points.size() - tail);
    return shown;
}

// A value the model asked to write, as a card shows it.
QString shownValue(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return u"空值"_s;
    const QString text
        = value.typeId() == QMetaType::Double ? QString::number(value.toDouble(), 'g', 17) : value.toString();
    return text.isEmpty() ? u"空文本"_s : shownShort(text);
}

// The settings of a random value in words: its kind, then those given of
// its range, form and seed, whole (the line wraps on the card). Only the
// prefix is the model's free text and is shown short.
QString generatorText(const QVariantMap &generator)
{
    static const QHash<QString, QString> kinds { { u"integer"_s, u"整数"_s }, { u"double"_s, u"小数"_s },
        { u"boolean"_s, u"布尔值"_s }, { u"string"_s, u"文本"_s }, { u"date"_s, u"日期"_s } };
    static const std::pair<const char *, const char16_t *> settings[]
        = { { "min", u"最小值" }, { "max", u"最大值" }, { "decimals", u"小数位数" }, { "length", u"长度" },
              { "prefix", u"前缀" }, { "from", u"起始日期" }, { "to", u"结束日期" }, { "seed", u"随机种子" } };
    const QString type = generator.value(u"type"_s).toString();
    QStringList parts { kinds.value(type.trimmed().toLower(), shownShort(type)) };
    for (const auto &[key, label] : settings) {
        const QString name = QLatin1String(key);
        if (!generator.contains(name))
            continue;
        const QVariant value = generator.value(name);
        const QString text
            = value.typeId() == QMetaType::Double ? QString::number(value.toDouble(), 'g', 17) : value.toString();
        parts.append(QString::fromUtf16(label) + u' ' + shownShort(text));
    }
    return parts.join(u"，"_s);
}

// Words for the geometry kinds and order directions that arguments name.
QString geometryWord(const QString &type)
{
    static const QHash<QString, QString> words { { u"point"_s, u"点"_s }, { u"line"_s, u"线"_s },
        { u"polygon"_s, u"面"_s } };
    return words.value(type, shownShort(type));
}

QString directionWord(const QString &direction)
{
    static const QHash<QString, QString> words { { u"top"_s, u"置顶"_s }, { u"up"_s, u"上移一层"_s },
        { u"down"_s, u"下移一层"_s } };
    return words.value(direction, shownShort(direction));
}

QString scopeWord(const QString &scope)
{
    static const QHash<QString, QString> words { { u"all"_s, u"图层全部矢量"_s }, { u"ids"_s, u"指定的要素"_s },
        { u"where"_s, u"符合条件的要素"_s } };
    return words.value(scope, shownShort(scope));
}

QString fieldOfKey(const QString &key)
{
    return key.startsWith(u"attr:"_s) ? key.mid(5) : key;
}

} // namespace

QString SpatialDocument::changingToolSummary(const AiToolCall &call, const QVariantMap &plan) const
{
    const QString &action = call.record.actionId;
    const QVariantMap &arguments = call.arguments;
    auto text = [&arguments](const QString &key) { return shownShort(arguments.value(key).toString()); };
    auto condition = [&arguments](const QString &key) { return shownCondition(arguments.value(key).toString()); };
    auto name = [](const QString &value) { return shownShort(value); };
    auto identifier = [](const QString &value) { return shownShort(value, true); };
    auto count = [&arguments](const QString &key) { return number(arguments.value(key).toList().size()); };
    const QString targetId = plan.value(u"targetId"_s).toString();
    const SpatialNode *target = targetId.isEmpty() ? nullptr : lookupNode(targetId);
    // The id as given, for lookups; shown escaped.
    const QString rawId = arguments.value(u"id"_s).toString();
    const QString id = identifier(rawId);
    QString s;

    if (action.startsWith(u"spatial.attributeTemplate."_s)) {
        s = u"确认后统一提交属性配置修改。\n"_s;
        if (action.contains(u".category."_s)) {
            for (const QVariant &value : attributeTemplateCategories(false)) {
                const QVariantMap category = value.toMap();
                if (category.value(u"id"_s).toString() == rawId) {
                    s += u"分类：%1（%2）\n"_s.arg(name(category.value(u"name"_s).toString()), id);
                    break;
                }
            }
            if (action.endsWith(u".remove"_s)) {
                const qint64 total = queryAttributeTemplates({ { u"categoryId"_s, rawId } }, 0, 1, false)
                                         .value(u"total"_s)
                                         .toLongLong();
                s += u"同时删除该分类下的 %1 个模板；已有要素属性保留。\n"_s.arg(number(total));
            }
        } else if (!id.isEmpty()) {
            s += u"模板：%1（%2）\n"_s.arg(
                name(attributeTemplateDetails(rawId, false).value(u"name"_s).toString()), id);
        }
        if (action.endsWith(u".remove"_s))
            s += u"删除后清理快速绘制引用，无法恢复。\n"_s;
    } else if (action.startsWith(u"spatial.business."_s)) {
        s = call.record.description + u'\n';
        if (arguments.contains(u"id"_s)) {
            QString entry;
            if (action.contains(u".category."_s)) {
                for (const QVariant &value : attributeTemplateCategories(true)) {
                    if (value.toMap().value(u"id"_s).toString() == rawId)
                        entry = value.toMap().value(u"name"_s).toString();
                }
            } else {
                entry = attributeTemplateDetails(rawId, true).value(u"name"_s).toString();
            }
            s += u"目录目标：%1（%2）\n"_s.arg(name(entry), id);
        }
        if (arguments.contains(u"records"_s)) {
            const qint64 offset = arguments.value(u"offset"_s, 0).toLongLong();
            s += u"业务表：%1；第 %2 页，原 %3 条 → 保存 %4 条\n"_s.arg(
                identifier(arguments.value(u"tableId"_s).toString()), number(offset / 100 + 1), count(u"originalIds"_s),
                count(u"records"_s));
        }
        for (const QString &tableId : arguments.value(u"tableIds"_s).toStringList())
            s += u"关联：%1（%2）\n"_s.arg(
                name(attributeTemplateDetails(tableId, true).value(u"name"_s).toString()), identifier(tableId));
    }

    if (action == u"spatial.business.records.ensure"_s) {
        const QVariantMap preview = plan.value(u"businessPreview"_s).toMap();
        s += u"整批 %1 个要素：新增 %2 条，更新 %3 条，跳过 %4 条。按字段 %5 匹配，策略 %6；一次提交，不删除记录。\n"_s
                 .arg(number(preview.value(u"featureCount"_s).toLongLong()),
                     number(preview.value(u"inserted"_s).toLongLong()),
                     number(preview.value(u"updated"_s).toLongLong()), number(preview.value(u"skipped"_s).toLongLong()),
                     name(arguments.value(u"matchFields"_s).toStringList().join(u", "_s)), text(u"onConflict"_s));
    }

    if (target)
        s += u"目标：%1\n"_s.arg(target->name.isEmpty() ? identifier(targetId) : name(target->name));
    if (arguments.contains(u"name"_s))
        s += u"名称：%1\n"_s.arg(text(u"name"_s));
    if (arguments.contains(u"groupId"_s)) {
        const SpatialNode *group = lookupNode(arguments.value(u"groupId"_s).toString());
        s += u"所属分组：%1\n"_s.arg(group ? name(group->name) : QString());
    }
    const bool fieldCommand
        = action == u"spatial.attributes.field.save"_s || action == u"spatial.attributes.field.remove"_s;
    if (arguments.contains(u"type"_s))
        s += fieldCommand ? u"字段类型：%1\n"_s.arg(text(u"type"_s))
                          : u"几何类型：%1\n"_s.arg(geometryWord(arguments.value(u"type"_s).toString()));
    if (arguments.contains(u"fieldDefinitions"_s))
        s += u"字段：%1 项（展开参数可查看完整定义）\n"_s.arg(count(u"fieldDefinitions"_s));
    if (arguments.contains(u"visible"_s))
        s += arguments.value(u"visible"_s).toBool() ? u"显示目标及其下级节点\n"_s : u"隐藏目标及其下级节点\n"_s;
    if (action == u"spatial.layer.create"_s && arguments.contains(u"symbol"_s))
        s += u"图层、字段与默认样式将一次性创建，后续新增要素继承此样式。\n"_s;
    if (arguments.contains(u"direction"_s))
        s += u"排序方向：%1\n"_s.arg(directionWord(arguments.value(u"direction"_s).toString()));
    if (action == u"spatial.source.reproject"_s) {
        s += u"源文件：%1\n目标坐标系：%2\n另存为：%3\n转换成功后发布新文件，保留源文件和当前工程。"_s.arg(
            shownPath(absoluteLocalPath(arguments.value(u"path"_s).toString())), text(u"targetCrs"_s),
            shownPath(absoluteLocalPath(arguments.value(u"destination"_s).toString())));
    }
    if (action == u"spatial.attributes.update"_s)
        s += u"将更新 %1 个属性单元格，失败时不部分写入。"_s.arg(count(u"updates"_s));
    const QVariantMap uiAttribute = plan.value(u"uiAttribute"_s).toMap();
    if (!uiAttribute.isEmpty()) {
        const QString featureId = uiAttribute.value(u"id"_s).toString();
        const SpatialNode *feature = lookupNode(featureId);
        s += u"\n编辑要素“%1”的字段 %2 并保存。"_s.arg(
            feature && !feature->name.isEmpty() ? name(feature->name) : identifier(featureId),
            name(fieldOfKey(uiAttribute.value(u"key"_s).toString())));
    }
    if (action == u"spatial.feature.batchCreate"_s) {
        const QVariantList items = arguments.value(u"items"_s).toList();
        QSet<QString> layers;
        for (const QVariant &item : items)
            layers.insert(item.toMap().value(u"layerId"_s).toString());
        s += u"将一次确认并原子创建 %1 个图形要素，涉及 %2 个图层；任一项目校验失败都不会部分写入。"_s.arg(
            number(items.size()), number(layers.size()));
    }
    // A bulk write names what it writes where, and how many rows, when that
    // is known before it runs; the fills leave the edit history, which the
    // user must know before confirming.
    const qint64 rows = plan.value(u"rows"_s, -1).toLongLong();
    const bool assign = action == u"spatial.attributes.assign"_s;
    if (assign) {
        s += u"值：%1\n"_s.arg(shownValue(arguments.value(u"value"_s)));
        s += u"将向当前图层已选要素批量写入字段 %1。"_s.arg(name(fieldOfKey(arguments.value(u"key"_s).toString())));
        if (rows >= 0)
            s += u"共 %1 个要素。"_s.arg(number(rows));
    }
    if (action == u"spatial.attributes.fill"_s || action == u"spatial.attributes.fillRange"_s
        || action == u"spatial.attributes.fillWhere"_s || action == u"spatial.attributes.randomize"_s) {
        s += u"字段：%1\n"_s.arg(name(fieldOfKey(arguments.value(u"key"_s).toString())));
        if (action == u"spatial.attributes.randomize"_s)
            s += u"随机值：%1\n"_s.arg(generatorText(arguments.value(u"generator"_s).toMap()));
        else
            s += u"值：%1\n"_s.arg(shownValue(arguments.value(u"value"_s)));
        if (action == u"spatial.attributes.fillRange"_s) {
            // The rows are the layer's own, not those of the table in front
            // of the user, which may be sorted or filtered: the card says so
            // and names the first and last feature written.
            const qint64 start = arguments.value(u"start"_s).toLongLong();
            const qint64 end = arguments.value(u"end"_s).toLongLong();
            s += u"范围：按原始顺序（不受表格筛选和排序影响）第 %1 至 %2 行，从%3到%4\n"_s.arg(
                number(start), number(end), originalRowLabel(targetId, start), originalRowLabel(targetId, end));
        }
        if (action == u"spatial.attributes.fillWhere"_s)
            s += u"条件：%1\n"_s.arg(condition(u"expression"_s));
        qint64 written = rows;
        if (written < 0 && action == u"spatial.attributes.fillWhere"_s)
            written = conditionMatchCount(targetId, arguments);
        s += written >= 0                            ? u"将写入 %1 行"_s.arg(number(written))
            : plan.value(u"rowsCounting"_s).toBool() ? u"将写入符合条件的行（正在统计行数…）"_s
                                                     : u"将写入符合条件的全部行（图层较大，行数在写入时统计）"_s;
        s += isUndoableCommand(action, arguments) ? u"。"_s : u"，当前不支持撤销。"_s;
    }
    const qint64 styleCount = plan.value(u"styleCount"_s).toLongLong();
    if (action == u"spatial.features.style"_s) {
        s += u"将设置图层 %1 中%2的矢量样式；范围：%3。"_s.arg(target ? name(target->name) : identifier(targetId),
            styleCount < 0 ? u"符合条件"_s : number(styleCount) + u" 个"_s,
            scopeWord(arguments.value(u"scope"_s).toString()));
        if (arguments.value(u"scope"_s).toString() == u"where"_s)
            s += u"条件为：%1。"_s.arg(condition(u"expression"_s));
        s += u"整批校验后提交，失败不部分写入。"_s;
    }
    if (action == u"spatial.feature.batchStyle"_s || action == u"spatial.layer.randomizeColors"_s) {
        const bool random = action == u"spatial.layer.randomizeColors"_s;
        s += u"将一次确认并原子设置 %1 个要素的%2；任一项失败则整批不写入。"_s.arg(
            number(styleCount), random ? u"不同随机颜色"_s : u"样式"_s);
        if (random)
            s += u"全部要素将使用独立样式，保留其他样式参数和符号显示状态。"_s;
    }
    if (action == u"spatial.attributes.selection"_s)
        s += u"将改变当前图层选择集：%1。"_s.arg(text(u"mode"_s));
    if (action == u"spatial.attributes.deleteSelected"_s)
        s += u"将删除当前图层已选要素及其属性，当前不支持撤销。"_s;
    if (action == u"spatial.attributes.replace"_s)
        s += u"将按匹配规则替换属性表中的文本，失败时不部分写入。\n查找：%1"_s.arg(text(u"find"_s));
    if (action == u"spatial.attributes.fields.apply"_s || action == u"spatial.attributes.template.replace"_s)
        s += u"将替换图层字段结构并迁移现有记录，当前不支持撤销。"_s;
    const QVariantMap templatePlan = plan.value(u"templatePlan"_s).toMap();
    if (!templatePlan.isEmpty()) {
        const QString templateId = identifier(arguments.value(u"templateId"_s).toString());
        const QVariantMap details = attributeTemplateDetails(arguments.value(u"templateId"_s).toString(), false);
        const qint64 features = target ? nodeToMap(*target, false, false).value(u"featureCount"_s).toLongLong() : 0;
        s += u"\n模板：%1（%2）；%3 个字段，%4 条记录。\n确认后按模板及字段映射替换。未用作映射来源的原字段及其值将移除。%5"_s
                 .arg(name(details.value(u"name"_s).toString()), templateId,
                     number(templatePlan.value(u"mappings"_s).toList().size()), number(features),
                     arguments.contains(u"mappings"_s) ? u"使用指定字段映射。"_s
                                                       : u"同名字段保留值，新增字段用模板默认值或空值。"_s);
    }
    if (action == u"spatial.attributes.field.save"_s)
        s += u"将保存字段 %1（%2）。"_s.arg(text(u"name"_s), text(u"type"_s));
    if (action == u"spatial.attributes.field.remove"_s)
        s += u"将删除字段 %1 及其已有值，当前不支持撤销。"_s.arg(text(u"key"_s));
    const QString execution = plan.value(u"execution"_s).toString();
    const qint64 changedFields = plan.value(u"changedFieldCount"_s, -1).toLongLong();
    if (changedFields >= 0) {
        s += u"\n实际调整 %1 个字段。%2"_s.arg(number(changedFields),
            execution == u"control_events"_s ? u"完成全部调整后统一保存。"_s : u"确认后一次性应用。"_s);
    }
    if (fieldCommand || (changedFields > 0 && execution == u"control_events"_s))
        s += u"\n确认后保存字段调整。默认值仅用于后续新增记录。"_s;
    if (action == u"spatial.layer.delete"_s && target) {
        s += u"将删除此图层及 %1 个要素，当前不支持撤销。"_s.arg(
            number(nodeToMap(*target, false, false).value(u"featureCount"_s).toLongLong()));
    }
    if (action == u"spatial.group.delete"_s && target)
        s += u"将删除此分组及其 %1 个图层和全部要素，当前不支持撤销。"_s.arg(number(target->children.size()));
    if (action == u"spatial.layer.update"_s)
        s += u"将替换空图层的字段和配置，当前不支持撤销。"_s;
    if (action == u"spatial.layer.style"_s) {
        s += u"将一次性设置整个图层的默认样式，所有继承图层样式的要素会同步更新。"_s;
    } else if (action == u"spatial.node.style"_s) {
        s += arguments.value(u"inherit"_s).toBool() ? u"将清除要素的独立样式并继承图层样式。"_s
                                                    : u"将保存目标的独立符号样式。"_s;
    }
    if (action == u"spatial.layer.style"_s || action == u"spatial.node.style"_s) {
        if (arguments.contains(u"symbolId"_s)) {
            const QVariantMap symbol = plan.value(u"uiStyle"_s).toMap().value(u"symbol"_s).toMap();
            s += u"确认后应用符号“%1”（%2）。"_s.arg(
                name(symbol.value(u"name"_s).toString()), identifier(arguments.value(u"symbolId"_s).toString()));
        }
        // The fill the change leaves, whether it comes from a symbol or a
        // patch: what the user is asked to confirm. Lines draw no fill.
        const QVariantMap uiStyle = plan.value(u"uiStyle"_s).toMap();
        const QVariantMap symbol = uiStyle.value(u"symbol"_s).toMap();
        const QString fill = symbol.value(u"style"_s).toMap().value(u"fill"_s).toString();
        const bool line = symbol.value(u"geometry"_s) == u"line"_s;
        if (!uiStyle.value(u"inherit"_s).toBool() && !fill.isEmpty() && !line)
            s += u"填充颜色：%1。"_s.arg(name(fill));
        // The stroke the change leaves, where the change sets it: a whole
        // symbol, or a patch that names the stroke or its width.
        const QVariantMap strokeStyle = symbol.value(u"style"_s).toMap();
        const QString stroke = strokeStyle.value(u"stroke"_s).toString();
        const QVariantMap patch = arguments.value(u"style"_s).toMap();
        const bool strokeSet = arguments.contains(u"symbol"_s) || arguments.contains(u"symbolId"_s)
            || patch.contains(u"stroke"_s) || patch.contains(u"width"_s);
        if (!uiStyle.value(u"inherit"_s).toBool() && !stroke.isEmpty() && strokeSet) {
            s += (line ? u"线条颜色：%1"_s : u"边线颜色：%1"_s).arg(name(stroke));
            if (strokeStyle.contains(u"width"_s))
                s += u"，宽度 %1"_s.arg(QString::number(strokeStyle.value(u"width"_s).toDouble(), 'g', 6));
            s += u"。"_s;
        }
        if (arguments.contains(u"shown"_s))
            s += arguments.value(u"shown"_s).toBool() ? u"符号显示：开启。"_s : u"符号显示：关闭。"_s;
    }
    if (action == u"spatial.layer.labels"_s) {
        const QVariantMap settings = arguments.value(u"settings"_s).toMap();
        s += settings.value(u"enabled"_s).toBool() ? u"将启用此图层标注。"_s : u"将关闭此图层标注。"_s;
        s += u"标注来源：%1；字体：%2；字号：%3pt。"_s.arg(name(settings.value(u"source"_s).toString()),
            name(settings.value(u"font"_s).toString()), QString::number(settings.value(u"size"_s).toDouble(), 'g', 6));
    }
    // A change that leaves the undo history clears it: the steps the user
    // could still undo (or redo) are lost, which the card says before the
    // user confirms.
    const QVariantMap history = editState();
    const qint64 undoSteps = history.value(u"undoCount"_s).toLongLong();
    const qint64 redoSteps = history.value(u"redoCount"_s).toLongLong();
    if (!isHistoryNeutralCommand(action, arguments) && !isUndoableCommand(action, arguments)
        && (undoSteps > 0 || redoSteps > 0)) {
        QString lost = undoSteps > 0 ? u"%1 步撤销记录"_s.arg(number(undoSteps)) : QString();
        if (redoSteps > 0)
            lost += (lost.isEmpty() ? QString() : u"和 "_s) + u"%1 步重做记录"_s.arg(number(redoSteps));
        const QString noUndo = u"当前不支持撤销。"_s;
        if (const qsizetype at = s.indexOf(noUndo); at >= 0)
            s.insert(at + noUndo.size() - 1, u"，并会清空此前的 %1"_s.arg(lost));
        else
            s += (s.isEmpty() || s.endsWith(u'\n') ? QString() : u"\n"_s) + u"确认后将清空此前的 %1。"_s.arg(lost);
    }
    return s;
}

QString SpatialDocument::originalRowLabel(const QString &layerId, qint64 row) const
{
    // Rows are counted as the write counts them: an imported layer's rows of
    // its file, in the file's order, a kept layer's features in their order.
    // The label is the name and the ID the table shows for the row.
    const SpatialNode *layer = lookupNode(layerId);
    if (!layer || row < 1)
        return {};
    QString name;
    qint64 id = 0;
    if (layer->source) {
        // One row read by its position from the layer's cache, which seeks
        // to it by id.
        const QVariantList items = readSourcePage(
            *layer->source, layer->edits ? *layer->edits : SourceEdits(), row - 1, 1, QString(), nullptr)
                                       .value(u"items"_s)
                                       .toList();
        if (items.isEmpty())
            return {};
        const QVariantMap item = items.first().toMap();
        name = item.value(u"name"_s).toString();
        id = layer->sourceFirstId + item.value(u"row"_s).toLongLong() - 1;
    } else {
        const QString childId = layer->children.value(row - 1);
        const SpatialNode *child = childId.isEmpty() ? nullptr : lookupNode(childId);
        if (!child)
            return {};
        name = child->name;
        id = child->creationId;
    }
    return u"“%1”（ID %2）"_s.arg(shownShort(name), number(id));
}

qint64 SpatialDocument::conditionMatchCount(const QString &layerId, const QVariantMap &arguments) const
{
    // The condition query's own count; a layer too large to scan while the
    // card is built is counted in the background (startCardCount).
    const SpatialNode *layer = lookupNode(layerId);
    if (!layer)
        return -1;
    const SourceEdits edits = layer->source && layer->edits ? *layer->edits : SourceEdits();
    const qint64 records = layer->source ? layer->source->count - edits.removed.size() + edits.addedCount()
                                         : qint64(layer->children.size());
    if (records > maxCardCountedFeatures)
        return -1;
    QVariantMap options { { u"expression"_s, arguments.value(u"expression"_s) } };
    if (arguments.contains(u"ignoreFieldCase"_s))
        options.insert(u"ignoreFieldCase"_s, arguments.value(u"ignoreFieldCase"_s));
    // An imported layer is queried as its attribute table queries it, here
    // on this thread: the layer is small.
    const QVariantMap page = layer->source
        ? querySourceAttributePage(*layer->source, edits, options, 0, 1, {}, nullptr, quint64(layer->sourceFirstId))
        : queryAttributes(layerId, options, 0, 1);
    return page.value(u"ok"_s).toBool() ? page.value(u"filtered"_s, -1).toLongLong() : -1;
}

QString SpatialDocument::startCardCount(const AiToolCall &call, const QVariantMap &plan)
{
    const QString layerId = plan.value(u"targetId"_s).toString();
    const SpatialNode *layer = lookupNode(layerId);
    if (!layer || !layer->source || !sourceState || !onOwnerThread())
        return {};
    const std::shared_ptr<const SpatialSource> source = layer->source;
    const SourceEdits edits = layer->edits ? *layer->edits : SourceEdits();
    if (source->count - edits.removed.size() + edits.addedCount() <= maxCardCountedFeatures)
        return {};
    QVariantMap options { { u"expression"_s, call.arguments.value(u"expression"_s) } };
    if (call.arguments.contains(u"ignoreFieldCase"_s))
        options.insert(u"ignoreFieldCase"_s, call.arguments.value(u"ignoreFieldCase"_s));
    const quint64 firstId = quint64(layer->sourceFirstId);
    const QString token = u"card%1"_s.arg(++cardCountCounter);
    // Registered as an attribute request: closing or replacing the project
    // cancels it with the others.
    auto control = std::make_shared<SourceTaskControl>();
    sourceState->requests.insert(token, control);
    const std::shared_ptr<SourceState> held = sourceState;
    const quint64 revision = revisionNumber;
    runSourceWork<QVariantMap>(
        this,
        [source, edits, options, control, firstId] {
            return querySourceAttributePage(*source, edits, options, 0, 1, {}, control, firstId);
        },
        [this, held, token, control, call, plan, revision](const QVariantMap &page) {
            held->requests.remove(token);
            // A card confirmed or outdated meanwhile keeps its text: an
            // unchanged revision also means the layer and its edits are the
            // ones counted.
            if (held != sourceState || revision != revisionNumber || aiCardRevision != revisionNumber
                || !aiCards.contains(AiToolCard { call.record.name, call.arguments }))
                return;
            QVariantMap counted = plan;
            if (!control->canceled.load() && page.value(u"ok"_s).toBool())
                counted.insert(u"rows"_s, page.value(u"filtered"_s, -1).toLongLong());
            emit aiToolCardSummaryChanged(token, changingToolSummary(call, counted).trimmed());
        });
    return token;
}

} // namespace tessary::spatial
