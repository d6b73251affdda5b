#pragma once
// The XMS layer beneath the extended-memory stream: finding the driver, the
// driver calls the program uses, and byte-exact transfers built on the
// driver's even-length moves. Every call leaves its outcome in XmsError.

#include <cstdint>

#include "platform/XmsDriver.h"

namespace quombix {

// The layer's state, one per program.
extern bool XmsReady;                     // a driver has been found
extern platform::XmsEntryPoint XmsEntry;  // the driver's entry point
extern std::uint8_t XmsError;             // last call: 0, the driver's code, or 80h for no driver

// Looks for a driver unless one was found; a missing one is looked for again next time.
void XmsDetect();
// Forgets the driver found and the last outcome: the layer as a program finds
// it at start-up, so that a test's next run looks for the driver again.
void XmsReset();
// The largest free block in bytes; 0 without a driver or after a failed driver call.
std::int32_t XmsFreeBytes();
// A new block of `kilobytes`; its handle, or 0 on failure.
std::uint16_t XmsAllocate(std::uint16_t kilobytes);
void XmsRelease(std::uint16_t handle);
void XmsResize(std::uint16_t handle, std::uint16_t kilobytes);
// Handle 0 is conventional memory, whose offset is a host address.
void XmsMove(std::uint32_t length, std::uint16_t sourceHandle, std::uintptr_t sourceOffset,
             std::uint16_t destHandle, std::uintptr_t destOffset);
// Single bytes through the word that holds them.
std::uint8_t XmsReadByte(std::uint16_t handle, std::uint32_t offset);
void XmsWriteByte(std::uint16_t handle, std::uint32_t offset, std::uint8_t value);
// Any count at any offset: an odd first byte alone, the even middle in one
// move, an odd last byte alone. They stop at the first failure (in XmsError).
void XmsReadBlock(std::uint16_t count, std::uint16_t handle, std::uint32_t offset,
                  void* destination);
void XmsWriteBlock(std::uint16_t count, std::uint16_t handle, const void* source,
                   std::uint32_t offset);

}  // namespace quombix
