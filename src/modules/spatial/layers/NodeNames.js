.pragma library

// The names of groups and layers as the document stores them: trimmed, 1 to
// 60 characters, no control characters. The dialogs that take such a name
// stop at the same length, and a refusal says what the rule is, its length
// included, which the shared sentence for "invalid_name" cannot name.

const maximumLength = 60

function limitHint(isGroup) {
    return (isGroup ? "分组" : "图层") + "名称最多 " + maximumLength + " 个字符"
}

// The message for a refused group or layer name.
function refusal() {
    return "名称无效：分组和图层名称须为 1 到 " + maximumLength + " 个字符，且不能包含换行等控制字符。（invalid_name）"
}
