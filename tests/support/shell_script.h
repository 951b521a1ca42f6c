// Running a program of the tree through bash, as a user's shell runs it:
// under limits (ulimit), with pipes and FIFOs, stopped by signals.
#pragma once

#include <filesystem>
#include <string>

namespace zoe::test {

// Runs `script` with bash in `dir`, where "$Z" names the program `command`;
// standard input is empty, standard output discarded, standard error kept in
// *err. The script's exit status (its last command's), or -1 when no shell
// could run it. The script file and what it says are kept outside `dir`.
int runScript(const std::filesystem::path& dir, const std::string& command,
              const std::string& script, std::string* err);

// The least address space, in kilobytes to within 256, under which
// `command --version` loads and runs (`ulimit -v`): what the program and the
// libraries it is linked with take before it does anything. -1 when no
// shell could run it.
int leastAddressSpaceToLoad(const std::filesystem::path& dir, const std::string& command);

}  // namespace zoe::test
