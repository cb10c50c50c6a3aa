import QtQuick
import QtQuick.Controls
import QtTest
import Tessary.Test 1.0
import "qrc:/qt/qml/Tessary/modules/spatial/ui"
import "qrc:/qt/qml/Tessary/modules/spatial/ui/SpatialContactData.js" as Contact

// The about dialog: what the copy buttons put on the real clipboard, the
// grids' column counts by width, the image dialog, the links it hands to the
// browser, and scrolling a focused card into view, over contact values as a
// packager would fill them in; and what the dialog and the about toolbar
// hide where the settings leave a value empty.
Item {
    id: root
    width: 1200
    height: 900

    readonly property var channels: [
        { key: "phone", label: "服务电话", value: "010-6000-1234" },
        { key: "email", label: "电子邮箱", value: "service@tessary.test" },
        { key: "website", label: "产品网站", value: "https://tessary.test/" }
    ]
    readonly property var codes: [
        { key: "service", title: "客服咨询", caption: "扫码联系客服", file: "brand.svg" },
        { key: "community", title: "用户交流", caption: "扫码加入用户交流群", file: "brand.svg" }
    ]
    readonly property string contactPage: "https://tessary.test/contact"

    Component {
        id: dialogComponent
        SpatialAboutDialog {
            channels: root.channels
            codes: root.codes
            contactPage: root.contactPage
        }
    }

    Component {
        id: plainDialogComponent
        SpatialAboutDialog {}
    }

    Component {
        id: toolbarComponent
        SpatialAboutToolbar { height: 90 }
    }

    TextInput {
        id: pasteTarget
        width: 10
        height: 10
    }

    UrlRecorder {
        id: links
    }

    TestCase {
        id: testCase
        name: "SpatialAboutDialog"
        when: windowShown

        property var dialog: null

        function init() {
            links.clear()
            root.Window.window.width = 780
            root.Window.window.height = 580
            dialog = createTemporaryObject(dialogComponent, root)
            dialog.open()
            tryCompare(dialog, "opened", true)
            // The grids place their cards on the next polish.
            waitForRendering(dialog.contentItem)
        }

        function child(name) {
            // Delegates of the dialog's grids are found from its content item.
            const item = findChild(dialog, name) || findChild(dialog.contentItem, name)
            verify(item, name)
            return item
        }

        function clipboardText() {
            pasteTarget.text = ""
            pasteTarget.paste()
            return pasteTarget.text
        }

        function test_sizeAndHeader() {
            compare(dialog.title, "关于我们 · 联系我们")
            // The offscreen screen is 800 by 600: the dialog keeps 32 and 24
            // pixels off the window's width and height.
            const window = root.Window.window
            window.width = 780
            window.height = 580
            compare(dialog.width, 748)
            compare(dialog.height, 556)
            compare(child("spatialAboutVersion").text, "v" + appBuildInfo.displayVersion)
            compare(child("spatialAboutVersion").readOnly, true)
        }

        // Marks on the clock of the copy button's 1.5 s. Of two timers the
        // one due first fires first, and of two due in the same frame the
        // one started first, however late a loaded machine runs them.
        Timer {
            id: secondCopy
            interval: 900
            property Item button: null
            property bool copied: false
            onTriggered: {
                copied = button.copied
                stillShown.start()
                testCase.mouseClick(button)
            }
        }

        Timer {
            id: stillShown
            interval: 1000
            property bool fired: false
            property bool copied: false
            onTriggered: {
                copied = secondCopy.button.copied
                fired = true
            }
        }

        function test_versionCopyPutsTheBuildText() {
            const button = child("spatialAboutCopyVersion")
            // The second copy is made 900 ms after the first, from a mark
            // started before it: still within the first copy's 1.5 s.
            secondCopy.button = button
            secondCopy.start()
            mouseClick(button)
            compare(clipboardText(), appBuildInfo.copyText)
            verify(appBuildInfo.copyText.indexOf(appBuildInfo.gitSha) > 0)
            verify(button.copied)
            compare(button.ToolTip.text, "已复制")
            // A new copy restarts the 1.5 s: 1 s after it (1.9 s after the
            // first copy) the button still shows it.
            tryVerify(() => stillShown.fired, 20000)
            verify(secondCopy.copied)
            verify(stillShown.copied, "the second copy did not restart the 1.5 s")
            tryCompare(button, "copied", false, 10000)
            compare(button.ToolTip.text, "复制版本信息")
        }

        function test_channelCopy() {
            for (const channel of root.channels) {
                mouseClick(child("contactCopy-" + channel.key))
                compare(clipboardText(), channel.value)
                const field = child("contactValue-" + channel.key)
                compare(field.cursorPosition, 0)
                compare(field.selectedText, "")
            }
        }

        function test_columns_data() {
            return [
                { tag: "419", width: 419, codes: 1, channels: 1 },
                { tag: "420", width: 420, codes: 2, channels: 1 },
                { tag: "659", width: 659, codes: 2, channels: 1 },
                { tag: "660", width: 660, codes: 3, channels: 1 },
                { tag: "839", width: 839, codes: 3, channels: 1 },
                { tag: "840", width: 840, codes: 3, channels: 3 },
                { tag: "899", width: 899, codes: 3, channels: 3 },
                { tag: "900", width: 900, codes: 4, channels: 3 }
            ]
        }

        function test_columns(data) {
            const grid = child("spatialContactCodes")
            dialog.width = data.width + dialog.leftPadding + dialog.rightPadding
            compare(grid.width, data.width)
            compare(grid.columns, data.codes)
            compare(child("spatialContactChannels").columns, data.channels)
            const card = child("contactCard-" + root.codes[0].key)
            fuzzyCompare(card.width, (data.width - (data.codes - 1) * 12) / data.codes, 1e-6)
        }

        function test_imageDialog() {
            const entry = root.codes[1]
            const card = child("contactCard-" + entry.key)
            card.forceActiveFocus(Qt.TabFocusReason)
            waitForRendering(dialog.contentItem)
            mouseClick(card)
            const images = dialog.imageDialog
            tryCompare(images, "opened", true)
            compare(images.title, entry.title)
            compare(findChild(images, "spatialContactQrImage").status, Image.Ready)
            compare(child("contactImage-" + entry.key).status, Image.Ready)
            // Closing the about dialog closes both.
            dialog.close()
            tryCompare(dialog, "opened", false)
            tryCompare(images, "opened", false)
        }

        function test_contactPageLink() {
            mouseClick(child("spatialAboutContactPage"))
            compare(links.urls, [root.contactPage])
            verify(dialog.opened)
        }

        function test_focusedCardScrollsIntoView() {
            root.Window.window.height = 420
            tryCompare(dialog, "height", 396)
            const flick = dialog.scrollView.flickable
            compare(flick.contentY, 0)
            const card = child("contactCard-" + root.codes[root.codes.length - 1].key)
            card.forceActiveFocus(Qt.TabFocusReason)
            const top = card.mapToItem(flick.contentItem, 0, 0).y
            verify(flick.contentY > 0)
            verify(top >= flick.contentY && top + card.height <= flick.contentY + dialog.scrollView.availableHeight + 0.5)
            // Going back up brings the channel card's top to the view's top.
            child("contactValue-" + root.channels[0].key).forceActiveFocus(Qt.TabFocusReason)
            compare(flick.contentY, child("contactChannel-" + root.channels[0].key).mapToItem(flick.contentItem, 0, 0).y)
        }

        function test_emptyLists() {
            dialog.channels = []
            dialog.codes = []
            compare(findChild(dialog, "contactCard-" + root.codes[0].key), null)
            compare(findChild(dialog, "contactValue-" + root.channels[0].key), null)
            verify(child("spatialAboutVersion").visible)
        }

        // The settings file holds no placeholder: no marked caption and no
        // example address; what it leaves empty shows nowhere.
        function test_settingsHideEmptyValues() {
            const texts = [Contact.website, Contact.contactPage, Contact.downloadPage, Contact.phone, Contact.email]
            for (const list of [Contact.channels, Contact.codes]) {
                for (const entry of list)
                    texts.push(entry.label || "", entry.value || "", entry.title || "", entry.caption || "")
            }
            for (const text of texts) {
                verify(text.indexOf("占位") < 0 && text.indexOf("示例") < 0, text)
                verify(text.indexOf("example.") < 0 && !/^0+[-0]*$/.test(text), text)
            }
            const plain = createTemporaryObject(plainDialogComponent, root)
            // The shipped file fills in no contact and no image card, so the
            // dialog built from it shows none.
            compare(plain.channels, [])
            compare(plain.codes, [])
            compare(Contact.filled([{ value: "" }, { value: "x" }, {}], "value"), [{ value: "x" }])
            dialog.contactPage = ""
            verify(!child("spatialAboutContactPage").visible)
            // The modal dialog would take the toolbar's clicks.
            dialog.close()
            tryCompare(dialog, "visible", false)

            const toolbar = createTemporaryObject(toolbarComponent, root,
                { phone: "", email: "", website: "", downloadPage: "" })
            for (const name of ["spatialAboutPhone", "spatialAboutEmail", "spatialWebsiteButton", "spatialDownloadButton"])
                verify(!findChild(toolbar, name).visible, name)
            verify(findChild(toolbar, "spatialContactButton").visible)
            toolbar.phone = "010-6000-1234"
            toolbar.website = "https://tessary.test/"
            verify(findChild(toolbar, "spatialAboutPhone").visible)
            compare(findChild(toolbar, "spatialAboutPhone").text, "电话  010-6000-1234")
            verify(!findChild(toolbar, "spatialAboutEmail").visible)
            verify(findChild(toolbar, "spatialWebsiteButton").visible)
            verify(!findChild(toolbar, "spatialDownloadButton").visible)
            // The rows place the shown button on the next polish.
            waitForRendering(toolbar)
            mouseClick(findChild(toolbar, "spatialWebsiteButton"))
            compare(links.urls, ["https://tessary.test/"])
        }
    }
}
