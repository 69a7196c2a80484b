/* A host written in C, built as the Microsoft toolchain builds one
 * (freestanding, no C runtime, kernel32 alone): it includes the public
 * headers as C, loads the module, and calls every slot of IClientStorage
 * through the C declarations (on 32-bit x86 the __fastcall form of a
 * thiscall slot). It checks each answer and what comes back, says on
 * standard output what failed, and ends with exit code 0 only when
 * everything held. */
#include "kavri/client_storage.h"
#include "kavri/exports.h"

/* The kernel32 functions it calls, from their documented signatures;
 * stdcall, stated, so that a host built with another default convention
 * still calls them right. */
typedef int Bool;
__declspec(dllimport) void* __stdcall LoadLibraryA(const char* fileName);
__declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);
__declspec(dllimport) Bool __stdcall FreeLibrary(void* module);
__declspec(dllimport) uint32_t
    __stdcall GetModuleFileNameA(void* module, char* name, uint32_t size);
__declspec(dllimport) Bool __stdcall CreateDirectoryA(const char* path, void* security);
__declspec(dllimport) Bool __stdcall WriteFile(void* file, const void* buffer, uint32_t size,
                                               uint32_t* written, void* overlapped);
__declspec(dllimport) void* __stdcall GetStdHandle(uint32_t which);
__declspec(dllimport) void __stdcall ExitProcess(uint32_t exitCode);

#define STD_OUTPUT_HANDLE ((uint32_t)-11)
#define MAX_PATH 260

static uint32_t g_failures;

static uint32_t Length(const char* text) {
  uint32_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

static void Say(const char* text) {
  uint32_t written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, Length(text), &written, 0);
}

static void Expect(int held, const char* what) {
  if (held) return;
  ++g_failures;
  Say("FAILED: ");
  Say(what);
  Say("\n");
}

static int SameText(const char* a, const char* b) {
  uint32_t i = 0;
  for (; a[i] != '\0' && a[i] == b[i]; ++i) {
  }
  return a[i] == b[i];
}

/* The host's directory with `name` behind it. */
static void HostPath(const char* name, char (*path)[MAX_PATH]) {
  uint32_t length = GetModuleFileNameA(0, *path, MAX_PATH);
  while (length > 0 && (*path)[length - 1] != '\\') --length;
  for (uint32_t i = 0; name[i] != '\0' && length + 1 < MAX_PATH; ++i) (*path)[length++] = name[i];
  (*path)[length] = '\0';
}

/* Not on the stack: a frame over a page needs stack probes, which come with
 * the C runtime. */
static KavriAccountList g_list;
static KavriProxySettings g_proxy;

void __stdcall HostEntry(void) {
  char path[MAX_PATH];
  HostPath("Config", &path);
  CreateDirectoryA(path, 0);
  HostPath("Config\\Users", &path);
  CreateDirectoryA(path, 0);
  HostPath("kavri_storage.dll", &path);
  void* module = LoadLibraryA(path);
  Expect(module != 0, "LoadLibraryA of kavri_storage.dll");
  if (module == 0) ExitProcess(1);
  KavriSetDLLRegistryFunction setRegistry =
      (KavriSetDLLRegistryFunction)GetProcAddress(module, "SetDLLRegistry");
  KavriCreateComponentFunction create =
      (KavriCreateComponentFunction)GetProcAddress(module, "CreateComponent");
  Expect(setRegistry != 0 && create != 0, "GetProcAddress of the exports");
  if (setRegistry == 0 || create == 0) ExitProcess(1);
  Expect(setRegistry(0) == 0, "SetDLLRegistry answers 0");
  Expect(create(5, 1) == 0, "no component of ComponentID 5");

  KavriIComponent* component = create(KAVRI_STORAGE_COMPONENT_ID, 77);
  Expect(component != 0, "CreateComponent(4)");
  if (component == 0) ExitProcess(1);
  Expect(component->slots->GetComponentID(KAVRI_SLOT_THIS(component)) == 4, "GetComponentID");
  Expect(component->slots->GetComponentConstant(KAVRI_SLOT_THIS(component)) == 1,
         "GetComponentConstant");
  /* The Storage component's IComponent part comes first in it. */
  KavriIClientStorage* storage = (KavriIClientStorage*)component;
  const KavriIClientStorageSlots* slots = storage->slots;

  KavriAccountInfo info = {0};
  info.Uin = 20001;
  info.IfIncog = 1;
  info.AccountFlag = 7;
  info.AccountData[0] = 'c';
  Expect(slots->SaveAccount(KAVRI_SLOT_THIS(storage), &info) == 1, "SaveAccount");
  g_list.Reserved = 0xABCD;
  Expect(slots->GetAccountList(KAVRI_SLOT_THIS(storage), &g_list) == 1, "GetAccountList");
  Expect(g_list.Reserved == 0xABCD, "the list's Reserved kept");
  Expect(g_list.Count == 1 && g_list.Entries[0].Size == 36 && g_list.Entries[0].Uin == 20001 &&
             g_list.Entries[0].IfIncog == 1 && g_list.Entries[0].AccountFlag == 7 &&
             g_list.Entries[0].AccountData[0] == 'c',
         "the account listed as saved");
  uint32_t last = 0;
  Expect(slots->GetLastUin(KAVRI_SLOT_THIS(storage), &last) == 1 && last == 20001, "GetLastUin");

  g_proxy.IfUseProxy = 1;
  g_proxy.ProxyType = 2;
  g_proxy.ProxyPort = 3128;
  g_proxy.ProxyIP[0] = 'c';
  g_proxy.ProxyUserPwd[0] = 'p';
  Expect(slots->SaveProxySettings(KAVRI_SLOT_THIS(storage), &g_proxy) == 1, "SaveProxySettings");
  KavriProxySettings* read = &g_proxy;
  read->ProxyPort = 0;
  read->ProxyIP[0] = '\0';
  read->ProxyUserPwd[0] = '\0';
  Expect(slots->GetProxySettings(KAVRI_SLOT_THIS(storage), read) == 1, "GetProxySettings");
  Expect(read->Size == 528 && read->IfUseProxy == 1 && read->ProxyType == 2 &&
             read->ProxyPort == 3128 && SameText(read->ProxyIP, "c") &&
             SameText(read->ProxyUserPwd, "p"),
         "the proxy settings read back");

  Expect(slots->RemoveAccount(KAVRI_SLOT_THIS(storage), 20001) == 1, "RemoveAccount");
  Expect(slots->RemoveAccount(KAVRI_SLOT_THIS(storage), 20001) == 0, "RemoveAccount again");
  last = 1;
  Expect(slots->GetLastUin(KAVRI_SLOT_THIS(storage), &last) == 0 && last == 0,
         "no last account after the removal");
  slots->Release(KAVRI_SLOT_THIS(storage));
  Expect(FreeLibrary(module) != 0, "FreeLibrary");
  if (g_failures == 0) Say("c host: every slot answered as it should\n");
  ExitProcess(g_failures == 0 ? 0 : 1);
}
