// Loadable modules: a shared library opened while the program runs, and the
// folder the program was started from, where its modules are looked for.
#pragma once

#include <string>

namespace zoe::posix {

// The folder holding the running program's file (its links followed), with
// no trailing slash but for "/"; "" when the system does not say.
std::string programFolder();

// Opens the shared library at `path`, binding every symbol now; null, with
// the system's reason in *error, when it cannot be loaded. A module opened
// stays loaded for the life of the process.
void* openModule(const std::string& path, std::string* error);

// The address of `name` in the module; null, with the system's reason in
// *error, when it holds none.
void* moduleSymbol(void* module, const char* name, std::string* error);

}  // namespace zoe::posix
