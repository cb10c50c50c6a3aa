import QtQuick
import QtQuick.Controls
import Tessary.Ui 1.0
import "../../../shared"
import "SpatialContactData.js" as Contact

// The about tab's toolbar: who makes the product, how to reach them, and its
// web pages. It raises the contact request for the page and asks the ribbon
// to scroll a control into view when the control gets the focus. A contact
// value or address left empty hides what would show it.
Row {
    id: toolbar

    property string phone: Contact.phone
    property string email: Contact.email
    property string website: Contact.website
    property string downloadPage: Contact.downloadPage

    objectName: "spatialAboutToolbar"
    signal contactRequested()
    signal revealRequested(var control)

    spacing: 0

    // The button whose page is being opened.
    property Item opening: null

    // Opens a web page in the system's browser; where none takes it (no
    // handler installed) the button says so and shows the address instead.
    function openAddress(address, button) {
        opening = button
        WebPageOpener.open(address)
    }

    ToolTip {
        id: openFailure
        objectName: "spatialAboutOpenFailure"
    }

    Connections {
        target: WebPageOpener
        function onFailed(address, message) {
            if (!toolbar.opening)
                return
            openFailure.parent = toolbar.opening
            openFailure.show(message, 8000)
        }
    }

    SpatialRibbonGroup {
        title: "公司信息"
        height: toolbar.height
        Row {
            height: 56
            spacing: 14
            Image {
                objectName: "spatialAboutBrandIcon"
                anchors.verticalCenter: parent.verticalCenter
                width: 42
                height: 42
                fillMode: Image.PreserveAspectFit
                sourceSize: Qt.size(84, 84)
                source: Qt.resolvedUrl("../../../assets/contact/" + Contact.brandImage)
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Text {
                    text: Contact.brand
                    textFormat: Text.PlainText
                    font.pixelSize: 18
                    font.bold: true
                    color: "#145b96"
                }
                Text {
                    text: Contact.slogan
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: "#7b8597"
                }
            }
        }
    }

    SpatialRibbonGroup {
        title: "联系我们"
        height: toolbar.height
        Row {
            height: 56
            spacing: 12
            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Text {
                    objectName: "spatialAboutPhone"
                    visible: toolbar.phone.length > 0
                    text: "电话  " + toolbar.phone
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: "#454953"
                }
                Text {
                    objectName: "spatialAboutEmail"
                    visible: toolbar.email.length > 0
                    text: "邮箱  " + toolbar.email
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: "#454953"
                }
            }
            RibbonButton {
                objectName: "spatialContactButton"
                text: "联系我们"
                iconName: "info"
                hint: "查看联系方式和二维码"
                onClicked: toolbar.contactRequested()
                onActiveFocusChanged: {
                    if (activeFocus)
                        toolbar.revealRequested(this)
                }
            }
        }
    }

    SpatialRibbonGroup {
        title: "在线资源"
        visible: toolbar.website.length > 0 || toolbar.downloadPage.length > 0
        height: toolbar.height
        Row {
            RibbonButton {
                objectName: "spatialWebsiteButton"
                text: "访问官网"
                iconName: "external"
                visible: toolbar.website.length > 0
                hint: toolbar.website
                onClicked: toolbar.openAddress(toolbar.website, this)
                onActiveFocusChanged: {
                    if (activeFocus)
                        toolbar.revealRequested(this)
                }
            }
            RibbonButton {
                objectName: "spatialDownloadButton"
                text: "下载软件"
                iconName: "import"
                visible: toolbar.downloadPage.length > 0
                hint: "在浏览器中打开官网下载页"
                onClicked: toolbar.openAddress(toolbar.downloadPage, this)
                onActiveFocusChanged: {
                    if (activeFocus)
                        toolbar.revealRequested(this)
                }
            }
        }
    }
}
