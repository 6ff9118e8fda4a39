// Clang's thread-safety attributes, so the compiler can check that a member
// marked GUARDED_BY(lock) is only touched while that lock is held and that a
// function marked REQUIRES(lock) is only called with it held. Clang builds
// turn the check on (-Wthread-safety) and make its findings errors; on other
// compilers every macro expands to nothing.
#pragma once

#if defined(__clang__)
#define VELMORA_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define VELMORA_THREAD_ATTRIBUTE(x)
#endif

// A type whose objects are locks.
#define CAPABILITY(name) VELMORA_THREAD_ATTRIBUTE(capability(name))
// An object that holds a lock for its scope (and may let it go and take it
// again before the scope ends).
#define SCOPED_CAPABILITY VELMORA_THREAD_ATTRIBUTE(scoped_lockable)

// The member may be read or written only with the lock held.
#define GUARDED_BY(lock) VELMORA_THREAD_ATTRIBUTE(guarded_by(lock))
// What the pointer member points to may be touched only with the lock held.
#define PT_GUARDED_BY(lock) VELMORA_THREAD_ATTRIBUTE(pt_guarded_by(lock))

// The caller must hold (REQUIRES) or must not hold (EXCLUDES) the locks.
#define REQUIRES(...) VELMORA_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) VELMORA_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))

// The function takes (ACQUIRE) or lets go of (RELEASE) the locks; with no
// argument, the object it is called on.
#define ACQUIRE(...) VELMORA_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) VELMORA_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))

// The function's body is not checked. For the lock primitives themselves, and
// for the few places whose locking the analysis cannot follow; each says why
// where it is used.
#define NO_THREAD_SAFETY_ANALYSIS VELMORA_THREAD_ATTRIBUTE(no_thread_safety_analysis)
