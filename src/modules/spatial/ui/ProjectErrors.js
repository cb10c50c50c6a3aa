.pragma library
.import "../../../shared/ErrorTexts.js" as ErrorTexts

// The Chinese words for project failures, shared by the recent-projects
// dialog, the project information dialog and the status bar, so that one
// code reads the same everywhere.

const sentences = {
    "project_not_found": "工程文件不存在，可能已被移动或删除。",
    "project_in_use": "此工程正在其他标签页或窗口中使用，请关闭后再打开。",
    "project_save_pending": "当前工程正在保存或处理数据，请完成后重试。",
    "project_busy": "当前工程正在处理中，请稍后重试。",
    "file_operation_busy": "文件操作尚未完成，请稍后重试。"
}

// What the user is told when a task of this kind fails with a code that has
// no sentence of its own.
const fallbacks = {
    "open": "无法打开工程：",
    "create": "无法新建工程：",
    "backup": "无法备份工程：",
    "save": "无法保存工程：",
    "rename": "无法重命名工程："
}

// The status word of a failed task.
const failureWords = {
    "open": "打开失败",
    "create": "新建失败",
    "backup": "备份失败",
    "save": "保存异常"
}

// The sentence for `code` when a task or command of `operation` ("open",
// "create", "backup", "save", "rename") failed. A code that carries its own
// Chinese explanation after ":" ("project_read_only:工程所在…") is told by
// that explanation; one of the shared table by its sentence and the code;
// any other by the task's words and the code.
function sentence(code, operation) {
    const text = String(code || "")
    if (text.length === 0)
        return ""
    const base = ErrorTexts.baseCode(text)
    const own = sentences[base]
    if (own !== undefined)
        return own
    const detail = text.slice(base.length + 1)
    if (/[^\x00-\x7f]/.test(detail))
        return detail
    if (ErrorTexts.known(text))
        return ErrorTexts.describe(text)
    return (fallbacks[operation] || "工程操作未完成：") + text
}

function failureWord(operation) {
    return failureWords[operation] || failureWords.save
}

// Whether the page has no project although it asked for one (a second copy
// of the program on a project in use, a failed open): its document then
// refuses every command but the project ones ("project_not_bound"). A
// document that never asked has only "bound", "busy" and "dirty".
function unbound(state) {
    return !!state && state.bound !== true && state.path !== undefined
}
