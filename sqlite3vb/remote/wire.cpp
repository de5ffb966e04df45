/*
 * Encodes requests and decodes responses as little-endian fields padded to whole words.
 * MessageWriter reserves the header, appends fields, and fills in the body length in Finish.
 * Reader walks a caller-owned buffer, and its reads go through Take, which checks the bounds
 * before moving the position. DecodeRows builds on Reader to read column names and then rows up to
 * an end marker, adding to a batch that may span several responses.
 */
#include "remote/wire.h"

#include <bit>
#include <cstring>

namespace sqlite3vb::remote {

namespace {

// Assembling the value byte by byte, highest first, makes the result independent of the host's
// byte order and of the alignment of `p`.
uint64_t LoadLE64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

uint32_t LoadLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

void StoreLE(uint8_t* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    p[i] = static_cast<uint8_t>(v);
    v >>= 8;
  }
}

// Rounds up to whole words: with 8-byte words, 9 becomes 16 while 8 stays 8.
size_t Padded(size_t size) { return (size + kWord - 1) / kWord * kWord; }

bool KnownType(uint8_t code) {
  switch (static_cast<ValueType>(code)) {
    case ValueType::kInteger:
    case ValueType::kFloat:
    case ValueType::kText:
    case ValueType::kBlob:
    case ValueType::kNull:
    case ValueType::kUnixTime:
    case ValueType::kIso8601:
    case ValueType::kBoolean:
      return true;
  }
  return false;
}

}  // namespace

// Reads the first six bytes, so the caller must supply at least that many.
Header DecodeHeader(const uint8_t* bytes) {
  return {LoadLE32(bytes), bytes[4], bytes[5]};
}

// The length field stays zero until Finish, since the body's size is not known yet.
MessageWriter::MessageWriter(Request type) {
  buffer_.reserve(64);
  buffer_.resize(kHeaderSize, 0);
  buffer_[4] = static_cast<uint8_t>(type);
}

void MessageWriter::Bytes(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  buffer_.insert(buffer_.end(), p, p + size);
}

void MessageWriter::Pad() { buffer_.resize(Padded(buffer_.size()), 0); }

void MessageWriter::U64(uint64_t value) {
  uint8_t word[kWord];
  StoreLE(word, value, 8);
  Bytes(word, kWord);
}

void MessageWriter::I64(int64_t value) { U64(static_cast<uint64_t>(value)); }

void MessageWriter::U32Pair(uint32_t first, uint32_t second) {
  // `first` takes the low half, so it comes first in the little-endian output.
  U64(static_cast<uint64_t>(first) | (static_cast<uint64_t>(second) << 32));
}

bool MessageWriter::Text(std::string_view text) {
  // The zero byte ends the text on the wire, so one inside it would cut the value short for the
  // reader. Refusal happens before anything is written.
  if (text.find('\0') != std::string_view::npos) return false;
  Bytes(text.data(), text.size());
  buffer_.push_back(0);
  Pad();
  return true;
}

bool MessageWriter::Params(std::span<const Value> values) {
  // Both checks run before the first byte is appended, so a refused list leaves the message as it
  // was.
  if (values.size() > kMaxParameters) return false;
  for (const Value& v : values) {
    if ((v.type == ValueType::kText || v.type == ValueType::kIso8601) &&
        v.bytes.find('\0') != std::string::npos) {
      return false;
    }
  }
  // The count byte and the type bytes, padded to a word together.
  buffer_.push_back(static_cast<uint8_t>(values.size()));
  // Three parameters make 1 + 3 = 4 bytes, which Pad then fills up to one 8-byte word.
  for (const Value& v : values) buffer_.push_back(static_cast<uint8_t>(v.type));
  Pad();
  for (const Value& v : values) {
    switch (v.type) {
      case ValueType::kInteger:
      case ValueType::kUnixTime:
        I64(v.integer);
        break;
      case ValueType::kBoolean:
        U64(v.integer != 0 ? 1 : 0);
        break;
      case ValueType::kFloat:
        U64(std::bit_cast<uint64_t>(v.real));
        break;
      case ValueType::kText:
      case ValueType::kIso8601:
        // The result can be ignored because embedded zeros were ruled out above.
        Text(v.bytes);
        break;
      case ValueType::kBlob:
        // The length is the blob's true size without padding, so the reader can tell data from
        // filler.
        U64(v.bytes.size());
        Bytes(v.bytes.data(), v.bytes.size());
        Pad();
        break;
      case ValueType::kNull:
        // A null still occupies a word, and Reader::Row consumes one for it.
        U64(0);
        break;
    }
  }
  return true;
}

std::vector<uint8_t> MessageWriter::Finish() {
  // The length counts words after the header: a 24-byte body is stored as 3 with 8-byte words.
  StoreLE(buffer_.data(), (buffer_.size() - kHeaderSize) / kWord, 4);
  std::vector<uint8_t> out;
  // The swap leaves the buffer empty, without even a header, so the writer cannot be used for
  // another message.
  out.swap(buffer_);
  return out;
}

bool Reader::Take(size_t size, const uint8_t*& at) {
  // Once failed_ is set, further reads are refused even if enough bytes remain. `at` points into
  // the caller's buffer and is not a copy.
  if (failed_ || Remaining() < size) return Fail();
  at = p_;
  p_ += size;
  return true;
}

bool Reader::U64(uint64_t& value) {
  const uint8_t* at = nullptr;
  if (!Take(kWord, at)) return false;
  value = LoadLE64(at);
  return true;
}

bool Reader::I64(int64_t& value) {
  uint64_t v = 0;
  if (!U64(v)) return false;
  value = static_cast<int64_t>(v);
  return true;
}

bool Reader::U32Pair(uint32_t& first, uint32_t& second) {
  uint64_t v = 0;
  if (!U64(v)) return false;
  first = static_cast<uint32_t>(v);
  second = static_cast<uint32_t>(v >> 32);
  return true;
}

bool Reader::F64(double& value) {
  uint64_t v = 0;
  if (!U64(v)) return false;
  value = std::bit_cast<double>(v);
  return true;
}

// Neither moves the position nor records a failure, so the same word can still be read as
// something else.
bool Reader::Peek(uint64_t& value) const {
  if (failed_ || Remaining() < kWord) return false;
  value = LoadLE64(p_);
  return true;
}

bool Reader::Text(std::string& value) {
  if (failed_) return false;
  const void* zero = std::memchr(p_, 0, Remaining());
  if (zero == nullptr) return Fail();
  const size_t length =
      static_cast<size_t>(static_cast<const uint8_t*>(zero) - p_);
  // Terminator and padding must be present too: "hello" needs 6 bytes and so takes a full 8-byte
  // word.
  const size_t size = Padded(length + 1);
  const uint8_t* at = nullptr;
  if (!Take(size, at)) return false;
  value.assign(reinterpret_cast<const char*>(at), length);
  return true;
}

bool Reader::Blob(std::string& value) {
  uint64_t length = 0;
  if (!U64(length)) return false;
  // Checked before rounding up, so a huge length can neither overflow in Padded nor be truncated
  // by the cast to size_t.
  if (length > Remaining()) return Fail();
  const size_t size = Padded(static_cast<size_t>(length));
  const uint8_t* at = nullptr;
  if (!Take(size, at)) return false;
  value.assign(reinterpret_cast<const char*>(at), static_cast<size_t>(length));
  return true;
}

bool Reader::Row(size_t columns, std::vector<Value>& values) {
  // Type codes are packed two to a byte: 5 columns need 3 bytes, padded to one 8-byte word.
  const size_t header = Padded((columns + 1) / 2);
  const uint8_t* types = nullptr;
  if (!Take(header, types)) return false;
  values.resize(columns);
  for (size_t i = 0; i < columns; ++i) {
    // Even columns use the low four bits and odd ones the high four, so column 3 is the high half
    // of byte 1.
    const uint8_t code =
        (i % 2 == 0) ? (types[i / 2] & 0x0f) : (types[i / 2] >> 4);
    if (!KnownType(code)) return Fail();
    Value& v = values[i];
    v.type = static_cast<ValueType>(code);
    // The caller may pass a used vector, so values left from an earlier row are cleared.
    v.bytes.clear();
    v.integer = 0;
    v.real = 0;
    bool ok = false;
    switch (v.type) {
      case ValueType::kInteger:
      case ValueType::kUnixTime:
      case ValueType::kBoolean:
        ok = I64(v.integer);
        break;
      case ValueType::kFloat:
        ok = F64(v.real);
        break;
      case ValueType::kText:
      case ValueType::kIso8601:
        ok = Text(v.bytes);
        break;
      case ValueType::kBlob:
        ok = Blob(v.bytes);
        break;
      case ValueType::kNull: {
        uint64_t unused = 0;
        ok = U64(unused);
        break;
      }
    }
    if (!ok) return false;
  }
  return true;
}

bool DecodeRows(const uint8_t* data, size_t size, RowsBatch& batch) {
  Reader reader(data, size);
  uint64_t columns = 0;
  // Each name takes at least one byte, so a count above the bytes left cannot be genuine; refusing
  // it here also bounds the allocation below.
  if (!reader.U64(columns) || columns == 0 || columns > reader.Remaining()) {
    return false;
  }
  std::vector<std::string> names(static_cast<size_t>(columns));
  for (std::string& name : names) {
    if (!reader.Text(name)) return false;
  }
  // The first batch sets the names and later ones must match them, so the same RowsBatch has to be
  // passed for each part of a query.
  if (batch.columns.empty()) {
    batch.columns = std::move(names);
  } else if (batch.columns != names) {
    return false;  // every batch of one query names the same columns
  }
  for (;;) {
    uint64_t word = 0;
    // Peeking lets a word that is not an end marker be read again by Row as the start of the type
    // codes. Data that ends without a marker is malformed.
    if (!reader.Peek(word)) return false;
    if (word == kRowsDone || word == kRowsPart) {
      reader.U64(word);
      batch.more = word == kRowsPart;
      // Bytes after the marker make the batch malformed.
      return reader.Remaining() == 0;
    }
    std::vector<Value> row;
    // On failure, the rows decoded before this one remain in `batch`.
    if (!reader.Row(batch.columns.size(), row)) return false;
    batch.rows.push_back(std::move(row));
  }
}

}  // namespace sqlite3vb::remote
