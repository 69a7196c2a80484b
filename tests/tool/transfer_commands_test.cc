// The tool's export, import and the proxy settings: a password the tool
// cannot read is never erased unasked, import merges and says what it did,
// a document it cannot take is refused before anything is written, and an
// exported file is a new one of the user's own.
#include <ctime>
#include <functional>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "tool_fixture.h"

namespace kavri {
namespace test {
namespace {

// The stored form of the password as Info.ini holds it.
std::string StoredPassword(const std::string& info) {
  // Takes the first occurrence of the key and cuts at the line end, so "ProxyUserPwd=abc\r\n"
  // gives "abc". A missing key and an empty value both give "". On a last line with no line end
  // the count wraps to a huge number, which substr clips to the rest of the text.
  const std::string key = "ProxyUserPwd=";
  size_t start = info.find(key);
  if (start == std::string::npos) return "";
  start += key.size();
  return info.substr(start, info.find_first_of("\r\n", start) - start);
}

// Holds only what varies between the tests, in the order of the braces {number, saveTime,
// incognito}; Document fills in the same flag and data for each account.
struct DocumentAccount {
  uint32_t number;
  uint32_t saveTime;
  bool incognito;
};

// A document as export writes it; `last` 0 for none.
Json Document(const std::vector<DocumentAccount>& accounts, uint32_t last) {
  // The proxy part has no "password" member on purpose: an import of this document leaves the
  // stored password alone, and a test that wants another outcome adds the member itself.
  Json document = {{"format", "kavri-storage export"},
                   {"version", 1},
                   {"accounts", Json::array()},
                   {"lastAccount", last != 0 ? Json(last) : Json(nullptr)},
                   {"proxy",
                    {{"useProxy", true},
                     {"type", 2},
                     {"host", "proxy.example.net"},
                     {"port", 3128},
                     {"user", "alice"},
                     {"domain", ""},
                     {"passwordSet", false}}}};
  for (const DocumentAccount& account : accounts) {
    document["accounts"].push_back({{"number", account.number},
                                    {"saveTime", account.saveTime},
                                    {"incognito", account.incognito},
                                    {"flag", 0},
                                    {"data", ""}});
  }
  return document;
}

// The accounts as the tool lists them: number, save time, incognito.
std::vector<std::vector<uint64_t>> Listing(const Json& accounts) {
  // Numbers are widened to 64 bits and incognito becomes 1 or 0, so a whole row compares with a
  // plain braced list. A member of the wrong type makes get throw, which fails the test.
  std::vector<std::vector<uint64_t>> listing;
  for (const Json& account : accounts) {
    listing.push_back({account["number"].get<uint64_t>(), account["saveTime"].get<uint64_t>(),
                       account["incognito"].get<bool>() ? 1u : 0u});
  }
  return listing;
}

uint32_t Now() { return static_cast<uint32_t>(std::time(nullptr)); }

// Crosses each kind of unreadable password with each way of giving it up. Every round first proves
// that an unrelated change and an export are refused, then that the same change with an explicit
// password option goes through.
TEST_F(ToolTest, APasswordTheToolCannotReadIsNeitherSavedOverUnaskedNorExportedAsNone) {
#ifndef _WIN32
  // Each round sets XDG_CONFIG_HOME to this directory before it stores anything, because the case
  // with another key leaves the variable pointing elsewhere.
  const std::string ownKeys = install_.PathOf("xdg");
#endif
  // A value the module gives this user as no password.
  const auto storeValue = [this](const std::string& value) {
    // Writes the file directly, past the tool, so that the value can be one the tool would not
    // store itself. The host "h" is the same in every case, since the end of the round expects it
    // to survive.
    WriteFileBytes(InfoFile(), "[ProxySet]\r\nProxyIP=h\r\nProxyUserPwd=" + value + "\r\n");
  };
  const struct {
    const char* name;
    std::function<void()> store;
  } kUnreadable[] = {
#ifndef _WIN32
      {"saved under another key",
       [this] {
         // The password is saved properly first and the key directory switched afterwards. The
         // variable stays switched for the rest of the round, so the new password is both set and
         // read back under the other key.
         ASSERT_EQ(0, Tool({"proxy", "set", "--host", "h", "--password-stdin"}, "old\n").exitCode);
         setenv("XDG_CONFIG_HOME", scratch_.PathOf("other-key").c_str(), 1);
       }},
      {"damaged", [&] { storeValue("$kavri$sodium1$AAAA"); }},
      {"of the other system", [&] { storeValue("$kavri$dpapi1$AQAAANCMnd8BFdERjHoAwE"); }},
#else
      {"damaged", [&] { storeValue("$kavri$dpapi1$AAAA"); }},
      {"of the other system", [&] { storeValue("$kavri$sodium1$hGu79pJytAPUE4urJgyyi5gilKJ"); }},
#endif
      {"of a later version", [&] { storeValue("$kavri$v9$c29tZXRoaW5n"); }},
  };
  // For each change: the option added to the command, what it reads from standard input, the word
  // it reports, and the password that can be read afterwards.
  const struct {
    std::vector<std::string> option;
    std::string input;
    std::string change;
    std::string password;
  } kChanges[] = {
      {{"--clear-password"}, "", "cleared", ""},
      {{"--password-stdin"}, "new-password\n", "set", "new-password"},
  };
  for (const auto& unreadable : kUnreadable) {
    for (const auto& change : kChanges) {
      SCOPED_TRACE(std::string(unreadable.name) + ", then " + change.option[0]);
      // Without this, the port 8080 set in the round before could still stand there and the check
      // of the port would prove nothing.
      fs::remove(InfoFile());
#ifndef _WIN32
      // Has to come before store(), which may save a password under the key found here.
      setenv("XDG_CONFIG_HOME", ownKeys.c_str(), 1);
#endif
      unreadable.store();
      const std::string before = ReadFileBytes(InfoFile());
      // Guards the setup: with no stored value the refusals below would be tested against nothing.
      ASSERT_NE("", StoredPassword(before));
      // Shown as what it is: no "none".
      EXPECT_TRUE(Contains(ValueInTable(Tool({"proxy"}).out, "password"),
                           "a password is stored that you cannot read"));
      EXPECT_EQ(true, ToolJson({"proxy", "--json"})["passwordUnreadable"]);

      // The command names only the port. It is refused because saving would have to decide about a
      // password that nobody mentioned, and the file must stay the same byte for byte.
      ProgramRun refused = Tool({"proxy", "set", "--port", "8080"});
      EXPECT_EQ(2, refused.exitCode);
      EXPECT_TRUE(Contains(refused.err, "a password is stored that you cannot read"))
          << refused.err;
      EXPECT_TRUE(Contains(refused.err, "--clear-password")) << refused.err;
      EXPECT_EQ("", refused.out);
      EXPECT_EQ(before, ReadFileBytes(InfoFile()));
      // As none in the document, it would be cleared where it is imported.
      ProgramRun exported = Tool({"export", "--include-password", "--yes"});
      EXPECT_EQ(2, exported.exitCode);
      EXPECT_TRUE(Contains(exported.err, "a password is stored that you cannot read"))
          << exported.err;
      EXPECT_EQ("", exported.out);

      // The same port change as the refused one, so that the added option alone makes the
      // difference.
      std::vector<std::string> args = {"proxy", "set", "--port", "8080", "--json"};
      args.insert(args.end(), change.option.begin(), change.option.end());
      ProgramRun changed = Tool(args, change.input);
      ASSERT_EQ(0, changed.exitCode) << changed.err;
      const Json saved = Json::parse(changed.out);
      EXPECT_EQ(change.change, saved["password"]);
      EXPECT_EQ(8080u, saved["proxy"]["port"]);
      // The host was not on the command line: settings that are not named keep their stored value.
      EXPECT_EQ("h", saved["proxy"]["host"]);
      EXPECT_EQ(change.password, ToolJson({"proxy", "--json", "--show-password"})["password"]);
      const std::string stored = StoredPassword(ReadFileBytes(InfoFile()));
      // Checks both directions: clearing leaves no stored value at all, and setting leaves one.
      // The next line makes sure that the value is not the password in plain text.
      EXPECT_EQ(change.password.empty(), stored.empty()) << stored;
      EXPECT_FALSE(Contains(ReadFileBytes(InfoFile()), "new-password"));
    }
  }
}

// Each case lays out an installation, imports one document first as a dry run and then for real,
// and expects the same report from both. The listing is read back only after the real import.
TEST_F(ToolTest, ImportMergesByDefaultAndSaysWhatItAddedUpdatedKeptAndDropped) {
  const struct {
    const char* name;
    std::string accountFile;  // the installation's, before
    uint32_t lastHere;        // 0: none
    // At most ten accounts remain, the newest by save time. In the first case 3 here and 10 in the
    // document make 13, so the three oldest, 20001 to 20003, are dropped. In the third, 9 and 2
    // make 11, and 20001, which was saved here, has to go.
    std::vector<DocumentAccount> document;
    uint32_t lastInDocument;
    std::vector<std::string> options;
    // Newest save time first, as the report gives them. Where both sides have an account the later
    // save time wins: in the second case 20001 (1700000000 here, 1650000000 in the document) is
    // kept, while 20002 (1600000000 here, 1650000000 there) is updated. With --replace the
    // document's record is taken even when it is older.
    std::vector<uint64_t> added, updated, kept;
    // The flag tells an account lost from this installation (true) from one in the document that
    // never got in (false).
    std::vector<std::pair<uint64_t, bool>> dropped;  // number, saved here
    std::vector<std::vector<uint64_t>> listing;      // number, save time, incognito
    // In the merging cases this is whichever of the two last accounts has the later save time:
    // 30003 stays over 20010, but 30002 takes over from 20009. With --replace it is the
    // document's.
    uint64_t last;
    // False when the merge ends with the accounts it began with; the account file must then keep
    // its exact bytes even though the import is a real one.
    bool accountsWritten;
  } kCases[] = {
      {"accounts saved a moment ago stay beside older imported ones",
       Record(30001, 1700000001) + Record(30002, 1700000002) + Record(30003, 1700000003),
       30003,
       {{20001, 1600000001, false},
        {20002, 1600000002, false},
        {20003, 1600000003, false},
        {20004, 1600000004, false},
        {20005, 1600000005, true},
        {20006, 1600000006, false},
        {20007, 1600000007, false},
        {20008, 1600000008, false},
        {20009, 1600000009, false},
        {20010, 1600000010, true}},
       20010,
       {},
       {20010, 20009, 20008, 20007, 20006, 20005, 20004},
       {},
       {30003, 30002, 30001},
       {{20003, false}, {20002, false}, {20001, false}},
       {{30003, 1700000003, 0},
        {30002, 1700000002, 0},
        {30001, 1700000001, 0},
        {20010, 1600000010, 1},
        {20009, 1600000009, 0},
        {20008, 1600000008, 0},
        {20007, 1600000007, 0},
        {20006, 1600000006, 0},
        {20005, 1600000005, 1},
        {20004, 1600000004, 0}},
       30003,
       true},
      {"an account in both keeps the newer record",
       Record(20001, 1700000000) + Record(20002, 1600000000),
       20001,
       {{20001, 1650000000, true}, {20002, 1650000000, true}, {20003, 1500000000, false}},
       20002,
       {},
       {20003},
       {20002},
       {20001},
       {},
       {{20001, 1700000000, 0}, {20002, 1650000000, 1}, {20003, 1500000000, 0}},
       20001,
       true},
      {"the ten-account rule drops the oldest account saved here",
       Record(20001, 1600000001) + Record(20002, 1600000002) + Record(20003, 1600000003) +
           Record(20004, 1600000004) + Record(20005, 1600000005) + Record(20006, 1600000006) +
           Record(20007, 1600000007) + Record(20008, 1600000008) + Record(20009, 1600000009),
       20009,
       {{30002, 1700000002, false}, {30001, 1700000001, false}},
       30002,
       {},
       {30002, 30001},
       {},
       {20009, 20008, 20007, 20006, 20005, 20004, 20003, 20002},
       {{20001, true}},
       {{30002, 1700000002, 0},
        {30001, 1700000001, 0},
        {20009, 1600000009, 0},
        {20008, 1600000008, 0},
        {20007, 1600000007, 0},
        {20006, 1600000006, 0},
        {20005, 1600000005, 0},
        {20004, 1600000004, 0},
        {20003, 1600000003, 0},
        {20002, 1600000002, 0}},
       30002,
       true},
      {"an installation's own export changes none of its accounts",
       Record(20001, 1600000001) + Record(20002, 1600000002),
       20002,
       {{20002, 1600000002, false}, {20001, 1600000001, false}},
       20002,
       {},
       {},
       {},
       {20002, 20001},
       {},
       {{20002, 1600000002, 0}, {20001, 1600000001, 0}},
       20002,
       false},
      {"--replace: the document's accounts alone, as they are there",
       Record(30001, 1700000000) + Record(20001, 1600000000),
       30001,
       {{20002, 1550000000, false}, {20001, 1500000000, true}},
       20002,
       {"--replace"},
       {20002},
       {20001},
       {},
       {{30001, true}},
       {{20002, 1550000000, 0}, {20001, 1500000000, 1}},
       20002,
       true},
  };
  for (const auto& testCase : kCases) {
    SCOPED_TRACE(testCase.name);
    // The whole Config goes, so that neither accounts nor settings of the case before can take
    // part in this merge.
    fs::remove_all(install_.PathOf("Config"));
    MakeDirectory(install_.PathOf("Config/Users"));
    WriteFileBytes(AccountFile(), testCase.accountFile);
    if (testCase.lastHere != 0) {
      WriteFileBytes(InfoFile(),
                     "[Public]\r\nLastVexaUin=" + std::to_string(testCase.lastHere) + "\r\n");
    }
    const std::string document = Document(testCase.document, testCase.lastInDocument).dump();
    const std::string infoBefore = ReadFileBytes(InfoFile());

    // The dry run has to come first: it leaves the installation as it was, so the real import
    // starts from the same state and must report the same. The other way round, it would find the
    // accounts already imported.
    for (bool dryRun : {true, false}) {
      SCOPED_TRACE(dryRun ? "dry run" : "import");
      std::vector<std::string> args = {"import", "--json"};
      args.insert(args.end(), testCase.options.begin(), testCase.options.end());
      if (dryRun) args.push_back("--dry-run");
      ProgramRun run = Tool(args, document);
      ASSERT_EQ(0, run.exitCode) << run.err;
      const Json report = Json::parse(run.out);
      EXPECT_EQ(dryRun, report["dryRun"]);
      EXPECT_EQ(testCase.options.empty() ? "merge" : "replace", report["mode"]);
      EXPECT_EQ(testCase.added, report["added"].get<std::vector<uint64_t>>());
      EXPECT_EQ(testCase.updated, report["updated"].get<std::vector<uint64_t>>());
      EXPECT_EQ(testCase.kept, report["kept"].get<std::vector<uint64_t>>());
      std::vector<std::pair<uint64_t, bool>> dropped;
      for (const Json& account : report["dropped"]) {
        dropped.emplace_back(account["number"].get<uint64_t>(), account["savedHere"].get<bool>());
      }
      EXPECT_EQ(testCase.dropped, dropped);
      EXPECT_EQ(testCase.last, report["lastAccount"]);
      // Document writes no "password" member, and that means the stored one is left alone.
      EXPECT_EQ("kept", report["password"]);
      const bool unchanged = dryRun || !testCase.accountsWritten;
      // Compares two truths rather than two files: where a write is expected, this fails if the
      // file did not change.
      EXPECT_EQ(unchanged, testCase.accountFile == ReadFileBytes(AccountFile()));
      if (dryRun) {
        EXPECT_EQ(infoBefore, ReadFileBytes(InfoFile()));
        // The directory was made empty above, so anything found in it was made by the dry run.
        EXPECT_TRUE(fs::is_empty(install_.PathOf("Config/Users")));
      }
    }
    EXPECT_EQ(testCase.listing, Listing(ToolJson({"accounts", "--json"})["accounts"]));
    EXPECT_EQ(testCase.last, ToolJson({"last", "--json"})["last"]);
  }

  // The text report says the same in lines for people.
  ProgramRun text = Tool({"import", "--dry-run"}, Document({{40001, 1750000000, false}}, 0).dump());
  // These lines rest on what the last case, --replace, left behind: 20002 and 20001, with 20002 as
  // the last account. One more makes three, so none is dropped, and the document's null for the
  // last account leaves 20002 in place.
  ASSERT_EQ(0, text.exitCode) << text.err;
  EXPECT_TRUE(Contains(text.out, "dry run, nothing was written")) << text.out;
  EXPECT_EQ("40001", ValueInTable(text.out, "added")) << text.out;
  EXPECT_EQ("20002, 20001", ValueInTable(text.out, "kept")) << text.out;
  EXPECT_EQ("none", ValueInTable(text.out, "dropped")) << text.out;
  EXPECT_EQ("20002", ValueInTable(text.out, "last account")) << text.out;
  EXPECT_EQ("kept", ValueInTable(text.out, "password")) << text.out;
}

// An absent member, a null and an empty string are three different inputs: the first keeps the
// password, the other two clear it. Keeping is impossible when the stored one cannot be read, and
// then the whole import is refused.
TEST_F(ToolTest, ImportDoesToThePasswordWhatTheDocumentSaysAndSaysSo) {
  const struct {
    const char* name;
    bool unreadableHere;  // else "old" is stored, readable
    // Null is itself one of the values tested, so it cannot stand for "absent"; the JSON library's
    // discarded value can, as is_discarded() tells the two apart.
    Json password;        // discarded: no "password" in the document
    int exitCode;
    // This and the next field are compared only when the import succeeds; the refused case leaves
    // both empty.
    std::string change;
    std::string after;
  } kCases[] = {
      {"absent keeps", false, Json(Json::value_t::discarded), 0, "kept", "old"},
      {"null clears", false, nullptr, 0, "cleared", ""},
      {"empty clears", false, "", 0, "cleared", ""},
      {"given sets", false, "new-password", 0, "set", "new-password"},
      {"absent cannot keep what cannot be read", true, Json(Json::value_t::discarded), 2, "", ""},
      {"null clears what cannot be read", true, nullptr, 0, "cleared", ""},
      {"given replaces what cannot be read", true, "new-password", 0, "set", "new-password"},
  };
  for (const auto& testCase : kCases) {
    SCOPED_TRACE(testCase.name);
    fs::remove_all(install_.PathOf("Config"));
    MakeDirectory(install_.PathOf("Config/Users"));
    if (testCase.unreadableHere) {
      // Written directly, since the tool would store a password that it can read back; the other
      // branch goes through the tool for exactly that reason.
      WriteFileBytes(InfoFile(), "[ProxySet]\r\nProxyUserPwd=$kavri$damaged\r\n");
    } else {
      ASSERT_EQ(0, Tool({"proxy", "set", "--password-stdin"}, "old\n").exitCode);
    }
    const std::string infoBefore = ReadFileBytes(InfoFile());
    Json document = Document({{20001, 1600000000, false}}, 20001);
    if (!testCase.password.is_discarded()) document["proxy"]["password"] = testCase.password;

    ProgramRun run = Tool({"import", "--json"}, document.dump());
    ASSERT_EQ(testCase.exitCode, run.exitCode) << run.err;
    if (testCase.exitCode != 0) {
      EXPECT_TRUE(Contains(run.err, "a password is stored that you cannot read")) << run.err;
      EXPECT_TRUE(Contains(run.err, "\"password\": null")) << run.err;
      EXPECT_TRUE(Contains(run.err, "nothing was imported")) << run.err;
      EXPECT_EQ(infoBefore, ReadFileBytes(InfoFile()));
      // The account in the document is a valid one, yet it is not imported either: a refusal over
      // the password stops the accounts as well.
      EXPECT_FALSE(FileExists(AccountFile()));
      continue;
    }
    EXPECT_EQ(testCase.change, Json::parse(run.out)["password"]);
    const Json proxy = ToolJson({"proxy", "--json", "--show-password"});
    EXPECT_EQ(testCase.after, proxy["password"]);
    // The other proxy settings come from the document whatever happens to the password.
    EXPECT_EQ("proxy.example.net", proxy["host"]);
    EXPECT_FALSE(Contains(ReadFileBytes(InfoFile()), "new-password"));
  }
}

// Every case spoils one spot of a document that is otherwise good, so the message can only come
// from that spot. The cases share one installation without a reset, which works because none of
// them may write to it.
TEST_F(ToolTest, ImportRefusesWhatItCannotTakeBeforeWritingAnything) {
  const std::string good = Document({{20001, 1600000000, false}}, 20001).dump();
  // Relies on dump() writing no spaces, as in "version":1, and changes the first match only. If
  // the text is not found, replace throws on the position npos, so a case cannot quietly test the
  // unchanged document.
  auto replaced = [&good](const std::string& from, const std::string& to) {
    std::string document = good;
    document.replace(document.find(from), from.size(), to);
    return document;
  };
  // Also used without its closing brackets: the unclosed document must be refused for its depth,
  // not for its syntax. The limit itself is met by the case with 62 arrays in an account's data:
  // the document, its list of accounts and the account are three levels, and 3 + 62 = 65 is one
  // more than the 64 allowed.
  const std::string deep(75000, '[');
  // Two days ahead is refused and the hour at the end of the test is accepted; the limit lies
  // somewhere between, and this test does not pin it down.
  const std::string soon = std::to_string(Now() + 2 * 24 * 60 * 60);
  // The value 4294967296 is 2^32, the first that no longer fits in 32 bits. The number 10000 does
  // fit, and is refused by a separate rule on which numbers are accounts.
  const struct {
    const char* name;
    std::string document;
    std::string message;
  } kCases[] = {
      {"a version nested 75,000 deep",
       replaced("\"version\":1", "\"version\":" + deep + std::string(75000, ']')),
       "nest deeper than 64 levels"},
      {"an account's data nested 65 deep",
       replaced("\"data\":\"\"", "\"data\":" + std::string(62, '[') + std::string(62, ']')),
       "nest deeper than 64 levels"},
      {"an unclosed nesting", replaced("\"version\":1", "\"version\":" + deep),
       "nest deeper than 64 levels"},
      {"a save time two days ahead", replaced("1600000000", soon), "lies in the future"},
      {"a number past 32 bits", replaced("\"number\":20001", "\"number\":4294967296"),
       "number is not a number from 0 to 4294967295"},
      {"a negative number", replaced("\"number\":20001", "\"number\":-20001"),
       "number is not a number"},
      {"a number with a fraction", replaced("\"number\":20001", "\"number\":20001.5"),
       "number is not a number"},
      {"no account's number", replaced("\"number\":20001", "\"number\":10000"), "is no account"},
      {"a save time past 32 bits", replaced("1600000000", "4294967296"),
       "saveTime is not a number from 0 to 4294967295"},
  };
  for (const auto& testCase : kCases) {
    SCOPED_TRACE(testCase.name);
    ProgramRun run = Tool({"import"}, testCase.document);
    EXPECT_EQ(2, run.exitCode) << run.err;
    EXPECT_TRUE(Contains(run.err, testCase.message)) << run.err;
    EXPECT_TRUE(Contains(run.err, "nothing was imported")) << run.err;
    EXPECT_FALSE(FileExists(AccountFile()));
    EXPECT_FALSE(FileExists(InfoFile()));
    // An account's own files would show up here, so a refusal that came halfway through an import
    // would be noticed.
    EXPECT_TRUE(fs::is_empty(install_.PathOf("Config/Users")));
  }
  // Another computer's clock may be ahead: an hour is taken.
  const std::string aheadTime = std::to_string(Now() + 60 * 60);
  ProgramRun ahead = Tool({"import"}, replaced("1600000000", aheadTime));
  EXPECT_EQ(0, ahead.exitCode) << ahead.err;
  // The time is stored as the document gives it, not pulled back to the present.
  EXPECT_EQ(
      aheadTime,
      std::to_string(ToolJson({"accounts", "--json"})["accounts"][0]["saveTime"].get<uint64_t>()));
}

// Whatever stands at the path is replaced, never written into. For a link this means that the link
// itself goes and the file it points to keeps its contents, mode and owner.
TEST_F(ToolTest, ExportToAFileMakesANewFileOfYourOwnWhateverStoodThere) {
  ASSERT_EQ(0, Tool({"save", "20001"}).exitCode);
  const std::string file = scratch_.PathOf("export.json");
  const std::string other = scratch_.PathOf("someone-else.txt");
  const struct {
    const char* name;
    std::function<void()> place;
  } kCases[] = {
      {"nothing", [] {}},
      {"a file readable by others", [&] { WriteFileBytes(file, "old contents"); }},
#ifndef _WIN32
      {"a link to another user's file",
       [&] {
         WriteFileBytes(other, "not yours");
         // Anyone may write to the target, so its mode would not stop an export that followed the
         // link; only the comparison at the end shows that none did.
         chmod(other.c_str(), 0666);
         // As root: the file of another user, as a racer would point at.
         if (geteuid() == 0) {
           ASSERT_EQ(0, chown(other.c_str(), 65534, 65534));
         }
         fs::create_symlink(other, file);
       }},
#endif
  };
  for (const auto& testCase : kCases) {
    SCOPED_TRACE(testCase.name);
    // Removes a link itself and not its target, which is why the target has a line of its own.
    fs::remove(file);
    fs::remove(other);
    testCase.place();
    // Looks at the link and does not follow it, so a link counts as something that stood there,
    // and the report must then say "replaced".
    const bool stood = fs::exists(fs::symlink_status(file));
#ifndef _WIN32
    // chmod follows links, so on the link it would change the other file's mode before that is
    // recorded. On the plain file, 0644 makes the later check for 0600 tell a new file from the
    // old one.
    if (stood && !fs::is_symlink(fs::symlink_status(file))) chmod(file.c_str(), 0644);
    struct stat otherBefore = {};
    // False in the cases that make no second file, and the comparison at the end is then skipped.
    const bool hasOther = lstat(other.c_str(), &otherBefore) == 0;
#endif
    Json report = ToolJson({"export", "--file", file, "--json"});
    EXPECT_EQ(stood, report["replaced"]);
    EXPECT_EQ(1u, report["accounts"]);
    const Json document = Json::parse(ReadFileBytes(file));
    EXPECT_EQ((std::vector<uint64_t>{20001}), Numbers(document["accounts"]));
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(file)));
    // Nothing is left beside it.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(scratch_.Path())) {
      names.push_back(entry.path().filename().string());
    }
    // A temporary file that the export left in the directory would be found by this part of its
    // name.
    for (const std::string& name : names)
      EXPECT_EQ(std::string::npos, name.find("kavri-new")) << name;
#ifndef _WIN32
    struct stat made = {};
    // lstat does not follow a link, so one still standing here would fail the check for a regular
    // file instead of passing on its target's behalf.
    ASSERT_EQ(0, lstat(file.c_str(), &made));
    EXPECT_TRUE(S_ISREG(made.st_mode));
    // Readable and writable by the owner alone, even where the file it replaced could be read by
    // others.
    EXPECT_EQ(0600u, made.st_mode & 07777);
    EXPECT_EQ(geteuid(), made.st_uid);
    if (hasOther) {
      struct stat otherAfter = {};
      ASSERT_EQ(0, lstat(other.c_str(), &otherAfter));
      EXPECT_EQ("not yours", ReadFileBytes(other));
      EXPECT_EQ(otherBefore.st_mode, otherAfter.st_mode);
      EXPECT_EQ(otherBefore.st_uid, otherAfter.st_uid);
    }
#endif
  }
}

#ifndef _WIN32
// Linux's /dev/full opens normally and fails each write with "No space left on device", so the
// error appears only when output is really written, not when the command starts.
TEST_F(ToolTest, AnExportThatDidNotReachItsFileIsAnError) {
  const std::string file = scratch_.PathOf("export.json");
  // In the second case the document did reach its file and only the report on standard output was
  // lost. The message has to say both, and the exit code is still 1.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } kCases[] = {
      {{"export"}, "the document could not be written to standard output"},
      {{"export", "--file", file}, "exported to " + file + ", but standard output could not"},
  };
  for (const auto& testCase : kCases) {
    SCOPED_TRACE(testCase.args.back());
    // The shell gets the tool's path as $0 and the arguments as "$@", so no path needs quoting.
    // With exec the tool takes the shell's place, and the exit code checked below is its own.
    std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" > /dev/full",
                                     install_.PathOf(ToolFileName())};
    args.insert(args.end(), testCase.args.begin(), testCase.args.end());
    ProgramRun run = RunProgram("/bin/sh", args, "", scratch_.Path());
    EXPECT_EQ(1, run.exitCode);
    EXPECT_TRUE(Contains(run.err, testCase.message)) << run.err;
    EXPECT_TRUE(Contains(run.err, "No space left on device")) << run.err;
  }
}
#endif

}  // namespace
}  // namespace test
}  // namespace kavri
