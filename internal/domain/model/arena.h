// Run-wide ownership of analysis objects. Nodes are made by many worker
// threads at once and live until the command ends; they link to each other
// with plain pointers. Each thread allocates from blocks of its own, so making
// a node takes no lock; the blocks belong to the process-wide arena.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "tools/mutex.h"

namespace tarvex::model {

class Arena {
 public:
  // The arena of the run.
  static Arena& Run();
  // The arena that the allocations of this thread go to: the run's, unless a
  // Use scope of the thread names another.
  static Arena& Current();
  // Makes an arena the current one of this thread while the scope lives.
  class Use {
   public:
    explicit Use(Arena& arena);
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

   private:
    Arena* previous_;
  };

  template <typename T, typename... Args>
  T* New(Args&&... args) {
    constexpr bool plain = std::is_trivially_destructible_v<T>;
    void* mem = Allocate(sizeof(T), alignof(T), plain);
    T* obj = new (mem) T(std::forward<Args>(args)...);
    if constexpr (!plain) {
      RegisterDestructor(
          obj, [](void* p) { static_cast<T*>(p)->~T(); }, sizeof(T));
    }
    return obj;
  }

  // Raw memory for objects that need no destructor (arrays of links).
  void* AllocatePlain(size_t size, size_t align) { return Allocate(size, align, true); }

  // Destroys every object made so far. Only when no other thread uses the
  // arena and no object made by it is still reachable (between runs of a
  // benchmark, at the end of a test).
  void Release();

  // Bytes handed out since the last Release (for measurements).
  size_t BytesAllocated() const { return bytes_.load(std::memory_order_relaxed); }

  Arena() = default;
  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

 private:
  // `count` objects of one type lying one after another from `first`.
  struct Destructor {
    std::byte* first;
    void (*destroy)(void*);
    size_t size;
    size_t count;
  };
  struct Block {
    std::unique_ptr<std::byte[]> memory;
    size_t size = 0;
    size_t used = 0;
    std::vector<Destructor> destructors;
  };
  struct ThreadCache;
  struct ThreadCaches;

  // Objects without destructors (`plain`) come from blocks of their own, so
  // that objects with destructors lie side by side and share their records.
  void* Allocate(size_t size, size_t align, bool plain);
  void RegisterDestructor(void* object, void (*destroy)(void*), size_t size);
  Block* CurrentBlock(size_t need, size_t align, bool plain);
  ThreadCache& Cache();

  tools::Mutex mu_;
  std::vector<std::unique_ptr<Block>> blocks_ GUARDED_BY(mu_);
  std::atomic<uint64_t> generation_{1};
  std::atomic<size_t> bytes_{0};
  const uint64_t id_ = NextId();
  static uint64_t NextId();
};

}  // namespace tarvex::model
