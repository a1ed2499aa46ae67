// Where the tests find Debian's 3-man Gaviota tables, and whether they can
// use them (installed, and the engine built to probe them).
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

inline constexpr const char* kTableDirectory = "/usr/share/gaviotatb/gtb4";

inline bool HaveTables() {
#if defined(TAVLIN_HAVE_GAVIOTA)
  return std::filesystem::exists(std::string(kTableDirectory) + "/kqk.gtb.cp4");
#else
  return false;
#endif
}

// Debian's directory of the tables compressed with scheme 1-4 (".cpN").
inline std::string SchemeDirectory(int scheme) {
  return "/usr/share/gaviotatb/gtb" + std::to_string(scheme);
}
inline bool HaveSchemeTables(int scheme) {
  return HaveTables() &&
         std::filesystem::exists(SchemeDirectory(scheme) + "/kqk.gtb.cp" + std::to_string(scheme));
}

// The five 3-man materials, as Gaviota names their files.
inline constexpr const char* kThreeManTables[] = {"kqk", "krk", "kbk", "knk", "kpk"};

// Copies the five tables of `scheme` into `directory` (which must exist).
inline void CopySchemeTables(int scheme, const std::filesystem::path& directory) {
  for (const char* table : kThreeManTables) {
    const std::string name = std::string(table) + ".gtb.cp" + std::to_string(scheme);
    std::filesystem::copy_file(SchemeDirectory(scheme) + "/" + name, directory / name,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(directory / name, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
  }
}

// Overwrites the byte at `offset` of `file`.
inline void SetByte(const std::filesystem::path& file, size_t offset, unsigned char value) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(offset));
  f.put(static_cast<char>(value));
}
