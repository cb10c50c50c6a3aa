import QtQuick

// The page of a files tab: a workspace view over the session's workspace and
// layout. The layout lives in the session, so it survives the page being
// unloaded or the tab moving to another window.
FileWorkspaceView {
    id: page

    required property var session

    workspace: session.fileWorkspace
    layoutState: session.fileLayout

    onLayoutEdited: function (state) { page.session.fileLayout = state }
    onNewWindowRequested: function (directory) {
        // The window belongs to the session and goes with it.
        const window = fileWindowComponent.createObject(page.session)
        if (!window)
            return
        if (window.workspace.inheritContext(page.workspace, directory))
            window.show()
        else
            window.destroy()
    }

    Component.onCompleted: workspace.initialize()

    Component {
        id: fileWindowComponent
        FileWindow {}
    }
}
