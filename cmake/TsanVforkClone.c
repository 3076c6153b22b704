// Linked into every program of the ThreadSanitizer build (ZP_TSAN), in front
// of the clone interceptor of clang 14's ThreadSanitizer runtime
// (`__interceptor_clone`).
//
// Qt starts a process with clone(CLONE_VM | CLONE_VFORK): the child runs in
// the parent's memory until it executes the program. The runtime's clone
// interceptor then runs its after-fork handling in the child on the parent's
// own thread state, and the parent's runtime aborts ("CHECK failed ...
// !thr->slot") once the child has gone. Such a clone is made an ordinary
// fork here, with CLONE_VFORK kept (the parent still waits until the child
// executes the program or exits), before the interceptor sees it: the
// interceptor handles a fork, and the child's copy of the memory is its own.
// Threads (CLONE_THREAD) are left as they are.
#define _GNU_SOURCE
#include <sched.h>
#include <stdarg.h>
#include <stddef.h>
#include <sys/types.h>

int __interceptor_clone(int (*fn)(void*), void* stack, int flags, void* arg, pid_t* parentTid, void* tls,
                        pid_t* childTid);

// Overrides the runtime's weak `clone`, so libraries calling clone() reach this.
int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...)
{
    // The optional arguments come in this order, and a caller passes them up
    // to the last one its flags use: parentTid for CLONE_PARENT_SETTID (or
    // CLONE_PIDFD, whose descriptor is stored there), tls for CLONE_SETTLS,
    // childTid for CLONE_CHILD_SETTID or CLONE_CHILD_CLEARTID. Only those are
    // read; the rest go on as null, which the kernel does not look at.
    const int usesChildTid = flags & (CLONE_CHILD_SETTID | CLONE_CHILD_CLEARTID);
    const int usesTls = usesChildTid || (flags & CLONE_SETTLS);
    const int usesParentTid = usesTls || (flags & (CLONE_PARENT_SETTID | CLONE_PIDFD));
    pid_t* parentTid = NULL;
    void* tls = NULL;
    pid_t* childTid = NULL;
    va_list more;
    va_start(more, arg);
    if (usesParentTid) parentTid = va_arg(more, pid_t*);
    if (usesTls) tls = va_arg(more, void*);
    if (usesChildTid) childTid = va_arg(more, pid_t*);
    va_end(more);
    if ((flags & CLONE_VM) && !(flags & CLONE_THREAD)) flags &= ~CLONE_VM;
    return __interceptor_clone(fn, stack, flags, arg, parentTid, tls, childTid);
}
