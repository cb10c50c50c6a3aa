import QtQuick

// A root component that cannot be created: it needs a type that does not exist.
QtObject {
    required property var dragBridge
    property var broken: NoSuchType {}
}
