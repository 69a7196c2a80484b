// A host of the module as one built with the Microsoft toolchain sees it:
// freestanding, no C runtime and no system header, kernel32 alone. In an
// installation in its own directory it calls every slot of IClientStorage,
// checks the answers and the files that the module wrote, says on standard
// output what failed, and ends with exit code 0 only when everything held.
#include "kavri/client_storage.h"
#include "kernel32.h"
#include "module_exports.h"

namespace {

using kavri::AccountInfo;
using kavri::AccountList;
using kavri::IClientStorage;
using kavri::ProxySettings;

// Passed in both calls of exports.create, the one that must be refused and the one that must
// succeed, so that the component ID alone makes the difference.
constexpr kavri::CreatorID kCreatorId = 77;
// Must stay an ID that the module has no component for: Run expects null when it asks for it.
constexpr kavri::ComponentID kUnknownComponentID = 0x7FFF;
// Bytes the caller put in a record, which the module must leave alone.
constexpr uint8_t kCallerByte = 0xCD;
// The sum of the parts that CheckAccountRecord reads: number 4, data 16, flag 1, save time 4.
// Record n starts at 25 * n, and a change of layout has to change the offsets there as well.
constexpr uint32_t kRecordSize = 25;

// --- texts, output and checks ------------------------------------------------

uint32_t g_failures = 0;
// Printed in front of each failure. Only the pointer is kept, so it must point to text that lives
// on, such as a literal or a name in kAccounts.
const char* g_step = "";

// Stands in for strlen, which would come with the C runtime. The text must be non-null and end in
// a NUL.
uint32_t TextLength(const char* text) {
  uint32_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

// A path or a line, built piece by piece; `fits` turns false for good when a
// piece does not fit.
struct Text {
  // Zeroed, so that a Text with no piece in it yet already reads as an empty string.
  char text[win::kMaxPath] = {};
  uint32_t length = 0;
  bool fits = true;

  // A piece that does not fit is left out whole, and the text stays as it was, still ended. A
  // later, shorter piece may be added all the same, so a path is usable only if `fits` still holds
  // at the end.
  Text& operator<<(const char* piece) {
    uint32_t add = TextLength(piece);
    // The >= keeps a byte for the NUL: with 250 characters held, a piece of 9 goes in and one of
    // 10 does not.
    if (length + add >= sizeof text) {
      fits = false;
      return *this;
    }
    // Up to and including `add`, so that the NUL of the piece is copied and ends the new text.
    for (uint32_t i = 0; i <= add; ++i) text[length + i] = piece[i];
    length += add;
    return *this;
  }

  Text& operator<<(uint32_t number) {
    // Ten digits for the largest number, 4294967295, and the NUL.
    char digits[11];
    char* start = digits + sizeof digits - 1;
    *start = '\0';
    // The digits come out lowest first, hence the walk backwards from the end of the buffer. The
    // test stands after the body so that 0 gives "0" and not an empty text.
    do {
      *--start = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number != 0);
    return *this << start;
  }
};

void Write(const char* text) {
  uint32_t written = 0;
  // `written` is not looked at, but WriteFile requires the pointer when the last argument is null.
  WriteFile(GetStdHandle(win::kStdOutputHandle), text, TextLength(text), &written, nullptr);
}

void WriteNumber(uint32_t value) {
  Text text;
  text << value;
  Write(text.text);
}

// Leaves the line open: the caller adds its details and must write the line end itself. The count
// raised here decides the exit code in Run.
void BeginFailure(const char* what) {
  ++g_failures;
  Write("FAILED: ");
  Write(g_step);
  Write(": ");
  Write(what);
}

// A failure is counted and the run goes on. Where later lines depend on what was checked, the
// caller has to return by itself.
void Expect(bool held, const char* what) {
  if (held) return;
  BeginFailure(what);
  Write("\n");
}

// Both sides are compared and printed unsigned: an answer of -1 appears as 4294967295.
void ExpectEqual(uint32_t actual, uint32_t expected, const char* what) {
  if (actual == expected) return;
  BeginFailure(what);
  Write(": ");
  WriteNumber(actual);
  Write(", expected ");
  WriteNumber(expected);
  Write("\n");
}

// --- bytes and files ---------------------------------------------------------

void FillBytes(void* object, uint8_t value, uint32_t size) {
  uint8_t* bytes = static_cast<uint8_t*>(object);
  // A compiler may turn this loop into a call of memset, which memory.cc provides.
  for (uint32_t i = 0; i < size; ++i) bytes[i] = value;
}

bool SameBytes(const void* a, const void* b, uint32_t size) {
  const uint8_t* left = static_cast<const uint8_t*>(a);
  const uint8_t* right = static_cast<const uint8_t*>(b);
  // The first difference ends the comparison; a size of 0 counts as equal.
  for (uint32_t i = 0; i < size; ++i) {
    if (left[i] != right[i]) return false;
  }
  return true;
}

bool SameText(const char* a, const char* b) {
  uint32_t length = TextLength(a);
  // The lengths come first, so that SameBytes reads no further than the end of either text.
  return length == TextLength(b) && SameBytes(a, b, length);
}

// The destination must have room for the text and its NUL. The caller copies the proxy texts, of
// which the longest takes 12 bytes.
void CopyText(char* destination, const char* text) {
  uint32_t length = TextLength(text);
  for (uint32_t i = 0; i <= length; ++i) destination[i] = text[i];
}

uint32_t ReadLittleEndian(const uint8_t* bytes) {
  // A byte is promoted to int before a shift, and a top byte of 0x80 or more does not fit an int
  // once moved up by 24, hence the cast. The bytes 00 28 6B EE give 0xEE6B2800, which is
  // 4000000000, the number of the second account.
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The host's directory, with its final backslash.
Text g_directory;

// Only the first `length` bytes belong to the file last read; those behind them may be left from
// an earlier one.
struct FileBytes {
  uint8_t bytes[4096];
  uint32_t length;
};

// One file of the installation, read whole; false, reported, when it cannot
// be, or is larger than the buffer.
bool ReadInstallationFile(const char* relative, FileBytes* file) {
  Text path;
  path << g_directory.text << relative;
  // On this path and when the open fails, *file still holds what was read before, so callers look
  // at it only after true.
  if (!path.fits) {
    Expect(false, "a path below the host's directory does not fit");
    return false;
  }
  // Sharing write access as well lets this open succeed beside a handle that has the file open for
  // writing, provided that handle shares reading.
  win::Handle handle =
      CreateFileA(path.text, win::kGenericRead, win::kFileShareRead | win::kFileShareWrite, nullptr,
                  win::kOpenExisting, win::kFileAttributeNormal, nullptr);
  if (handle == win::kInvalidHandle) {
    BeginFailure("cannot open ");
    Write(relative);
    Write("\n");
    return false;
  }
  file->length = 0;
  bool read = true;
  // A read may give fewer bytes than asked for, so pieces are added up until one comes back empty.
  for (;;) {
    uint32_t got = 0;
    // A full buffer has to be caught before the read: asking for 0 bytes would give 0 and look
    // like the end of the file. A file of exactly 4096 bytes is therefore refused too, and the
    // largest one accepted has 4095.
    if (file->length == sizeof file->bytes ||
        ReadFile(handle, file->bytes + file->length, sizeof file->bytes - file->length, &got,
                 nullptr) == 0) {
      read = false;
      break;
    }
    // Success with no bytes is how ReadFile tells the end of a file.
    if (got == 0) break;
    file->length += got;
  }
  CloseHandle(handle);
  if (!read) {
    BeginFailure("cannot read all of ");
    Write(relative);
    Write("\n");
  }
  return read;
}

bool Contains(const FileBytes& file, const char* text) {
  uint32_t length = TextLength(text);
  // The sum keeps the comparison inside the bytes read: a text longer than the file is not
  // compared at all, and the last place tried is the one where it ends with the file.
  for (uint32_t at = 0; at + length <= file.length; ++at) {
    if (SameBytes(file.bytes + at, text, length)) return true;
  }
  return false;
}

// Not on the stack: a frame over a page needs stack probes (__chkstk), which
// come with the C runtime.
FileBytes g_file;

// --- the installation --------------------------------------------------------

bool FindHostDirectory() {
  char path[win::kMaxPath];
  uint32_t length = GetModuleFileNameA(nullptr, path, sizeof path);
  // GetModuleFileNameA gives 0 on failure and the full buffer size when it had to cut the path, so
  // neither may be used.
  if (length == 0 || length >= sizeof path) return false;
  while (length > 0 && path[length - 1] != '\\') --length;
  // Ended behind the last backslash: "C:\t\host.exe" becomes "C:\t\". A path without one shrinks
  // to nothing and is answered with false below.
  path[length] = '\0';
  // This appends, so the function may run only once in a process.
  g_directory << path;
  return length > 0 && g_directory.fits;
}

// What the host's installation holds before the module first runs.
bool PrepareInstallation() {
  // The parent comes first, because CreateDirectoryA makes one level at a time.
  const char* const directories[] = {"Config", "Config\\Users"};
  for (const char* relative : directories) {
    Text path;
    path << g_directory.text << relative;
    if (!path.fits) return false;
    // A directory that is there already is accepted, but what it holds is not cleared:
    // CheckEmptyInstallation needs one in which no account is saved.
    if (CreateDirectoryA(path.text, nullptr) == 0 && GetLastError() != win::kErrorAlreadyExists) {
      return false;
    }
  }
  return true;
}

// --- the checks --------------------------------------------------------------

void CheckIdentity(IClientStorage* storage) {
  g_step = "identity";
  ExpectEqual(static_cast<uint32_t>(storage->GetComponentID()), kavri::kStorageComponentID,
              "GetComponentID");
  ExpectEqual(static_cast<uint32_t>(storage->GetComponentConstant()),
              kavri::kStorageComponentConstant, "GetComponentConstant");
}

// Has to run before any account is saved. The list is filled with kCallerByte first, so that a
// field the module did not write shows as 0xCD bytes.
void CheckEmptyInstallation(IClientStorage* storage) {
  g_step = "empty installation";
  AccountList list;
  FillBytes(&list, kCallerByte, sizeof list);
  ExpectEqual(storage->GetAccountList(&list), 1, "GetAccountList answer");
  ExpectEqual(list.Count, 0, "accounts listed");
  ExpectEqual(list.Reserved, 0xCDCD, "AccountList.Reserved, the caller's");
  ExpectEqual(list.Entries[0].Uin, 0xCDCDCDCD, "an entry past Count, the caller's");
  // Starts at 1 so that the 0 expected below can only have been written by the module.
  uint32_t last = 1;
  ExpectEqual(storage->GetLastUin(&last), 0, "GetLastUin answer with no account");
  ExpectEqual(last, 0, "last account with none");
}

struct Account {
  const char* name;
  uint32_t uin;
  int32_t incognito;
  uint8_t flag;
  uint8_t firstDataByte;  // then counting up
};

// Saved in this order; the second takes the place of the first as the last
// account, and stays last until it is removed.
constexpr Account kAccounts[] = {
    {"first account", 12345, 1, 0x5A, 0x10},
    {"second account", 4000000000u, 0, 0xA5, 0xE0},
};

// SaveTime stays 0 from the fill, so a time found after the save is one that the module supplied.
AccountInfo InfoOf(const Account& account) {
  AccountInfo info;
  FillBytes(&info, 0, sizeof info);
  info.Size = sizeof info;
  info.Uin = account.uin;
  info.IfIncog = account.incognito;
  info.AccountFlag = account.flag;
  for (uint32_t i = 0; i < sizeof info.AccountData; ++i) {
    // Each byte differs from its neighbours, so shifted data would be noticed: the 16 bytes run
    // from 0x10 to 0x1F for the first account and from 0xE0 to 0xEF for the second.
    info.AccountData[i] = static_cast<uint8_t>(account.firstDataByte + i);
  }
  return info;
}

// Record `index` of Account.cfg holds the account's number, data and flag;
// its save time into *saveTime.
void CheckAccountRecord(const AccountInfo& info, uint32_t index, uint32_t* saveTime) {
  *saveTime = 0;
  // Returning early leaves *saveTime at 0, which then fails the caller's check of the time as
  // well.
  if (!ReadInstallationFile("Config\\Account.cfg", &g_file)) return;
  ExpectEqual(g_file.length, kRecordSize * (index + 1), "length of Account.cfg");
  // A file that is too long is still examined after the report, but in one that is too short the
  // record would reach into bytes that were not read from it.
  if (g_file.length < kRecordSize * (index + 1)) return;
  const uint8_t* record = g_file.bytes + kRecordSize * index;
  ExpectEqual(ReadLittleEndian(record), info.Uin, "number in Account.cfg");
  Expect(SameBytes(record + 4, info.AccountData, sizeof info.AccountData), "data in Account.cfg");
  // For the second record, which starts at 25, the data lies at 29 to 44, the flag at 45 and the
  // time at 46 to 49.
  ExpectEqual(record[20], info.AccountFlag, "flag in Account.cfg");
  *saveTime = ReadLittleEndian(record + 21);
}

void CheckListedAccount(IClientStorage* storage, const AccountInfo& info, uint32_t count,
                        uint32_t saveTime) {
  AccountList list;
  FillBytes(&list, kCallerByte, sizeof list);
  ExpectEqual(storage->GetAccountList(&list), 1, "GetAccountList answer");
  ExpectEqual(list.Count, count, "accounts listed");
  const AccountInfo* entry = nullptr;
  // Count comes from the module, so the capacity bounds the loop too: a wrong Count must not lead
  // past the array.
  for (uint32_t i = 0; i < list.Count && i < kavri::kAccountListCapacity; ++i) {
    // Looked up by number and not by position, so that the order of the list does not matter here.
    if (list.Entries[i].Uin == info.Uin) entry = &list.Entries[i];
  }
  if (entry == nullptr) {
    Expect(false, "the saved account is not listed");
    return;
  }
  ExpectEqual(entry->Size, sizeof(AccountInfo), "AccountInfo.Size");
  ExpectEqual(entry->SaveTime, saveTime, "SaveTime listed, against Account.cfg");
  ExpectEqual(static_cast<uint32_t>(entry->IfIncog), static_cast<uint32_t>(info.IfIncog),
              "IfIncog listed");
  ExpectEqual(entry->AccountFlag, info.AccountFlag, "AccountFlag listed");
  Expect(SameBytes(entry->AccountData, info.AccountData, sizeof info.AccountData),
         "AccountData listed");
}

// IfIncog has no place in the 25-byte record; it is looked for in the account's own file, for the
// first account "IfIncog=1" in Config\Users\12345\Config.ini.
void CheckUserConfig(const AccountInfo& info) {
  Text relative;
  relative << "Config\\Users\\" << info.Uin << "\\Config.ini";
  Text option;
  option << "IfIncog=" << static_cast<uint32_t>(info.IfIncog);
  // No else is needed: a file that cannot be read has already been reported.
  if (ReadInstallationFile(relative.text, &g_file)) {
    Expect(Contains(g_file, option.text), "the account's Config.ini lacks its IfIncog");
  }
}

// After each save the record in the file is checked first, because its time is then what the list
// must show. The index is also the record's place, which holds only if Account.cfg had no records
// at the start.
void CheckSavedAccounts(IClientStorage* storage) {
  for (uint32_t index = 0; index < sizeof kAccounts / sizeof kAccounts[0]; ++index) {
    g_step = kAccounts[index].name;
    const AccountInfo info = InfoOf(kAccounts[index]);
    ExpectEqual(storage->SaveAccount(&info), 1, "SaveAccount answer");
    uint32_t saveTime = 0;
    CheckAccountRecord(info, index, &saveTime);
    // A lower bound and no exact time: it catches a time of 0 and other small numbers.
    Expect(saveTime > 1600000000u, "SaveTime in Account.cfg is not the time of the save");
    CheckListedAccount(storage, info, index + 1, saveTime);
    CheckUserConfig(info);
    uint32_t last = 0;
    ExpectEqual(storage->GetLastUin(&last), 1, "GetLastUin answer");
    ExpectEqual(last, info.Uin, "last account");
    Text lastKey;
    lastKey << "LastVexaUin=" << info.Uin;
    if (ReadInstallationFile("Config\\Info.ini", &g_file)) {
      Expect(Contains(g_file, lastKey.text), "Info.ini lacks the last account");
    }
  }
}

// The pointer to member lets one table both fill the settings sent and check the settings read
// back.
struct ProxyText {
  const char* name;
  char (ProxySettings::*field)[kavri::kProxyTextSize];
  const char* value;
};

// Named because it is used twice: as a value sent, and as the text that Info.ini must not contain.
constexpr char kPassword[] = "s3cret-Pass";

void CheckProxySettings(IClientStorage* storage) {
  g_step = "proxy settings";
  const ProxyText texts[] = {
      {"ProxyIP", &ProxySettings::ProxyIP, "192.0.2.7"},
      {"ProxyUserName", &ProxySettings::ProxyUserName, "alice"},
      {"ProxyUserPwd", &ProxySettings::ProxyUserPwd, kPassword},
      {"ProxyDomain", &ProxySettings::ProxyDomain, "EXAMPLE"},
  };
  ProxySettings sent;
  FillBytes(&sent, 0, sizeof sent);
  sent.Size = sizeof sent;
  sent.IfUseProxy = 1;
  sent.ProxyType = 2;
  sent.ProxyPort = 8080;
  for (const ProxyText& text : texts) CopyText(sent.*text.field, text.value);
  ExpectEqual(storage->SaveProxySettings(&sent), 1, "SaveProxySettings answer");

  // Filled with kCallerByte and not zeroed, so that a field the module skipped cannot pass for one
  // it wrote.
  ProxySettings read;
  FillBytes(&read, kCallerByte, sizeof read);
  ExpectEqual(storage->GetProxySettings(&read), 1, "GetProxySettings answer");
  ExpectEqual(read.Size, sizeof(ProxySettings), "ProxySettings.Size");
  ExpectEqual(read.IfUseProxy, 1, "IfUseProxy");
  ExpectEqual(read.ProxyType, 2, "ProxyType");
  ExpectEqual(read.ProxyPort, 8080, "ProxyPort");
  // Two bytes joined into one number, so that a change to either of them fails the check.
  ExpectEqual(read.Unused[0] | read.Unused[1] << 8, 0xCDCD, "ProxySettings.Unused, the caller's");
  ExpectEqual(read.UnusedEnd[0] | read.UnusedEnd[1] << 8, 0xCDCD,
              "ProxySettings.UnusedEnd, the caller's");
  for (const ProxyText& text : texts) {
    const char* value = read.*text.field;
    bool ended = false;
    // The end is looked for inside the field first: SameText below would otherwise run past a
    // field without a NUL, and the && keeps it from being called then.
    for (uint32_t i = 0; i < kavri::kProxyTextSize; ++i) ended = ended || value[i] == '\0';
    Expect(ended && SameText(value, text.value), text.name);
  }
  if (ReadInstallationFile("Config\\Info.ini", &g_file)) {
    Expect(Contains(g_file, "ProxyPort=8080"), "Info.ini lacks ProxyPort");
    // Together with the comparison above: the password comes back as it was sent, yet does not
    // stand in the file as plain text.
    Expect(!Contains(g_file, kPassword), "Info.ini holds the proxy password in clear");
  }
}

// Relies on CheckSavedAccounts having left both accounts saved, with the second as the last one.
void CheckRemovedAccount(IClientStorage* storage) {
  g_step = "removal of the second account";
  const AccountInfo kept = InfoOf(kAccounts[0]);
  const uint32_t removed = kAccounts[1].uin;
  ExpectEqual(storage->RemoveAccount(removed), 1, "RemoveAccount answer");
  ExpectEqual(storage->RemoveAccount(removed), 0, "RemoveAccount answer, once removed");
  uint32_t last = 1;
  // The account that remains does not move up: with the last one removed there is no last account
  // until another save.
  ExpectEqual(storage->GetLastUin(&last), 0, "GetLastUin answer, the last account removed");
  ExpectEqual(last, 0, "last account, removed");

  AccountList list;
  FillBytes(&list, kCallerByte, sizeof list);
  ExpectEqual(storage->GetAccountList(&list), 1, "GetAccountList answer");
  ExpectEqual(list.Count, 1, "accounts listed");
  ExpectEqual(list.Entries[0].Uin, kept.Uin, "the account left");

  // Removal clears the record where it stands.
  if (ReadInstallationFile("Config\\Account.cfg", &g_file)) {
    // The file keeps its 50 bytes: the record at 0 still has its number, and the one at 25 has the
    // number 0.
    ExpectEqual(g_file.length, 2 * kRecordSize, "length of Account.cfg");
    if (g_file.length == 2 * kRecordSize) {
      ExpectEqual(ReadLittleEndian(g_file.bytes), kept.Uin, "number of the record kept");
      ExpectEqual(ReadLittleEndian(g_file.bytes + kRecordSize), 0, "number of the removed record");
    }
  }
}

// Gives the exit code: 2 when the host or the module could not be set up, 1 when a check failed or
// the component was not made, 0 when everything held.
uint32_t Run() {
  g_step = "start";
  if (!FindHostDirectory()) {
    Expect(false, "the host's directory");
    return 2;
  }
  if (!PrepareInstallation()) {
    Expect(false, "Config\\Users cannot be created beside the host");
    return 2;
  }
  ModuleExports exports = {};
  // A text means failure and null success, so the body runs only when there is something to
  // report.
  if (const char* failed = OpenModule(g_directory.text, &exports)) {
    Expect(false, failed);
    return 2;
  }
  g_step = "exports";
  ExpectEqual(static_cast<uint32_t>(exports.setRegistry(nullptr)), 0, "SetDLLRegistry answer");
  Expect(exports.create(kUnknownComponentID, kCreatorId) == nullptr,
         "CreateComponent of an unknown class");
  kavri::IComponent* component = exports.create(kavri::kStorageComponentID, kCreatorId);
  if (component == nullptr) {
    Expect(false, "CreateComponent of the Storage component");
    return 1;
  }
  // The class asked for: the Storage component, whose interface this is.
  IClientStorage* storage = static_cast<IClientStorage*>(component);
  CheckIdentity(storage);
  // Wrong answers there mean the slots are not where the header puts them:
  // the other slots are not called.
  if (g_failures == 0) {
    CheckEmptyInstallation(storage);
    CheckSavedAccounts(storage);
    CheckProxySettings(storage);
    CheckRemovedAccount(storage);
  }
  // Comes before CloseModule, since the component's code is in the module and may be gone after
  // that.
  storage->Release();
  g_step = "end";
  if (const char* failed = CloseModule()) Expect(false, failed);
  // Read last, so that a failure to close the module counts too.
  return g_failures == 0 ? 0 : 1;
}

}  // namespace

// The process starts here: there is no C runtime to call main.
extern "C" [[noreturn]] void __stdcall HostEntry() {
  uint32_t code = Run();
  if (code == 0) {
    Write("msvc host: every check held\n");
  } else {
    Write("msvc host: failed checks: ");
    WriteNumber(g_failures);
    Write("\n");
  }
  // There is no caller to return to, so the process has to be ended here with the code from Run.
  ExitProcess(code);
}
