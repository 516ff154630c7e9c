// Linked into the test programs of ThreadSanitizer builds only
// (scripts/sanitize.sh).
//
// QProcess starts programs with clone(CLONE_VM | CLONE_VFORK): the child runs
// in the parent's memory, the parent suspended, until it execs. This
// toolchain's TSan runtime treats every clone() as a fork and records the
// child's "after a fork" state in that shared memory, that is in the parent:
// from then on a test either dies at its next thread start ("starting new
// threads after multi-threaded fork") or, with die_after_fork=0, its main
// thread is no longer checked at all. A clone that shares memory is therefore
// passed straight to the C library; the child's few steps up to exec count as
// the suspended parent thread's own. Every other clone still goes through TSan.
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

namespace {

using CloneFunction = int (*)(int (*)(void *), void *, int, void *, ...);

CloneFunction cloneIn(void *library)
{
    return library ? reinterpret_cast<CloneFunction>(dlsym(library, "clone")) : nullptr;
}

} // namespace

extern "C" int clone(int (*fn)(void *), void *stack, int flags, void *arg, ...)
{
    // The optional arguments: parent tid, TLS, child tid; the kernel reads
    // them only when flags ask for them.
    va_list more;
    va_start(more, arg);
    pid_t *parentTid = va_arg(more, pid_t *);
    void *tls = va_arg(more, void *);
    pid_t *childTid = va_arg(more, pid_t *);
    va_end(more);

    static const CloneFunction sanitized = cloneIn(RTLD_NEXT);
    static const CloneFunction plain = cloneIn(dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD));
    const CloneFunction target = (flags & CLONE_VM) && plain ? plain : sanitized;
    return target(fn, stack, flags, arg, parentTid, tls, childTid);
}
