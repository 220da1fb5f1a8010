// Annotations that let clang check the locking at compile time
// (-Wthread-safety): which mutex guards a member, which a function needs held
// or takes. Under other compilers they expand to nothing.
//
//   class Queue {
//     void Push(Item item) EXCLUDES(mu_);       // takes mu_ itself
//     void pushLocked(Item item) REQUIRES(mu_); // called with mu_ held
//     tools::Mutex mu_;
//     std::deque<Item> items_ GUARDED_BY(mu_);
//   };
#pragma once

#if defined(__clang__)
#define TARVEX_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TARVEX_THREAD_ANNOTATION(x)
#endif

// A type that is a lock (a mutex).
#define CAPABILITY(name) TARVEX_THREAD_ANNOTATION(capability(name))
// A type whose objects hold a lock from construction to destruction.
#define SCOPED_CAPABILITY TARVEX_THREAD_ANNOTATION(scoped_lockable)
// A member read and written only with the mutex held.
#define GUARDED_BY(mu) TARVEX_THREAD_ANNOTATION(guarded_by(mu))
// A pointer whose target is read and written only with the mutex held.
#define PT_GUARDED_BY(mu) TARVEX_THREAD_ANNOTATION(pt_guarded_by(mu))
// The function is called with the mutexes held, and leaves them held.
#define REQUIRES(...) TARVEX_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) TARVEX_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
// The function takes the mutexes (not held before, held after).
#define ACQUIRE(...) TARVEX_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) TARVEX_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
// The function lets the mutexes go (held before, not after).
#define RELEASE(...) TARVEX_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) TARVEX_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
// The function is called without the mutexes held (it takes them itself).
#define EXCLUDES(...) TARVEX_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// Tells the analysis that the mutex is held here (it cannot see why).
#define ASSERT_CAPABILITY(x) TARVEX_THREAD_ANNOTATION(assert_capability(x))
// The function returns a reference to the mutex.
#define RETURN_CAPABILITY(x) TARVEX_THREAD_ANNOTATION(lock_returned(x))
// The analysis cannot follow the function's locking: say why beside it.
#define NO_THREAD_SAFETY_ANALYSIS TARVEX_THREAD_ANNOTATION(no_thread_safety_analysis)
