import QtQuick
import "../../shared"
import "OperatorsModule.js" as OperatorsModule

// The flow and operator module's page: a placeholder until the module is built.
ModulePlaceholder {
    moduleInfo: OperatorsModule.info
}
