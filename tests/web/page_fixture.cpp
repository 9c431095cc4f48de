/*
 * Turns a plan into a JSON file, runs the Node driver on it as a separate process, and reads the
 * files the driver leaves behind back into values a test can compare. Everything passes through
 * the test's folder: plan.json goes in, driver.txt and result.txt come out, and pictures, sound
 * and kept files lie beside them. Steps are only collected while a test builds its plan; the
 * browser does nothing until the run. The sound helpers at the end set captured frames against
 * those the command-line tool renders.
 */
#include "page_fixture.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "e2e_run.h"
#include "shell_quote.h"

#ifndef GROVIK_CHROMIUM
#error "GROVIK_CHROMIUM names the browser"
#endif

namespace web_test {

namespace {

using test_support::shell_quote;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Goes by existence alone. The error_code form makes a path that cannot be looked at count as
// absent, where the other form would throw.
bool executable(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::exists(path, ec);
}

}  // namespace

// Escapes quotes, backslashes and line ends and passes the rest through. JSON allows no other raw
// control characters in a string, so a plan's texts must not hold tabs, for instance.
std::string Plan::quote(const std::string& s) {
  std::string q = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      q += '\\';
      q += c;
    } else if (c == '\n') {
      q += "\\n";
    } else {
      q += c;
    }
  }
  return q + "\"";
}

// Written out by hand because the step has two keys and add() takes one key with its value.
Plan& Plan::until(const std::string& expr, int ms) {
  steps.push_back("{\"until\": " + quote(expr) + ", \"ms\": " + std::to_string(ms) + "}");
  return *this;
}

Plan& Plan::upload(const std::vector<std::string>& files) {
  std::string list = "[";
  for (std::size_t i = 0; i < files.size(); ++i) list += (i ? ", " : "") + quote(files[i]);
  return add("upload", list + "]");
}

Plan& Plan::measure(int ms, const std::string& name) {
  steps.push_back("{\"measure\": " + std::to_string(ms) + ", \"name\": " + quote(name) + "}");
  return *this;
}

// The steps are finished JSON objects already and are only joined here, in the order they were
// added, so a step's place is the N in steps.N.
std::string Plan::json() const {
  std::string j = "[\n";
  for (std::size_t i = 0; i < steps.size(); ++i) j += (i ? ",\n" : "") + steps[i];
  return j + "\n]\n";
}

// A name that was never written and one with an empty value both give an empty string.
std::string Said::operator[](const std::string& name) const {
  const auto it = values.find(name);
  return it == values.end() ? std::string() : it->second;
}

// The whole value has to be a number: "12" gives 12, while "12px", an empty value and a missing
// name all give -1.
double Said::number(const std::string& name) const {
  const std::string v = (*this)[name];
  char* end = nullptr;
  const double d = std::strtod(v.c_str(), &end);
  return v.empty() || *end ? -1 : d;
}

// Empty items are kept, also at the end: "a||b|" gives a, an empty item, b and an empty item. An
// empty value gives no items at all.
std::vector<std::string> Said::list(const std::string& name) const {
  std::vector<std::string> items;
  const std::string v = (*this)[name];
  std::size_t at = 0;
  while (!v.empty() && at <= v.size()) {
    const std::size_t bar = std::min(v.find('|', at), v.size());
    items.push_back(v.substr(at, bar - at));
    at = bar + 1;
  }
  return items;
}

// `ok` tells a file that could not be opened from one that is merely empty. When a name comes
// twice, the later line wins.
Said read_said(const fs::path& file) {
  Said s;
  std::ifstream in(file);
  if (!in) return s;
  s.ok = true;
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t sp = line.find(' ');
    std::string value = sp == std::string::npos ? std::string() : line.substr(sp + 1);
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
      // Undoes the escaping that keeps a value on one line: \n becomes a line end, any other
      // escaped character stands for itself, and a lone backslash at the end stays.
      if (value[i] == '\\' && i + 1 < value.size()) {
        text += value[i + 1] == 'n' ? '\n' : value[i + 1];
        ++i;
      } else {
        text += value[i];
      }
    }
    s.values[line.substr(0, sp)] = text;
  }
  return s;
}

bool page_ready(std::string& why) {
  if (!executable(GROVIK_CHROMIUM)) {
    why = "no Chromium (the test packages install it)";
    return false;
  }
  if (!executable(GROVIK_NODE)) {
    why = "no Node";
    return false;
  }
  if (!fs::exists(fs::path(GROVIK_WEB_PAGE) / "grovik.wasm")) {
    why = std::string("no page in ") + GROVIK_WEB_PAGE + " (make web builds it)";
    return false;
  }
  return true;
}

PageRun run_page(const Plan& plan, const fs::path& dir, const fs::path& page) {
  PageRun r;
  r.dir = dir;
  { std::ofstream(dir / "plan.json") << plan.json(); }
  // The time limit ends a browser that hangs, so the tests cannot wait for ever; the driver's
  // output and errors go together into driver.txt.
  const std::string cmd = "timeout 300 " + shell_quote(GROVIK_NODE) + " " +
                          shell_quote(GROVIK_PAGE_RUN) + " --chromium " +
                          shell_quote(GROVIK_CHROMIUM) + " --page " + shell_quote(page.string()) +
                          " --out " + shell_quote(dir.string()) + " --plan " +
                          shell_quote((dir / "plan.json").string()) + " > " +
                          shell_quote((dir / "driver.txt").string()) + " 2>&1 </dev/null";
  const int rc = std::system(cmd.c_str());
  // -1 stands for a command that could not be started or was ended by a signal. Nothing is
  // asserted here, so each caller has to check the status before it trusts the result.
  r.status = rc != -1 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.output = slurp(dir / "driver.txt");
  r.result = read_said(dir / "result.txt");
  return r;
}

// Two bytes make a frame, left first; an odd byte at the end is dropped.
std::vector<Frame> read_pairs(const fs::path& raw) {
  const std::string s = slurp(raw);
  std::vector<Frame> f(s.size() / 2);
  for (std::size_t i = 0; i < f.size(); ++i) {
    f[i].left = static_cast<uint8_t>(s[2 * i]);
    f[i].right = static_cast<uint8_t>(s[2 * i + 1]);
  }
  return f;
}

// Writes rendered.wav into `dir`, so a second call there replaces the first one's file.
std::vector<Frame> rendered(const fs::path& dir, const std::string& in,
                            const std::vector<std::string>& options) {
  std::vector<std::string> args{"render", in, "rendered.wav"};
  args.insert(args.end(), options.begin(), options.end());
  const e2e::Outcome o = e2e::grvtool(dir, args);
  EXPECT_EQ(o.status, 0) << o.errors;
  e2e::Wav w;
  EXPECT_TRUE(e2e::read_wav(dir / "rendered.wav", w));
  std::vector<Frame> f;
  for (const e2e::Frame& e : e2e::speaker_frames(w)) f.push_back({e.left, e.right});
  return f;
}

// The place returned counts from the start of `all`, not from `from`. An empty part is turned away
// first, because std::search would find it at once.
long find_frames(const std::vector<Frame>& all, const std::vector<Frame>& part, std::size_t from) {
  if (part.empty() || from > all.size()) return -1;
  const auto it = std::search(all.begin() + static_cast<std::ptrdiff_t>(from), all.end(),
                              part.begin(), part.end());
  return it == all.end() ? -1 : static_cast<long>(it - all.begin());
}

// The size is the only check on the bytes, and a wrong one leaves `out` as it was. Alpha is
// dropped.
bool read_rgba(const fs::path& file, screen_test::Picture& out) {
  const std::string s = slurp(file);
  constexpr int W = 640, H = 350;
  if (s.size() != std::size_t{W} * H * 4) return false;
  out.w = W;
  out.h = H;
  out.rgb.resize(std::size_t{W} * H);
  for (std::size_t i = 0; i < out.rgb.size(); ++i) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data() + 4 * i);
    out.rgb[i] = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  }
  return true;
}

// A missing file gives no bytes, just like an empty one, so two missing files would compare as
// equal.
std::vector<uint8_t> bytes_of(const fs::path& file) {
  const std::string s = slurp(file);
  return {s.begin(), s.end()};
}

}  // namespace web_test
