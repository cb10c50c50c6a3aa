import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import "qrc:/qt/qml/Tessary/modules/home"

// The home page: its size rules, the module cards and the search chips.
TestCase {
    id: testCase
    name: "HomePage"
    when: windowShown

    // The test case itself is not visible; the page needs a shown window to
    // take clicks and show its cells.
    Window {
        id: host
        width: 1400
        height: 900
        visible: true
    }

    Component {
        id: pageComponent
        HomePage {}
    }

    SignalSpy {
        id: openSpy
        signalName: "openModule"
    }

    property var page: null

    function init() {
        page = createTemporaryObject(pageComponent, host.contentItem, { width: 1300, height: 900 })
        openSpy.target = page
        openSpy.clear()
    }

    function test_compactThresholds_data() {
        return [
            { tag: "1199 wide", width: 1199, height: 900, compact: true },
            { tag: "849 high", width: 1300, height: 849, compact: true },
            { tag: "1200 x 850", width: 1200, height: 850, compact: false }
        ]
    }

    function test_compactThresholds(data) {
        page.width = data.width
        page.height = data.height
        compare(page.compact, data.compact)
        compare(findChild(page, "homeSearchPanel").height, data.compact ? 148 : 172)
    }

    function test_gridColumns_data() {
        return [{ tag: "1049", width: 1049, columns: 2 }, { tag: "1050", width: 1050, columns: 4 }]
    }

    function test_gridColumns(data) {
        page.width = data.width
        compare(findChild(page, "homeWorkspaceGrid").columns, data.columns)
    }

    function test_recentTableNarrow_data() {
        return [{ tag: "959", width: 959, narrow: true }, { tag: "960", width: 960, narrow: false }]
    }

    function test_recentTableNarrow(data) {
        const table = findChild(page, "homeRecentTable")
        table.width = data.width
        compare(table.narrow, data.narrow)
        compare(findChild(table, "creatorHeading").visible, !data.narrow)
        compare(findChild(table, "sizeHeading").visible, !data.narrow)
    }

    function test_cardsFollowTheCatalogue() {
        compare(page.workspaces.length, 10)
        const operators = findChild(page, "homeCard-3")
        compare(findChild(operators, "cardTitle").text, "岚序流程\nTS Flow")
        mouseClick(findChild(page, "homeCard-0"))
        compare(openSpy.count, 1)
        compare(openSpy.signalArguments[0][0], "spatial")
        mouseClick(findChild(page, "homeCard-2"))
        compare(openSpy.signalArguments[1][0], "business")
    }

    // At the default window size (the page below a 40-pixel title bar) the
    // cards are compact; a description that cannot fit below a two-line title
    // is left out rather than run into the card's border, and the card offers
    // it in full as its tool tip.
    function test_compactCardsKeepTextInside_data() {
        return [
            { tag: "default window", width: 1240, height: 760 },
            { tag: "narrow window, two columns", width: 1000, height: 560 }
        ]
    }

    function test_compactCardsKeepTextInside(data) {
        page.width = data.width
        page.height = data.height
        verify(page.compact)
        wait(0)
        let twoLines = 0
        let shortened = 0
        for (let i = 0; i < page.workspaces.length; ++i) {
            const card = findChild(page, "homeCard-" + i)
            compare(card.height, 82)
            const title = findChild(card, "cardTitle")
            const description = findChild(card, "cardDescription")
            if (title.lineCount > 1)
                ++twoLines
            const limit = card.height - card.bottomPadding
            verify(title.mapToItem(card, 0, title.height).y <= limit, "title of card " + i)
            if (description.visible)
                verify(description.mapToItem(card, 0, description.height).y <= limit, "description of card " + i)
            if (description.shortened) {
                ++shortened
                compare(card.ToolTip.text, page.workspaces[i].description)
            }
        }
        verify(twoLines >= 3)
        verify(shortened >= 3)
    }

    function test_suggestionReplacesTextAndModeKeepsIt() {
        const input = findChild(page, "homeSearchInput")
        input.text = "道路"
        mouseClick(findChild(page, "homeSuggestion1"))
        compare(input.text, "如何导入 Excel？")
        // The offscreen platform gives no window active focus; the field holds
        // the focus within the page.
        verify(input.focus)
        const placeholder = input.placeholderText
        mouseClick(findChild(page, "homeSearchMode1"))
        compare(page.searchMode, 1)
        compare(input.text, "如何导入 Excel？")
        verify(input.placeholderText !== placeholder)
        keyClick(Qt.Key_Return)
        mouseClick(findChild(page, "homeSendButton"))
        compare(input.text, "如何导入 Excel？")
        compare(openSpy.count, 0)
    }
}
