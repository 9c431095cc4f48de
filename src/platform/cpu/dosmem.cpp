/*
 * Holds the PC's memory as one array whose index is the physical address, and converts between
 * pointers, physical addresses and segment:offset pairs. Both dgroup allocators advance the same
 * mark, and nothing moves it back.
 */
#include "dosmem.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>

namespace {

alignas(16) uint8_t memory[PC_MEMORY_SIZE];
uint32_t dgroup_used = 0;

}  // namespace

uint8_t* pc_memory() {
  return memory;
}

uint8_t* pc_dgroup_alloc(std::size_t bytes) {
  const std::size_t rounded = (bytes + 15) & ~std::size_t{15};
  if (rounded > PC_DGROUP_SIZE - dgroup_used) return nullptr;
  uint8_t* p = memory + PC_DGROUP_BASE + dgroup_used;
  dgroup_used += static_cast<uint32_t>(rounded);
  return p;
}

// Places the block so that exactly `across` bytes lie before a 64K boundary. With the free mark at
// 21230h and across 100h, the boundary is 30000h and the block starts at 2FF00h; the gap below it
// is not reused.
uint8_t* pc_dgroup_alloc_across_page(std::size_t bytes, std::size_t across) {
  if (across >= bytes) return nullptr;
  const uint32_t free_from = PC_DGROUP_BASE + dgroup_used;
  const uint64_t page = (uint64_t{free_from} + across + 0xFFFF) & ~uint64_t{0xFFFF};
  const uint64_t start = page - across;
  const uint64_t end = start + bytes;
  if (end > PC_DGROUP_BASE + PC_DGROUP_SIZE) return nullptr;
  dgroup_used = static_cast<uint32_t>(((end + 15) & ~uint64_t{15}) - PC_DGROUP_BASE);
  return memory + start;
}

bool pc_in_memory(const void* p, std::size_t bytes) {
  const auto* b = static_cast<const uint8_t*>(p);
  // The size is checked before it is subtracted, so the subtraction cannot wrap.
  return b >= memory && bytes <= PC_MEMORY_SIZE && b <= memory + PC_MEMORY_SIZE - bytes;
}

uint32_t pc_physical(const void* p) {
  if (!pc_in_memory(p)) {
    std::fprintf(stderr, "PC: address %p is not in conventional memory\n", p);
    std::abort();
  }
  return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - memory);
}

uint8_t* pc_at(uint32_t physical) {
  return memory + (physical % PC_MEMORY_SIZE);
}

uint16_t FP_SEG(const void* p) {
  // Address 12345h splits into 1234h:0005h, the form with the smallest offset.
  return static_cast<uint16_t>(pc_physical(p) >> 4);
}
uint16_t FP_OFF(const void* p) {
  return static_cast<uint16_t>(pc_physical(p) & 0xF);
}
uint8_t* MK_FP(uint16_t seg, uint16_t off) {
  return pc_at((uint32_t{seg} << 4) + off);
}
