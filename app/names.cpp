#include "app/names.h"

#include <cstring>

#include "platform/platform.h"

namespace zoe {

char* joinName(const char* name, const char* extension) {
    const size_t nameLength = std::strlen(name);
    const size_t extensionLength = std::strlen(extension);
    const uint64_t size = static_cast<uint64_t>(nameLength) + extensionLength + 1;
    if (size > UINT32_MAX) return nullptr;
    char* joined = static_cast<char*>(platform::allocateBlock(static_cast<uint32_t>(size)));
    if (joined == nullptr) return nullptr;
    std::memcpy(joined, name, nameLength);
    std::memcpy(joined + nameLength, extension, extensionLength + 1);
    return joined;
}

}  // namespace zoe
