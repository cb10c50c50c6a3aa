/*
 * Holds a fixed table of interface interactions and converts a single one into the map form of an
 * action catalogue. The two functions share no state: the list supplies id, title and description,
 * and the conversion adds values that are equal for all interactions. A caller gets the full set
 * of entries by passing each element of the list through the conversion.
 */
#include "spatial/aitools/uiinteractions.h"

#include "spatial/aitools/schemanodes_p.h"

using namespace Qt::StringLiterals;

namespace tessary::spatial {

// Nothing checks the ids for duplicates, so a new row needs one that is not yet in the list.
QList<UiInteraction> uiInteractionList()
{
    // Each row is filled by position as id, title, description. All three are strings, so swapped
    // values would still compile.
    return {
        { u"ui.spatial.feature.draw"_s, u"地图绘制交互"_s, u"点击绘图工具、逐点点击地图，使用原绘图命令一次提交"_s },
        { u"ui.spatial.action"_s, u"软件界面交互"_s, u"通过真实控件打开窗口、切换面板和工具，原生核验实际状态"_s },
        { u"ui.spatial.attributeTemplate.save"_s, u"保存属性模板交互"_s,
            u"打开属性配置窗口，输入模板及字段，点击保存"_s },
        { u"ui.spatial.attributeTemplate.remove"_s, u"删除属性模板交互"_s, u"查询模板并点击删除，确认删除窗口"_s },
        { u"ui.spatial.attributeTemplate.category.save"_s, u"保存模板分类交互"_s,
            u"打开属性配置，创建或选择分类并填写名称"_s },
        { u"ui.spatial.attributeTemplate.category.remove"_s, u"删除模板分类交互"_s,
            u"选择模板分类，点击删除并确认级联影响"_s },
        { u"ui.spatial.group.create"_s, u"创建分组交互"_s, u"点击创建分组、输入名称、点击创建"_s },
        { u"ui.spatial.group.delete"_s, u"删除分组交互"_s, u"打开分组右键菜单、点击删除、确认删除窗口"_s },
        { u"ui.spatial.layer.create"_s, u"创建图层交互"_s, u"打开创建图层窗口、填写控件、点击创建"_s },
        { u"ui.spatial.node.rename"_s, u"重命名交互"_s, u"打开目标右键菜单、输入新名称、点击确定"_s },
        { u"ui.spatial.layer.move"_s, u"调整图层顺序交互"_s, u"打开目标右键菜单并点击排序项"_s },
        { u"ui.spatial.layer.update"_s, u"编辑图层交互"_s, u"打开编辑图层窗口、填写控件、点击保存"_s },
        { u"ui.spatial.layer.delete"_s, u"删除图层交互"_s, u"打开目标右键菜单、点击删除、确认删除窗口"_s },
        { u"ui.spatial.node.select"_s, u"选中节点交互"_s, u"点击图层树中的目标名称"_s },
        { u"ui.spatial.node.visibility"_s, u"显隐交互"_s, u"点击目标显隐复选框；已符合目标状态时只核验"_s },
        { u"ui.spatial.node.style"_s, u"单对象样式交互"_s, u"打开样式窗口，操作符号与样式控件，点击确定"_s },
        { u"ui.spatial.layer.style"_s, u"图层默认样式交互"_s, u"打开图层样式窗口，操作样式控件，点击确定"_s },
        { u"ui.spatial.layer.labels"_s, u"图层标注交互"_s, u"打开图层标注窗口，操作内容、文字及位置控件，点击确定"_s },
        { u"ui.spatial.attributes.updateCell"_s, u"单属性编辑交互"_s,
            u"打开属性表、按 ID 查询、双击单元格、输入并按 Enter 保存"_s },
        { u"ui.spatial.attributes.fields.apply"_s, u"少量字段管理交互"_s,
            u"打开字段管理窗口，逐项调整少于 10 个字段并统一保存"_s },
        { u"ui.spatial.attributes.field.save"_s, u"单字段保存交互"_s,
            u"打开字段管理窗口，添加或定位字段、填写控件并保存"_s },
        { u"ui.spatial.attributes.field.remove"_s, u"单字段删除交互"_s, u"打开字段管理窗口，定位字段、删除并保存"_s },
        { u"ui.spatial.attributes.template.replace"_s, u"替换属性模板交互"_s,
            u"打开属性表和模板选择窗口，搜索并选择模板、操作字段映射，点击确认替换"_s },
        { u"ui.spatial.business.category.save"_s, u"业务分类保存交互"_s, u"打开业务管理器，通过分类控件输入并提交"_s },
        { u"ui.spatial.business.category.remove"_s, u"业务分类删除交互"_s, u"选择分类并确认删除"_s },
        { u"ui.spatial.business.table.save"_s, u"业务表结构保存交互"_s, u"打开业务表编辑器，填写字段控件并保存"_s },
        { u"ui.spatial.business.table.remove"_s, u"业务表删除交互"_s, u"查找目录业务表并确认删除"_s },
        { u"ui.spatial.business.attach"_s, u"关联业务表交互"_s, u"从图层菜单打开关联窗口，勾选业务表并提交"_s },
        { u"ui.spatial.business.records.applyPage"_s, u"业务记录保存交互"_s,
            u"从要素菜单打开关联记录，编辑当前页并保存"_s },
    };
}

// Works from the given interaction alone and does not look it up in the list, so an id unknown
// there still yields an entry.
QVariantMap uiInteractionEntry(const UiInteraction &interaction)
{
    // The id appears under both "name" and "actionId", which must stay equal. The remaining values
    // are constants: even selecting a node is marked as mutating, and risk and confirmation read
    // "inherited" instead of a level of their own. The input schema is built with no properties
    // and no required names.
    return { { u"name"_s, interaction.id }, { u"actionId"_s, interaction.id }, { u"kind"_s, u"ui_intent"_s },
        { u"title"_s, interaction.title }, { u"description"_s, interaction.description }, { u"version"_s, 1 },
        { u"mutating"_s, true }, { u"effect"_s, u"ui_interaction"_s }, { u"risk"_s, u"inherited"_s },
        { u"confirmation"_s, u"inherited"_s }, { u"aiExposed"_s, false }, { u"presentationOnly"_s, false },
        { u"execution"_s, u"control_events"_s }, { u"inputSchema"_s, schemanodes::object({}, {}) } };
}

} // namespace tessary::spatial
