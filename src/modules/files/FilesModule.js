.pragma library

// Catalogue entry of the files module. Available: the launcher and the home
// page open only available entries, and this module has a working page.
const info = {
    key: "files",
    title: "本地文件管理(非结构化数据)",
    launcherTitle: "本地文件管理\n(非结构化数据)",
    shortTitle: "文件管理",
    available: true,
    icon: "folder",
    color: "#d8962b",
    tint: "#fff7e9",
    description: "集中收纳文件，让资料井然有序",
    detail: "统一组织数据文件，为数据治理提供资源基础。",
    sections: ["文件概览", "全部文件", "最近使用", "回收站"],
    emptyTitle: "为数据文件安一个家",
    emptyText: "文件接入后，可在这里统一浏览和管理资源。"
}
