// hidbridge.dll as the editor meets it on Windows, run under Wine:
//
//   hidbridge_wine_test.exe exports      the export directory, read from the
//                                        DLL's file: the twelve names in
//                                        ascending byte order, numbered from 1
//                                        in that order, each key of the
//                                        program's binding in one name only
//   hidbridge_wine_test.exe none         no HID device present: every call
//                                        finds nothing and fails nothing
//   hidbridge_wine_test.exe virtual ID   one virtual instrument of the TCP
//                                        form in HIDBRIDGE_VIRTUAL_DIR: found,
//                                        its full name read, the version
//                                        command answered with a text that
//                                        begins with ID
//
// The DLL is the one beside this program. Prints one line per failed check
// and a closing "N passed, N failed"; the exit status is 1 when a check failed.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Counted by Check alone; main prints them and derives the exit status from failed.
int passed = 0, failed = 0;

// Only records the result and returns, so one run reports as many failures as it finds. Code that
// cannot go on after a failure has to test for it itself, as Load does.
void Check(bool ok, const std::string& what) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    std::printf("FAILED: %s\n", what.c_str());
  }
}

std::string ProgramFolder() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, n);
  // Keeps the trailing separator, so a file name can be appended directly. Without a separator
  // npos + 1 wraps to 0 and the folder is empty.
  return folder.substr(0, folder.find_last_of("\\/") + 1);
}

// Compared as a whole with the DLL's name table, so the order counts here. Windows looks names up
// in that table by binary search, which needs them sorted by byte value.
const std::vector<std::string> Twelve = {"GetData",  "HID_Close",  "HID_FindDevices", "HID_GetFullName",
                                         "HID_GetName", "HID_Init", "HID_Open",        "HID_Read",
                                         "HID_UnInit", "HID_Write", "TestFunction",    "WriteData"};

// The names of a PE file's export directory in table order, with the
// ordinal of each (the directory's base plus its entry in the ordinal table).
struct Export {
  std::string name;
  unsigned ordinal;
};

// Works on the file's bytes, not on a loaded module, so the addresses in the headers must be
// translated to file offsets first. Appends to exports and may leave some entries there when it
// returns false halfway.
bool ReadExports(const std::string& file, std::vector<Export>& exports) {
  std::ifstream in(file, std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto at = [&](size_t offset, size_t size) { return offset + size <= image.size(); };
  if (!at(0, sizeof(IMAGE_DOS_HEADER))) return false;
  IMAGE_DOS_HEADER dos;
  // Headers are copied out with memcpy because their place in the string need not suit their
  // alignment.
  std::memcpy(&dos, image.data(), sizeof dos);
  if (dos.e_magic != IMAGE_DOS_SIGNATURE || !at(dos.e_lfanew, sizeof(IMAGE_NT_HEADERS64))) return false;
  IMAGE_NT_HEADERS64 nt;
  std::memcpy(&nt, image.data() + dos.e_lfanew, sizeof nt);
  // Accepts 64-bit images only; the header structures used here have a different layout in a
  // 32-bit DLL.
  if (nt.Signature != IMAGE_NT_SIGNATURE || nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) return false;
  const IMAGE_DATA_DIRECTORY entry = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  // Relative addresses to file offsets, through the section table.
  const size_t sections = dos.e_lfanew + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader;
  // Finds the section that holds rva and moves the address by that section's start. With a section
  // at 0x2000 whose data begins at file offset 0x600, rva 0x2010 becomes 0x610. False when no
  // section holds it.
  auto offset = [&](DWORD rva, size_t& out) {
    for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
      IMAGE_SECTION_HEADER s;
      if (!at(sections + i * sizeof s, sizeof s)) return false;
      std::memcpy(&s, image.data() + sections + i * sizeof s, sizeof s);
      if (rva >= s.VirtualAddress && rva < s.VirtualAddress + std::max(s.Misc.VirtualSize, s.SizeOfRawData)) {
        out = s.PointerToRawData + (rva - s.VirtualAddress);
        return true;
      }
    }
    return false;
  };
  size_t directory = 0;
  // An address of 0 means that the DLL has no export directory.
  if (!entry.VirtualAddress || !offset(entry.VirtualAddress, directory) || !at(directory, sizeof(IMAGE_EXPORT_DIRECTORY)))
    return false;
  IMAGE_EXPORT_DIRECTORY dir;
  std::memcpy(&dir, image.data() + directory, sizeof dir);
  size_t names = 0, ordinals = 0;
  if (!offset(dir.AddressOfNames, names) || !offset(dir.AddressOfNameOrdinals, ordinals)) return false;
  // Two tables run in parallel: entry i of the names is a 4-byte address, entry i of the ordinals
  // a 2-byte index that belongs to the same name.
  for (DWORD i = 0; i < dir.NumberOfNames; ++i) {
    DWORD nameRva = 0;
    WORD index = 0;
    size_t name = 0;
    if (!at(names + 4 * i, 4) || !at(ordinals + 2 * i, 2)) return false;
    std::memcpy(&nameRva, image.data() + names + 4 * i, 4);
    std::memcpy(&index, image.data() + ordinals + 2 * i, 2);
    if (!offset(nameRva, name)) return false;
    // The index counts from 0 and the directory's base is added: base 1 and index 0 give ordinal
    // 1.
    exports.push_back({std::string(image.c_str() + name), dir.Base + index});
  }
  return true;
}

void CheckExports() {
  std::vector<Export> exports;
  // An unreadable directory does not end the checks; the comparison with the twelve names then
  // fails as well.
  Check(ReadExports(ProgramFolder() + "hidbridge.dll", exports), "hidbridge.dll has a readable export directory");
  std::vector<std::string> names;
  for (size_t i = 0; i < exports.size(); ++i) {
    names.push_back(exports[i].name);
    // Entry 0 must carry ordinal 1, entry 1 ordinal 2, and so on without gaps.
    Check(exports[i].ordinal == i + 1, exports[i].name + " is numbered " + std::to_string(i + 1) + ", not " +
                                           std::to_string(exports[i].ordinal));
  }
  Check(names == Twelve, "the twelve names in ascending byte order");
  // Adds to the comparison above: if that one fails and this one passes, the names differ but
  // their order is still right.
  Check(std::is_sorted(names.begin(), names.end()), "names in ascending byte order");
  // Searched as parts of names: a further export such as "HID_GetData" would hold "GetData" a
  // second time and fail the check.
  for (const char* key : {"FindDevices", "Open", "Close", "GetFullName", "GetData", "WriteData"}) {
    const auto holders = std::count_if(names.begin(), names.end(),
                                       [key](const std::string& n) { return n.find(key) != std::string::npos; });
    Check(holders == 1, std::string("\"") + key + "\" in one export name only");
  }
}

// The twelve functions, bound by name.
struct Bridge {
  HMODULE module = nullptr;
  // GetProcAddress gives an untyped address, so the compiler cannot compare these signatures with
  // the DLL. A change to an exported function must be repeated here by hand.
  int (*init)() = nullptr;
  void (*uninit)() = nullptr;
  int (*findDevices)() = nullptr;
  int (*getName)(int, char*, int) = nullptr;
  int (*open)(int) = nullptr;
  void (*close)() = nullptr;
  int (*read)(unsigned char*, unsigned long, unsigned long*) = nullptr;
  int (*write)(unsigned char*, unsigned long, unsigned long*) = nullptr;
  int (*getFullName)(int, char*, int) = nullptr;
  int (*testFunction)(unsigned char) = nullptr;
  int (*getData)(unsigned char*, unsigned char*, unsigned long) = nullptr;
  int (*writeData)(unsigned char*, unsigned char*, unsigned long, unsigned char) = nullptr;

  // F is deduced from the member, which gives the address its type. A missing name leaves f null
  // and counts as a failed check.
  template <typename F>
  void Bind(F& f, const char* name) {
    f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    Check(f != nullptr, std::string("GetProcAddress ") + name);
  }
  bool Load() {
    module = LoadLibraryA((ProgramFolder() + "hidbridge.dll").c_str());
    Check(module != nullptr, "LoadLibraryA hidbridge.dll");
    // Without the module there is nothing to bind, and twelve further failures would say nothing
    // new.
    if (!module) return false;
    Bind(init, "HID_Init");
    Bind(uninit, "HID_UnInit");
    Bind(findDevices, "HID_FindDevices");
    Bind(getName, "HID_GetName");
    Bind(open, "HID_Open");
    Bind(close, "HID_Close");
    Bind(read, "HID_Read");
    Bind(write, "HID_Write");
    Bind(getFullName, "HID_GetFullName");
    Bind(testFunction, "TestFunction");
    Bind(getData, "GetData");
    Bind(writeData, "WriteData");
    // Tested only after all names were tried, so each missing one has been reported; false keeps
    // the caller from calling through a null pointer.
    return init && uninit && findDevices && getName && open && close && read && write && getFullName &&
           testFunction && getData && writeData;
  }
};

std::vector<unsigned char> Request(const char* name) {
  std::vector<unsigned char> report(64, 0);
  // The two leading bytes count as well: "V" gives 3, "READ_012" gives 10.
  report[1] = static_cast<unsigned char>(std::strlen(name) + 2);
  std::memcpy(report.data() + 2, name, std::strlen(name));
  return report;
}

void CheckNone(Bridge& b) {
  Check(b.init() == 1, "HID_Init gives 1");
  Check(b.findDevices() == 0, "HID_FindDevices finds no device");
  Check(b.findDevices() == 0, "HID_FindDevices again finds none");
  char name[140];
  // A recognisable filling, so that a write into the buffer by a failing call shows.
  std::memset(name, '#', sizeof name);
  Check(b.getName(0, name, 64) == 0 && name[0] == '#', "HID_GetName of an empty slot: 0, buffer untouched");
  Check(b.getFullName(0, name, 64) == 0 && name[0] == '#', "HID_GetFullName of an empty slot: 0");
  Check(b.open(0) == 0 && b.open(-1) == 0 && b.open(10) == 0, "HID_Open of empty slots and bad indices: 0");
  unsigned char report[64] = {};
  // Starts away from 0, so the check proves that HID_Read itself sets the count.
  unsigned long done = 7;
  Check(b.read(report, 64, &done) == 0 && done == 0, "HID_Read with no device open: 0");
  Check(b.write(report, 64, &done) == 0, "HID_Write with no device open: 0");
  Check(b.testFunction(1) == 0, "TestFunction with no device open: 0");
  std::vector<unsigned char> request = Request("READ_012"), reply(15810);
  Check(b.getData(request.data(), reply.data(), 10) == 0, "GetData with no device open: 0");
  std::vector<unsigned char> block(10, 0);
  Check(b.writeData(request.data(), block.data(), 10, 3) == 0, "WriteData with no device open: 0");
  // Closing with no device open, and closing twice, must do no harm.
  b.close();
  b.close();
  b.uninit();
  Check(b.init() == 1, "HID_Init after HID_UnInit gives 1");
}

// The order matters: the search fills the slot that the names are read from, and GetData and
// TestFunction need the device opened before them.
void CheckVirtual(Bridge& b, const std::string& identification) {
  b.init();
  Check(b.findDevices() == 1, "HID_FindDevices finds the one virtual instrument of the TCP form");
  char name[64] = {};
  Check(b.getFullName(0, name, 64) == 1 && std::strstr(name, "KalmitronVA") != nullptr,
        std::string("HID_GetFullName carries the marker: ") + name);
  char product[16] = {};
  // 11 is exactly the length of "KalmitronVA", so the comparison takes 11 bytes and does not
  // depend on a closing zero.
  Check(b.getName(0, product, 11) == 1 && std::string(product, 11) == "KalmitronVA", "HID_GetName: the product");
  Check(b.open(0) == 1, "HID_Open(0)");
  // The version command "V" and its reply stream: the length word, the
  // identification text.
  std::vector<unsigned char> request = Request("V"), reply(15810);
  const int covered = b.getData(request.data(), reply.data(), 2000);
  const int length = reply[0] << 8 | reply[1];
  // More than 10 rules out an empty text: a length word of 0 with 10 bytes covered would satisfy
  // the second half alone.
  Check(covered > 10 && covered == length + 10, "GetData: the version reply covers its length word + 10");
  // Leaves out the last of the length bytes; max keeps a length of 0 from turning into -1.
  const std::string id(reinterpret_cast<char*>(reply.data()) + 2, std::max(length - 1, 0));
  // An empty prefix matches any text, so a missing ID argument has to fail separately.
  Check(!identification.empty() && id.rfind(identification, 0) == 0,
        "the identification text " + id + " begins with " + identification);
  Check(b.testFunction(0) == 2, "TestFunction writes two bytes");
  b.close();
  b.uninit();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "exports") {
    CheckExports();
  } else if (mode == "none" || mode == "virtual") {
    Bridge bridge;
    // A failed Load has already counted its failures, so the exit status is 1 even though no
    // further check runs.
    if (bridge.Load()) mode == "none" ? CheckNone(bridge) : CheckVirtual(bridge, argc > 2 ? argv[2] : "");
  } else {
    std::printf("usage: hidbridge_wine_test.exe exports|none|virtual ID\n");
    // Differs from the 1 of a failed check, so a wrong call can be told from a failing DLL.
    return 2;
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed ? 1 : 0;
}
