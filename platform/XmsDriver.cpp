/*
 * Emulates the driver in one process-wide record: a table of block slots, a count of free
 * kilobytes, call counts and scripted refusals. A caller gets Entry from XmsDriverAddress and
 * passes it registers; Entry picks the handler by AH. Apart from Query, the handlers answer
 * through Fail or Succeed. A scripted refusal is tested before a handler's own checks, so a
 * refused call changes no block. Without an installed driver the address is null and Entry answers
 * "not implemented".
 */
#include "platform/XmsDriver.h"

#include <cstdlib>
#include <cstring>

#include "platform/FaultCountdown.h"

namespace quombix::platform {
namespace {

struct Block {
  bool InUse = false;
  std::uint16_t Kilobytes = 0;
  std::uint8_t* Memory = nullptr;  // Kilobytes * 1024 bytes of host memory
};

struct Refusal {
  FaultCountdown Calls;  // XmsFailAfter
  std::uint8_t Code = 0;  // the driver's error code for a refused call
};

constexpr int kHandles = 64;

struct Driver {
  bool Installed = false;
  std::uint32_t FreeKB = 0;
  Block Blocks[kHandles + 1];  // handle 0 is conventional memory
  Refusal Allocate, Move, Resize;
  std::uint32_t Calls[0x10] = {};
  XmsMoveObserver Observer = nullptr;
};
Driver driver;

// Only BL takes the code and BH is kept: BX = 1234h with code A0h becomes 12A0h.
void Fail(XmsRegisters& r, std::uint8_t code) {
  r.AX = 0;
  r.BX = static_cast<std::uint16_t>((r.BX & 0xFF00) | code);
}

void Succeed(XmsRegisters& r) {
  r.AX = 1;
  r.BX = static_cast<std::uint16_t>(r.BX & 0xFF00);
}

// True when a scripted refusal took this call. The registers then already hold the failure, so the
// handler only has to return.
bool Refused(Refusal& refusal, XmsRegisters& r) {
  if (!refusal.Calls.Refuse()) return false;
  Fail(r, refusal.Code);
  return true;
}

Block* Lookup(std::uint16_t handle) {
  if (handle == 0 || handle > kHandles || !driver.Blocks[handle].InUse) return nullptr;
  return &driver.Blocks[handle];
}

// Resizes a block and settles the difference with FreeKB: with 100 KB free, growing from 10 to 30
// leaves 80. On failure block and count stay as they were. Callers check first that enough is
// free, since FreeKB is unsigned and would wrap.
bool SetSize(Block& block, std::uint16_t kilobytes) {
  std::size_t bytes = static_cast<std::size_t>(kilobytes) * 1024;
  // A block of 0 KB is valid, but realloc to 0 bytes may return null, which would read as a
  // failure; hence at least one byte.
  auto* memory = static_cast<std::uint8_t*>(std::realloc(block.Memory, bytes == 0 ? 1 : bytes));
  if (memory == nullptr) return false;
  if (kilobytes > block.Kilobytes)
    std::memset(memory + block.Kilobytes * 1024u, 0, (kilobytes - block.Kilobytes) * 1024u);
  block.Memory = memory;
  driver.FreeKB = driver.FreeKB + block.Kilobytes - kilobytes;
  block.Kilobytes = kilobytes;
  return true;
}

// The host address of `length` bytes at handle:offset; nullptr when outside.
std::uint8_t* Address(std::uint16_t handle, std::uintptr_t offset, std::uint32_t length) {
  if (handle == 0) return reinterpret_cast<std::uint8_t*>(offset);
  Block* block = Lookup(handle);
  // The offset is checked first so that the subtraction cannot wrap. In a 1 KB block, offset 1000
  // leaves room for 24 bytes, and offset 1024 for a length of 0 only.
  if (block == nullptr || offset > block->Kilobytes * 1024u ||
      length > block->Kilobytes * 1024u - offset)
    return nullptr;
  return block->Memory + offset;
}

// AX is a size here, not a success flag, so exhausted memory shows as 0 with the error code in BL.
void Query(XmsRegisters& r) {
  r.AX = static_cast<std::uint16_t>(driver.FreeKB > 0xFFFF ? 0xFFFF : driver.FreeKB);
  r.DX = r.AX;
  r.BX = static_cast<std::uint16_t>((r.BX & 0xFF00) | (driver.FreeKB == 0 ? XmsNoMemory : 0));
}

void Allocate(XmsRegisters& r) {
  if (Refused(driver.Allocate, r)) return;
  if (r.DX > driver.FreeKB) return Fail(r, XmsNoMemory);
  // The lowest free handle wins. A free slot has null Memory and 0 Kilobytes, so SetSize allocates
  // afresh and charges the full size; the slot is marked in use only once that has worked.
  for (std::uint16_t h = 1; h <= kHandles; ++h) {
    Block& block = driver.Blocks[h];
    if (block.InUse) continue;
    if (!SetSize(block, r.DX)) return Fail(r, XmsNoMemory);
    block.InUse = true;
    r.DX = h;
    return Succeed(r);
  }
  Fail(r, XmsNoHandles);
}

void Release(XmsRegisters& r) {
  Block* block = Lookup(r.DX);
  if (block == nullptr) return Fail(r, XmsBadHandle);
  driver.FreeKB += block->Kilobytes;
  std::free(block->Memory);
  *block = Block{};
  Succeed(r);
}

void MoveMemory(XmsRegisters& r) {
  if (Refused(driver.Move, r)) return;
  const XmsMoveBlock& m = *r.Move;
  if (driver.Observer != nullptr) driver.Observer(m);
  // Handles are checked before offsets because Address returns nullptr for a bad handle too, which
  // would then be reported as a bad offset.
  if (m.SourceHandle != 0 && Lookup(m.SourceHandle) == nullptr) return Fail(r, XmsBadSourceHandle);
  if (m.DestHandle != 0 && Lookup(m.DestHandle) == nullptr) return Fail(r, XmsBadDestHandle);
  if (m.Length % 2 != 0) return Fail(r, XmsBadLength);
  std::uint8_t* from = Address(m.SourceHandle, m.SourceOffset, m.Length);
  if (from == nullptr) return Fail(r, XmsBadSourceOffset);
  std::uint8_t* to = Address(m.DestHandle, m.DestOffset, m.Length);
  if (to == nullptr) return Fail(r, XmsBadDestOffset);
  // Both ranges may lie in the same block and overlap, which memcpy does not allow.
  if (m.Length > 0) std::memmove(to, from, m.Length);
  Succeed(r);
}

void Reallocate(XmsRegisters& r) {
  if (Refused(driver.Resize, r)) return;
  Block* block = Lookup(r.DX);
  if (block == nullptr) return Fail(r, XmsBadHandle);
  // Only growth needs free memory, and only for the difference.
  if (r.BX > block->Kilobytes && static_cast<std::uint32_t>(r.BX - block->Kilobytes) > driver.FreeKB)
    return Fail(r, XmsNoMemory);
  if (!SetSize(*block, r.BX)) return Fail(r, XmsNoMemory);
  Succeed(r);
}

void Entry(XmsRegisters& r) {
  auto function = static_cast<std::uint8_t>(r.AX >> 8);
  if (!driver.Installed) return Fail(r, XmsNotImplemented);
  // Counted before the dispatch, so refused and failed calls count as well; the bound keeps the
  // index inside Calls.
  if (function < 0x10) ++driver.Calls[function];
  switch (function) {
    case 0x08: return Query(r);
    case 0x09: return Allocate(r);
    case 0x0A: return Release(r);
    case 0x0B: return MoveMemory(r);
    case 0x0F: return Reallocate(r);
    default: return Fail(r, XmsNotImplemented);
  }
}

}  // namespace

std::uint8_t XmsInstallationCheck() { return driver.Installed ? 0x80 : 0x00; }

XmsEntryPoint XmsDriverAddress() { return driver.Installed ? Entry : nullptr; }

void XmsUninstall() {
  for (Block& block : driver.Blocks) std::free(block.Memory);
  // The observer alone outlives the reset. The blocks are freed before it, as it overwrites the
  // only pointers to them.
  XmsMoveObserver observer = driver.Observer;
  driver = Driver{};
  driver.Observer = observer;
}

void XmsInstall(std::uint16_t kilobytes) {
  XmsUninstall();
  driver.Installed = true;
  driver.FreeKB = kilobytes;
}

void XmsFailNext(std::uint8_t function, std::uint8_t code, std::uint32_t count) {
  XmsFailAfter(function, 0, code, count);
}

void XmsFailAfter(std::uint8_t function, std::uint32_t successes, std::uint8_t code,
                  std::uint32_t count) {
  Refusal* refusal = function == 0x09   ? &driver.Allocate
                     : function == 0x0B ? &driver.Move
                     : function == 0x0F ? &driver.Resize
                                        : nullptr;
  if (refusal == nullptr) return;
  refusal->Code = code;
  if (count == 0) refusal->Calls.Disarm();
  else refusal->Calls.Arm(successes, count);
}

std::uint32_t XmsFreeKilobytes() { return driver.FreeKB; }

std::uint32_t XmsHandlesInUse() {
  std::uint32_t n = 0;
  for (const Block& block : driver.Blocks) n += block.InUse ? 1 : 0;
  return n;
}

std::uint32_t XmsCalls(std::uint8_t function) { return function < 0x10 ? driver.Calls[function] : 0; }

void XmsObserveMoves(XmsMoveObserver observer) { driver.Observer = observer; }

}  // namespace quombix::platform
