/*
 * Opens the HEIF and JPEG XL libraries with dlopen on first use and fills a table of function
 * pointers for each. The lookups stop at the first failure and keep its message. Either outcome
 * stays in a function-local static, so a failed load is not tried again.
 */
#include "picture/late_libs.h"

#include <dlfcn.h>

namespace tolva {
namespace {

template <class Library>
struct Opened {
  Library functions;
  bool ok = false;
  std::string why;
};

// Opens `soname` for good (RTLD_NODELETE: its functions stay valid however
// the program ends); null with `why` set where it cannot.
void* Open(const char* soname, std::string& why) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) {
    const char* e = dlerror();
    why = e ? e : std::string("cannot open ") + soname;
  }
  return handle;
}

template <class F>
bool Find(void* handle, const char* soname, const char* name, F& f, std::string& why) {
  f = reinterpret_cast<F>(dlsym(handle, name));
  if (!f) why = std::string(soname) + " has no " + name;
  return f != nullptr;
}

// Chains onto `handle != nullptr`: a null handle skips every lookup, and the first missing name
// ends the chain with its message in r.why. Needs locals named handle, soname and r.
#define TOLVA_LATE_FIND(name) &&Find(handle, soname, #name, r.functions.name, r.why)

Opened<HeifLibrary> OpenHeif() {
  Opened<HeifLibrary> r;
  const char* soname = TOLVA_HEIF_SONAME;
  void* handle = Open(soname, r.why);
  r.ok = handle != nullptr TOLVA_HEIF_FUNCTIONS(TOLVA_LATE_FIND);
  return r;
}

Opened<JxlLibrary> OpenJxl() {
  Opened<JxlLibrary> r;
  const char* soname = TOLVA_JXL_SONAME;
  void* handle = Open(soname, r.why);
  if (!(handle != nullptr TOLVA_JXL_FUNCTIONS(TOLVA_LATE_FIND))) return r;
  // The macro reads soname and handle, so both must change before the second library's names are
  // looked up.
  soname = TOLVA_JXL_THREADS_SONAME;
  handle = Open(soname, r.why);
  r.ok = handle != nullptr TOLVA_JXL_THREADS_FUNCTIONS(TOLVA_LATE_FIND);
  return r;
}

#undef TOLVA_LATE_FIND

template <class Library>
const Library* Result(const Opened<Library>& opened, std::string* why) {
  if (!opened.ok && why) *why = opened.why;
  // Points into `opened`, which must therefore outlive the caller's use; both callers pass a
  // static.
  return opened.ok ? &opened.functions : nullptr;
}

}  // namespace

const HeifLibrary* Heif(std::string* why) {
  static const Opened<HeifLibrary> opened = OpenHeif();
  return Result(opened, why);
}

const JxlLibrary* Jxl(std::string* why) {
  static const Opened<JxlLibrary> opened = OpenJxl();
  return Result(opened, why);
}

}  // namespace tolva
