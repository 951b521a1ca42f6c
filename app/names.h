// File names built from a name and an extension, on the heap: a path is as
// long as the file system allows, so no fixed buffer bounds it.
#pragma once

namespace zoe {

// name followed by extension and a terminating zero, in a new heap block
// (release it with platform::releaseBlock); nullptr when the heap is full.
char* joinName(const char* name, const char* extension);

}  // namespace zoe
