#pragma once
// The installers' check of their folder before they put anything into it, by the service's
// folder rules (system/folder_guard_windows.hpp), and the removal of what an earlier setup
// left in it.
#include "error.hpp"

#include <string>

namespace vc::win {

// Checks the installers' folder (in Program Files) before anything is put into it, by the
// rules of system/folder_guard_windows.hpp: when it exists, every place from it up to the
// drive's root (it as the program's folder, so that what it hands down to new files and
// subfolders counts), what lies directly in it, and a leftover `workName` below it is removed without following links; when it is
// missing, its parent must exist and pass as the folder the new one is made in (the new
// folder gets what the parent hands down). A reparse point as the folder is refused. The error
// names the folder, who may change it and what to do.
Error checkInstallFolder(const std::wstring& folder, const std::wstring& workName);

} // namespace vc::win
