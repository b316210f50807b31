// The seam between the store and a database server reached over the network: a connection that
// runs SQL and prepared statements, as the SQLite layer does in-process. The store's SQL is
// written once; an engine takes "?" parameters (1-based) and the SQL both engines understand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace razud::host::store {

class EngineStatement {
 public:
  virtual ~EngineStatement() = default;
  virtual void bind(int index, int64_t value) = 0;
  virtual void bindText(int index, std::string_view text) = 0;
  virtual void bindBlob(int index, const void* data, size_t n) = 0;
  virtual void bindNull(int index) = 0;
  virtual bool step() = 0;  // true when a row is available
  virtual void reset() = 0;  // ready to run again; bindings cleared
  virtual int64_t int64(int column) const = 0;
  virtual std::string text(int column) const = 0;
  virtual std::vector<uint8_t> blob(int column) const = 0;
  virtual bool isNull(int column) const = 0;
};

class Engine {
 public:
  virtual ~Engine() = default;
  virtual void exec(const std::string& sql) = 0;
  // Runs sql and swallows every failure (cleanup on paths that are failing already).
  virtual void execQuietly(const std::string& sql) noexcept = 0;
  virtual std::unique_ptr<EngineStatement> prepare(std::string_view sql) = 0;
  // A statement whose text a request shaped (the relational layer's queries): the server keeps
  // nothing of it once it has run, so such texts cannot pile up on a pooled connection.
  virtual std::unique_ptr<EngineStatement> prepareTransient(std::string_view sql) {
    return prepare(sql);
  }
  virtual bool inTransaction() const = 0;
  // A transaction: a write transaction waits for the database's single writer, as SQLite's
  // BEGIN IMMEDIATE does; a read transaction sees one consistent snapshot.
  virtual void begin(bool write) = 0;
  // The engine's name and version, for the host information.
  virtual std::string version() const = 0;

  // Whether another connection, of this host or another, waits for the database's writer turn
  // that this connection's transaction holds (false when it holds none or the server cannot
  // tell). Never throws.
  virtual bool writerAwaited() noexcept { return false; }
};

}  // namespace razud::host::store
