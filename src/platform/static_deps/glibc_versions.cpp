// Linked into the module only when the C++ runtime is linked in statically.
//
// Linked on glibc 2.36, the module names the newest version of each glibc
// function it calls, and a module loads on no glibc older than the newest
// version it names: 2.34 moved the thread and dynamic-loading functions into
// the C library under new versions, 2.33 made stat a function, 2.32 added the
// single-thread flag that libstdc++ reads, 2.29 gave log and pow new versions.
// The hidden definitions below take their place inside the module and call the
// versions glibc has had since its first x86-64 release (every later glibc
// keeps them), which leaves the wheel at manylinux_2_27. No glibc header here:
// they declare these names with the new versions' attributes.
#if defined(__x86_64__)

#define VELMO_GLIBC_OLD(library_version, result, name, params, args)                      \
  extern "C" result velmo_glibc_old_##name params;                                        \
  __asm__(".symver velmo_glibc_old_" #name "," #name "@" library_version);               \
  extern "C" __attribute__((visibility("hidden"))) result name params {                   \
    return velmo_glibc_old_##name args;                                                   \
  }

VELMO_GLIBC_OLD("GLIBC_2.2.5", int, pthread_once, (int* once, void (*init)()), (once, init))
VELMO_GLIBC_OLD("GLIBC_2.2.5", int, pthread_key_create, (unsigned* key, void (*destroy)(void*)), (key, destroy))
VELMO_GLIBC_OLD("GLIBC_2.2.5", int, __pthread_key_create, (unsigned* key, void (*destroy)(void*)), (key, destroy))
VELMO_GLIBC_OLD("GLIBC_2.2.5", int, pthread_key_delete, (unsigned key), (key))
VELMO_GLIBC_OLD("GLIBC_2.2.5", void*, pthread_getspecific, (unsigned key), (key))
VELMO_GLIBC_OLD("GLIBC_2.2.5", int, pthread_setspecific, (unsigned key, const void* value), (key, value))
VELMO_GLIBC_OLD("GLIBC_2.2.5", int, pthread_rwlock_rdlock, (void* lock), (lock))
VELMO_GLIBC_OLD("GLIBC_2.2.5", int, pthread_rwlock_wrlock, (void* lock), (lock))
VELMO_GLIBC_OLD("GLIBC_2.2.5", int, pthread_rwlock_unlock, (void* lock), (lock))
VELMO_GLIBC_OLD("GLIBC_2.2.5", void*, dlopen, (const char* file, int mode), (file, mode))
VELMO_GLIBC_OLD("GLIBC_2.2.5", void*, dlsym, (void* handle, const char* name), (handle, name))
VELMO_GLIBC_OLD("GLIBC_2.2.5", int, dlclose, (void* handle), (handle))
VELMO_GLIBC_OLD("GLIBC_2.2.5", double, log, (double x), (x))
VELMO_GLIBC_OLD("GLIBC_2.2.5", double, pow, (double x, double y), (x, y))

// stat was __xstat with the structure's version (1 on x86-64) before 2.33.
extern "C" int velmo_glibc_old___xstat(int version, const char* path, void* out);
__asm__(".symver velmo_glibc_old___xstat,__xstat@GLIBC_2.2.5");
extern "C" __attribute__((visibility("hidden"))) int stat(const char* path, void* out) {
  return velmo_glibc_old___xstat(1, path, out);
}

// libstdc++ skips atomic operations while this says the process has one
// thread; the module's copy says it never knows, so they are always atomic.
extern "C" {
__attribute__((visibility("hidden"))) char __libc_single_threaded = 0;
}

#endif
