// One QApplication for a GUI test program, on the offscreen platform.
#pragma once

namespace tallyro::testsupport {

// Creates the application on first use; safe to call from every test.
void EnsureQtApplication();

} // namespace tallyro::testsupport
