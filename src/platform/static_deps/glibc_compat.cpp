// Linked into the module only when the C++ runtime is linked in statically.
//
// libstdc++ and libgcc built on glibc 2.36 call two functions that only the
// newest glibc has, and a module that names them loads on no older one (their
// symbol versions set the wheel's manylinux tag). These hidden definitions take
// their place inside the module, built on what glibc has had for years.
#include <dlfcn.h>
#include <link.h>
#include <sys/random.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace {

struct FindObject {
  uintptr_t pc;
  dl_find_object* out;
  bool found = false;
};

int find_object(dl_phdr_info* info, std::size_t, void* data) {
  auto* find = static_cast<FindObject*>(data);
  uintptr_t low = UINTPTR_MAX, high = 0;
  bool inside = false;
  void* eh_frame = nullptr;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    if (segment.p_type == PT_LOAD) {
      const uintptr_t end = start + segment.p_memsz;
      if (start < low) low = start;
      if (end > high) high = end;
      if (find->pc >= start && find->pc < end) inside = true;
    } else if (segment.p_type == PT_GNU_EH_FRAME) {
      eh_frame = reinterpret_cast<void*>(start);
    }
  }
  if (!inside) return 0;
  *find->out = {};
  find->out->dlfo_map_start = reinterpret_cast<void*>(low);
  find->out->dlfo_map_end = reinterpret_cast<void*>(high);
  find->out->dlfo_eh_frame = eh_frame;
  find->found = true;
  return 1;
}

}  // namespace

extern "C" {

// The unwinder's lookup of the object that holds a code address and of its
// exception tables (glibc 2.35), by walking the loaded objects as unwinders
// did before it: a C++ exception is thrown only on an error path here.
__attribute__((visibility("hidden"))) int _dl_find_object(void* pc, dl_find_object* result) {
  FindObject find{reinterpret_cast<uintptr_t>(pc), result};
  dl_iterate_phdr(find_object, &find);
  return find.found ? 0 : -1;
}

// std::random_device's source (glibc 2.36); the module never makes one, but
// libstdc++'s string code pulls its object in.
__attribute__((visibility("hidden"))) uint32_t arc4random() {
  uint32_t value = 0;
  for (std::size_t got = 0; got < sizeof value;) {
    const ssize_t n = getrandom(reinterpret_cast<char*>(&value) + got, sizeof value - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
    else if (errno != EINTR) break;
  }
  return value;
}

}
