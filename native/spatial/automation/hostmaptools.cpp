// The place and node tools: a place searched through the map service, or a
// layer or feature of the document, and the map fitted to its extent.

#include "common/textcut.h"
#include "maps/canvas/mapcanvas.h"
#include "maps/crs/crscatalogue.h"
#include "maps/services/placesearch.h"
#include "spatial/automation/hostkeys_p.h"
#include "spatial/automation/spatialaitoolhost.h"
#include "spatial/core/spatialnode.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/editors/uiinputplan.h"

#include <QThread>

namespace tessary::spatial {

namespace {

constexpr double kFitPadding = 32.0;
// The two limits act differently: an id above its limit is refused, while a name above its limit
// is cut and still used.
constexpr qsizetype kMaxNodeId = 512;
constexpr qsizetype kMaxNodeName = 256;

using hostkeys::key;

// Adds a text for the user to the shared error shape; `code` stays the part a program can test.
QVariantMap failure(const char *code, const QString &message)
{
    QVariantMap result = errorResult(key(code));
    result.insert(key("message"), message);
    return result;
}

QVariantMap mapUnavailable()
{
    return failure("map_unavailable", QStringLiteral("当前没有可定位的地图视图"));
}

// A map item without a size yet counts as no map, since there is no area to fit an extent into.
bool usableMap(const MapCanvas *map)
{
    return map && map->width() > 0 && map->height() > 0;
}

} // namespace

// Searches first and moves the map only after the search has succeeded and nothing has cancelled
// it. The caller gets the search answer back, extended by the shortened name, the new camera and a
// message.
QVariantMap SpatialAiToolHost::locatePlace(const QVariantMap &arguments)
{
    if (!onOwnThread())
        return errorResult(key("wrong_thread"));
    if (!usableMap(m_map) || !m_document)
        return mapUnavailable();
    // Ends any older search or route still waiting. The generation must be read after this step;
    // read before it, this request would look cancelled at once.
    advanceGeneration();
    const quint64 generation = m_generation;

    // The search waits with the event loop running: this host, the map and
    // the document may all go meanwhile, so only guarded pointers are read
    // from here on, and the candidates are gathered in a copy.
    const QPointer<SpatialAiToolHost> self(this);
    const QPointer<MapCanvas> map(m_map);
    const QPointer<SpatialDocument> document(m_document);
    // `self` has to be tested first: the last term reads a member of the host, which may be gone
    // by then.
    const auto cancelled = [self, map, document, generation] {
        return !self || !map || !document || self->m_generation != generation;
    };
    // The search works on this copy because the member disappears with the host. It is copied back
    // only after the cancel test, so candidates cleared by a new project or a rebinding are not
    // brought back by an old search.
    PlaceCandidateCache candidates = m_placeCandidates;
    QVariantMap answer = runTiandituLocateTool(arguments, cancelled, &candidates);
    if (cancelled())
        return failure("cancelled", QStringLiteral("地图定位已取消"));
    // Stored before "ok" is looked at, so the candidates gathered by a search that did not succeed
    // are kept as well.
    m_placeCandidates = candidates;
    if (!answer.value(key("ok")).toBool())
        return answer;
    // The size is tested again because the view may have changed during the wait. The fit comes
    // after the last cancel test: a camera change advances the generation, and this request would
    // then count itself as cancelled.
    if (!usableMap(map) || !map->fitExtent(answer.value(key("extent")).toMap(), kFitPadding))
        return failure("map_extent_unavailable", QStringLiteral("当前位置范围无法在当前地图投影中显示"));
    const QString name = leftWithoutSplitting(answer.value(key("name")).toString(), kMaxNodeName);
    answer.insert(key("name"), name);
    answer.insert(key("camera"), map->camera());
    answer.insert(key("message"), QStringLiteral("地图已定位到%1").arg(name));
    return answer;
}

// Unlike the place search this runs without waiting, so the plain member pointers can be used
// throughout. The map moves only when the node has a valid extent; on failure the reason is in the
// message.
QVariantMap SpatialAiToolHost::fitNode(const QVariantMap &arguments)
{
    if (!onOwnThread() || (m_document && m_document->thread() != thread()))
        return errorResult(key("wrong_thread"));
    const QVariant idValue = arguments.value(key("id"));
    const QString id = idValue.toString();
    // "id" must be the only argument. A single argument under another name fails too, because the
    // missing value is not a string. Trimming serves only the blank test; the lookup uses the id
    // as given.
    if (arguments.size() != 1 || idValue.typeId() != QMetaType::QString || id.trimmed().isEmpty()
        || id.size() > kMaxNodeId)
        return failure("invalid_arguments", QStringLiteral("请提供查询得到的图层或要素 id"));
    if (!usableMap(m_map) || !m_document)
        return mapUnavailable();

    const SpatialNode *node = m_document->lookupNode(id);
    if (!node)
        return failure("node_not_found", QStringLiteral("目标不存在或尚未加载，请重新查询对象"));
    if (node->kind == SpatialNode::Group)
        return failure("invalid_extent_node", QStringLiteral("请选择分组中的具体图层或要素进行定位"));
    const bool layer = node->kind == SpatialNode::Layer;
    const QString name = leftWithoutSplitting(node->name, kMaxNodeName);

    // A failed extent answer is passed on with its own error code, and only the message is added
    // or replaced.
    QVariantMap extent = m_document->nodeExtent(id);
    if (!extent.value(key("ok")).toBool()) {
        extent.insert(key("message"), QStringLiteral("目标没有可定位的空间范围，地图保持原位置"));
        return extent;
    }
    // From here the request is known to be valid. Earlier returns leave a waiting search or route
    // running, and only a real attempt to fit cancels it.
    const qlonglong revision = qlonglong(m_document->revision());
    // A pending place search or route must not move the map after this.
    cancelAiTools();
    if (m_map->fitExtent(extent, kFitPadding)) {
        return {
            { key("ok"), true },
            { key("id"), id },
            { key("kind"), layer ? key("layer") : key("feature") },
            { key("name"), name },
            { key("revision"), revision },
            { key("extent"), extent },
            { key("camera"), m_map->camera() },
            { key("message"),
                QStringLiteral("地图已缩放至%1“%2”的范围").arg(layer ? QStringLiteral("图层") : QStringLiteral("要素"), name) },
        };
    }

    // Why the map refused: most often data imported under the wrong source
    // system, whose extent leaves the display system's area of use.
    const QString crs = m_map->projection().value(key("crs")).toString();
    const QVariantMap area = crsDefinition(crs);
    // A bound missing from the map reads as 0.
    const auto bound = [](const QVariantMap &map, const char *name) { return map.value(key(name)).toDouble(); };
    // One edge beyond the area is enough: an extent reaching east to 125 in an area ending at 120
    // counts as outside. Without a known definition the flag stays false and the general message
    // is used.
    const bool outsideArea = !area.isEmpty()
        && (bound(extent, "west") < bound(area, "west") || bound(extent, "east") > bound(area, "east")
            || bound(extent, "south") < bound(area, "south") || bound(extent, "north") > bound(area, "north"));
    QVariantMap result = errorResult(key("map_extent_unavailable"));
    result.insert(key("crs"), crs);
    result.insert(key("extent"), extent);
    result.insert(key("outsideArea"), outsideArea);
    result.insert(key("message"),
        outsideArea ? QStringLiteral("无法定位：目标范围超出 %1 的适用区域。请核对数据导入时的源坐标系；也可切换至 WGS 84 或 "
                                     "Web Mercator 查看目标位置。")
                          .arg(crs)
                    : QStringLiteral("目标范围无法在当前地图投影中显示，请核对数据坐标或切换坐标系。"));
    return result;
}

} // namespace tessary::spatial
