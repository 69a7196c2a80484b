// The document that export writes and import reads: an installation's
// accounts, last account and proxy settings as one JSON object (the README
// shows it). Read, it is checked whole before anything is written.
#ifndef KAVRI_TOOLS_TRANSFER_DOCUMENT_H_
#define KAVRI_TOOLS_TRANSFER_DOCUMENT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kavri/client_storage.h"

namespace kavri {
namespace tool {

// The deepest nesting of arrays and objects a document may have. The
// document itself needs three levels; the limit keeps the parser and the
// destruction of what it builds, which recurse, far from the stack's end.
constexpr size_t kMaxDocumentNesting = 64;

// A save time may lie this far after the clock of the importing computer
// (another computer's clock may be ahead), and no further.
constexpr uint32_t kFutureSaveTimeAllowance = 24 * 60 * 60;

// What the document says of the proxy password.
enum class DocumentPassword {
  kAbsent,  // no "password": the installation keeps its own
  kClear,   // null or "": no password
  kGiven,   // a password, in ProxySettings::ProxyUserPwd
};

struct TransferDocument {
  std::vector<AccountInfo> accounts;  // in the document's order
  bool hasLast = false;
  uint32_t last = 0;
  ProxySettings proxy = {};
  DocumentPassword password = DocumentPassword::kAbsent;
  bool passwordSet = false;  // as the exporting installation gave it
};

// The document as export writes it, with its trailing line end: the
// accounts newest first, as listed; the last account (0: none); the
// password only when `withPassword`.
std::string WriteTransferDocument(const std::string& installation, const AccountList& list,
                                  uint32_t last, const ProxySettings& settings, bool withPassword);

// Reads and checks a document: its format and version, every key known,
// nested kMaxDocumentNesting deep at most, account numbers above 10000,
// save times no later than a day after `now`, texts the module can store,
// the last account among the accounts. Bad input naming what is wrong,
// and saying that nothing was imported, when it is not one this tool reads.
TransferDocument ReadTransferDocument(const std::string& bytes, uint32_t now);

}  // namespace tool
}  // namespace kavri

#endif  // KAVRI_TOOLS_TRANSFER_DOCUMENT_H_
