import QtQuick

// Stands in for the quick template manager: records the calls the manager
// dialog makes and lets a test ask for a template's configuration.
Item {
    objectName: "quickTemplateManagerContent"
    required property var document
    property int selections: 0
    signal configureRequested(string kind, string templateId)
    function selectFirstTemplate() { ++selections }
}
