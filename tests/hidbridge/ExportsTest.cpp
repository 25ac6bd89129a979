// The built library as the editor meets it: loaded by its file name, its
// dynamic symbols read from the file, the twelve functions bound by name.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "TestDevice.h"

namespace {

// The path contains a slash, so dlopen takes it as a file and does not search the library path;
// the symbol test reads this same file.
const std::string LibraryFile = std::string(HIDBRIDGE_BIN_DIR) + "/libhidbridge.so";

const std::set<std::string> Twelve = {"HID_Init",    "HID_UnInit", "HID_FindDevices", "HID_GetName",
                                      "HID_Open",    "HID_Close",  "HID_Read",        "HID_Write",
                                      "HID_GetFullName", "TestFunction", "GetData",    "WriteData"};

struct Symbol {
  std::string name;
  // False for an import, which has a name in the table but no section in this file.
  bool defined;
};

// The entries of the file's dynamic symbol table (.dynsym with its string table).
std::vector<Symbol> DynamicSymbols(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<Symbol> symbols;
  // A file that cannot be opened gives an empty image and ends here; the empty result then fails
  // the caller's assertion.
  if (image.size() < sizeof(Elf64_Ehdr)) return symbols;
  Elf64_Ehdr header;
  std::memcpy(&header, image.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return symbols;
  // Headers are copied out with memcpy because an offset into the image need not be aligned for
  // the struct.
  auto section = [&](size_t i) {
    Elf64_Shdr s;
    std::memcpy(&s, image.data() + header.e_shoff + i * header.e_shentsize, sizeof s);
    return s;
  };
  for (size_t i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr table = section(i);
    if (table.sh_type != SHT_DYNSYM) continue;
    // For a SHT_DYNSYM section, sh_link is the index of the string table holding its names.
    const Elf64_Shdr strings = section(table.sh_link);
    // Entry 0 of an ELF symbol table is reserved and names nothing.
    for (size_t k = 1; k < table.sh_size / sizeof(Elf64_Sym); ++k) {
      Elf64_Sym sym;
      std::memcpy(&sym, image.data() + table.sh_offset + k * sizeof sym, sizeof sym);
      symbols.push_back({image.data() + strings.sh_offset + sym.st_name, sym.st_shndx != SHN_UNDEF});
    }
  }
  return symbols;
}

TEST(Exports, OnlyTheTwelveFunctionsAreExported) {
  const std::vector<Symbol> symbols = DynamicSymbols(LibraryFile);
  ASSERT_FALSE(symbols.empty()) << LibraryFile;
  std::set<std::string> defined;
  for (const Symbol& s : symbols)
    if (s.defined) defined.insert(s.name);
  // Comparing whole sets catches an extra export as well as a missing one.
  EXPECT_EQ(defined, Twelve);
  // A caller binding by a part of a name meets each part in one name only,
  // imports included.
  for (const char* key : {"FindDevices", "Open", "Close", "GetFullName", "GetData", "WriteData"}) {
    std::vector<std::string> holders;
    for (const Symbol& s : symbols)
      if (s.name.find(key) != std::string::npos) holders.push_back(s.name);
    EXPECT_EQ(holders.size(), 1u) << key << ": " << ::testing::PrintToString(holders);
  }
}

// The library's handle, released at the end of the test.
struct Library {
  // RTLD_NOW resolves the library's undefined functions at once, so an unresolvable one fails the
  // load here rather than at a later call. The handle is then null, which the destructor allows
  // for.
  Library() : handle(dlopen(LibraryFile.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (handle) dlclose(handle);
  }
  template <typename F>
  F* Bind(const char* name) {
    // F is a function type taken on the caller's word: dlsym knows only the name, and gives null
    // if it is absent.
    return reinterpret_cast<F*>(dlsym(handle, name));
  }
  void* handle;
};

TEST(Exports, CarriesNamedCommandsAndWritesWhenLoaded) {
  TempDir dir;
  ::setenv("HIDBRIDGE_VIRTUAL_DIR", dir.Path().c_str(), 1);
  Instrument instrument;
  instrument.fullName = "KalmitronVA 4000 over the bridge";
  instrument.replies["READ_012"] = ReplyStream(192);
  TestDevice device(dir.File("kalmitron.sock"), InfoText(), instrument.Handler());

  // Declared last, so the library is unloaded before the device, the instrument and the directory
  // are destroyed.
  Library library;
  ASSERT_NE(library.handle, nullptr) << dlerror();
  for (const std::string& name : Twelve) EXPECT_NE(dlsym(library.handle, name.c_str()), nullptr) << name;
  auto init = library.Bind<int()>("HID_Init");
  auto uninit = library.Bind<void()>("HID_UnInit");
  auto find = library.Bind<int()>("HID_FindDevices");
  auto fullName = library.Bind<int(int, char*, int)>("HID_GetFullName");
  auto open = library.Bind<int(int)>("HID_Open");
  auto close = library.Bind<void()>("HID_Close");
  auto getData = library.Bind<int(unsigned char*, unsigned char*, unsigned long)>("GetData");
  auto writeData = library.Bind<int(unsigned char*, unsigned char*, unsigned long, unsigned char)>("WriteData");
  // Stops the test before a null pointer could be called.
  ASSERT_TRUE(init && uninit && find && fullName && open && close && getData && writeData);

  ASSERT_EQ(find(), 1);
  char name[64] = {};
  ASSERT_EQ(fullName(0, name, 64), 1);
  EXPECT_NE(std::string(name).find("KalmitronVA"), std::string::npos);
  ASSERT_EQ(open(0), 1);

  std::vector<unsigned char> reply(30000);
  Bytes read = RequestReport("READ_012");
  // The length word 192 plus 10 framing bytes gives 202, carried in four reports of up to 62
  // bytes.
  EXPECT_EQ(getData(read.data(), reply.data(), 2000), 202);
  const Bytes stream = ReplyStream(192);
  EXPECT_TRUE(std::equal(stream.begin(), stream.end(), reply.begin()));

  // Length 3 high byte first, the data, their sum 97 + 98 + 99 = 294 = 0x0126 low byte first in
  // four bytes, then four zeros: 13 bytes, which fit one write report.
  Bytes block{0, 3, 'a', 'b', 'c', 0x26, 0x01, 0, 0, 0, 0, 0, 0};
  Bytes write = RequestReport("WRITE_012");
  // With flags 0 there is neither read-back nor save, so 3 means the request was acknowledged and
  // the block sent.
  EXPECT_EQ(writeData(write.data(), block.data(), 20, 0), 3);
  Bytes save = RequestReport("WRITE");
  EXPECT_EQ(getData(save.data(), reply.data(), 2000), 13);
  // The text follows the two-byte length word; 3 + 10 gives the 13 above.
  EXPECT_EQ(std::string(reply.begin() + 2, reply.begin() + 5), "ACK");
  // Checked only after the save exchange, whose reply shows that the device has already taken the
  // earlier write report.
  EXPECT_EQ(instrument.Written(), block);
  close();
  uninit();
  // Called only now, so finding and opening above worked without it; here it must also run after
  // HID_UnInit.
  init();
}

}  // namespace
