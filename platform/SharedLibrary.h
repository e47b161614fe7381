#pragma once
// Loading of shared libraries by file name, with every symbol resolved at
// once, so a missing dependency shows at load time rather than at a call.
#include <string>

namespace platform {

// The library's handle, or nullptr with the loader's reason in *error.
void *OpenSharedLibrary(const std::string &file, std::string *error);
// The address of name in library, or nullptr when it is not exported.
void *SharedLibrarySymbol(void *library, const char *name);
void CloseSharedLibrary(void *library);

} // namespace platform
