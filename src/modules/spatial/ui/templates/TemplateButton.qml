import "../../../../shared"

// The push button of the template dialogs and panels: the form button as it is.
VelButton {}
