// File names built from a name and an extension, on the heap: a path is as
// long as the file system allows, so no fixed buffer bounds it.
#pragma once

namespace zoe {

// name followed by extension and a terminating zero, in a new heap block
// (release it with platform::releaseBlock); nullptr when the heap is full.
char* joinName(const char* name, const char* extension);

// The video file a name given on the command line stands for, in a new heap
// block (release it with platform::releaseBlock); nullptr when the heap is
// full. ".ZTR" is always appended, and that name is the one, found exactly or
// without regard to case, unless no such file exists and the name itself
// ends in ".ZTR" (in any case) and names an existing file: then the name as
// given. A file that exists but cannot be opened still counts as existing.
// When neither exists the appended name is given, so that its open reports
// what is missing.
char* videoFileName(const char* name);

// `name` in the folder of `path` (path up to its last '/', then name), in a
// new heap block; nullptr when `path` names no folder (a file in the current
// one) or the heap is full.
char* nameBeside(const char* path, const char* name);

}  // namespace zoe
