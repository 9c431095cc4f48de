// Conventional memory: the PC's 1 MiB, where a physical address is an offset. The program's
// DMA buffers and the card drivers' images live here, so the DMA controller can reach them.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t PC_MEMORY_SIZE = 0x100000;
// The program's data segment, where its DMA-visible statics are placed.
inline constexpr uint32_t PC_DGROUP_BASE = 0x08000;
inline constexpr uint32_t PC_DGROUP_SIZE = 0x18000;
// Far memory (the DOS heap) lies between the data segment and the 640 KB line.
inline constexpr uint32_t PC_FAR_BASE = PC_DGROUP_BASE + PC_DGROUP_SIZE;
inline constexpr uint32_t PC_FAR_END = 0xA0000;

uint8_t* pc_memory();  // physical address 0

// A block of the program's data segment, paragraph aligned, the same address for the whole run.
// Null when the segment is full.
uint8_t* pc_dgroup_alloc(std::size_t bytes);
// The same, placed so that its byte at `across` is the first of a 64 KB physical page, as the
// linker can place a large table in the data segment: DMA from it then meets the page split.
uint8_t* pc_dgroup_alloc_across_page(std::size_t bytes, std::size_t across);

// Physical address of a byte in conventional memory; pointers elsewhere are a programming fault.
uint32_t pc_physical(const void* p);
bool pc_in_memory(const void* p, std::size_t bytes = 1);
uint8_t* pc_at(uint32_t physical);

// The far pointer's parts, normalised: segment = physical / 16, offset = physical % 16.
uint16_t FP_SEG(const void* p);
uint16_t FP_OFF(const void* p);
uint8_t* MK_FP(uint16_t seg, uint16_t off);
