/*
 * Emulates an expanded-memory manager in host memory: one static table holds an entry per handle,
 * and each entry points to separately allocated pages. Allocation, reallocation and release go
 * through shared helpers that move pages between a handle and the unallocated count, so while a
 * manager is installed the pages owned plus those unallocated equal the total. A manager must be
 * installed before handles can be used. The fault state is kept apart from the manager, so
 * installing again leaves it alone.
 */
#include "platform/ExpandedMemory.h"

#include <cstdlib>
#include <cstring>

#include "platform/FaultCountdown.h"

namespace quombix::platform {
namespace {

// A handle's pages: a host array of page pointers, grown on demand.
struct HandleEntry {
  bool InUse = false;
  std::uint16_t Count = 0;          // logical pages owned
  std::uint16_t Room = 0;           // entries of Pages
  std::uint8_t** Pages = nullptr;   // host memory of each page
};

constexpr int kHandles = 255;  // handle 0 belongs to the system, as with a real manager

struct Manager {
  bool Installed = false;
  std::uint16_t Total = 0;        // pages the manager has
  std::uint16_t Unallocated = 0;  // pages not owned by any handle
  HandleEntry Handles[kHandles + 1];
};
Manager manager;

struct FaultControl {
  std::uint64_t Calls = 0;  // allocate, reallocate and map calls so far
  FaultCountdown Refusals;  // EmsFailAfter
};
FaultControl faults;

// Counts one call; true when it is to be refused.
bool InjectFault() {
  // Callers check the manager, handle, zero count and page index first, so calls rejected there
  // are neither counted nor use up the countdown.
  ++faults.Calls;
  if (!faults.Refusals.Refuse()) return false;
  EmsFaultInjected();
  return true;
}

HandleEntry* Lookup(EmsHandle handle) {
  if (handle == 0 || handle > kHandles || !manager.Handles[handle].InUse) return nullptr;
  return &manager.Handles[handle];
}

void ReleaseEntry(HandleEntry& entry) {
  for (std::uint16_t i = 0; i < entry.Count; ++i) std::free(entry.Pages[i]);
  std::free(entry.Pages);
  manager.Unallocated = static_cast<std::uint16_t>(manager.Unallocated + entry.Count);
  // The reset entry has InUse false, which makes the handle number available again.
  entry = HandleEntry{};
}

// Sets the handle's run to `pages` pages; false (run unchanged) when host memory runs out.
bool Resize(HandleEntry& entry, std::uint16_t pages) {
  // Shrinking keeps Room: a run cut from 5 pages to 2 can grow back to 4 without a realloc.
  while (entry.Count > pages) {
    std::free(entry.Pages[--entry.Count]);
    ++manager.Unallocated;
  }
  if (pages > entry.Room) {
    auto** grown = static_cast<std::uint8_t**>(std::realloc(entry.Pages, pages * sizeof(std::uint8_t*)));
    // A failed realloc leaves the old array valid and still owned by the entry.
    if (grown == nullptr) return false;
    entry.Pages = grown;
    entry.Room = pages;
  }
  while (entry.Count < pages) {
    auto* page = static_cast<std::uint8_t*>(std::calloc(1, EmsPageSize));
    if (page == nullptr) return false;
    entry.Pages[entry.Count++] = page;
    --manager.Unallocated;
  }
  return true;
}

}  // namespace

void EmsUninstall() {
  for (auto& entry : manager.Handles)
    if (entry.InUse) ReleaseEntry(entry);
  // Cleared after the loop, because ReleaseEntry adds each run back to Unallocated.
  manager.Installed = false;
  manager.Total = 0;
  manager.Unallocated = 0;
}

void EmsInstall(std::uint16_t pages) {
  EmsUninstall();
  manager.Installed = true;
  manager.Total = pages;
  manager.Unallocated = pages;
}


void EmsFailAfter(std::uint64_t successes, std::uint64_t failures) {
  faults.Refusals.Arm(successes, failures);
}

void EmsResetControl() { faults = FaultControl{}; }

std::uint64_t EmsCalls() { return faults.Calls; }

void EmsFaultInjected() {}

std::uint16_t EmsUnallocatedPages() { return manager.Installed ? manager.Unallocated : 0; }

std::uint16_t EmsTotalPages() { return manager.Installed ? manager.Total : 0; }

std::uint8_t EmsAllocatePages(std::uint16_t pages, EmsHandle& handle) {
  handle = 0;
  if (!manager.Installed) return EmsNoManager;
  if (pages == 0) return EmsZeroPages;
  if (InjectFault()) return EmsNoManager;
  // With 10 pages in total and 3 unallocated, asking for 12 gives EmsTooManyPages and asking for 5
  // gives EmsNoFreePages.
  if (pages > manager.Total) return EmsTooManyPages;
  if (pages > manager.Unallocated) return EmsNoFreePages;
  for (EmsHandle h = 1; h <= kHandles; ++h) {
    HandleEntry& entry = manager.Handles[h];
    if (entry.InUse) continue;
    entry.InUse = true;
    if (!Resize(entry, pages)) {
      ReleaseEntry(entry);
      return EmsNoManager;
    }
    handle = h;
    return 0;
  }
  return EmsNoHandles;
}

std::uint8_t EmsReallocatePages(EmsHandle handle, std::uint16_t pages) {
  if (!manager.Installed) return EmsNoManager;
  HandleEntry* entry = Lookup(handle);
  if (entry == nullptr) return EmsBadHandle;
  if (InjectFault()) return EmsNoManager;
  if (pages > manager.Total) return EmsTooManyPages;
  // Only the growth must fit: with 4 pages owned and 3 unallocated, 7 succeeds and 8 does not. A
  // count of 0 frees the pages but keeps the handle.
  if (pages > entry->Count && pages - entry->Count > manager.Unallocated) return EmsNoFreePages;
  std::uint16_t before = entry->Count;
  if (!Resize(*entry, pages)) {
    // Drops pages gained before the failure; shrinking allocates nothing, so this cannot fail.
    Resize(*entry, before);
    return EmsNoManager;
  }
  return 0;
}

std::uint8_t EmsDeallocatePages(EmsHandle handle) {
  if (!manager.Installed) return EmsNoManager;
  HandleEntry* entry = Lookup(handle);
  if (entry == nullptr) return EmsBadHandle;
  ReleaseEntry(*entry);
  return 0;
}

std::uint8_t EmsMapPage(EmsHandle handle, std::uint16_t logicalPage, std::uint8_t*& address) {
  address = nullptr;
  if (!manager.Installed) return EmsNoManager;
  HandleEntry* entry = Lookup(handle);
  if (entry == nullptr) return EmsBadHandle;
  if (logicalPage >= entry->Count) return EmsBadPage;
  if (InjectFault()) return EmsNoManager;
  // Growing the run moves only the pointer array, so this address holds until the page itself is
  // freed.
  address = entry->Pages[logicalPage];
  return 0;
}

}  // namespace quombix::platform
