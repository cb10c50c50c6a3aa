.pragma library

// Catalogue entry of the structured data module.
const info = {
    key: "business",
    title: "结构化数据治理",
    shortTitle: "业务数据",
    icon: "database",
    color: "#16a085",
    tint: "#eaf8f3",
    description: "连接业务，沉淀可信数据资产",
    detail: "集中组织业务数据，建立清晰的数据目录。",
    sections: ["数据概览", "数据目录", "数据标准", "数据质量"],
    emptyTitle: "构建清晰的业务数据目录",
    emptyText: "业务数据接入后，可在这里组织目录、标准与质量信息。"
}
