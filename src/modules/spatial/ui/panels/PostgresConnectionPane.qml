import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../../../shared"

// The form that describes a PostgreSQL/PostGIS database to import from. It
// only collects and checks the fields and hands them out as one connection
// map; the document's reader checks the map again and connects read only.
// The password lives in its field alone: it leaves the pane only inside the
// map that `connection()` builds for one command, no property mirrors it,
// and the owner clears it whenever it closes.
GridLayout {
    id: pane

    property bool busy: false
    readonly property bool valid: host.text.trim().length > 0 && database.text.trim().length > 0
        && user.text.trim().length > 0 && port.acceptableInput
    readonly property var sslModes: ["prefer", "require", "verify-ca", "verify-full", "disable"]

    signal edited()
    signal connectRequested()

    columns: 6
    columnSpacing: 10
    rowSpacing: 10

    function connection() {
        return {
            host: host.text.trim(),
            port: Number(port.text),
            database: database.text.trim(),
            user: user.text.trim(),
            password: password.text,
            sslmode: sslModes[Math.max(0, ssl.currentIndex)]
        }
    }

    function clearPassword() {
        password.clear()
    }

    function reset() {
        host.text = "localhost"
        port.text = "5432"
        database.clear()
        user.text = "postgres"
        password.clear()
        ssl.currentIndex = 0
    }

    function requestConnect() {
        if (valid && !busy)
            connectRequested()
    }

    component Caption: Label {
        color: "#687181"
        font.pixelSize: 12
    }
    component Field: AppTextField {
        Layout.fillWidth: true
        implicitHeight: 31
        font.pixelSize: 12
        selectByMouse: true
        onTextEdited: pane.edited()
        onAccepted: pane.requestConnect()
    }

    Caption { text: "主机" }
    Field {
        id: host
        objectName: "postgresHost"
        text: "localhost"
        maximumLength: 255
        placeholderText: "主机名或 IP"
    }
    Caption { text: "端口" }
    Field {
        id: port
        objectName: "postgresPort"
        text: "5432"
        maximumLength: 5
        Layout.maximumWidth: 100
        // Whole ports 1 to 65535 only: the int validator would let a
        // larger number of five digits stand as intermediate input.
        validator: RegularExpressionValidator {
            regularExpression: /^(6553[0-5]|655[0-2][0-9]|65[0-4][0-9]{2}|6[0-4][0-9]{3}|[1-5][0-9]{4}|[1-9][0-9]{0,3})$/
        }
        inputMethodHints: Qt.ImhDigitsOnly
    }
    Caption { text: "数据库" }
    Field {
        id: database
        objectName: "postgresDatabase"
        maximumLength: 255
        placeholderText: "数据库名称"
    }
    Caption { text: "用户名" }
    Field {
        id: user
        objectName: "postgresUser"
        text: "postgres"
        maximumLength: 255
    }
    Caption { text: "密码" }
    Field {
        id: password
        objectName: "postgresPassword"
        maximumLength: 4096
        echoMode: TextInput.Password
        placeholderText: "仅用于本次连接"
        inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
    }
    Caption { text: "SSL" }
    ImportComboBox {
        id: ssl
        objectName: "postgresSsl"
        Layout.fillWidth: true
        model: pane.sslModes
        onActivated: pane.edited()
    }
    Label {
        Layout.columnSpan: 5
        Layout.fillWidth: true
        text: "连接 PostgreSQL / PostGIS，选择空间表导入工程。编辑保存在工程中，不回写数据库；关闭窗口后清除密码。"
        wrapMode: Text.Wrap
        color: "#888e9a"
        font.pixelSize: 12
    }
    VelButton {
        objectName: "postgresConnect"
        primary: true
        text: pane.busy ? "读取中…" : "连接 / 读取图层"
        enabled: pane.valid && !pane.busy
        onClicked: pane.requestConnect()
    }
}
