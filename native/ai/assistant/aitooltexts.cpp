// The Chinese texts shown on a tool card for the error codes and the interface
// automation reasons that a failed tool result carries.
#include "ai/assistant/aitooltexts.h"

#include <QHash>

namespace tessary::ai {

// Finds the text by an exact, case-sensitive match: "revision_conflict" gives the sentence that
// the project has changed and must be queried again, while "Revision_Conflict" gives a null
// string. A new error code therefore needs its own entry here before a card can show a text for
// it. The reasons of toolReasonText are not in this table, so "window_hidden" finds nothing here.
QString toolErrorText(const QString &code)
{
    // Filled on the first call and only read afterwards; the order of the entries has no effect on
    // the lookup. A code entered twice compiles and keeps its last text. Many texts assure the
    // user that nothing was written or that a whole batch was left out, so such a code fits only a
    // failure that really left the project unchanged. Figures such as 500 items, 4096 click points
    // or 100000 updates are literal, and the last also stands in the assistant's base prompt; they
    // must follow the limits they describe, as quoted parameter names must follow the tools.
    static const QHash<QString, QString> texts {
        { QStringLiteral("source_query_timeout"), QStringLiteral("属性查询超时，请缩小查询范围后重试。") },
        { QStringLiteral("source_query_unavailable"), QStringLiteral("数据源正在切换或查询任务过多，请稍后重试。") },
        { QStringLiteral("attribute_metadata_too_large"), QStringLiteral("当前页属性数据过大，请减小 limit 后重试。") },
        { QStringLiteral("revision_conflict"), QStringLiteral("工程已发生变化，本次未执行；需重新查询并确认。") },
        { QStringLiteral("user_rejected"), QStringLiteral("你已拒绝操作，本次任务不再修改工程。") },
        { QStringLiteral("invalid_json_arguments"), QStringLiteral("模型生成的参数不完整，本次未执行。") },
        { QStringLiteral("unknown_or_unavailable_tool"), QStringLiteral("当前模式不支持此操作。") },
        { QStringLiteral("layer_not_empty"), QStringLiteral("图层中已有要素，不能替换空图层配置。") },
        { QStringLiteral("node_not_found"), QStringLiteral("目标已不存在，请重新查询。") },
        { QStringLiteral("layer_not_found"), QStringLiteral("目标图层已不存在，请重新查询。") },
        { QStringLiteral("group_not_found"), QStringLiteral("目标分组已不存在，请重新查询。") },
        { QStringLiteral("invalid_batch_features"), QStringLiteral("批量图形要素列表为空或超过500项，未写入。") },
        { QStringLiteral("invalid_tool"),
            QStringLiteral("图形工具类型不受支持，请使用 point、line、curve、polygon 或 text。") },
        { QStringLiteral("incompatible_geometry"), QStringLiteral("图形工具与目标图层几何类型不兼容，整批未写入。") },
        { QStringLiteral("invalid_geometry"), QStringLiteral("坐标格式或点数不符合图形类型，整批未写入。") },
        { QStringLiteral("ui_intent_unavailable"), QStringLiteral("界面目标当前不可见或已失效，本次操作未执行。") },
        { QStringLiteral("ui_intent_cancelled"), QStringLiteral("操作窗口已关闭，本次操作已取消。") },
        { QStringLiteral("ui_dialog_already_open"), QStringLiteral("已有其他操作窗口，请先完成或关闭该窗口。") },
        { QStringLiteral("ui_edit_in_progress"), QStringLiteral("正在绘制或编辑要素，请先完成或取消当前编辑。") },
        { QStringLiteral("drawing_view_changed"),
            QStringLiteral("地图位置、投影或大小已改变，本次绘图未保存，请核对后重新发起。") },
        { QStringLiteral("drawing_draft_changed"), QStringLiteral("绘图草稿已变化，本次绘图未保存。") },
        { QStringLiteral("drawing_point_outside_view"),
            QStringLiteral("坐标无法完整显示在当前地图内，本次绘图未保存。") },
        { QStringLiteral("drawing_layer_not_active"), QStringLiteral("请先在图层树激活要绘制的图层。") },
        { QStringLiteral("route_plan_expired"), QStringLiteral("路线计划已失效，请重新查询路径规划。") },
        { QStringLiteral("route_click_limit_or_invalid_geometry"),
            QStringLiteral("路线为空、坐标无效或超过4096个点击点，未绘制。") },
        { QStringLiteral("active_layer_unavailable"), QStringLiteral("当前没有可用的活动图层，请先选择图层。") },
        { QStringLiteral("ui_control_disabled"), QStringLiteral("此操作当前不可用，请检查活动图层或任务状态。") },
        { QStringLiteral("unsupported_ui_target"), QStringLiteral("当前对象不支持此界面操作。") },
        { QStringLiteral("invalid_ui_target"), QStringLiteral("操作目标类型不匹配，请选择支持的图层或要素。") },
        { QStringLiteral("tool_unavailable"), QStringLiteral("当前图层不支持该交互或绘制工具。") },
        { QStringLiteral("ui_attribute_not_editable"),
            QStringLiteral("该值不能通过属性表单元格输入，本次操作未执行。") },
        { QStringLiteral("ui_label_not_editable"),
            QStringLiteral("该标注配置不能通过当前标注窗口等价输入，本次操作未执行。") },
        { QStringLiteral("ui_field_not_editable"),
            QStringLiteral("该字段定义不能通过字段管理窗口等价输入，本次操作未执行。") },
        { QStringLiteral("ui_template_not_editable"),
            QStringLiteral("模板或映射窗口与确认的目标不一致，本次替换未执行。") },
        { QStringLiteral("ui_style_not_editable"),
            QStringLiteral("样式窗口无法输入这些符号参数，本次操作未执行；请使用现有符号或可见样式参数。") },
        { QStringLiteral("ui_command_mismatch"), QStringLiteral("界面提交内容与已确认的操作不一致，本次未写入。") },
        { QStringLiteral("ui_command_not_submitted"), QStringLiteral("界面控件未提交命令，本次操作未执行。") },
        { QStringLiteral("ui_input_rejected"), QStringLiteral("界面未接受输入，本次操作未执行。") },
        { QStringLiteral("invalid_field_value"), QStringLiteral("属性值不符合字段类型或长度，未写入。") },
        { QStringLiteral("field_conversion_failed"), QStringLiteral("属性值转换失败，未部分写入。") },
        { QStringLiteral("invalid_update_count"), QStringLiteral("updates 必须包含 1 到 100000 个单元格更新项。") },
        { QStringLiteral("feature_not_in_layer"),
            QStringLiteral("updates 中的 id 不是目标图层的真实要素 ID；请重新查询并使用 items[].id。") },
        { QStringLiteral("invalid_attribute_range"),
            QStringLiteral("属性表范围无效；start/end 是从 1 开始且包含边界的显示行号。") },
        { QStringLiteral("empty_expression"),
            QStringLiteral("条件表达式不能为空；请使用 [字段]、比较运算符、AND/OR 和单引号字符串。") },
        { QStringLiteral("random_type_mismatch"), QStringLiteral("随机生成器 type 必须与目标字段类型匹配。") },
        { QStringLiteral("invalid_random_range"), QStringLiteral("随机数范围无效；请检查 min、max 和 decimals。") },
        { QStringLiteral("invalid_random_length"), QStringLiteral("随机字符串长度或 prefix 超出限制。") },
        { QStringLiteral("invalid_random_date_range"),
            QStringLiteral("随机日期范围无效；请提供 ISO 日期且 from 不晚于 to。") },
        { QStringLiteral("empty_selection"), QStringLiteral("当前图层没有可操作的选中要素。") },
        { QStringLiteral("field_not_found"), QStringLiteral("属性字段不存在，请先重新查询字段定义。") },
        { QStringLiteral("field_not_editable"), QStringLiteral("系统字段不可通过该属性表工具修改。") },
        { QStringLiteral("invalid_query_option"), QStringLiteral("属性表查询条件不受支持，请检查字段和筛选参数。") },
        { QStringLiteral("tianditu_key_missing"),
            QStringLiteral("未找到天地图企业级 Key，请配置 TESSARY_TDT_KEY 或 company_key.txt。") },
        { QStringLiteral("tianditu_timeout"), QStringLiteral("天地图服务请求超时，本次未写入。") },
        { QStringLiteral("tianditu_network_error"), QStringLiteral("天地图服务网络请求失败，本次未写入。") },
        { QStringLiteral("tianditu_service_error"), QStringLiteral("天地图服务返回错误，本次未写入。") },
        { QStringLiteral("tianditu_invalid_response"), QStringLiteral("天地图返回格式无法解析，本次未写入。") },
        { QStringLiteral("tianditu_place_not_found"), QStringLiteral("未找到路线起点或终点，请补充更具体的地名。") },
        { QStringLiteral("tianditu_no_geometry"), QStringLiteral("天地图没有返回可绘制的坐标，本次未写入。") },
        { QStringLiteral("invalid_admin_request"), QStringLiteral("行政区划参数无效，请检查区域、范围和预期数量。") },
        { QStringLiteral("tianditu_admin_ambiguous"),
            QStringLiteral("区域未找到或有多个匹配，请补充区域名称或编码；本次未写入。") },
        { QStringLiteral("tianditu_admin_no_children"),
            QStringLiteral("服务未返回直属下级区划，需要本级边界时使用 scope=self。") },
        { QStringLiteral("tianditu_admin_count_mismatch"), QStringLiteral("区划数量与要求不符，整批未写入。") },
        { QStringLiteral("tianditu_admin_invalid_roster"), QStringLiteral("区划名单存在缺失或重复编码，整批未写入。") },
        { QStringLiteral("tianditu_admin_incomplete"), QStringLiteral("区划边界缺失或编码不符，整批未写入。") },
        { QStringLiteral("tianditu_admin_limit"),
            QStringLiteral("区划批次超过区域、顶点或数据大小上限，整批未写入。") },
        { QStringLiteral("tianditu_response_too_large"), QStringLiteral("天地图响应超过大小上限，本次未写入。") },
        { QStringLiteral("repeated_failed_call"), QStringLiteral("相同调用已连续失败，已停止重复执行。") },
    };
    // An unknown code yields a null string and adds nothing to the table. No entry has an empty
    // text, so a caller can take an empty result to mean that the code is not listed and choose
    // its own wording.
    return texts.value(code);
}

// Explains why an interface operation could not go on, by the state of the window or control,
// whereas toolErrorText tells what became of the whole call. The two tables share no key, so a
// code has to go to the function it belongs to: "ui_input_rejected" is known there and
// "focus_not_acquired" here, and the wrong one of the two answers with a null string.
QString toolReasonText(const QString &reason)
{
    // These are short phrases without a closing full stop, unlike the whole sentences of
    // toolErrorText. Whoever joins the two has to supply the punctuation, and a new entry should
    // keep the same form to fit wherever the others are shown.
    static const QHash<QString, QString> texts {
        { QStringLiteral("window_inactive"), QStringLiteral("窗口失去激活") },
        { QStringLiteral("window_hidden"), QStringLiteral("窗口已隐藏") },
        { QStringLiteral("target_missing"), QStringLiteral("控件尚未出现或已移除") },
        { QStringLiteral("target_clipped"), QStringLiteral("控件被滚动区域裁剪") },
        { QStringLiteral("focus_not_acquired"), QStringLiteral("输入框未能获得焦点") },
        { QStringLiteral("target_changed"), QStringLiteral("动画期间控件发生变化") },
    };
    // A reason that is not listed gives a null string, never the raw code, so the identifier does
    // not reach the user through this function.
    return texts.value(reason);
}

} // namespace tessary::ai
