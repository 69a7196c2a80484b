// The proxy settings, and the password that is never stored in clear.
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "runtime/registry_file_path.h"
#include "storage/storage_fixture.h"
#include "support/base64_url.h"
#include "support/debug_capture.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace kavri {
namespace test {
namespace {

#if defined(_WIN32)
// A marker that differs from the one this build writes. A stored value that starts with it must
// give an empty password, not be opened and not be passed on as clear text.
constexpr char kOtherMarker[] = "$kavri$sodium1$";
#else
constexpr char kOtherMarker[] = "$kavri$dpapi1$";
#endif

// The tests compare two views of one setting: the struct that goes through SaveProxySettings and
// GetProxySettings, and the raw text of Config/Info.ini. WriteInfo plants a file by hand, Stored
// picks one value out of it, Load reads through the component, and Settings builds a valid struct
// to save or spoil.
class ProxySettingsTest : public StorageTest {
 protected:
  void WriteInfo(const std::string& text) { WriteFileBytes(host_.PathOf("Config/Info.ini"), text); }

  // The value of a key of [ProxySet] as the file holds it.
  std::string Stored(const std::string& key) {
    std::string text = Info();
    // The leading line break makes the key match from the start of its line, so a key on the very
    // first line is not found. With ProxyPort, 9 characters, the position then moves on 11, past
    // the break and the equals sign.
    size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) return "<missing>";
    at += key.size() + 2;
    return text.substr(at, text.find_first_of("\r\n", at) - at);
  }

  ProxySettings Load() {
    ProxySettings settings;
    // The struct starts as garbage, so a field holds a sensible value only if the read wrote it,
    // terminators included. A byte that still holds 0x5C was left alone.
    memset(&settings, 0x5C, sizeof settings);
    EXPECT_EQ(1, storage_->GetProxySettings(&settings));
    return settings;
  }

  static ProxySettings Settings(const char* password) {
    // Size stays 0 here, and saves of this struct still succeed. The texts are copied without a
    // length check, so a password may have at most 127 characters.
    ProxySettings settings = {};
    strcpy(settings.ProxyIP, "10.1.2.3");
    strcpy(settings.ProxyUserName, "user");
    strcpy(settings.ProxyUserPwd, password);
    strcpy(settings.ProxyDomain, "corp");
    settings.ProxyPort = 3128;
    settings.ProxyType = 2;
    settings.IfUseProxy = 1;
    return settings;
  }
};

TEST_F(ProxySettingsTest, MissingFileGivesTheDefaultsAndLeavesTheUnusedBytes) {
  ProxySettings settings = Load();
  // Load has already checked that a missing file counts as a successful read. The size, too, comes
  // from the read, as the struct held 0x5C bytes before.
  EXPECT_EQ(528, settings.Size);
  EXPECT_EQ(0, settings.IfUseProxy);
  EXPECT_EQ(1, settings.ProxyType);
  EXPECT_EQ(0, settings.ProxyPort);
  EXPECT_STREQ("", settings.ProxyIP);
  EXPECT_STREQ("", settings.ProxyUserName);
  EXPECT_STREQ("", settings.ProxyUserPwd);
  EXPECT_STREQ("", settings.ProxyDomain);
  EXPECT_EQ(0x5C, settings.Unused[0]);
  EXPECT_EQ(0x5C, settings.Unused[1]);
  EXPECT_EQ(0x5C, settings.UnusedEnd[0]);
  EXPECT_EQ(0x5C, settings.UnusedEnd[1]);
}

TEST_F(ProxySettingsTest, StoredNumbersConvertBothWays) {
  // The port keeps its low 16 bits: 70000 - 65536 = 4464. The text of 200 characters is cut to
  // 127, which leaves room for the terminator.
  WriteInfo("[ProxySet]\r\nIfUseProxy=5\r\nProxyPort=70000\r\nProxyIP=" + std::string(200, 'i') +
            "\r\n");
  ProxySettings settings = Load();
  EXPECT_EQ(5, settings.IfUseProxy);
  EXPECT_EQ(4464, settings.ProxyPort);
  EXPECT_EQ(std::string(127, 'i'), settings.ProxyIP);

  settings.ProxyPort = 65535;
  ASSERT_EQ(1, storage_->SaveProxySettings(&settings));
  // The switch is not symmetric: the 5 in the file is read as 5, but saving that same 5 writes 1.
  EXPECT_EQ("1", Stored("IfUseProxy"));
  EXPECT_EQ("65535", Stored("ProxyPort"));
  EXPECT_EQ(65535, Load().ProxyPort);
}

TEST_F(ProxySettingsTest, ProxyTypeMapsOneAndTwoAndKeepsTheCallersValueOtherwise) {
  struct ReadCase {
    const char* stored;
    int32_t expected;
  };
  // A stored 0 or 1 is read as one more than itself. An unknown 5 leaves the 77 that the caller
  // put there, which is why the struct is filled here and not by Load.
  for (const ReadCase& c : {ReadCase{"0", 1}, ReadCase{"1", 2}, ReadCase{"5", 77}}) {
    WriteInfo(std::string("[ProxySet]\r\nProxyType=") + c.stored + "\r\n");
    ProxySettings settings = {};
    settings.ProxyType = 77;
    storage_->GetProxySettings(&settings);
    EXPECT_EQ(c.expected, settings.ProxyType) << c.stored;
  }
  struct SaveCase {
    int32_t type;
    const char* stored;
  };
  // Only type 2 is saved as 1. Types 0 and 3 are saved as 0, so they come back as type 1 on the
  // next read.
  for (const SaveCase& c :
       {SaveCase{2, "1"}, SaveCase{1, "0"}, SaveCase{0, "0"}, SaveCase{3, "0"}}) {
    ProxySettings settings = Settings("");
    settings.ProxyType = c.type;
    storage_->SaveProxySettings(&settings);
    EXPECT_EQ(c.stored, Stored("ProxyType")) << c.type;
  }
}

TEST_F(ProxySettingsTest, PasswordIsStoredProtectedAndReadsBack) {
  // One character, the longest text that fits the field, and a text full of characters that an ini
  // parser or a format string could take for its own.
  for (const std::string& password :
       {std::string("p"), std::string(127, 'w'), std::string("pa ss=wo;rd\"%s")}) {
    ProxySettings settings = Settings(password.c_str());
    ASSERT_EQ(1, storage_->SaveProxySettings(&settings));
    std::string stored = Stored("ProxyUserPwd");
    EXPECT_EQ(0u, stored.find(platform::kProtectionMarker)) << stored;
    EXPECT_NE(password, stored);
    // A single letter proves nothing, as the p is also part of the domain "corp" in the same file.
    if (password.size() > 3) {
      EXPECT_EQ(std::string::npos, Info().find(password));
    }
    ProxySettings loaded = Load();
    EXPECT_EQ(password, loaded.ProxyUserPwd);
    EXPECT_STREQ("10.1.2.3", loaded.ProxyIP);
    EXPECT_STREQ("user", loaded.ProxyUserName);
    EXPECT_STREQ("corp", loaded.ProxyDomain);
    EXPECT_EQ(3128, loaded.ProxyPort);
    EXPECT_EQ(2, loaded.ProxyType);
    EXPECT_EQ(1, loaded.IfUseProxy);
  }
  // An empty password is written as an empty value without a marker. It must also replace the
  // protected one that the last round of the loop left in the file.
  ProxySettings empty = Settings("");
  storage_->SaveProxySettings(&empty);
  EXPECT_EQ("", Stored("ProxyUserPwd"));
  EXPECT_STREQ("", Load().ProxyUserPwd);
}

TEST_F(ProxySettingsTest, ValuesThatCannotBeOpenedGiveAnEmptyPassword) {
  ProxySettings settings = Settings("secret");
  storage_->SaveProxySettings(&settings);
  std::string good = Stored("ProxyUserPwd");

  // Protected for another place in the file.
  uint8_t bytes[1024];
  platform::Status status;
  // The same secret, correctly protected, but bound to the name of another key. It must not open
  // as the password, or a value could be moved from one key to another. The length 6 leaves out
  // the terminator.
  uint32_t length = platform::ProtectForUser("secret", 6, "ProxySet\\ProxyUserName", bytes,
                                             sizeof bytes, &status);
  ASSERT_GT(length, 0u);
  char text[2048];
  ASSERT_GT(Base64UrlEncode(bytes, length, text, sizeof text), 0u);
  std::string moved = std::string(platform::kProtectionMarker) + text;

  std::string damaged = good;
  // An A becomes B and anything else becomes A, so the text is sure to differ from the good one.
  // The very last character would be a poor choice, since in unpadded base64 it can hold bits that
  // belong to no byte.
  damaged[damaged.size() - 3] = damaged[damaged.size() - 3] == 'A' ? 'B' : 'A';
  // In turn: changed, cut short, bound to another key, marked with the other marker, not base64
  // after the marker, and a marker with nothing behind it. Load also expects each read to succeed,
  // unlike a read whose key is refused, which returns 0.
  for (const std::string& value :
       {damaged, good.substr(0, good.size() - 5), moved,
        std::string(kOtherMarker) + good.substr(strlen(platform::kProtectionMarker)),
        std::string(platform::kProtectionMarker) + "!!not base64!!",
        std::string(platform::kProtectionMarker)}) {
    WriteInfo("[ProxySet]\r\nProxyUserPwd=" + value + "\r\n");
    EXPECT_STREQ("", Load().ProxyUserPwd) << value;
  }
}

TEST_F(ProxySettingsTest, PasswordStoredInClearIsReadThenReplacedOnSave) {
  // A value without a marker is taken as clear text, so older passwords still work. Reading alone
  // does not convert it; the save does.
  WriteInfo("[ProxySet]\r\nProxyUserPwd=old-clear\r\nProxyIP=host\r\n");
  ProxySettings settings = Load();
  EXPECT_STREQ("old-clear", settings.ProxyUserPwd);
  ASSERT_EQ(1, storage_->SaveProxySettings(&settings));
  EXPECT_EQ(std::string::npos, Info().find("old-clear"));
  EXPECT_STREQ("old-clear", Load().ProxyUserPwd);
}

TEST_F(ProxySettingsTest, FieldWithALineBreakAddsNothingToTheFile) {
  ProxySettings settings = Settings("");
  // This first save puts good values in the file. The refused fields below must keep them, while
  // the port moves from 3128 to 8080.
  ASSERT_EQ(1, storage_->SaveProxySettings(&settings));
  strcpy(settings.ProxyIP, "evil\r\n[Public]\r\nLastVexaUin=1");
  strcpy(settings.ProxyDomain, "x\nSmuggled=1");
  strcpy(settings.ProxyUserPwd, "pw\r\nInjected=1");
  settings.ProxyPort = 8080;
  // Two keys were refused: the save says so, and writes every other key.
  EXPECT_EQ(0, storage_->SaveProxySettings(&settings));
  std::string text = Info();
  EXPECT_EQ(std::string::npos, text.find("[Public]"));
  EXPECT_EQ(std::string::npos, text.find("Injected"));
  EXPECT_EQ(std::string::npos, text.find("Smuggled"));
  EXPECT_EQ("10.1.2.3", Stored("ProxyIP"));
  EXPECT_EQ("corp", Stored("ProxyDomain"));
  EXPECT_EQ("8080", Stored("ProxyPort"));
  // The password's line break is kept inside the protected form.
  EXPECT_STREQ("pw\r\nInjected=1", Load().ProxyUserPwd);
}

TEST_F(ProxySettingsTest, TextsWithoutATerminatorAreNeverReadPastTheirField) {
  ProxySettings settings = Settings("");
  // Each text fills its field to the last byte, with a letter of its own. The save must stop after
  // 127 characters and still succeed, so the 128th is dropped and no foreign letter follows.
  memset(settings.ProxyIP, 'a', sizeof settings.ProxyIP);
  memset(settings.ProxyUserName, 'b', sizeof settings.ProxyUserName);
  memset(settings.ProxyUserPwd, 'c', sizeof settings.ProxyUserPwd);
  memset(settings.ProxyDomain, 'd', sizeof settings.ProxyDomain);
  memset(settings.UnusedEnd, 'e', sizeof settings.UnusedEnd);
  ASSERT_EQ(1, storage_->SaveProxySettings(&settings));
  EXPECT_EQ(std::string(127, 'a'), Stored("ProxyIP"));
  EXPECT_EQ(std::string(127, 'b'), Stored("ProxyUserName"));
  EXPECT_EQ(std::string(127, 'd'), Stored("ProxyDomain"));
  EXPECT_EQ(std::string(127, 'c'), Load().ProxyUserPwd);
}

TEST_F(ProxySettingsTest, NullPointersTouchNothing) {
  EXPECT_EQ(0, storage_->GetProxySettings(nullptr));
  EXPECT_EQ(0, storage_->SaveProxySettings(nullptr));
  EXPECT_FALSE(FileExists(host_.PathOf("Config/Info.ini")));
}

TEST_F(ProxySettingsTest, NoPasswordReachesADiagnosticLine) {
  std::string registry = host_.PathOf("kavri.ini");
  WriteFileBytes(registry, "[LogDefault]\r\nOutputDebugString=VTE\r\n");
  SetDLLRegistry(registry.c_str());
  IClientStorage* logging = Create();
  StoreRegistryFilePath("");
  DebugCapture capture;
  ProxySettings settings = Settings("hunter2-secret");
  logging->SaveProxySettings(&settings);
  // Reading back into the same struct covers both directions, so neither opening nor protecting
  // the password may log it.
  logging->GetProxySettings(&settings);
  logging->Release();
  // The search is for the start of the password, so a line that holds only part of it is caught
  // too.
  EXPECT_EQ(std::string::npos, capture.Text().find("hunter2"));
  EXPECT_EQ(std::string::npos, capture.Text().find(platform::kProtectionMarker));
}

#if !defined(_WIN32)
// Threads that protect at once on a fresh installation share one key: none
// finds the key file empty or takes a key that the file does not hold.
TEST_F(ProxySettingsTest, KeyCreatedByManyAtOnceServesThemAll) {
  uint8_t sealed[4][128];
  uint32_t lengths[4] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is copied because the loop goes on changing it. Each thread writes to its
    // own slots, so no lock is needed, and the joins come before the first read.
    threads.emplace_back([&, t] {
      platform::Status status;
      lengths[t] = platform::ProtectForUser("abc", 3, "ctx", sealed[t], sizeof sealed[t], &status);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) {
    ASSERT_GT(lengths[t], 0u) << t;
    // UnprotectForUser reports 3 bytes, and the zeroed array ends the text for the comparison
    // below.
    char clear[8] = {};
    // The status starts as a failure, so IsOk can hold only if the call set it.
    platform::Status status = platform::Status::Failure("not asked", 1);
    EXPECT_EQ(
        3u, platform::UnprotectForUser(sealed[t], lengths[t], "ctx", clear, sizeof clear, &status));
    EXPECT_TRUE(status.IsOk());
    EXPECT_STREQ("abc", clear);
  }
  struct stat status;
  ASSERT_EQ(0, stat(config_.PathOf("kavri/protect.key").c_str(), &status));
  // The file holds one key of 32 bytes, not several written one after another.
  EXPECT_EQ(32, status.st_size);
}

TEST_F(ProxySettingsTest, KeyFileIsPrivateAndOneAnyoneElseCouldReadIsRefused) {
  ProxySettings settings = Settings("first");
  // The configuration directory is new for each test, so this save is what creates the key and its
  // directory.
  ASSERT_EQ(1, storage_->SaveProxySettings(&settings));
  std::string key = config_.PathOf("kavri/protect.key");
  struct stat status;
  ASSERT_EQ(0, stat(key.c_str(), &status));
  EXPECT_EQ(0600u, status.st_mode & 0777);
  EXPECT_EQ(32, status.st_size);
  ASSERT_EQ(0, stat(config_.PathOf("kavri").c_str(), &status));
  EXPECT_EQ(0700u, status.st_mode & 0777);
  std::string stored = Stored("ProxyUserPwd");

  // Reading by group and others is now allowed, which is enough for the key to be refused.
  chmod(key.c_str(), 0644);
  // Each failure below names the key and the system's reason for refusing
  // it, not Info.ini.
  std::string registry = host_.PathOf("kavri.ini");
  WriteFileBytes(registry, "[4]\r\nOutputDebugString=V\r\nLogPrefix=Storage\r\n");
  // The registry path must be set before Create. It is replaced right after, and the component
  // still logs in the calls below.
  SetDLLRegistry(registry.c_str());
  IClientStorage* logging = Create();
  StoreRegistryFilePath("");
  // The key is there but refused: the read fails, and says so, rather than
  // pass the stored password off as one of another user's.
  ProxySettings refused = {};
  DebugCapture readCapture;
  EXPECT_EQ(0, logging->GetProxySettings(&refused));
  EXPECT_STREQ("", refused.ProxyUserPwd);
  // A failed read still fills in the other fields; only the password is left empty.
  EXPECT_STREQ("10.1.2.3", refused.ProxyIP);
  EXPECT_NE(std::string::npos,
            readCapture.Text().find("GetProxySettings Fail! read the stored password with the "
                                    "user's protection key: Operation not permitted"))
      << readCapture.Text();
  settings = Settings("second");
  DebugCapture saveCapture;
  EXPECT_EQ(0, logging->SaveProxySettings(&settings));
  EXPECT_NE(std::string::npos,
            saveCapture.Text().find("SaveProxySettings Fail! read the stored password with the "
                                    "user's protection key: Operation not permitted"))
      << saveCapture.Text();
  logging->Release();
  // The password could not be protected: the save fails and the stored
  // value stays.
  EXPECT_EQ(stored, Stored("ProxyUserPwd"));
  EXPECT_EQ(std::string::npos, Info().find("second"));

  // With the old mode back, the first password opens again, so the failed calls replaced neither
  // the key nor the value.
  chmod(key.c_str(), 0600);
  EXPECT_STREQ("first", Load().ProxyUserPwd);
}

// A protection that fails before any request of the system (no key
// directory can be named) says its own reason, not one an earlier request
// left behind.
TEST_F(ProxySettingsTest, AProtectionThatCannotNameItsKeySaysWhy) {
  // A path of 5001 characters is longer than the system accepts. It overrides the directory that
  // SetUp chose, and TearDown unsets the variable again.
  setenv("XDG_CONFIG_HOME", ("/" + std::string(5000, 'k')).c_str(), 1);
  std::string registry = host_.PathOf("kavri.ini");
  WriteFileBytes(registry, "[4]\r\nOutputDebugString=V\r\nLogPrefix=Storage\r\n");
  SetDLLRegistry(registry.c_str());
  IClientStorage* logging = Create();
  StoreRegistryFilePath("");
  ProxySettings settings = Settings("never stored");
  DebugCapture capture;
  // Info.ini holds no password yet, so the message names the protecting step. In the test above a
  // value was stored, and the save failed while reading it.
  EXPECT_EQ(0, logging->SaveProxySettings(&settings));
  logging->Release();
  EXPECT_NE(std::string::npos,
            capture.Text().find("SaveProxySettings Fail! protect the password with the user's "
                                "protection key: File name too long"))
      << capture.Text();
  // Nothing stood there, and nothing was stored.
  EXPECT_EQ("<missing>", Stored("ProxyUserPwd"));
}
#endif

}  // namespace
}  // namespace test
}  // namespace kavri
