#pragma once
// A log sink that drops every message, so the handlers' warnings cost no terminal output.
namespace vcbench {
void installNullLog();
}
