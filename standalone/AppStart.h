#pragma once

#include <optional>

// What the desktop app does before the framework starts: the command-line
// options that need no window, the check that a window can be opened at all,
// and keeping the JACK library quiet while no JACK server runs.
namespace forkline::standalone
{
// Handles --help and --version, and refuses to start without a display. Gives
// the exit status when the app must end here, nothing when it may start.
std::optional<int> handleStartBeforeFramework (int argc, const char* const* argv);

// The check's connection to the display stays open until this is called, once
// the framework has opened its own (so that the server never finds itself
// without a client in between). Does nothing where there is none.
void releaseStartDisplay();

// The JACK library prints a paragraph each time the device scan finds no
// server; its error and info output is dropped until the app opens a JACK
// device, when the framework installs its own handler. Does nothing where
// libjack is not installed.
void quietenJackLibrary();
} // namespace forkline::standalone
