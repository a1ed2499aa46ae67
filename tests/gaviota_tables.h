// Where the tests find Debian's 3-man Gaviota tables, and whether they can
// use them (installed, and the engine built to probe them).
#pragma once

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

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

// ---- Tables made for the tests --------------------------------------------------
//
// gaviota-draw-tables writes tables in the real file layout, every block an
// LZMA stream the library must decode, with every value a draw. It lives
// outside the repository, in shared/tools beside the clone (or beside its
// worktrees); TAVLIN_TOOLS may name its directory instead.

// The generator's path; empty when it is not there (or Python 3 is not).
inline std::string DrawTablesTool() {
  std::vector<std::string> directories;
  if (const char* tools = std::getenv("TAVLIN_TOOLS")) directories.push_back(tools);
#if defined(TAVLIN_SOURCE_DIR)
  directories.push_back(TAVLIN_SOURCE_DIR "/../shared/tools");
  directories.push_back(TAVLIN_SOURCE_DIR "/../../shared/tools");
#endif
  if (std::system("python3 -c '' >/dev/null 2>&1") != 0) return "";
  for (const std::string& directory : directories) {
    const std::string tool = directory + "/gaviota-draw-tables";
    if (std::filesystem::is_regular_file(tool)) return tool;
  }
  return "";
}

// Writes the all-draw tables of `materials` ("kqrbk.gtb.cp4" each) into
// `directory`; false when the generator failed.
inline bool WriteDrawTables(const std::string& tool, const std::filesystem::path& directory,
                            const std::vector<std::string>& materials) {
  std::string command = "python3 '" + tool + "' '" + directory.string() + "'";
  for (const std::string& m : materials) command += " " + m;
  return std::system((command + " >/dev/null").c_str()) == 0;
}

// Every material the generator knows, with its block count.
inline std::vector<std::pair<std::string, uint64_t>> DrawTableMaterials(const std::string& tool) {
  std::vector<std::pair<std::string, uint64_t>> list;
  std::FILE* pipe = popen(("python3 '" + tool + "' --list").c_str(), "r");
  if (!pipe) return list;
  char name[16];
  unsigned long long blocks;
  while (std::fscanf(pipe, "%15s %llu", name, &blocks) == 2) list.push_back({name, blocks});
  pclose(pipe);
  return list;
}

// Offsets of the blocks of a table file, from its block table.
inline std::vector<uint32_t> BlockOffsets(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  auto read32 = [&in](std::streamoff at) {
    unsigned char b[4] = {0, 0, 0, 0};
    in.seekg(at);
    in.read(reinterpret_cast<char*>(b), 4);
    return static_cast<uint32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24);
  };
  const uint32_t header_end = read32(0x20);
  std::vector<uint32_t> offsets;
  for (std::streamoff at = 0x28; at < static_cast<std::streamoff>(header_end); at += 4)
    offsets.push_back(read32(at));
  return offsets;  // one more than the blocks: the last is the end of the file
}

// Waits until the change time of `file` differs from `before`, touching its
// status now and then: the clock of file times may be coarser than the
// steps of a test.
inline void MoveChangeTime(const std::filesystem::path& file, const struct timespec& before) {
  for (;;) {
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) return;
    if (st.st_ctim.tv_sec != before.tv_sec || st.st_ctim.tv_nsec != before.tv_nsec) return;
    usleep(5000);
    chmod(file.c_str(), st.st_mode & 07777);
  }
}
