import QtQml
import QtQml.Models

// Holds one file or folder chooser that a new task makes afresh with
// `renew()`, so that it forgets the file or folder picked for the task
// before (Qt's file dialog refuses an empty selection). The chooser is
// `object`; it is made at once and after each renewal.
Instantiator {
    function renew() {
        active = false
        active = true
    }
}
