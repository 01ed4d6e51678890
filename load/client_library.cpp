/*
 * Turns a library that cannot be opened, or a call it lacks, into an ELoadError, so callers never
 * receive a null pointer.
 */
#include "load/client_library.h"

#include "load/load_types.h"
#include "util/platform.h"

namespace veltrana {

void* OpenClientLibrary(const char* file, const char* engine, const char* package) {
  // Filled with the platform's reason, which ends the message.
  std::string why;
  void* library = platform::OpenSharedLibrary(file, why);
  if (!library)
    throw ELoadError(std::string(engine) + ": its client library " + file + " cannot be opened (package " +
                     package + "): " + why);
  return library;
}

// The file name serves the message only.
void* ClientLibraryCall(void* library, const char* file, const char* name) {
  void* call = platform::SharedLibrarySymbol(library, name);
  if (!call) throw ELoadError(std::string("the client library ") + file + " has no " + name);
  return call;
}

}  // namespace veltrana
