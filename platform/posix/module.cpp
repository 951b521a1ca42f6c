/*
 * Finds the folder of the running executable through /proc and wraps the dynamic loader. A handle
 * from openModule is what moduleSymbol searches, and both fill *error from dlerror on a null
 * result and leave it untouched otherwise.
 */
#include "platform/posix/module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <vector>

namespace zoe::posix {

std::string programFolder() {
    std::vector<char> name(256);
    for (;;) {
        const ssize_t got = readlink("/proc/self/exe", name.data(), name.size());
        if (got < 0) return "";
        // readlink cuts a long target without saying so, so a result that fills the buffer is
        // retried at double the size.
        if (static_cast<size_t>(got) < name.size()) {
            const std::string path(name.data(), static_cast<size_t>(got));
            const size_t slash = path.find_last_of('/');
            if (slash == std::string::npos) return "";
            return slash == 0 ? "/" : path.substr(0, slash);
        }
        if (name.size() >= 65536) return "";
        name.resize(name.size() * 2);
    }
}

namespace {

std::string lastError() {
    const char* text = dlerror();
    return text ? text : "the system gives no reason";
}

}  // namespace

void* openModule(const std::string& path, std::string* error) {
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) *error = lastError();
    return module;
}

void* moduleSymbol(void* module, const char* name, std::string* error) {
    // Clears any older error, so that the text read below belongs to this lookup.
    dlerror();
    void* symbol = dlsym(module, name);
    if (!symbol) *error = lastError();
    return symbol;
}

}  // namespace zoe::posix
