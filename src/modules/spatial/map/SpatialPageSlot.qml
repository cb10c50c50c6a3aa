import QtQuick

// A place on the spatial page for a panel or dialog that another part of
// the module provides. It loads the module's component from `path` when the
// module has one; until then it stays empty and the page works without it.
// A test may put a component of its own into `sourceComponent` instead.
// `values` names the properties the page hands in, each with a function
// that gives its value; they are given at creation and stay bound.
Loader {
    id: slot

    property url path
    property var values: ({})
    // A lazy slot loads on its first activate() and stays loaded after it.
    property bool lazy: false
    readonly property bool available: path.toString().length > 0
        && Qt.createComponent(path, Component.PreferSynchronous).status === Component.Ready

    active: !lazy

    function activate() {
        active = true
        return item
    }

    function initialValues() {
        const result = {}
        for (const name in values)
            result[name] = values[name]()
        return result
    }

    Component.onCompleted: {
        if (!sourceComponent && available)
            setSource(path, initialValues())
    }

    onLoaded: {
        for (const name in values) {
            if (name in item)
                item[name] = Qt.binding(values[name])
        }
    }
}
