#pragma once
// An emulated expanded-memory manager: the host has no expanded memory, so
// none is installed unless a test installs one with a chosen number of
// pages. Pages are 16384 bytes; a handle owns a run of logical pages that can
// grow and is returned whole. The page memory models a separate medium and
// does not come from the program heap, so heap budgets do not see it.
//
// Every call returns 0 or the manager's status code (below); without an
// installed manager every call fails with EmsNoManager.

#include <cstdint>

namespace quombix::platform {

constexpr std::uint32_t EmsPageSize = 16384;

using EmsHandle = std::uint16_t;

constexpr std::uint8_t EmsNoManager = 0x80;       // no manager installed (internal error)
constexpr std::uint8_t EmsBadHandle = 0x83;       // the handle is not allocated
constexpr std::uint8_t EmsNoHandles = 0x85;       // every handle is in use
constexpr std::uint8_t EmsTooManyPages = 0x87;    // more pages than the manager has at all
constexpr std::uint8_t EmsNoFreePages = 0x88;     // more pages than are unallocated
constexpr std::uint8_t EmsZeroPages = 0x89;       // an allocation of no pages
constexpr std::uint8_t EmsBadPage = 0x8A;         // logical page outside the handle's run

// Test controls. Installing replaces any earlier manager (releasing all its
// pages); uninstalling releases everything too.
void EmsInstall(std::uint16_t pages);
void EmsUninstall();

// Fault controls, in the style of the heap's. After EmsFailAfter(n, m) the
// next n calls of allocate, reallocate or map succeed and the m after them
// fail with EmsNoManager, the manager's internal error (m = 0: all later
// calls fail); a refused call changes nothing. EmsCalls counts those calls
// since the last EmsResetControl, refused ones included. EmsResetControl
// removes the fault and clears the count; installing keeps both.
void EmsFailAfter(std::uint64_t successes, std::uint64_t failures = 1);
void EmsResetControl();
std::uint64_t EmsCalls();
// Called on every injected fault: a place for a debugger breakpoint.
void EmsFaultInjected();

// The count of unallocated pages (function 42h); 0 without a manager.
std::uint16_t EmsUnallocatedPages();
std::uint16_t EmsTotalPages();
// A new handle owning `pages` zero-filled pages (function 43h).
[[nodiscard]] std::uint8_t EmsAllocatePages(std::uint16_t pages, EmsHandle& handle);
// Grows or shrinks a handle's run to `pages` pages (function 51h); new pages are zero.
[[nodiscard]] std::uint8_t EmsReallocatePages(EmsHandle handle, std::uint16_t pages);
// Returns the handle and all its pages (function 45h).
[[nodiscard]] std::uint8_t EmsDeallocatePages(EmsHandle handle);
// The memory of one logical page of a handle, EmsPageSize bytes (mapping it
// into the page frame).
[[nodiscard]] std::uint8_t EmsMapPage(EmsHandle handle, std::uint16_t logicalPage,
                                      std::uint8_t*& address);

}  // namespace quombix::platform
