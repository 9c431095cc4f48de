/*
 * Serves one machine's DOS state: the environment, the int 21h dispatcher and the far heap. The
 * constructor builds env_, settles cwd_ and enters the object in the machine, both as its dos
 * pointer and as the 21h service; the destructor undoes this, so the machine must outlive the
 * object. Interrupt calls arrive in int21, which reads and answers in the same register image,
 * while library calls find the object through current_dos.
 */
#include "dos_services.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "dosmem.h"

extern char** environ;

namespace pc {

namespace {

std::string upper(std::string s) {
  // The cast matters because toupper is undefined for a negative char, which a byte above 127 can
  // be.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool same_name(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return i == a.size() && b[i] == '\0';
}

}  // namespace

std::vector<std::string> host_environment() {
  std::vector<std::string> lines;
  for (char** e = environ; e && *e; ++e) lines.emplace_back(*e);
  return lines;
}

Dos::Dos(Machine& machine, DosOptions options)
    : machine_(machine), clock_(std::move(options.wall_clock)), handles_(HANDLES) {
  // DOS keeps names in capitals; a name already in capitals wins over one that only becomes so.
  std::vector<std::pair<std::string, std::string>> lines;
  std::vector<std::string> named;  // every host name, even an empty one, in capitals
  for (const std::string& line : options.host_environment) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    std::string name(line, 0, eq);
    std::string value(line, eq + 1);
    named.push_back(upper(name));
    lines.emplace_back(std::move(name), std::move(value));
  }
  // The first pass takes names already in capitals, the second the rest. With Path=a and PATH=b
  // the program sees PATH=b; were PATH empty, it would be skipped and PATH=a entered from Path.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& [name, value] : lines) {
      const bool capitals = upper(name) == name;
      if ((pass == 0) != capitals || value.empty()) continue;
      // This is the member getenv, which searches the env_ built so far, so the first value
      // entered for a name stays.
      if (getenv(name.c_str())) continue;
      env_.emplace_back(upper(name), value);
    }
  }
  auto host_names = [&](const char* name) {
    return std::find(named.begin(), named.end(), name) != named.end();
  };
  // Testing the host's names rather than env_ lets an empty BLASTER= on the host suppress the
  // default, leaving the program without the variable.
  if (!host_names("BLASTER")) env_.emplace_back("BLASTER", DEFAULT_BLASTER);
  if (!host_names("SOUND") && !options.data_dir.empty())
    env_.emplace_back("SOUND", dos_form(options.data_dir));

  std::error_code ec;
  cwd_ = options.start_dir.empty() ? std::filesystem::current_path(ec).string() : options.start_dir;
  // cwd_ must be absolute, since current_dir_dos cuts off its first character as the leading
  // slash.
  if (ec || cwd_.empty() || cwd_[0] != '/') cwd_ = std::string(1, '/');
  machine_.dos = this;
  // The service holds a bare this, so the destructor has to clear it before the object goes.
  machine_.services[0x21] = [this](REGS& r) { int21(r); };
}

Dos::~Dos() {
  for (Handle& h : handles_)
    if (h.file) std::fclose(h.file);
  machine_.services[0x21] = nullptr;
  // Another Dos may have been attached to the machine since; its pointer is left alone.
  if (machine_.dos == this) machine_.dos = nullptr;
}

const char* Dos::getenv(const char* name) const {
  if (!name) return nullptr;
  for (const auto& [n, v] : env_)
    if (same_name(n, name)) return v.c_str();
  return nullptr;
}

void Dos::int21(REGS& r) {
  switch (r.h.ah) {
    case 0x0D:  // disk reset; the carry flag is the PC's own: a flush the disk refused
      r.x.cflag = disk_reset() ? 0 : 1;
      break;
    case 0x0E:  // select drive: the number of drives
      r.h.al = 3;
      break;
    case 0x19:  // current drive
      r.h.al = DRIVE_C;
      break;
    case 0x2A: {
      const CivilTime t = to_civil(now());
      r.x.cx = static_cast<uint16_t>(t.year);
      r.h.dh = static_cast<uint8_t>(t.month);
      r.h.dl = static_cast<uint8_t>(t.day);
      r.h.al = static_cast<uint8_t>(t.weekday);
      break;
    }
    case 0x2B: {
      // Starting from the present time keeps the time of day when only the date is set.
      CivilTime t = to_civil(now());
      const int year = r.x.cx, month = r.h.dh, day = r.h.dl;
      if (year < 1980 || year > 2099 || day < 1 || day > days_in_month(year, month)) {
        r.h.al = 0xFF;
        break;
      }
      t.year = year;
      t.month = month;
      t.day = day;
      set_now(from_civil(t));
      r.h.al = 0;
      break;
    }
    case 0x2C: {
      const CivilTime t = to_civil(now());
      r.h.ch = static_cast<uint8_t>(t.hour);
      r.h.cl = static_cast<uint8_t>(t.minute);
      r.h.dh = static_cast<uint8_t>(t.second);
      r.h.dl = static_cast<uint8_t>(t.hundredths);
      break;
    }
    case 0x2D: {
      CivilTime t = to_civil(now());
      if (r.h.ch > 23 || r.h.cl > 59 || r.h.dh > 59 || r.h.dl > 99) {
        r.h.al = 0xFF;
        break;
      }
      t.hour = r.h.ch;
      t.minute = r.h.cl;
      t.second = r.h.dh;
      t.hundredths = r.h.dl;
      set_now(from_civil(t));
      r.h.al = 0;
      break;
    }
    case 0x5C:  // lock the whole file (only AL 0, as the program uses it)
      r.x.cflag = r.h.al == 0 && lock(r.x.bx) == 0 ? 0 : 1;
      // With AL other than 0 lock never ran and error_ would be left from an earlier call, so code
      // 1, invalid function, is given instead.
      if (r.x.cflag) r.x.ax = static_cast<uint16_t>(r.h.al == 0 ? error_ : 1);
      break;
    case 0x68:  // commit file
      r.x.cflag = commit(r.x.bx) == 0 ? 0 : 1;
      if (r.x.cflag) r.x.ax = static_cast<uint16_t>(error_);
      break;
    default:
      r.x.cflag = 1;
      r.x.ax = 1;  // invalid function
  }
}

// The far heap: first fit between the data segment and the 640 KB line, in paragraphs.
void* Dos::far_alloc(unsigned long bytes) {
  // Checking the size before rounding keeps the addition of 15 from overflowing and the result
  // within 32 bits.
  if (bytes == 0 || bytes > PC_FAR_END - PC_FAR_BASE) return nullptr;
  const auto size = static_cast<uint32_t>((bytes + 15) & ~0xFul);
  uint32_t at = PC_FAR_BASE;
  // The map is ordered by address, so at is the end of the previous block and start - at the gap
  // before the next. With blocks at 0x20000 of 0x20 bytes and at 0x20050, a request for 40 bytes
  // rounds to 48 and exactly fills the gap at 0x20020.
  for (const auto& [start, len] : far_blocks_) {
    if (start - at >= size) break;
    at = start + len;
  }
  if (at > PC_FAR_END || PC_FAR_END - at < size) return nullptr;
  far_blocks_[at] = size;
  return pc_at(at);
}

bool Dos::far_free(void* block) {
  if (!block || !pc_in_memory(block)) return false;
  // Blocks are keyed by their start, so a pointer into the middle of one, or one already freed,
  // erases nothing and gives false. Neighbouring free space needs no merging, as gaps are worked
  // out from the remaining blocks.
  return far_blocks_.erase(pc_physical(block)) == 1;
}

unsigned long Dos::far_largest() const {
  uint32_t at = PC_FAR_BASE, best = 0;
  for (const auto& [start, len] : far_blocks_) {
    best = std::max(best, start - at);
    at = start + len;
  }
  // The space after the last block counts as a gap too; with no blocks it is the whole heap.
  return std::max(best, PC_FAR_END - at);
}

Dos& current_dos() {
  Machine* m = Machine::current();
  if (!m || !m->dos) {
    std::fprintf(stderr, "PC: the program called DOS without a DOS under it\n");
    std::abort();
  }
  return *m->dos;
}

}  // namespace pc
