// Linked into every program of the ThreadSanitizer build (ZP_TSAN).
//
// Qt starts a process with clone(CLONE_VM | CLONE_VFORK): the child runs in
// the parent's memory until it executes the program. ThreadSanitizer's clone
// wrapper then runs its after-fork handling in the child on the parent's own
// thread state, and the parent's runtime aborts ("CHECK failed ...
// !thr->slot") once the child has gone. Such a clone is made an ordinary
// fork here, with CLONE_VFORK kept (the parent still waits until the child
// executes the program or exits), before the sanitizer's wrapper sees it:
// the wrapper handles a fork, and the child's copy of the memory is its own.
// Threads (CLONE_THREAD) are left as they are.
#define _GNU_SOURCE
#include <sched.h>
#include <stdarg.h>
#include <sys/types.h>

int __interceptor_clone(int (*fn)(void*), void* stack, int flags, void* arg, pid_t* parentTid, void* tls,
                        pid_t* childTid);

// Overrides the sanitizer's weak `clone`, so libraries calling clone() reach this.
int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...)
{
    va_list more;
    va_start(more, arg);
    pid_t* parentTid = va_arg(more, pid_t*);
    void* tls = va_arg(more, void*);
    pid_t* childTid = va_arg(more, pid_t*);
    va_end(more);
    if ((flags & CLONE_VM) && !(flags & CLONE_THREAD)) flags &= ~CLONE_VM;
    return __interceptor_clone(fn, stack, flags, arg, parentTid, tls, childTid);
}
