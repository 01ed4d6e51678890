// The engines' client libraries are opened when a load first needs one, not
// when the program starts: libpq and the MariaDB client bring Kerberos,
// LDAP and TLS libraries whose loading would cost every command, most of
// which never connect, more than ten milliseconds.
//
// An engine's module lists the calls it makes (an X-macro over the names in
// the library's header), keeps them in a table filled once, and declares
// for each name an object that forwards to the table: the module's code
// calls PQexec(...) as it would call the library, and a missing library is
// an ELoadError naming it when a load first reaches that engine.
#pragma once

#include <string>
#include <utility>

namespace veltrana {

// Opens the library file (its soname) for the rest of the process; raises
// ELoadError naming the engine and the package that brings it.
void* OpenClientLibrary(const char* file, const char* engine, const char* package);
// A call of the library by name; ELoadError when it has none.
void* ClientLibraryCall(void* library, const char* file, const char* name);

template <typename Function>
Function ClientCall(void* library, const char* file, const char* name) {
  return reinterpret_cast<Function>(ClientLibraryCall(library, file, name));
}

// Calls the member Call of the table that Library() returns.
template <auto Library, auto Call>
struct TClientCall {
  template <typename... Arguments>
  decltype(auto) operator()(Arguments&&... arguments) const {
    return (Library().*Call)(std::forward<Arguments>(arguments)...);
  }
};

}  // namespace veltrana

// Inside an engine module's anonymous namespace: the table TClientCalls of
// the calls LIST names, ClientCalls() that fills it once from FILE, and a
// forwarding object per call, named as the library names it (an object, so
// that argument-dependent lookup cannot pick the library's own declaration
// instead).
#define VELTRANA_CLIENT_MEMBER(name) decltype(&::name) name = nullptr;
#define VELTRANA_CLIENT_RESOLVE(name) \
  table.name = ClientCall<decltype(&::name)>(library, kClientFile, #name);
#define VELTRANA_CLIENT_FORWARD(name) constexpr TClientCall<&ClientCalls, &TClientCalls::name> name{};
#define VELTRANA_CLIENT_LIBRARY(LIST, FILE, ENGINE, PACKAGE)           \
  constexpr const char* kClientFile = FILE;                            \
  struct TClientCalls {                                                \
    LIST(VELTRANA_CLIENT_MEMBER)                                       \
  };                                                                   \
  const TClientCalls& ClientCalls() {                                  \
    static const TClientCalls calls = [] {                             \
      void* library = OpenClientLibrary(kClientFile, ENGINE, PACKAGE); \
      TClientCalls table;                                              \
      LIST(VELTRANA_CLIENT_RESOLVE)                                    \
      return table;                                                    \
    }();                                                               \
    return calls;                                                      \
  }                                                                    \
  LIST(VELTRANA_CLIENT_FORWARD)
