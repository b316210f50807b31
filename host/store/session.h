// One session's database work: its open databases (each with its own SQLite connection), the
// current record, chain and item list of each set, its index selections, its locks and its
// transaction. Answers every database and keyword index request of the session.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/request_handler.h"
#include "host/store/database.h"
#include "host/store/service.h"
#include "wire/status_area.h"

namespace razud::host::store {

// A request block with checked access and the name rule for text fields.
class Request {
 public:
  Request(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t size() const { return size_; }
  bool has(size_t n) const { return n <= size_; }
  const uint8_t* at(size_t offset) const { return data_ + offset; }
  int16_t i16(size_t offset) const;
  uint16_t u16(size_t offset) const { return static_cast<uint16_t>(i16(offset)); }
  uint32_t u32(size_t offset) const;
  // The text of a field by the name rule: up to the first ";", blank or NUL within width,
  // upper case.
  std::string name(size_t offset, size_t width) const;
  // The raw bytes of [offset, offset + n) (clipped to the block).
  std::string_view bytes(size_t offset, size_t n) const;

 private:
  const uint8_t* data_;
  size_t size_;
};

// The reply being built: status fields and the data after the status area.
struct Reply {
  int16_t condition = 0;
  int lengthWord = -1;  // -1: the data length
  uint32_t recno = 0;
  int32_t count = 0;
  uint32_t previous = 0;
  uint32_t next = 0;
  uint16_t secondary = 0;
  int32_t hits = 0;
  bool echo = false;  // send echoStatus unchanged as the status area
  bool raw = false;   // data is the whole reply (no status area)
  uint8_t echoStatus[wire::kStatusAreaSize] = {};
  std::vector<uint8_t> data;

  void le16(uint16_t v);
  void le32(uint32_t v);
  void bytes(const void* p, size_t n);
  void text(std::string_view s, size_t width);  // blank padded / cut to width
  void fail(int16_t c) {
    condition = c;
    data.clear();
  }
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
  std::vector<SetState> sets;
  Selection selection;
};

class Session : public RequestHandler {
 public:
  Session(Service& service, SessionInfo& info);
  ~Session() override;
  bool handle(uint16_t wireCode, const uint8_t* request, size_t length, ByteWriter& reply) override;

 private:
  void dispatch(uint16_t wireCode, const Request& r, Reply& out);

  // Shared helpers.
  OpenBase* base(const Request& r, Reply& out);
  const DataSet* set(OpenBase& b, const std::string& name, Reply& out);
  bool parseList(OpenBase& b, const DataSet& s, std::string_view text, std::vector<int>* items,
                 Reply& out);
  // The longest row render() can produce for these items and conversion (plus its record
  // number), so set replies stop before they outgrow the reply.
  size_t rowLimit(const OpenBase& b, const std::vector<int>& items, int conversion) const;
  void render(const OpenBase& b, const DataSet& s, const std::vector<int>& items,
              const Record& record, int conversion, std::vector<uint8_t>* out) const;
  bool keyArgument(const Item& item, const Request& r, size_t offset, size_t n, bool ascii,
                   Record* stored, Reply& out);
  int16_t writeAllowed(OpenBase& b, const DataSet& s);
  bool covered(OpenBase& b, const DataSet& s, const Record& record, uint32_t recno);
  void closeBase(int id);
  void rollbackTransaction();

  // Requests, by wire code.
  void open(const Request& r, Reply& out);  // kWireOpenDB
  void close(const Request& r, Reply& out);  // kWireCloseDB
  void find(const Request& r, Reply& out);  // kWireFindDBSet
  void get(const Request& r, Reply& out);  // kWireGetDBRec
  void getSet(const Request& r, Reply& out);  // kWireGetDBSet
  void info(const Request& r, Reply& out);  // kWireGetDBInfo
  void message(const Request& r, Reply& out);  // kWireGetDBMsg
  void command(const Request& r, Reply& out);  // kWireExecDBCmd
  void tables(const Request& r, Reply& out);  // kWireGetTables
  void columns(const Request& r, Reply& out);  // kWireGetTableColumns
  void domainKeys(const Request& r, Reply& out);  // kWireGetDomainKeys
  void put(const Request& r, Reply& out);  // kWirePutDBRec
  void update(const Request& r, Reply& out);  // kWireUpdateDBRec
  void remove(const Request& r, Reply& out);  // kWireDeleteDBRec
  void lock(const Request& r, Reply& out);  // kWireLockDB
  void unlock(const Request& r, Reply& out);  // kWireUnlockDB
  void beginTransaction(const Request& r, Reply& out);  // kWireBeginDBTrans
  void endTransaction(const Request& r, Reply& out);  // kWireEndDBTrans
  void logControl(const Request& r, Reply& out);  // kWireLogControl
  void logIndexChanges(const Request& r, Reply& out);  // kWireLogIndexChanges
  void logTransEvent(const Request& r, Reply& out);  // kWireLogTransEvent
  void openTransLog(const Request& r, Reply& out);  // kWireOpenTransLog
  void indexFind(const Request& r, Reply& out);  // kWireFindTVNSet
  void indexFetch(const Request& r, Reply& out);  // kWireGetDBSetTVN
  void indexKeys(const Request& r, Reply& out);  // kWireGetTVNDBKey
  void indexWords(const Request& r, Reply& out);  // kWireGetTVNWord
  void indexOutput(const Request& r, Reply& out);  // kWireOutputTVNKey
  void indexCalc(const Request& r, Reply& out);  // kWireCalcTVNSet
  void indexInfo(const Request& r, Reply& out);  // kWireGetTVNInfo

  // One positioning step of a get mode; on success sets out.recno, chain fields and record.
  int16_t position(OpenBase& b, const DataSet& s, SetState& st, int mode, const Request& r,
                   size_t argOffset, size_t argLength, bool ascii, Record* record, Reply& out);

  Service& service_;
  SessionInfo& info_;
  uint64_t owner_;
  std::map<int, OpenBase> bases_;
  uint32_t transactionId_ = 0;
  std::vector<int> transactionBases_;
};

}  // namespace razud::host::store
