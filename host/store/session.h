// One session's database work: its open databases (each with its own SQLite connection), the
// current record, chain and item list of each set, its index selections, its locks and its
// transaction. Answers every database and keyword index request of the session.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/request_handler.h"
#include "wire/byte_codec.h"
#include "host/store/database.h"
#include "host/store/relational_handler.h"
#include "host/store/service.h"
#include "wire/status_area.h"

namespace razud::host::store {

// A request block with checked access and the name rule for text fields. Reads outside the
// block give 0 or nothing.
class Request {
 public:
  Request(const uint8_t* data, size_t size) : reader_(data, size) {}
  size_t size() const { return reader_.size(); }
  bool has(size_t n) const { return n <= reader_.size(); }
  const uint8_t* at(size_t offset) const { return reader_.data() + offset; }
  int16_t i16(size_t offset) const { return reader().le16s(offset); }
  uint16_t u16(size_t offset) const { return reader().le16(offset); }
  uint32_t u32(size_t offset) const { return reader().le32(offset); }
  // The text of a field by the name rule: up to the first ";", blank or NUL within width,
  // upper case.
  std::string name(size_t offset, size_t width) const;
  // The raw bytes of [offset, offset + n) (clipped to the block).
  std::string_view bytes(size_t offset, size_t n) const;

 private:
  // A fresh reader per field: a failed read must not poison the next one.
  ByteReader reader() const { return reader_; }
  ByteReader reader_;
};

// The reply being built: the status fields, and the data after the status area written straight
// into the reply buffer. Data that do not fit make the reply fail as too long; a reply made
// without a buffer keeps the status fields only.
class Reply {
 public:
  Reply() : data_(nullptr, 0) {}
  Reply(uint8_t* data, size_t capacity) : data_(data, capacity) {}

  int16_t condition = 0;
  int lengthWord = -1;  // -1: the data length
  uint32_t recno = 0;
  int32_t count = 0;
  uint32_t previous = 0;
  uint32_t next = 0;
  uint16_t secondary = 0;
  int32_t hits = 0;
  bool echo = false;  // send echoStatus unchanged as the status area
  uint8_t echoStatus[wire::kStatusAreaSize] = {};

  ByteWriter& data() { return data_; }
  size_t size() const { return data_.size(); }
  bool fits() const { return data_.ok(); }
  void u8(uint8_t v) { data_.appendU8(v); }
  void le16(uint16_t v) { data_.appendLe16(v); }
  void le32(uint32_t v) { data_.appendLe32(v); }
  void bytes(const void* p, size_t n) { data_.appendBytes(p, n); }
  void text(std::string_view s, size_t width);  // blank padded / cut to width
  // Drops the data written so far.
  void clear() { data_ = ByteWriter(data_.data(), data_.capacity()); }
  void fail(int16_t c) {
    condition = c;
    clear();
  }
  // Back to a fresh reply over the same buffer.
  void reset() {
    Reply fresh(data_.data(), data_.capacity());
    *this = fresh;
  }

 private:
  ByteWriter data_;
};

struct SetState {
  uint32_t current = 0;
  bool hasChain = false;
  int chainItem = 0;
  Record chainKey;
  uint32_t chainCurrent = 0;
  bool hasList = false;
  std::vector<int> list;
};

struct Selection {
  int set = 0;                    // 0: none
  std::vector<uint32_t> entries;  // ascending record numbers
  size_t fetchPosition = 0;
  size_t keyPosition = 0;
  std::vector<int> wordIndexes;  // indexes of the last find, for the word list
  std::string wordFrom;
  bool wordAfter = false;
};

struct OpenBase {
  int id = 0;
  std::string name;
  int mode = 0;
  int accessClass = 0;
  // One connection per database and session: a database opened twice in a session shares it,
  // so its bases see one another's changes and one transaction (a second connection would wait
  // for the first one's write lock).
  std::shared_ptr<Database> db;
  std::atomic<int64_t>* waits = nullptr;  // the database's wait stamp (Service::waitStamp)
  std::vector<SetState> sets;
  Selection selection;
};

class Session : public RequestHandler {
 public:
  Session(Service& service, SessionInfo& info);
  ~Session() override;
  bool handle(uint16_t wireCode, const uint8_t* request, size_t length, ByteWriter& reply) override;
  int idleCheckMs() override;
  bool idleCheck() override;

  // What the dispatch table checks before a handler runs; a failed check answers the request
  // with its condition and the handler is not called.
  enum class Needs : uint8_t {
    kNothing,      // only the minimum length
    kBase,         // an open base named by the base field (-11 otherwise)
    kSet,          // and a data set of it named at setOffset (-53 otherwise)
    kWritableSet,  // and the right to change that set (-14 or -21 otherwise)
  };
  // The base and set the checks found for the handler.
  struct Target {
    OpenBase* base = nullptr;
    const DataSet* set = nullptr;
  };
  struct Operation {
    uint16_t wireCode;
    size_t minimumLength;  // shorter requests are refused with -2
    Needs needs;
    size_t setOffset;  // the data set field, for kSet and kWritableSet
    size_t setWidth;
    void (Session::*handler)(const Request&, Reply&, const Target&);
    bool reads;  // changes nothing: runs inside one read transaction (a snapshot)
  };

 private:
  static const Operation kOperations[];
  static const Operation* findOperation(uint16_t wireCode);
  std::string badRequestDetail_;  // what the last bad request got wrong, for the message call
  void dispatch(uint16_t wireCode, const Request& r, Reply& out);
  // A bad request whose fault can be named (a malformed search expression): the detail is kept
  // for the message call that asks for its text.
  void failBadRequest(Reply& out, std::string detail);

  // Shared helpers.
  OpenBase* base(const Request& r, Reply& out);
  bool locksLost(OpenBase& b, Reply& out);
  const DataSet* set(OpenBase& b, const std::string& name, Reply& out);
  bool parseList(OpenBase& b, const DataSet& s, std::string_view text, std::vector<int>* items,
                 Reply& out);
  // The longest row render() can produce for these items and conversion (plus its record
  // number), so set replies stop before they outgrow the reply.
  size_t rowLimit(const OpenBase& b, const std::vector<int>& items, int conversion) const;
  void render(const OpenBase& b, const DataSet& s, const std::vector<int>& items,
              const Record& record, int conversion, ByteWriter& out) const;
  // One row of a set reply, rendered into its own buffer (at most rowLimit bytes).
  std::vector<uint8_t> renderRow(const OpenBase& b, const DataSet& s, const std::vector<int>& items,
                                 const Record& record, int conversion) const;
  bool keyArgument(const Item& item, const Request& r, size_t offset, size_t n, bool ascii,
                   Record* stored, Reply& out);
  int16_t writeAllowed(OpenBase& b, const DataSet& s);
  bool covered(OpenBase& b, const DataSet& s, const Record& record, uint32_t recno);
  void closeBase(int id);
  void rollbackTransaction();
  // Whether the transaction has held a write lock past TransactionHoldMs while another session
  // waits for one of its databases.
  bool holdOverdue() const;
  void releaseShared(int base) noexcept;
  static bool canWrite(const OpenBase& b) { return b.mode <= 4 && b.accessClass >= 1; }

  // Requests, by wire code; each runs after the checks its dispatch table row names.
  void open(const Request& r, Reply& out, const Target& t);  // kWireOpenDB
  void close(const Request& r, Reply& out, const Target& t);  // kWireCloseDB
  void find(const Request& r, Reply& out, const Target& t);  // kWireFindDBSet
  void get(const Request& r, Reply& out, const Target& t);  // kWireGetDBRec
  void getSet(const Request& r, Reply& out, const Target& t);  // kWireGetDBSet
  void info(const Request& r, Reply& out, const Target& t);  // kWireGetDBInfo
  void message(const Request& r, Reply& out, const Target& t);  // kWireGetDBMsg
  void command(const Request& r, Reply& out, const Target& t);  // kWireExecDBCmd
  void tables(const Request& r, Reply& out, const Target& t);  // kWireGetTables
  void columns(const Request& r, Reply& out, const Target& t);  // kWireGetTableColumns
  void domainKeys(const Request& r, Reply& out, const Target& t);  // kWireGetDomainKeys
  void put(const Request& r, Reply& out, const Target& t);  // kWirePutDBRec
  void update(const Request& r, Reply& out, const Target& t);  // kWireUpdateDBRec
  void remove(const Request& r, Reply& out, const Target& t);  // kWireDeleteDBRec
  void lock(const Request& r, Reply& out, const Target& t);  // kWireLockDB
  void unlock(const Request& r, Reply& out, const Target& t);  // kWireUnlockDB
  void beginTransaction(const Request& r, Reply& out, const Target& t);  // kWireBeginDBTrans
  void endTransaction(const Request& r, Reply& out, const Target& t);  // kWireEndDBTrans
  void logControl(const Request& r, Reply& out, const Target& t);  // kWireLogControl
  void logIndexChanges(const Request& r, Reply& out, const Target& t);  // kWireLogIndexChanges
  void logTransEvent(const Request& r, Reply& out, const Target& t);  // kWireLogTransEvent
  void openTransLog(const Request& r, Reply& out, const Target& t);  // kWireOpenTransLog
  void indexFind(const Request& r, Reply& out, const Target& t);  // kWireFindTVNSet
  void indexFetch(const Request& r, Reply& out, const Target& t);  // kWireGetDBSetTVN
  void indexKeys(const Request& r, Reply& out, const Target& t);  // kWireGetTVNDBKey
  void indexWords(const Request& r, Reply& out, const Target& t);  // kWireGetTVNWord
  void indexOutput(const Request& r, Reply& out, const Target& t);  // kWireOutputTVNKey
  void indexCalc(const Request& r, Reply& out, const Target& t);  // kWireCalcTVNSet
  void indexInfo(const Request& r, Reply& out, const Target& t);  // kWireGetTVNInfo

  // One positioning step of a get mode; on success sets out.recno, chain fields and record.
  int16_t position(OpenBase& b, const DataSet& s, SetState& st, int mode, const Request& r,
                   size_t argOffset, size_t argLength, bool ascii, Record* record, Reply& out);

  Service& service_;
  SessionInfo& info_;
  uint64_t owner_;
  std::map<int, OpenBase> bases_;
  // The item list of the read at hand: its room is kept from request to request.
  std::vector<int> readItems_;
  uint32_t transactionId_ = 0;
  std::vector<int> transactionBases_;
  bool writing_ = false;            // the transaction holds write locks
  int64_t transactionSince_ = 0;    // steadyMilliseconds() at its begin
  // Relational connections and cursors (wire codes 4000-4999), made on the first such request.
  std::unique_ptr<RelationalHandler> relational_;
};

}  // namespace razud::host::store
