// Far memory: blocks of the DOS heap in conventional memory, paragraph aligned, so that a block's
// physical address is a segment boundary and the DMA controller can reach it.
#pragma once

#include <cstddef>

void* farmalloc(unsigned long bytes);  // null when the heap has no such block free
void farfree(void* block);
unsigned long farcoreleft();  // the largest block that could be had now
