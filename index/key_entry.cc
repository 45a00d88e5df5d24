// Key records as callers build and read them.
#include <cstring>

#include "index/internal.h"

using namespace index_layout;

// Checks the key before writing, so a refused key leaves the record as it was. A NUL inside the
// key is refused because readers stop at the first one and would see a shorter key. Bytes behind
// the new NUL keep their old values.
bool key_entry_set_key(KeyEntry& record, std::string_view key) {
  if (key.size() > static_cast<std::size_t>(longest_key) || key.find('\0') != std::string_view::npos) return false;
  std::memcpy(record.bytes.data() + entry_key, key.data(), key.size());
  record.bytes[entry_key + key.size()] = 0;
  return true;
}

std::optional<KeyEntry> make_key_entry(std::string_view key, std::int32_t address) {
  KeyEntry record;
  if (!key_entry_set_key(record, key)) return std::nullopt;
  set_right(record.bytes.data(), -1);
  set_address(record.bytes.data(), address);
  return record;
}

void key_entry_set_address(KeyEntry& record, std::int32_t address) { set_address(record.bytes.data(), address); }

std::string_view key_entry_key(const KeyEntry& record) {
  const char* key = key_of(record.bytes.data());
  // The search stops at the record's end: 33 - 8 leaves 25 bytes, and a record with no NUL there
  // yields all 25, one more than key_entry_set_key accepts.
  const void* nul = std::memchr(key, 0, key_record_size - entry_key);
  std::size_t n = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - key) : key_record_size - entry_key;
  return {key, n};
}

std::int32_t key_entry_address(const KeyEntry& record) { return address_of(record.bytes.data()); }
std::int32_t key_entry_right(const KeyEntry& record) { return right_of(record.bytes.data()); }
