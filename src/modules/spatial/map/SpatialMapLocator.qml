import QtQml

// Stands in the page's tool-host place while the program has no AI tool
// host: fits the map to a layer's or feature's extent and answers with the
// tool host's result map ("ok", and "error" with a "message" on failure), so
// the page's locating works the same with or without the assistant's tools.
QtObject {
    id: locator

    objectName: "spatialAiToolHost"

    property var document: null
    property var map: null

    function failure(code, message) {
        return { ok: false, error: code, message: message }
    }

    function fitNode(args) {
        const id = args && typeof args.id === "string" ? args.id : ""
        if (id.length === 0)
            return failure("invalid_arguments", "请提供查询得到的图层或要素 id")
        if (!map)
            return failure("map_unavailable", "当前没有可定位的地图视图")
        const node = document ? document.nodeSummary(id) : null
        if (!node || node.id === undefined)
            return failure("node_not_found", "目标不存在或尚未加载，请重新查询对象")
        if (node.kind === "group")
            return failure("invalid_extent_node", "请选择分组中的具体图层或要素进行定位")
        const extent = document.nodeExtent(id)
        if (extent.error === "wrong_thread")
            return failure("wrong_thread", "")
        if (extent.ok !== true)
            return failure("map_extent_unavailable", "目标没有可定位的空间范围，地图保持原位置")
        if (!map.fitExtent(extent, 32))
            return failure("map_extent_unavailable", "目标范围无法在当前显示坐标系中显示，地图保持原位置")
        const name = node.name || id
        return {
            ok: true,
            id: id,
            kind: node.kind,
            name: name,
            revision: document.revision,
            extent: extent,
            camera: map.camera,
            message: (node.kind === "layer" ? "已定位到图层：" : "已定位到要素：") + name
        }
    }
}
