// Direct output: the sound layer programs the DSP and the DMA controller itself, keeps one block
// playing and one waiting, and answers the DSP's end-of-transfer interrupt.
#include <cstdint>

#include "dosmem.h"
#include "pc.h"
#include "sbkit.h"
#include "sblast.h"
#include "sblast_internal.h"

uint16_t po_voice_status = 0;

namespace {

const SB_DIGITAL_SINK* digital_sink = nullptr;

// The block being played and the one waiting behind it. `remain` counts the bytes not yet
// handed to the DMA controller; 0 means the block has been handed over (for the waiting slot:
// no block waits).
uint16_t dma_page = 0, dma_offset = 0;
uint32_t dma_remain = 0;
uint16_t dma_tc = 0;
uint8_t dma_mixmask = 0;
uint16_t dma_next_page = 0, dma_next_offset = 0;
uint32_t dma_next_remain = 0;
uint16_t dma_next_tc = 0;
uint8_t dma_next_mixmask = 0;

isr_t orig_dsp_vect = nullptr;
bool dsp_hooked = false;  // the saved vector may itself be null
int hooked_irq = 0;
int was_disabled = 0;
void (*post_digital_func)() = nullptr;

uint16_t card_port(uint16_t offset) {
  return static_cast<uint16_t>(ct_io_addx + offset);
}

int irq_vector(int irq) {
  return irq < 8 ? IRQ0_VECTOR + irq : IRQ8_VECTOR + (irq - 8);
}
uint16_t irq_mask_port(int irq) {
  return irq < 8 ? PIC1_MASK : PIC2_MASK;
}
uint8_t irq_bit(int irq) {
  return static_cast<uint8_t>(1u << (irq % 8));
}

void sbchip_out(uint16_t offset, uint8_t value) {
  while (inportb(card_port(SB_DSP_WRITE)) & SB_DSP_BUSY) {
  }
  outportb(card_port(offset), value);
}

// clang-format off
struct DmaPorts { uint16_t address, page, count; };
constexpr DmaPorts DMA_PORTS[4] = {{0x00, 0x87, 0x01}, {0x02, 0x83, 0x03},
                                   {0x04, 0x81, 0x05}, {0x06, 0x82, 0x07}};
// clang-format on

// Programs the next transfer of the current block: its one-byte stereo lead-in, the piece up
// to the end of its 64 KB page, or the rest of it.
void output_dma(int goto_stereo) {
  uint16_t len = 0;
  const uint16_t start = dma_offset;
  uint16_t page = dma_page;
  if (goto_stereo) {
    len = 0;  // the block's first byte; the whole block follows from its start
  } else if (uint32_t{dma_offset} + dma_remain - 1 > 0xFFFF) {
    const uint32_t piece = 0x10000u - dma_offset;
    len = static_cast<uint16_t>(piece - 1);
    dma_offset = 0;
    dma_remain -= piece;
    ++dma_page;
  } else {
    len = static_cast<uint16_t>(dma_remain - 1);
    dma_remain = 0;
  }

  if (mixer_available) {
    outportb(card_port(SB_MIXER_INDEX), SB_MIXER_OUTPUT);
    uint8_t v = inportb(card_port(SB_MIXER_DATA));
    v = static_cast<uint8_t>((v & ~SB_MIXER_STEREO) | dma_mixmask);
    if (goto_stereo) {
      // The card starts its byte alternation on the left only when stereo is switched on; it may
      // still be on from a run that ran dry, so switch it off first or the lead-in lands on the
      // right and every frame after it comes out swapped.
      outportb(card_port(SB_MIXER_INDEX), SB_MIXER_OUTPUT);
      outportb(card_port(SB_MIXER_DATA), static_cast<uint8_t>(v & ~SB_MIXER_STEREO));
    }
    outportb(card_port(SB_MIXER_INDEX), SB_MIXER_OUTPUT);
    outportb(card_port(SB_MIXER_DATA), v);
  }

  sbchip_out(SB_DSP_WRITE, DSP_TIME_CONSTANT);
  sbchip_out(SB_DSP_WRITE, static_cast<uint8_t>(dma_tc & 0xFF));

  const unsigned flags = pc_flags();
  disable();
  const int ch = ct_dma_channel;
  outportb(DMA_SINGLE_MASK, static_cast<uint8_t>(DMA_MASK_ON + ch));
  outportb(DMA_CLEAR_FLIP_FLOP, 0);
  outportb(DMA_MODE, static_cast<uint8_t>(DMA_MODE_SINGLE_READ + ch));
  if (ch == 0 || ch == 1 || ch == 3) {
    const DmaPorts& p = DMA_PORTS[ch];
    outportb(p.address, static_cast<uint8_t>(start & 0xFF));
    outportb(p.address, static_cast<uint8_t>(start >> 8));
    outportb(p.page, static_cast<uint8_t>(page & 0xFF));
    outportb(p.count, static_cast<uint8_t>(len & 0xFF));
    outportb(p.count, static_cast<uint8_t>(len >> 8));
  }
  outportb(DMA_SINGLE_MASK, static_cast<uint8_t>(ch));
  pc_restore_flags(flags);

  sbchip_out(SB_DSP_WRITE, DSP_DMA_OUTPUT_8);
  sbchip_out(SB_DSP_WRITE, static_cast<uint8_t>(len & 0xFF));
  sbchip_out(SB_DSP_WRITE, static_cast<uint8_t>(len >> 8));
}

void dsp_isr() {
  inportb(card_port(SB_DSP_STATUS));
  if (dma_remain != 0) {
    output_dma(0);
  } else if (dma_next_remain != 0) {
    dma_page = dma_next_page;
    dma_remain = dma_next_remain;
    dma_tc = dma_next_tc;
    dma_offset = dma_next_offset;
    dma_next_remain = 0;
    if (dma_mixmask == dma_next_mixmask) {
      output_dma(0);
    } else {
      // A change into stereo gets the lead-in, a change into mono does not.
      dma_mixmask = dma_next_mixmask;
      output_dma(dma_mixmask & SB_MIXER_STEREO);
    }
  } else {
    po_voice_status = 0;
  }
  if (ct_int_num >= 8) outportb(PIC2_COMMAND, PIC_EOI);
  outportb(PIC1_COMMAND, PIC_EOI);
  enable();
  if (post_digital_func != nullptr) post_digital_func();
}

void hook_vector() {
  if (dsp_hooked) return;
  hooked_irq = ct_int_num;
  const int vector = irq_vector(hooked_irq);
  orig_dsp_vect = getvect(vector);
  setvect(vector, dsp_isr);
  dsp_hooked = true;
  const unsigned flags = pc_flags();
  disable();
  const uint8_t mask = inportb(irq_mask_port(hooked_irq));
  was_disabled = mask & irq_bit(hooked_irq);
  if (was_disabled)
    outportb(irq_mask_port(hooked_irq), static_cast<uint8_t>(mask & ~irq_bit(hooked_irq)));
  pc_restore_flags(flags);
}

}  // namespace

bool vector_hooked() {
  return dsp_hooked;
}

void unhook_vector() {
  if (!dsp_hooked) return;
  setvect(irq_vector(hooked_irq), orig_dsp_vect);
  if (was_disabled) {
    const unsigned flags = pc_flags();
    disable();
    const uint8_t mask = inportb(irq_mask_port(hooked_irq));
    outportb(irq_mask_port(hooked_irq), static_cast<uint8_t>(mask | irq_bit(hooked_irq)));
    pc_restore_flags(flags);
  }
  orig_dsp_vect = nullptr;
  dsp_hooked = false;
}

void po_stop() {
  // Nothing is cut short: the playing and the waiting block play out first.
  while (po_voice_status != 0) pc_idle();
  sbchip_out(SB_DSP_WRITE, DSP_SPEAKER_OFF);
  digital_speaker_status = 0;
  unhook_vector();
}

void sb_digital_sink(const SB_DIGITAL_SINK* sink) {
  digital_sink = sink;
}

void sb_digital_post_trap(void (*func)()) {
  post_digital_func = func;
}

int sb_digital_direct_output(uint8_t* sample, uint32_t len, uint16_t rate, uint8_t mixmask) {
  if (digital_sink != nullptr && digital_sink->direct_output != nullptr)
    return digital_sink->direct_output(sample, len, rate, mixmask);
  if (!(sb_option & SB_DIGITAL)) return 0;
  if (!mixer_available) mixmask = static_cast<uint8_t>(mixmask & ~SB_MIXER_STEREO);

  // A block the card cannot play is refused as a busy card would be: too short to program,
  // outside the memory the DMA controller reaches, or at a rate with no time constant.
  if (sample == nullptr || len < 2 || len > PC_MEMORY_SIZE || !pc_in_memory(sample, len)) return 0;
  uint16_t tc = 0;
  if (mixmask & SB_MIXER_STEREO) {
    const auto twice = static_cast<uint16_t>(2u * rate);
    if (twice == 0) return 0;
    tc = static_cast<uint16_t>(((65536u - 256'000'000u / twice) >> 8) & 0xFF);
  } else {
    if (rate == 0) return 0;
    tc = static_cast<uint16_t>((256u - 1'000'000u / rate) & 0xFF);
  }
  const uint32_t phys = pc_physical(sample);
  const auto page = static_cast<uint16_t>(phys >> 16);
  const auto offset = static_cast<uint16_t>(phys & 0xFFFF);

  if (po_voice_status != 0) {
    if (dma_next_remain != 0) return 0;
    // The handler takes the waiting slot only by its length: fill it whole, then the length.
    const unsigned flags = pc_flags();
    disable();
    dma_next_page = page;
    dma_next_offset = offset;
    dma_next_mixmask = mixmask;
    dma_next_tc = tc;
    dma_next_remain = len;
    pc_restore_flags(flags);
    return 1;
  }

  dma_page = page;
  dma_offset = offset;
  dma_remain = len;
  dma_mixmask = mixmask;
  dma_tc = tc;
  dma_next_remain = 0;
  if (ct_voice_status != 0) ctvm_stop();
  po_voice_status = 0xFFFF;
  hook_vector();
  if (digital_speaker_status == 0) sbchip_out(SB_DSP_WRITE, DSP_SPEAKER_ON);
  digital_speaker_status = 1;
  output_dma(dma_mixmask & SB_MIXER_STEREO);
  return 1;
}

int sb_digital_active() {
  if (digital_sink != nullptr && digital_sink->active != nullptr) return digital_sink->active();
  return (sb_option & SB_DIGITAL) && (ct_voice_status != 0 || po_voice_status != 0) ? 1 : 0;
}

int sb_digital_stop() {
  if (!(sb_option & SB_DIGITAL)) return 0;
  if (ct_voice_status != 0) ctvm_stop();
  if (po_voice_status != 0) po_stop();
  return 1;
}
