import QtQuick
import QtQuick.Controls

// A ComboBox whose popup list scrolls by the wheel instead of flicking.
ComboBox {
    id: combo

    property WheelScrollHandler wheelHandler: null

    function attachHandler() {
        const list = popup ? popup.contentItem : null
        if (!list || wheelHandler)
            return
        list.interactive = false
        wheelHandler = handlerComponent.createObject(list, { viewport: list })
    }

    Component.onCompleted: attachHandler()

    Component {
        id: handlerComponent
        WheelScrollHandler {}
    }
}
