/*
 * Turns DOS paths into host paths and back. A path is split at its separator and walked from the
 * root or from cwd_, each part being matched in the directory reached so far, so an early match
 * decides where the later ones look. The result need not exist; change_dir demands a directory,
 * and replaces cwd_ only after its checks have passed.
 */
#include <algorithm>
#include <cctype>
#include <filesystem>

#include "dos_names.h"
#include "dos_services.h"

namespace fs = std::filesystem;

namespace pc {

namespace {

bool equal_ignoring_case(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::vector<std::string> split(const std::string& s, char separator) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  // Running up to and including the size yields the part after a final separator: "a//b/" gives
  // "a", "", "b", "", and an empty string gives one empty part.
  while (i <= s.size()) {
    const std::size_t j = std::min(s.find(separator, i), s.size());
    parts.push_back(s.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

}  // namespace

std::string dos_match_entry(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  // symlink_status does not follow a link, so a dangling link still counts as existing.
  if (fs::exists(fs::symlink_status(dir / name, ec))) return name;
  std::string best;
  for (fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    // Directory order is unspecified, so the smallest name is kept: "readme" finds "README" before
    // "Readme".
    if (equal_ignoring_case(entry, name) && (best.empty() || entry < best)) best = entry;
  }
  return best.empty() ? name : best;
}

fs::path dos_walk(fs::path at, const std::vector<std::string>& parts) {
  for (const std::string& part : parts) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (at != at.root_path()) at = at.parent_path();
      continue;
    }
    at /= dos_match_entry(at, part);
  }
  return at;
}

fs::path dos_match_host_path(const std::string& host_name) {
  std::error_code ec;
  fs::path start = !host_name.empty() && host_name[0] == '/' ? fs::path("/") : fs::current_path(ec);
  if (ec) start = fs::path("/");
  return dos_walk(start, split(host_name, '/'));
}

std::optional<std::string> Dos::host_path(const char* dos_path) const {
  if (!dos_path) return std::nullopt;
  std::string s(dos_path);
  std::replace(s.begin(), s.end(), '/', '\\');
  // Only the drive goes, so "C:file" stays relative to cwd_ while "C:\file" starts at the root.
  if (s.size() >= 2 && s[1] == ':') {
    if (std::toupper(static_cast<unsigned char>(s[0])) != 'C') return std::nullopt;
    s.erase(0, 2);
  }
  const fs::path at = (!s.empty() && s[0] == '\\') ? fs::path("/") : fs::path(cwd_);
  return dos_walk(at, split(s, '\\')).string();
}

std::string Dos::dos_form(const std::string& host_path) {
  std::string s = "C:" + host_path;
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

std::string Dos::current_dir_dos() const {
  // The root "/" gives an empty string, "/games/song" gives "games\song".
  std::string s = cwd_.size() > 1 ? cwd_.substr(1) : std::string();
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

bool Dos::change_dir(const char* dos_path) {
  const auto path = host_path(dos_path);
  std::error_code ec;
  if (!path || !fs::is_directory(*path, ec)) return false;
  const fs::path canonical = fs::weakly_canonical(*path, ec);
  if (ec) return false;
  cwd_ = canonical.string();
  return true;
}

}  // namespace pc
