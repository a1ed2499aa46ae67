// Where the tests find Debian's 3-man Gaviota tables, and whether they can
// use them (installed, and the engine built to probe them).
#pragma once

#include <filesystem>
#include <string>

inline constexpr const char* kTableDirectory = "/usr/share/gaviotatb/gtb4";

inline bool HaveTables() {
#if defined(TAVLIN_HAVE_GAVIOTA)
  return std::filesystem::exists(std::string(kTableDirectory) + "/kqk.gtb.cp4");
#else
  return false;
#endif
}
