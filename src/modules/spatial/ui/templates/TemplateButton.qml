import "../../../../shared"

// The push button of the template and import dialogs: the shared button as
// it is, so that those dialogs can be restyled in one place.
VelButton {}
