/*
 * Maps a tool's name to the Chinese text that tells the model when and how to use the tool. The
 * texts sit in one hash, built at the first lookup and not modified afterwards, and
 * aiToolDescriptionText() is the way in from outside. They are plain data: a limit or a
 * confirmation described here is enforced nowhere in this code, so a change to the wording changes
 * what the model is told and not what a tool does.
 */
#include "spatial/aitools/aitooldescriptions_p.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace tessary::spatial {

namespace {

// The standing instructions to the model, one line per tool. They teach the
// same conventions throughout: real ids from queries, complete values, one
// confirmation per batch, no fallback from a failed interaction to a direct
// command.
const QHash<QString, QString> &descriptions()
{
    // The texts refer to one another by tool name and argument name, and the compiler checks none
    // of it. For example, spatial_plan_route tells the model to pass its routeId to
    // spatial_draw_feature with shape=line, and the text of spatial_draw_feature sends the model
    // back to spatial_plan_route for a real route. When a tool, an argument or a limit such as the
    // 4096 points is changed, search all the texts for it, not just the tool's own entry. Entries
    // may stand in any order, but each name must appear once: with a duplicate the later entry
    // silently replaces the earlier one.
    static const QHash<QString, QString>
        table {
            { u"spatial_draw_feature"_s,
                u"通过 UI Intent 点击绘图工具和地图，绘制一个点、线或面，最后一次保存。先查询或创建兼容图层，用 spatial_select_node 激活后传真实 layerId。shape 为 point/line/polygon/rectangle/star（五角星）。不指定 coordinates 时在当前视口中央生成示意图形；指定时默认 WGS84 [[经度,纬度],...]，coordinateSpace=viewport 表示地图内 [0.05,0.95] 相对坐标（留出边缘控件）。矩形需两个对角点，星星使用默认预设。北京点先 spatial_locate_place 查询并切换北京，再用返回的 location 绘制 point。真实路线先 spatial_plan_route，再传 shape=line 和返回的 routeId，勿转抄或虚构路线点。最多4096点，先定位范围再逐点模拟点击，使用精确点击避免吸附。需要 Agent 确认；交互失败禁止回退批量命令。"_s },
            { u"spatial_plan_route"_s,
                u"只查询天地图驾车路线，不创建要素。origin/destination/via 使用完整地名或 {candidateId:候选ID}。同城路线传 city 限定城市。失败看 endpoint 和 viaIndex，只处理对应地点；候选 kind=region 表示限定区域继续搜索，不是路线端点。用户选择第几个后，把该候选 candidateId 原样填到失败的端点；保留其余地点，不要反复改写名称或擅自改为停车场。确有歧义时先问用户。返回真实起终点、距离、时长、点数和短期 routeId；随后用 spatial_draw_feature 的 shape=line 和 routeId 模拟点击绘线。旅游途经点可传 via；目前仅驾车路网，不宣称步行或公交路线。"_s },
            { u"spatial_list_ui_actions"_s,
                u"分页查询可通过 UI Intent 模拟点击的软件入口及 action。打开窗口不等于提交创建或修改。"_s },
            { u"spatial_ui_action"_s,
                u"通过真实点击打开界面或切换显示。先用 spatial_list_ui_actions 查 action；打开属性表用 attribute_table，打开创建图层窗口用 create_layer。未指定 id 时使用当前活动图层，名称不能当 ID。查询要素默认用 attribute_query 并传 expression，在属性表条件窗口填写并执行搜索；例如 "_s
                    + u"expression=\"[KVR_NAME] = '面 2'\""_s
                    + u"。省略 expression 仅打开窗口；空字符串清除条件。其他窗口只打开，不填写或保存业务数据。面板/全屏 enabled 默认 true，false 为隐藏/退出；工具选择仅切换工具。可用 Ask/Agent，无写入确认；控件禁用、已有其他弹窗/绘图草稿或目标失效会失败，不回退直接命令。"_s },
            { u"spatial_get_context"_s,
                u"读取当前工程、活动图层、选中节点、保存状态与后台 sourceJob 的完成状态、错误和数量"_s },
            { u"spatial_list_groups"_s, u"分页列出当前工程的顶层分组及数量"_s },
            { u"spatial_list_layers"_s, u"列出指定分组中的图层。未提供 groupId 时列出所有分组的图层"_s },
            { u"spatial_get_node"_s, u"读取一个分组、图层或已加载要素的有限元数据，不含几何"_s },
            { u"spatial_get_layer_fields"_s, u"分页读取指定图层的字段定义；默认值摘要最多256字，不读取全层要素"_s },
            { u"spatial_get_style"_s,
                u"读取指定图层或要素的当前样式、继承状态和符号显隐；不返回几何。选择符号或核验符号 ID 时传 includeSymbol=false，仅返回 symbolSummary，避免图片/SVG 素材超出响应预算。默认返回完整 symbol。"_s },
            { u"spatial_get_label_settings"_s,
                u"读取指定图层的完整 settings 和分页 fields，字段键含 id/attr:<字段名>，名称为 attr:KVR_NAME；字段分页不截断 settings，不返回几何或要素集合"_s },
            { u"spatial_list_symbols"_s,
                u"按几何类型及名称或标签分页读取符号概要。设置符号直接将真实 id 传给样式工具的 symbolId，无需获取或重新生成完整素材；同名候选用分类、几何类型区分，仍有歧义时询问用户。"_s },
            { u"spatial_get_symbol"_s,
                u"读取符号库单个完整快照 item；超出工具预算时返回错误，不截断素材。应用已有符号只需传 symbolId，不必调用此工具。"_s },
            { u"spatial_list_attribute_template_categories"_s,
                u"分页查询属性模板分类的真实 ID 和名称，default 分类不可重命名或删除。"_s },
            { u"spatial_save_attribute_template"_s,
                u"新建或编辑属性模板。先查询分类；编辑前分页读取全部原字段，提交完整有序 fieldDefinitions，保留未修改字段。字段需 name、非空 label、type，String 需 length；支持默认值。新建 geometry 为 point/line/polygon。确认后通过属性配置窗口模拟点击填写名称、分类、几何和字段并一次保存；模板说明沿用原值。"_s },
            { u"spatial_remove_attribute_template"_s,
                u"按查询得到的模板 ID 删除模板及字段定义并清理快速绘制引用；已有图层和要素属性保留。确认后模拟点击删除。"_s },
            { u"spatial_save_attribute_template_category"_s,
                u"新建或重命名属性模板分类；先查询真实分类 ID，未传 id 为新建。确认后模拟点击分类控件。"_s },
            { u"spatial_remove_attribute_template_category"_s,
                u"删除指定分类及其全部模板，清理快速绘制引用；已有图层和要素属性保留，default 分类受保护。确认后模拟点击删除。"_s },
            { u"spatial_list_attribute_templates"_s,
                u"按 name 精确匹配模板名称；无结果时用 search 搜索名称、分类、描述或字段名称/注释，或分页浏览候选。layerId 自动筛选几何兼容模板（含通用模板）。返回真实 ID 和概要，选定前用 spatial_get_attribute_template 读取字段；同名或多候选需结合分类、几何和字段要求消歧，不能把业务表目录当属性模板。"_s },
            { u"spatial_get_attribute_template"_s,
                u"按查询得到的模板 id 分页读取字段 items（名称、注释、类型、默认值）及模板元数据。默认值完整保留，超出预算需减小 limit。仅查询属性模板，不查询业务表。"_s },
            { u"spatial_query_attributes"_s,
                u"后台分页读取属性表，用于预检和结果核验，不会在界面填写或应用条件。用户要求查找/搜索要素时默认使用 spatial_ui_action(action:attribute_query,expression:条件)；后台按条件读取也必须传 expression 或 field/operator/value，不能读取无条件一页后当作搜索结果。只取要素ID和名称时传 columns:[attr:KVR_NAME]，需要区划编码可加 attr:adminCode。columns 是输出字段 key，field 是筛选字段；按 nextOffset 续页并检查 revision。不重复返回 displayCells，Integer64 为精确字符串；超过4096字节的单元格省略并在 omittedCells 中说明"_s },
            { u"spatial_list_business_categories"_s, u"分页读取业务表分类及稳定 ID；默认分类不可改名或删除"_s },
            { u"spatial_list_business_tables"_s,
                u"分页读取业务表目录；提供 layerId 时读取该图层已关联的表结构快照概要"_s },
            { u"spatial_get_business_table"_s,
                u"按 id 分页读取字段定义；提供 layerId 时读取图层关联快照，省略时读取目录定义。记录操作必须使用关联快照的字段名"_s },
            { u"spatial_query_business_records"_s,
                u"按已加载要素 featureId 与关联 tableId 分页读取记录、所属图层和版本，每页最多100条；fields 从 spatial_get_business_table 获取。编辑前以 limit=100 查询完整页"_s },
            { u"spatial_save_business_category"_s, u"新建或重命名业务表分类；省略 id 为新建，默认分类受保护"_s },
            { u"spatial_delete_business_category"_s, u"删除分类及其中目录定义，保留图层已关联快照和记录；不可撤销"_s },
            { u"spatial_save_business_table"_s,
                u"新建或完整替换目录业务表的有序字段；省略 id 为新建。字段必填 name/label/type，String 还需 length；name 使用字母或下划线开头的英文标识。保留已关联快照和记录"_s },
            { u"spatial_delete_business_table"_s, u"删除目录中的业务表定义，保留已关联快照和记录；不可撤销"_s },
            { u"spatial_attach_business_tables"_s,
                u"向指定图层追加目录业务表，每层最多32张；tableIds 仅传尚未关联的 ID，保留原关联和记录"_s },
            { u"spatial_apply_business_records"_s,
                u"先以 limit=100 查询完整页。offset 为100的倍数，originalIds 按查询顺序包含整页 ID；records 为最终有序草稿（最多200条），省略原 ID 即删除，空 id 即新增，已有 id 可排序，values 为字段值补丁。保持未修改行，失败整页不写入；删除不可撤销"_s },
            { u"spatial_ensure_business_records"_s,
                u"对同一图层最多100个要素应用同一组最多100条业务记录。featureIds 来自精简属性查询；matchFields 显式指定业务键（年度表可用 year），records 中每条必须提供键值。onConflict=skip 仅补缺失，update 只改传入字段，error 遇已有键拒绝；不删除记录。一次确认，整批原子提交，返回 inserted/updated/skipped 和各要素结果。多个对象的年度骨架任务优先使用此工具，不逐要素模拟填表。重试先查询并用 skip 避免重复"_s },
            { u"spatial_create_group"_s,
                u"创建一个空的顶层分组。name 是新的显示名称，不是已有对象 ID；操作会打开名称对话框并等待用户确认，用户关闭或取消时不提交。"_s },
            { u"spatial_delete_group"_s,
                u"按真实分组 ID 删除分组及其下图层和要素；这是不可撤销的破坏性操作，需要用户确认。"_s },
            { u"spatial_create_layer"_s,
                u"在已有分组下创建空矢量图层。groupId 必须来自查询结果，创建图层不会自动创建要素；需要用户确认。用户未明确要求配置字段时省略 fieldDefinitions，保留默认名称字段（KVR_NAME），不要传空数组或删除默认字段。可选 symbol 与图层几何类型一致，随图层原子创建；指定样式时使用确认后的统一命令。"_s },
            { u"spatial_rename_node"_s, u"重命名节点"_s },
            { u"spatial_set_visibility"_s, u"设置节点及后代显隐"_s },
            { u"spatial_move_layer"_s, u"在所属分组内调整图层顺序"_s },
            { u"spatial_update_layer"_s, u"原子更新空图层的名称、分组、几何类型和字段"_s },
            { u"spatial_batch_create_features"_s,
                u"在一个确认卡片中向多个已有图层批量创建已知坐标的点、线、自由线、多边形或文本要素。行政区划真实边界应直接使用 spatial_tianditu_admin 的 children 范围一次获取并导入，无需模型生成或转抄坐标。先用 spatial_list_layers 确认真实 layerId 和图层几何类型；items 每项使用 WGS84 坐标，坐标格式为 [[经度, 纬度], ...]（点/文本也接受 [经度, 纬度]）。所有项目先校验，任一图层、工具、坐标或类型不兼容都会整批不写入；成功后一次提交并返回各图层数量。不要为同一批要素分别调用单要素工具。"_s },
            { u"spatial_delete_layer"_s, u"删除图层及其要素"_s },
            { u"spatial_select_node"_s, u"在图层树中选中分组或图层，图层成为活动图层"_s },
            { u"spatial_update_attribute_cells"_s,
                u"先调用 spatial_query_attributes 读取 fields[].key 和 items[].id，再提交 updates。每个 updates 元素必须严格是 {id, key, value}，只能有这三个键；id 用 items[].id，key 用 attr:<字段名>，名称为 attr:KVR_NAME，允许 null；不要使用行号、字段序号、label 或 cells.id。只修改一个要素的一个属性时传一项，确认后通过 UI Intent 打开属性表、定位并模拟双击输入、按 Enter 保存；多项仍一次确认后原子提交，不逐格点击。支持最多 100000 项；所有单元格先校验，失败不部分写入，大批量写入会显示进度。需要同值批量修改时优先使用 fill/fillRange/fillWhere，避免传输大量 ID。"_s },
            { u"spatial_assign_attribute"_s, u"向当前图层已选要素的同一字段原子赋值；需要先确认选择集"_s },
            { u"spatial_fill_attribute"_s,
                u"向当前图层全部要素的同一字段写入一个值；无需生成或传输每个要素的 ID，整批原子提交"_s },
            { u"spatial_fill_attribute_range"_s,
                u"按图层原始属性表顺序的 1-based 闭区间批量写入一个值（不受筛选/排序影响）；无需生成行内 ID，整批原子提交"_s },
            { u"spatial_fill_attribute_where"_s,
                u"按受限属性表达式匹配要素后批量写入一个值；使用 [字段]、比较运算符、AND/OR 和单引号字符串"_s },
            { u"spatial_randomize_attribute"_s,
                u"按字段类型为当前图层全部要素生成受约束的随机值；可指定范围、长度、日期区间和 seed，整批原子提交"_s },
            { u"spatial_set_attribute_selection"_s, u"全选、反选或清空当前图层的要素选择集"_s },
            { u"spatial_delete_selected_attributes"_s,
                u"删除当前图层已选要素及其属性，可在当前会话的要素编辑历史内撤销（受预算和结构变更边界限制）"_s },
            { u"spatial_replace_attributes"_s,
                u"按字段和匹配规则原子替换属性表内容；先校验全部目标单元格，失败不部分写入"_s },
            { u"spatial_apply_attribute_fields"_s,
                u"提交完整字段定义，保留或编辑的字段必须传 oldName。按实际新增、删除、编辑及相对顺序变化的字段数分流：1–9 个在确认后模拟点击字段管理窗口，全部调整后统一保存；10 个及以上一次确认后原子应用。未变化的字段不计数，交互失败不回退直接命令；字段变化不可撤销"_s },
            { u"spatial_save_attribute_field"_s,
                u"管理单个属性字段：确认后通过 UI Intent 打开属性表与字段管理窗口，模拟添加或定位字段、填写名称/类型/长度/默认值并点击保存。编辑时传 oldName；默认值仅用于后续新增记录，已有记录的新字段为空。失败不回退直接命令。"_s },
            { u"spatial_remove_attribute_field"_s,
                u"删除单个自定义字段及其值：确认后通过 UI Intent 打开字段管理窗口，定位字段、点击删除及窗口确认、保存更改。key 使用 attr:<字段名>；同步修改纳入当前会话的要素编辑历史，失败不回退直接命令。"_s },
            { u"spatial_replace_attribute_template"_s,
                u"替换单个图层的属性模板：先按名称查询 spatial_list_attribute_templates 并读取模板字段。确认后通过 UI Intent 打开属性表、选择真实模板、操作字段映射并点击确认替换。mappings 可省略：同名字段保留值，新增字段用默认值或空值；需要改名迁移时提供完整映射。模板外字段及其值移除，不可撤销。导入图层等待后台迁移完成；交互失败不回退直接命令。"_s },
            { u"spatial_set_style"_s,
                u"先读取 spatial_get_style 确认目标；选择已有符号时查询 spatial_list_symbols，传真实 symbolId，可附 style 补丁微调首层参数。确认后通过 UI Intent 打开样式窗口、搜索并点击符号卡片、输入参数、点击确定。只改当前样式可传 style，完整 symbol 与 symbolId/style 互斥。inherit=false 用于独立样式；inherit=true 仅让要素恢复继承，禁止 symbolId/symbol/style。shown 默认 true，不修改符号库。"_s },
            { u"spatial_set_layer_style"_s,
                u"先读取目标图层样式；选择已有符号用 spatial_list_symbols 查询真实 ID，传 layerId 和 symbolId，可附 style 补丁微调首层参数。确认后模拟点击原样式窗口的符号卡片并确定。只改当前样式可传 style，完整 symbol 与 symbolId/style 互斥。保存一次图层默认样式，继承要素跟随，独立要素保留。shown 默认 true。"_s },
            { u"spatial_reproject_file"_s,
                u"将本地 SHP、GeoJSON、KML/KMZ、DXF、GeoPackage 转换到目标 EPSG 并另存为新文件。默认自动识别源坐标并允许有标记的近似，未声明坐标时必须提供真实 sourceCrs。输出支持 gpkg/shp/geojson/kml/kmz/dxf/csv/fgb；geojson/kml/kmz 仅支持 EPSG:4326。仅 gpkg/kml/kmz 支持多图层，其他格式需指定 layer。KML/KMZ 属性转文本；DXF 仅几何，面转边界、空几何跳过、不含属性及样式并附 PRJ；CSV 含 WKT、CSVT/PRJ，空值与空文本可能合并。不覆盖文件或修改当前工程。启动后须查询 sourceJob，核对完成状态、error、count 和 warnings。"_s },
            { u"spatial_set_features_style"_s,
                u"按 layerId 与 scope 一次确认批量应用。all 统一图层默认符号并恢复所有矢量继承，覆盖已有独立样式；ids 使用当前图层的显式 ids（1–500）；where 使用属性表 expression 条件语法（最多匹配500条，超限整批拒绝）。传完整 symbol、局部 style 补丁或 inherit:true；可传 shown、expectedCount。局部补丁保留未指定参数。先查询真实字段键和值，按条件使用 where，不枚举整层属性。支持导入层，导入层 where 返回 pending/jobId，须查询 sourceJob 至完成并核对 updated，启动不代表完成。失败、取消或版本冲突不部分写入。"_s },
            { u"spatial_batch_set_styles"_s,
                u"一次确认、原子设置多个要素的不同样式。items 每项传真实 id 和 style 局部补丁或完整 symbol；inherit=true 可恢复继承。省略 shown 保留当前符号显示状态。全部目标先校验，失败不部分写入，最多500个已加载要素，支持跨图层和文件源。整层每个要素随机不同颜色优先用 spatial_randomize_layer_colors，无需枚举 ID 或读取 boundary 属性。"_s },
            { u"spatial_randomize_layer_colors"_s,
                u"为图层全部要素各生成一个不同的随机颜色，一次确认、一次原子提交。只需真实 layerId；用户指定数量时传 expectedCount，数量不符整批失败。seed 可复现配色。点/面改变填充，线/无填充面改变描边，保留其他样式和符号显示状态，并将全部要素设为独立样式。仅支持1–500个内存要素的基本符号，不支持SVG或磁盘源图层。先读取图层样式和数量，无需查询属性表或枚举 ID；成功返回 updated 与最多16个配色样本，可用 spatial_get_style 抽查。"_s },
            { u"spatial_set_labels"_s,
                u"先读取 spatial_get_label_settings，再仅修改需要的设置并提交完整 settings。可设置开关、字段或组合表达式、字体、颜色、描边、位置和比例尺；字段键来自查询的 fields[].key。通过 UI Intent 打开单图层标注窗口、操作控件并点击确定；交互失败不回退直接命令。只支持图层标注，未请求的设置须保留，写入后重新查询核验。"_s },
            { u"spatial_tianditu_poi"_s,
                u"调用天地图企业级地名搜索，严格按真实返回结果过滤并自动创建分组、点图层和属性后绘制到地图。"_s },
            { u"spatial_tianditu_route"_s,
                u"使用天地图驾车路径规划解析起点、终点和途经点，自动创建分组、线图层并绘制真实路网折线。"_s },
            { u"spatial_tianditu_admin"_s,
                u"一次确认、一次原子导入行政区划。创建某区域的全部下辖区划时，将父级名称或 gb 码作为 name、scope=children，一次获取全部直属下级名单与真实边界，不逐区调用。scope=self 只导入本级；children 不包含父级且没有下级时失败。用户明确要求数量时传 expectedCount。复用同名「天地图 行政区划」分组及同名面图层，无需预先创建；重复调用会追加要素。缺失、歧义、重复编码或数量不符均整批失败。结果返回图层 ID、数量及区划名称/编码供查询核验。"_s },
            { u"spatial_fit_node"_s,
                u"缩放至当前工程中指定图层或已加载要素的完整范围，等同右键菜单的缩放至图层/要素范围。先查询确认真实 id：图层用 spatial_list_layers，要素用 spatial_query_attributes 的 items[].id；当前对象用 spatial_get_context。名称或显示编号不是内部 id，重名先澄清。只移动地图，不改变选择、显隐或文档数据；不用于地名搜索，不支持分组或空图层。"_s },
            { u"spatial_locate_place"_s,
                u"按地名移动当前地图并自动缩放。用于切到"_s + u"上海"_s
                    + u"看看、定位到北京、山东在哪里等请求。传入地名而非整句提示词；不创建图层或要素。重名时返回候选，需用户明确后再定位。"_s },
        };
    // The table is a function-local static, so the first call builds it, even when several threads
    // arrive together, and later calls return the same object. The reference stays valid until
    // static objects are destroyed at exit; a lookup from the destructor of another static object
    // could come too late. Entries written as several literals joined with + are put together
    // during that one construction and are stored as a single text, so a lookup never sees the
    // pieces.
    return table;
}

} // namespace

// The name must match a key exactly, including case and the underscore after "spatial".
// "spatial_plan_route" finds its text, while "spatial.plan_route" gives an empty string, because
// the dotted spelling that findToolByName() accepts is not translated here. A caller holding the
// dotted form must first find the record and use its catalogue name.
QString aiToolDescriptionText(const QString &name)
{
    // value() returns an empty string for an unknown name and adds nothing to the table, so a
    // misspelt key or a tool without an entry shows up only as an empty description, with no
    // error. The result is a QString of its own that shares its characters with the table; a
    // caller that edits it detaches its copy and leaves the stored text as it was. As lookups only
    // read, several threads may make them at once without a lock.
    return descriptions().value(name);
}

} // namespace tessary::spatial
