// The cluster's binary message format: every message is an 8-byte header
// (body size in 8-byte words, type, schema revision) and a body of
// little-endian 64-bit words. Texts are zero-terminated and padded with
// zeros to a word; BLOBs are a length word and the bytes padded to a word.
// Parameter tuples carry their count in the first byte and one type byte per
// value; row tuples carry one type nibble per column.
//
// Nothing here does input or output: a MessageWriter builds one request, a
// Reader walks a received body with every read checked against its end.
#ifndef SQLITE3VB_REMOTE_WIRE_H_
#define SQLITE3VB_REMOTE_WIRE_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sqlite3vb::remote {

// The protocol version sent once, as a word, when a connection starts.
inline constexpr uint64_t kProtocolVersion = 1;

inline constexpr size_t kWord = 8;
inline constexpr size_t kHeaderSize = 8;

// The largest body this client accepts (a node sends rows in batches of
// about one memory page; anything near this is a broken peer).
inline constexpr uint32_t kMaxBodyWords = 64u * 1024u * 1024u / 8u;

// A parameter tuple's count is one byte.
inline constexpr size_t kMaxParameters = 255;

enum class Request : uint8_t {
  kLeader = 0,
  kClient = 1,
  kOpen = 3,
  kPrepare = 4,
  kExec = 5,
  kQuery = 6,
  kFinalize = 7,
  kExecSql = 8,
  kQuerySql = 9,
  kInterrupt = 10,
  kAdd = 12,
  kAssign = 13,
  kRemove = 14,
  kCluster = 16,
  kTransfer = 17,
};

enum class Response : uint8_t {
  kFailure = 0,
  kServer = 1,
  kWelcome = 2,
  kServers = 3,
  kDb = 4,
  kStmt = 5,
  kResult = 6,
  kRows = 7,
  kEmpty = 8,
};

// Value type codes. A node marks values of columns declared DATETIME, DATE
// or TIMESTAMP as kUnixTime (integers) or kIso8601 (texts), and of columns
// declared BOOLEAN as kBoolean; they are integers and texts as stored.
enum class ValueType : uint8_t {
  kInteger = 1,
  kFloat = 2,
  kText = 3,
  kBlob = 4,
  kNull = 5,
  kUnixTime = 9,
  kIso8601 = 10,
  kBoolean = 11,
};

// End markers of a batch of rows.
inline constexpr uint64_t kRowsPart = 0xeeeeeeeeeeeeeeeeull;
inline constexpr uint64_t kRowsDone = 0xffffffffffffffffull;

// Node roles in the cluster's configuration.
enum class Role : uint64_t { kVoter = 0, kStandby = 1, kSpare = 2 };

// One database value, sent as a parameter or received in a row. Integers,
// unix times and booleans use `integer`, floats `real`, texts, ISO-8601
// dates and BLOBs `bytes`.
struct Value {
  ValueType type = ValueType::kNull;
  int64_t integer = 0;
  double real = 0;
  std::string bytes;

  static Value Null() { return {}; }
  static Value Integer(int64_t v) { return {ValueType::kInteger, v, 0, {}}; }
  static Value Float(double v) { return {ValueType::kFloat, 0, v, {}}; }
  static Value Text(std::string_view v) {
    return {ValueType::kText, 0, 0, std::string(v)};
  }
  static Value Blob(std::string_view v) {
    return {ValueType::kBlob, 0, 0, std::string(v)};
  }
  bool operator==(const Value&) const = default;
};

struct Header {
  uint32_t words = 0;  // body size in words
  uint8_t type = 0;
  uint8_t revision = 0;
};

// Reads the header at `bytes` (kHeaderSize of them).
Header DecodeHeader(const uint8_t* bytes);

// Builds one request message: the header is filled in by Finish().
class MessageWriter {
 public:
  explicit MessageWriter(Request type);

  void U64(uint64_t value);
  void I64(int64_t value);
  // Two 32-bit fields packed into one word, `first` in the low half.
  void U32Pair(uint32_t first, uint32_t second);
  // False when the text holds a NUL byte, which a zero-terminated text
  // cannot carry (nothing is written then).
  bool Text(std::string_view text);
  // A parameter tuple. False (nothing written) when there are more than
  // kMaxParameters values, or a text value holds a NUL byte.
  bool Params(std::span<const Value> values);

  // The whole message; the writer is empty afterwards.
  std::vector<uint8_t> Finish();

 private:
  void Bytes(const void* data, size_t size);
  void Pad();

  std::vector<uint8_t> buffer_;
};

// Walks a received message body. Every read returns false, and leaves the
// reader failed, when the body ends before the value does or the value is
// malformed (a text without its terminator, an unknown type code).
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}

  bool U64(uint64_t& value);
  bool I64(int64_t& value);
  bool U32Pair(uint32_t& first, uint32_t& second);
  bool F64(double& value);
  bool Text(std::string& value);
  bool Blob(std::string& value);
  // The next word without consuming it.
  bool Peek(uint64_t& value) const;
  // One row tuple of `columns` values.
  bool Row(size_t columns, std::vector<Value>& values);

  size_t Remaining() const { return static_cast<size_t>(end_ - p_); }
  bool Failed() const { return failed_; }

 private:
  bool Fail() {
    failed_ = true;
    return false;
  }
  bool Take(size_t size, const uint8_t*& at);

  const uint8_t* p_;
  const uint8_t* end_;
  bool failed_ = false;
};

// One batch of a query's rows: the column names, the rows, and whether more
// batches follow.
struct RowsBatch {
  std::vector<std::string> columns;
  std::vector<std::vector<Value>> rows;
  bool more = false;
};

// Decodes a whole kRows body. False when it is malformed or trails bytes.
bool DecodeRows(const uint8_t* data, size_t size, RowsBatch& batch);

}  // namespace sqlite3vb::remote

#endif  // SQLITE3VB_REMOTE_WIRE_H_
