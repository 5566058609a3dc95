/*
 * Tunes glibc's malloc, then raises the soft limit of open files; a step that fails is passed over
 * and the process keeps its earlier setting.
 */
#include "io/process_settings.h"

#include <cstdlib>  // says whether the C library is glibc

#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace orvalis::io {

void apply_process_settings() {
#ifdef __GLIBC__
  // Setting this also stops glibc from adjusting the threshold by itself.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 16 << 20);
#endif
#ifndef _WIN32
  struct rlimit files;
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    // Up to the hard limit no privilege is needed.
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
#endif
}

}  // namespace orvalis::io
