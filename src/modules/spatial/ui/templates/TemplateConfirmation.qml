import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../../../shared"

// The confirmation of the attribute template manager's actions: a message,
// a category name field for the category actions, the refusal of the last
// try and the two buttons. The host says what is pending and runs the
// action on `confirmRequested`.
VelDialog {
    id: confirmation

    property string pendingAction: ""
    property alias message: confirmMessage.text
    property alias buttonText: confirmOk.text
    property alias errorText: confirmError.text
    property alias categoryName: categoryField.text

    signal confirmRequested()

    // Opens with the focus in the name field when the action asks for one,
    // else on the cancel button.
    function ask(title, message, buttonText) {
        confirmation.title = title
        confirmMessage.text = message
        confirmOk.text = buttonText
        confirmError.text = ""
        categoryField.text = ""
        open()
        if (pendingAction === "new-category" || pendingAction === "rename-category")
            categoryField.forceActiveFocus()
        else
            confirmCancel.forceActiveFocus()
    }

    objectName: "templateConfirmation"
    width: parent ? Math.min(400, parent.width - 40) : 400

    ColumnLayout {
        width: parent ? parent.width : 360
        spacing: 10
        Label {
            id: confirmMessage
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: "#687181"
        }
        VelTextField {
            id: categoryField
            objectName: "templateCategoryName"
            Layout.fillWidth: true
            visible: confirmation.pendingAction === "new-category" || confirmation.pendingAction === "rename-category"
            maximumLength: 30
            placeholderText: "例如：水利设施"
            selectByMouse: true
            Keys.onReturnPressed: confirmation.confirmRequested()
            Keys.onEnterPressed: confirmation.confirmRequested()
        }
        Label {
            id: confirmError
            objectName: "templateConfirmationError"
            Layout.fillWidth: true
            visible: text.length > 0
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: "#ce5961"
        }
    }

    footer: VelDialogButtonBox {
        TemplateButton {
            id: confirmCancel
            objectName: "templateConfirmCancel"
            text: confirmation.pendingAction === "discard" ? "继续编辑" : "取消"
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            onClicked: confirmation.close()
        }
        TemplateButton {
            id: confirmOk
            objectName: "templateConfirmOk"
            primary: true
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: confirmation.confirmRequested()
        }
    }
}
