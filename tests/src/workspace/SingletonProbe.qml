import QtQml
import Tessary.Features 1.0
import Tessary.Ui 1.0
import Tessary.Workspace 1.0

// Reads the shell's singletons from a file of its own, so that a test can see
// what another file of the same engine is given.
QtObject {
    readonly property var placement: WindowPlacement
    readonly property var dropInfo: FileDropInfo
    readonly property var features: BuildFeatures
}
