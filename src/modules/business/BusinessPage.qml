import QtQuick
import "../../shared"
import "BusinessModule.js" as BusinessModule

// The structured data module's page: a placeholder until the module is built.
ModulePlaceholder {
    moduleInfo: BusinessModule.info
}
