// Linked into the test programs of a ThreadSanitizer build only.
//
// Qt starts a QProcess child with clone(CLONE_VM | CLONE_VFORK): the child runs
// in the parent's memory until it executes the program, and the sanitizer lets
// such a clone through untouched. The child's calls then go through the
// sanitizer's hooks on the parent's own thread state, and the parent's later
// lock and unlock events are lost: every worker then seems to race with the
// main thread although both hold the same mutex. Without the two flags the
// clone is an ordinary fork, which the sanitizer follows; Qt reports a failed
// start through a pipe, so nothing depends on the shared memory.
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

extern "C" int clone(int (*fn)(void *), void *stack, int flags, void *arg, ...) {
  va_list resto;
  va_start(resto, arg);
  pid_t *tidPadre = va_arg(resto, pid_t *);
  void *tls = va_arg(resto, void *);
  pid_t *tidFiglio = va_arg(resto, pid_t *);
  va_end(resto);
  using Clone = int (*)(int (*)(void *), void *, int, void *, ...);
  static const auto successivo = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
  if ((flags & CLONE_VM) && (flags & CLONE_VFORK) && !(flags & CLONE_THREAD))
    flags &= ~(CLONE_VM | CLONE_VFORK);
  return successivo(fn, stack, flags, arg, tidPadre, tls, tidFiglio);
}
