#pragma once
// How the helper's -state reads a service: the program its command line runs, and the state
// it reports when the service manager says stopped but that program still runs. Portable, so
// it is tested on every platform.
#include <string>
#include <string_view>

namespace vc::setup {

// The program of a service's command line (its ImagePath): the text inside the quotes when it
// begins with a double quote; otherwise the text up to and including the first ".exe" (any
// case) that ends the line or is followed by a blank or tab; otherwise the text up to the
// first blank or tab.
std::string serviceProgram(std::string_view commandLine);

// The state -state reports (as the service manager numbers them): the manager's, except that
// a service it reports stopped (1) whose program still runs counts as stopping (3): its
// process has not ended, so its files are still in use and its devices still open.
int reportedServiceState(int managerState, bool programRuns);

} // namespace vc::setup
