.pragma library
.import Tessary.Features 1.0 as Features
.import "../modules/business/BusinessModule.js" as BusinessModule
.import "../modules/operators/OperatorsModule.js" as OperatorsModule
.import "../modules/files/FilesModule.js" as FilesModule

// The modules of the workspace in three groups. Built once on first import;
// every reader shares the same entry objects.

const spatial = {
    key: "spatial",
    title: "二维空间数据治理",
    shortTitle: "二维空间治理",
    available: true,
    icon: "spatial",
    color: "#3478ed",
    tint: "#edf4ff",
    description: "让空间数据准确、有序、可用",
    detail: "统一管理空间数据，衔接质量检查与治理流程。",
    sections: ["数据概览", "空间数据", "质量检查", "治理任务"],
    emptyTitle: "从一份空间数据开始",
    emptyText: "空间数据接入后，可在这里查看数据资源与治理进展。"
}

function spatial3dAvailable() {
    const features = Features.BuildFeatures
    return !!(features && features.spatial3d)
}

const groups = [
    {
        title: "数据治理",
        entries: [
            spatial,
            { key: "spatial3d", title: "三维空间数据治理", available: spatial3dAvailable(), icon: "cube",
              color: "#2588df", tint: "#edf6ff", description: "三维地球与空间浏览" },
            BusinessModule.info
        ]
    },
    {
        title: "工作与应用",
        entries: [
            OperatorsModule.info,
            FilesModule.info,
            { key: "cim", title: "自定义大屏CIM平台", launcherTitle: "自定义大屏\nCIM平台", icon: "dashboard",
              color: "#0aadc0", tint: "#e9f9fc", description: "城市信息模型与大屏展示" }
        ]
    },
    {
        title: "数据服务",
        entries: [
            { key: "mining", title: "数据挖掘", icon: "mining", color: "#8662d9", tint: "#f3effc",
              description: "数据探索与规律分析" },
            { key: "annotation", title: "数据标注", icon: "tag", color: "#e79525", tint: "#fff7e9",
              description: "数据分类与样本标注" },
            { key: "training", title: "数据训练", icon: "training", color: "#19a68c", tint: "#eaf8f3",
              description: "训练数据与模型管理" },
            { key: "archive", title: "数据档案", icon: "archive", color: "#5c7ad4", tint: "#eff3fd",
              description: "数据归档与资产管理" }
        ]
    }
]

const modules = groups.reduce(function (all, group) { return all.concat(group.entries) }, [])

// The entry of a key; an unknown key answers the first entry, so callers that
// must tell it apart compare the returned key with the one they asked for.
function find(key) {
    for (let i = 0; i < modules.length; ++i) {
        if (modules[i].key === key)
            return modules[i]
    }
    return modules[0]
}
