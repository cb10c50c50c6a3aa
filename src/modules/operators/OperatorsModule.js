.pragma library

// Catalogue entry of the flow and operator module.
const info = {
    key: "operators",
    title: "岚序流程 TS Flow",
    launcherTitle: "岚序流程\nTS Flow",
    shortTitle: "算子管理",
    icon: "workflow",
    color: "#8662d9",
    tint: "#f3effc",
    description: "以可复用算子，串联处理流程",
    detail: "管理数据处理能力，让治理流程更易于复用。",
    sections: ["算子概览", "算子库", "算子分组", "运行记录"],
    emptyTitle: "汇集你的数据处理能力",
    emptyText: "算子接入后，可在这里管理算子、分组与运行记录。"
}
