.pragma library

// What the about toolbar and dialog show about the product and how to reach
// its makers. These are the project's own placeholders: example addresses
// and images drawn for it. Keys must stay unique within each list; they
// form object names.

var brand = "Tessary"
var company = "Tessary 桌面数据工作台"
var tagline = "空间数据治理、编辑与制图的桌面工具"
var slogan = "空间数据 · 一处管理"
var website = "https://www.example.com/"
var contactPage = "https://www.example.com/contact"
var downloadPage = "https://www.example.com/download"
var phone = "000-0000-0000"
var email = "contact@example.com"
var brandImage = "brand.svg"

var channels = [
    { key: "phone", label: "服务电话", value: phone },
    { key: "email", label: "电子邮箱", value: email },
    { key: "website", label: "产品网站", value: website }
]

var codes = [
    { key: "service", title: "客服咨询", caption: "示例图片：扫码联系客服（占位）", file: "contact-service.svg" },
    { key: "community", title: "用户交流", caption: "示例图片：扫码加入用户交流群（占位）", file: "contact-community.svg" }
]
