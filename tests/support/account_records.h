// Records of Config/Account.cfg built and read byte by byte, as the file
// holds them: number, 16 data bytes, flag, save time; 25 bytes, little-endian.
#ifndef KAVRI_TESTS_SUPPORT_ACCOUNT_RECORDS_H_
#define KAVRI_TESTS_SUPPORT_ACCOUNT_RECORDS_H_

#include <algorithm>
#include <cstdint>
#include <string>

namespace kavri {
namespace test {

// One record; `data` is cut or padded with zero bytes to 16.
inline std::string Record(uint32_t uin, uint32_t saveTime, uint8_t flag = 0,
                          const std::string& data = "") {
  std::string bytes;
  auto put32 = [&bytes](uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  put32(uin);
  bytes += data.substr(0, 16) + std::string(16 - std::min<size_t>(16, data.size()), '\0');
  bytes.push_back(static_cast<char>(flag));
  put32(saveTime);
  return bytes;
}

// A removed account's record: 25 zero bytes.
inline std::string ClearedRecord() { return std::string(25, '\0'); }

// The number of the record at `index` of the file's bytes.
inline uint32_t RecordUin(const std::string& file, size_t index) {
  uint32_t value = 0;
  for (size_t i = 4; i-- > 0;) value = (value << 8) | static_cast<uint8_t>(file[index * 25 + i]);
  return value;
}

}  // namespace test
}  // namespace kavri

#endif  // KAVRI_TESTS_SUPPORT_ACCOUNT_RECORDS_H_
