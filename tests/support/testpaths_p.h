#pragma once

// Folders of this checkout and its build, written in at configure time.
const char *builtTestDataDir();
const char *builtProgramDir();
