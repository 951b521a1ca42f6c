/*
 * Runs bash scripts from a scratch folder under the temporary folder, so that the helper adds no
 * files to the folder under test. The script, its standard error and its exit status each pass
 * through a file there, and the folder is removed before the result is returned. The address-space
 * search is a bisection that starts one such script per probe.
 */
#include "tests/support/shell_script.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace zoe::test {

namespace fs = std::filesystem;

int runScript(const fs::path& dir, const std::string& command, const std::string& script,
              std::string* err) {
    std::random_device random;
    const fs::path scratch = fs::temp_directory_path() / ("zoe-script-" + std::to_string(random()));
    std::error_code ec;
    if (!fs::create_directories(scratch, ec)) return -1;
    const std::string run = (scratch / "run.sh").string();
    const std::string said = (scratch / "err").string();
    const std::string status = (scratch / "status").string();
    {
        std::ofstream file(run);
        file << "cd '" << dir.string() << "' || exit 99\nZ='" << command << "'\n" << script << "\n";
    }
    // The status travels through a file because the outer shell ends with echo's own status; the
    // escaped `$?` reaches bash -c unexpanded, so it is read after the script has ended.
    const std::string line =
        "bash '" + run + "' </dev/null >/dev/null 2>'" + said + "'; echo \\$? >'" + status + "'";
    int value = -1;
    if (std::system(("bash -c \"" + line + "\"").c_str()) == 0) {
        std::ifstream in(status);
        if (!(in >> value)) value = -1;
        std::ifstream text(said);
        err->assign(std::istreambuf_iterator<char>(text), std::istreambuf_iterator<char>());
    }
    fs::remove_all(scratch, ec);
    return value;
}

int leastAddressSpaceToLoad(const fs::path& dir, const std::string& command) {
    // Neither end is probed: 4194304 is taken to load and 2048 to fail, so a program that fails at
    // each probe still gives 4194304.
    int loads = 1 << 22, fails = 2048;
    while (loads - fails > 256) {
        const int middle = (loads + fails) / 2;
        std::string ignored;
        const int status = runScript(
            dir, command, "ulimit -v " + std::to_string(middle) + "; \"$Z\" --version", &ignored);
        if (status == -1) return -1;
        (status == 0 ? loads : fails) = middle;
    }
    return loads;
}

}  // namespace zoe::test
