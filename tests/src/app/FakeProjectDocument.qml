import QtQml

// A spatial document that records the commands it receives and whose project
// can be held open, as while a save is running.
QtObject {
    property var commands: []
    property var lastArguments: ({})
    property var projectState: ({ bound: false, name: "" })
    property var projectView: ({})
    property bool canClose: true
    property int closeChecks: 0

    signal projectOpened()

    function executeCommand(name, args) {
        commands = commands.concat([name])
        lastArguments = args
        return { ok: true }
    }

    function projectCanClose() {
        closeChecks += 1
        return canClose
    }

    function count(name) {
        return commands.filter(command => command === name).length
    }
}
