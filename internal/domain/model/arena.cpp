#include "internal/domain/model/arena.h"

#include <cstdint>

namespace tarvex::model {

namespace {
constexpr size_t kBlockSize = size_t{64} * 1024;
}

struct Arena::ThreadCache {
  uint64_t arena_id = 0;
  uint64_t generation = 0;
  Block* block = nullptr;  // for objects with destructors
  Block* plain = nullptr;  // for the others
};

// A thread serves two arenas at once (the run's, and another in a Use
// scope) without giving up either's blocks.
struct Arena::ThreadCaches {
  ThreadCache caches[2];
  size_t last = 0;  // the one used last
};

namespace {
thread_local Arena* current = nullptr;
}  // namespace

Arena& Arena::Current() { return current != nullptr ? *current : Run(); }

Arena::Use::Use(Arena& arena) : previous_(current) { current = &arena; }

Arena::Use::~Use() { current = previous_; }

uint64_t Arena::NextId() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1);
}

Arena& Arena::Run() {
  static Arena* arena = new Arena();
  return *arena;
}

Arena::~Arena() { Release(); }

Arena::ThreadCache& Arena::Cache() {
  // The thread's cache of this arena, else the one it used longer ago.
  thread_local ThreadCaches caches;
  for (size_t i = 0; i < 2; ++i) {
    if (caches.caches[i].arena_id == id_) {
      caches.last = i;
      return caches.caches[i];
    }
  }
  caches.last = 1 - caches.last;
  return caches.caches[caches.last];
}

Arena::Block* Arena::CurrentBlock(size_t need, size_t align, bool plain) {
  ThreadCache& cache = Cache();
  const uint64_t gen = generation_.load(std::memory_order_acquire);
  if (cache.arena_id != id_ || cache.generation != gen) {
    cache.arena_id = id_;
    cache.generation = gen;
    cache.block = nullptr;
    cache.plain = nullptr;
  }
  Block*& current = plain ? cache.plain : cache.block;
  if (current != nullptr) {
    Block* b = current;
    size_t start = (b->used + align - 1) & ~(align - 1);
    if (start + need <= b->size) return b;
  }
  auto block = std::make_unique<Block>();
  block->size = need + align > kBlockSize ? need + align : kBlockSize;
  block->memory =
      std::make_unique_for_overwrite<std::byte[]>(block->size);  // objects are built in place
  Block* raw = block.get();
  {
    tools::MutexLock lock(mu_);
    blocks_.push_back(std::move(block));
  }
  // A large object gets a block of its own and does not replace the thread's
  // current block.
  if (need + align <= kBlockSize || current == nullptr) current = raw;
  return raw;
}

void* Arena::Allocate(size_t size, size_t align, bool plain) {
  Block* b = CurrentBlock(size, align, plain);
  uintptr_t base = reinterpret_cast<uintptr_t>(b->memory.get());
  uintptr_t start = (base + b->used + align - 1) & ~(uintptr_t(align) - 1);
  b->used = start - base + size;
  bytes_.fetch_add(size, std::memory_order_relaxed);
  return reinterpret_cast<void*>(start);
}

void Arena::RegisterDestructor(void* object, void (*destroy)(void*), size_t size) {
  // The object lies in the thread's current block (or a block of its own);
  // record it with the block that holds it, in the record of the object of
  // the same type just before it when there is one.
  auto* p = static_cast<std::byte*>(object);
  auto record = [&](Block* blk) {
    if (!blk->destructors.empty()) {
      Destructor& last = blk->destructors.back();
      if (last.destroy == destroy && last.size == size && last.first + last.count * size == p) {
        ++last.count;
        return;
      }
    }
    blk->destructors.push_back({p, destroy, size, 1});
  };
  ThreadCache& cache = Cache();
  Block* b = cache.block;
  auto holds = [p](const Block* blk) {
    return blk != nullptr && p >= blk->memory.get() && p < blk->memory.get() + blk->size;
  };
  if (holds(b)) {
    record(b);
    return;
  }
  tools::MutexLock lock(mu_);
  for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it) {
    if (holds(it->get())) {
      record(it->get());
      return;
    }
  }
}

void Arena::Release() {
  std::vector<std::unique_ptr<Block>> blocks;
  {
    tools::MutexLock lock(mu_);
    blocks.swap(blocks_);
    generation_.fetch_add(1, std::memory_order_acq_rel);
  }
  for (auto& b : blocks) {
    for (auto it = b->destructors.rbegin(); it != b->destructors.rend(); ++it) {
      for (size_t k = it->count; k > 0; --k) it->destroy(it->first + (k - 1) * it->size);
    }
  }
  bytes_.store(0, std::memory_order_relaxed);
}

}  // namespace tarvex::model
