// Traceback entries for functions that have no Python frame of their own.
#pragma once

#include <Python.h>

#include <source_location>

namespace pelorand {

// `path` without its folders.
constexpr const char* base_name(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  return name;
}

// A file name and line that code objects and traceback entries show.
struct SourcePlace {
  const char* file;
  int line;
};

// The place of the code that calls it, so that what a code object shows
// follows the source when it moves.
consteval SourcePlace here(std::source_location where = std::source_location::current()) {
  return {base_name(where.file_name()), static_cast<int>(where.line())};
}

// Adds an entry named `name` to the pending exception's traceback, pointing
// at `place`.
void add_traceback(const char* name, SourcePlace place);

// An entry of a function of the class `owner`, named after both: the type's
// name, which holds its module's, then the function's ("Pelorand.Pelorand._T").
// It points at `place`, by default the C++ line that reports the failure.
void add_traceback(const PyTypeObject* owner, const char* function, SourcePlace place);
void add_traceback(const PyTypeObject* owner, const char* function,
                   std::source_location where = std::source_location::current());

}  // namespace pelorand
