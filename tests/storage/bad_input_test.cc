// Input at the boundary that no well-behaved host or file would give: each
// gets a defined result, and no stored data is lost.
#include <cstring>

#include "runtime/registry_file_path.h"
#include "storage/client_storage.h"
#include "storage/storage_fixture.h"

namespace kavri {
namespace test {
namespace {

using BadInputTest = StorageTest;

// Only the number is set properly. The size and time are the component's own, the flag keeps its
// low byte 0xEE, and the option, being nonzero, becomes 1.
TEST_F(BadInputTest, GarbageInTheCallersUnusedFieldsChangesNothingStored) {
  AccountInfo info;
  memset(&info, 0xEE, sizeof info);
  info.Uin = 10001;
  ASSERT_EQ(1, storage_->SaveAccount(&info));
  AccountList list = {};
  storage_->GetAccountList(&list);
  ASSERT_EQ(1, list.Count);
  EXPECT_EQ(36, list.Entries[0].Size);
  EXPECT_EQ(0xEEu, list.Entries[0].AccountFlag);
  EXPECT_NE(0xEEEEEEEEu, list.Entries[0].SaveTime);
  EXPECT_EQ(1, list.Entries[0].IfIncog);
  EXPECT_EQ(25u, ReadAccounts().size());
}

TEST_F(BadInputTest, AccountNumbersAtTheEdgesOfValidity) {
  struct Case {
    uint32_t uin;
    bool listed;
  };
  // Numbers from 10001 up to the largest 32-bit value are listed. Zero is saved first, into an
  // empty file, because it would match any cleared record already there.
  const Case cases[] = {{0, false}, {10000, false}, {10001, true}, {4294967295u, true}};
  for (const Case& c : cases) {
    AccountInfo info = Account(c.uin);
    EXPECT_EQ(1, storage_->SaveAccount(&info)) << c.uin;
    std::vector<uint32_t> listed = Listed();
    EXPECT_EQ(c.listed, std::find(listed.begin(), listed.end(), c.uin) != listed.end()) << c.uin;
    EXPECT_EQ(c.uin, LastUin()) << c.uin;
    EXPECT_TRUE(FileExists(host_.PathOf("Config/Users/" + std::to_string(c.uin))));
  }
  const std::string file = ReadAccounts();
  // Four saves append four records, listed or not. The two invalid ones fill the first 50 bytes,
  // which the removals below must leave alone.
  EXPECT_EQ(100u, file.size());
  for (const Case& c : cases) {
    EXPECT_EQ(c.listed ? 1 : 0, storage_->RemoveAccount(c.uin)) << c.uin;
  }
  // Only the valid records were cleared.
  const std::string after = ReadAccounts();
  EXPECT_EQ(file.substr(0, 50), after.substr(0, 50));
  EXPECT_EQ(std::string(50, '\0'), after.substr(50));
}

TEST_F(BadInputTest, RegistryFileThatIsADirectoryHugeOrBinaryGivesTheDefaults) {
  // The setting that matters follows more than 4 MB of filler, so finding it takes a reader that
  // goes through the whole file.
  std::string huge = "[LogDefault]\r\n";
  while (huge.size() < (4u << 20)) huge += "Filler" + std::to_string(huge.size()) + "=x\r\n";
  std::string binary;
  // The factor is odd, so each run of 256 bytes contains every byte value once, zeros and line
  // ends included, and the content is the same on each run.
  for (int i = 0; i < 70000; ++i) binary.push_back(static_cast<char>((i * 7919) & 0xFF));
  MakeDirectory(host_.PathOf("registry-directory"));
  WriteFileBytes(host_.PathOf("huge.ini"), huge + "[4]\r\nOutputDebugString=V\r\n");
  WriteFileBytes(host_.PathOf("binary.ini"), binary);
  struct Case {
    std::string path;
    bool emits;
  };
  const Case cases[] = {{host_.PathOf("registry-directory"), false},
                        {host_.PathOf("huge.ini"), true},
                        {host_.PathOf("binary.ini"), false}};
  for (const Case& c : cases) {
    SetDLLRegistry(c.path.c_str());
    IClientStorage* storage = Create();
    ASSERT_NE(nullptr, storage) << c.path;
    // The logger has read its settings during Create, so the path can be cleared before they are
    // checked.
    StoreRegistryFilePath("");
    const ComponentLogger::Settings& logger =
        static_cast<CClientStorage*>(storage)->Logger().GetSettings();
    EXPECT_EQ(c.emits ? 1 : 0, logger.DebugV) << c.path;
    EXPECT_STREQ("NoPrefix", logger.Prefix) << c.path;
    AccountInfo info = Account(10001);
    EXPECT_EQ(1, storage->SaveAccount(&info));
    // Comes last because the logger reference above points into this object.
    storage->Release();
  }
}

TEST_F(BadInputTest, InfoFileOfJunkOrHugeLinesKeepsItsBytesAndTakesNewKeys) {
  std::string junk;
  for (int i = 0; i < 5000; ++i) junk.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
  const std::string longLine = "Long=" + std::string(100000, 'L');
  // Three kinds of file: bytes without structure, a line of over 100000 characters between
  // ordinary ones, and the same line with bare newlines and an empty [Public] section.
  for (const std::string& before :
       {junk, "[ProxySet]\r\n" + longLine + "\r\nProxyPort=81\r\n", longLine + "\n[Public]\n"}) {
    WriteFileBytes(host_.PathOf("Config/Info.ini"), before);
    ProxySettings settings;
    memset(&settings, 0, sizeof settings);
    EXPECT_EQ(1, storage_->GetProxySettings(&settings));
    EXPECT_EQ(528, settings.Size);
    // A length below the array size means that a terminator lies inside the array, whatever the
    // file contained.
    EXPECT_LT(strnlen(settings.ProxyIP, sizeof settings.ProxyIP), sizeof settings.ProxyIP);
    AccountInfo info = Account(12345);
    // The save stores the last account in Info.ini, so this is the write that the old lines have
    // to survive.
    storage_->SaveAccount(&info);
    EXPECT_EQ(12345u, LastUin());
    std::string after = Info();
#if defined(_WIN32)
    // The Windows profile functions rewrite the whole file through the code
    // page, so bytes that are no text do not come back; the module's own
    // writer changes only the line it sets.
    if (before == junk) continue;
#endif
    // Every line that was there is still there, unchanged.
    size_t start = 0;
    // Lines are cut at the newline only, so a carriage return stays part of the line and is
    // compared too. Each line may turn up anywhere in the new file; its position is not checked.
    while (start < before.size()) {
      size_t end = before.find('\n', start);
      // The last line may lack a newline; it then runs to the end of the text, and the next start
      // lies beyond it and ends the loop.
      if (end == std::string::npos) end = before.size();
      std::string line = before.substr(start, end - start);
      EXPECT_NE(std::string::npos, after.find(line)) << "line at " << start << " lost";
      start = end + 1;
    }
  }
}

}  // namespace
}  // namespace test
}  // namespace kavri
