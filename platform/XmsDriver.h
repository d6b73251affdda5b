#pragma once
// An emulated XMS driver: the host has none, so detection finds nothing
// unless a test installs one with a size in kilobytes. It provides the five
// driver functions the program uses, with the driver's error codes:
//   08h query free memory: AX largest free block in KB, DX total free KB, BL error
//   09h allocate: DX kilobytes in; DX handle out
//   0Ah free: DX handle
//   0Bh move: Move points at the move structure; lengths must be even
//   0Fh reallocate: BX new size in KB, DX handle
// AX is 1 on success and 0 on failure, with the error code in BL. Handle 0
// in a move means conventional memory, whose "offset" is a host address.
// The memory of the blocks models a separate medium and does not come from
// the program heap.

#include <cstdint>

namespace quombix::platform {

struct XmsMoveBlock {
  std::uint32_t Length;          // bytes to move, even
  std::uint16_t SourceHandle;    // 0: conventional memory
  std::uintptr_t SourceOffset;   // offset in the block, or a host address for handle 0
  std::uint16_t DestHandle;      // 0: conventional memory
  std::uintptr_t DestOffset;     // offset in the block, or a host address for handle 0
};

struct XmsRegisters {
  std::uint16_t AX = 0;            // function in AH; result out
  std::uint16_t BX = 0;            // BL error code out; new size for 0Fh
  std::uint16_t DX = 0;            // handle or size
  XmsMoveBlock* Move = nullptr;    // DS:SI for 0Bh
};

using XmsEntryPoint = void (*)(XmsRegisters& registers);

constexpr std::uint8_t XmsNotImplemented = 0x80;
constexpr std::uint8_t XmsNoMemory = 0xA0;       // all extended memory is allocated
constexpr std::uint8_t XmsNoHandles = 0xA1;      // all handles are in use
constexpr std::uint8_t XmsBadHandle = 0xA2;
constexpr std::uint8_t XmsBadSourceHandle = 0xA3;
constexpr std::uint8_t XmsBadSourceOffset = 0xA4;
constexpr std::uint8_t XmsBadDestHandle = 0xA5;
constexpr std::uint8_t XmsBadDestOffset = 0xA6;
constexpr std::uint8_t XmsBadLength = 0xA7;      // odd, or past the end of a block

// Interrupt 2Fh: AX = 4300h gives AL = 80h when a driver is installed;
// AX = 4310h gives its entry point (nullptr without a driver).
std::uint8_t XmsInstallationCheck();
XmsEntryPoint XmsDriverAddress();

// Test controls. Installing replaces any earlier driver and its blocks.
void XmsInstall(std::uint16_t kilobytes);
void XmsUninstall();
// The next `count` calls of function 09h, 0Bh or 0Fh fail with `code`.
void XmsFailNext(std::uint8_t function, std::uint8_t code, std::uint32_t count = 1);
// The same after `successes` further calls of that function have gone through.
void XmsFailAfter(std::uint8_t function, std::uint32_t successes, std::uint8_t code,
                  std::uint32_t count = 1);
// Kilobytes not in any block, and handles in use.
std::uint32_t XmsFreeKilobytes();
std::uint32_t XmsHandlesInUse();
// Calls of a function since the driver was installed.
std::uint32_t XmsCalls(std::uint8_t function);
// Called with every move the driver is asked for, before it is checked.
using XmsMoveObserver = void (*)(const XmsMoveBlock& move);
void XmsObserveMoves(XmsMoveObserver observer);

}  // namespace quombix::platform
