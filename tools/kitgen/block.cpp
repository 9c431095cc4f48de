/*
 * Packs compiled drum programs and synthesised instrument recordings into one byte block and
 * prints that block as C++ source. build_block writes the marker, then passes each payload to
 * append_record, which frames it with type, key and length; instrument_payload prepares the
 * instruments' share. Errors are thrown as std::runtime_error, so no partial block is returned.
 */
#include "block.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "instruments.h"
#include "program.h"
#include "voc.h"

namespace kitgen {

void append_record(std::vector<uint8_t>& block, uint8_t type, uint8_t key,
                   const std::vector<uint8_t>& payload) {
  if (payload.size() > 0xFFFF) throw std::runtime_error("record payload above 65535 bytes");
  block.push_back(type);
  block.push_back(key);
  // The length is stored low byte first: 300 bytes are written as 44, 1.
  block.push_back(static_cast<uint8_t>(payload.size() & 0xFF));
  block.push_back(static_cast<uint8_t>(payload.size() >> 8));
  block.insert(block.end(), payload.begin(), payload.end());
}

std::vector<uint8_t> instrument_payload(const char* name, const std::vector<uint8_t>& samples) {
  std::vector<uint8_t> p;
  for (char c : std::string_view(name)) p.push_back(static_cast<uint8_t>(c));
  p.push_back(0);
  std::vector<uint8_t> voc = voc_image(samples);
  p.insert(p.end(), voc.begin(), voc.end());
  return p;
}

std::vector<uint8_t> build_block(const std::string& data_dir) {
  std::vector<uint8_t> block;
  for (char c : std::string_view("[KITDAT]")) block.push_back(static_cast<uint8_t>(c));
  block.push_back(0);

  // Programs get keys 0, 1, 2 from their place in kProgramSources, so reordering that list
  // renumbers them; instruments bring their own keys.
  uint8_t key = 0;
  for (const char* file : kProgramSources) {
    std::string path = data_dir + "/" + file;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    append_record(block, kRecordProgram, key++, compile_program(text.str(), path));
  }
  for (const Instrument& inst : kit()) {
    append_record(block, kRecordInstrument, inst.key,
                  instrument_payload(inst.name, recording(inst)));
  }
  // A zero where the next record's type would stand ends the list, so no record type may be 0.
  block.push_back(0);
  return block;
}

std::string block_source(const std::vector<uint8_t>& block) {
  std::ostringstream s;
  s << "// Made by kitgen from tools/kitgen and data/; not edited by hand.\n"
    << "#include \"datastorage.h\"\n\n"
    << "uint8_t datastorage[" << block.size() << "] = {\n";
  for (size_t i = 0; i < block.size(); ++i) {
    s << static_cast<int>(block[i]) << (i + 1 < block.size() ? "," : "");
    if (i % 24 == 23 || i + 1 == block.size()) s << '\n';
  }
  s << "};\n\nconst uint32_t datastorage_len = " << block.size() << ";\n";
  return s.str();
}

}  // namespace kitgen
