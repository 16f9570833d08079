// Linked into the module only when ICU is linked in statically.
//
// ICU's archives are compiled for executables: they read glibc's time-zone
// globals `__timezone` and `tzname` directly, which a shared object cannot be
// linked against. These hidden copies stand in for them. ICU reads them only
// as the last resort of its guess at the host's zone (after TZ and
// /etc/localtime), and nothing the module formats depends on that guess: every
// date and time names its zone.
extern "C" {
__attribute__((visibility("hidden"))) long __timezone = 0;
__attribute__((visibility("hidden"))) char* tzname[2] = {const_cast<char*>("UTC"), const_cast<char*>("UTC")};
}
