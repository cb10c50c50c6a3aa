.pragma library

// What the about toolbar and dialog show about the product and how to reach
// its makers. This is the one file a packager fills in: a contact value or
// address left empty hides the line, button or card that would show it, and
// a card needs an image of the contact assets. Keys must stay unique within
// each list; they form object names.

var brand = "Tessary"
var company = "Tessary 桌面数据工作台"
var tagline = "空间数据治理、编辑与制图的桌面工具"
var slogan = "空间数据 · 一处管理"
var website = ""
var contactPage = ""
var downloadPage = ""
var phone = ""
var email = ""
var brandImage = "brand.svg"

var channels = [
    { key: "phone", label: "服务电话", value: phone },
    { key: "email", label: "电子邮箱", value: email },
    { key: "website", label: "产品网站", value: website }
]

// Image cards: { key, title, caption, file }, file an image beside brand.svg.
var codes = []

// The entries of a list that have something to show under `field`.
function filled(list, field) {
    return list.filter(function (entry) { return String(entry[field] || "").length > 0 })
}
