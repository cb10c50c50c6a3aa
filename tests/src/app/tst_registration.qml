import QtQuick
import QtTest
import Tessary.Features 1.0
import Tessary.Workspace 1.0

TestCase {
    name: "Registration"

    WindowDragTracker { id: tracker }

    function test_buildFeatures() {
        compare(BuildFeatures.spatial3d, false)
    }

    function test_dragTrackerIsCreatable() {
        verify(tracker !== null)
        // begin with no window leaves no drag active and emits nothing
        tracker.begin(null)
        tracker.finish()
    }

    function test_buildInfo() {
        compare(appBuildInfo.version, "1.1.0")
        compare(appBuildInfo.displayVersion.length, 18)
        compare(appBuildInfo.copyText.length, 56)
    }
}
