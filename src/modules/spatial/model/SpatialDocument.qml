import Tessary.Spatial 1.0

// The spatial document of a tab session: the native document as it is.
NativeSpatialDocument {}
