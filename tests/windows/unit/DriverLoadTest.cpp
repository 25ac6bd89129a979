// Where the program looks for the adapter driver ftd2xx.dll: the program's
// folder and the system's, never the working folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "D2xx.h"

namespace fs = std::filesystem;

namespace {

fs::path ProgramFolder() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(path).parent_path();
}

TEST(AdapterDriver, AFileOfItsNameInTheWorkingFolderIsNotTaken) {
  const fs::path folder = fs::temp_directory_path() / ("lw-cwd-" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(folder);
  fs::copy_file(ProgramFolder() / "driver_stand_in.dll", folder / "ftd2xx.dll", fs::copy_options::overwrite_existing);
  const fs::path before = fs::current_path();
  fs::current_path(folder);

  // The plain search would take it: the stand-in is a loadable driver file.
  HMODULE plain = LoadLibraryA("ftd2xx.dll");
  EXPECT_NE(plain, nullptr);
  if (plain) FreeLibrary(plain);
  EXPECT_FALSE(d2xx::BindLibrary());
  EXPECT_EQ(d2xx::ListDevices, nullptr);

  fs::current_path(before);
  std::error_code ec;
  fs::remove_all(folder, ec);
}

}  // namespace
