// The relational query language of razud-host: statements and conditions through the parser and
// the compiler over a small schema. Whatever the input, the parser ends within its limits, and
// every statement the compiler makes prepares on a database of that schema with exactly one
// bound parameter per value it holds; its PostgreSQL form has as many parameters, and its
// quotes (of the compiler's own texts only) are balanced.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host/relational/query_compiler.h"
#include "host/relational/query_language.h"
#include "host/store/database.h"
#include "host/store/schema.h"

namespace {

using namespace razud::host;

struct World {
  std::string dir;
  std::shared_ptr<const store::Schema> schema;
  std::unique_ptr<store::Database> db;
  World() {
    char pattern[] = "/tmp/razud-fuzz-query-XXXXXX";
    dir = mkdtemp(pattern);
    std::string error;
    auto parsed = store::parseSchema(
        "DATABASE Q; ITEMS: K X4; N X12; Q I; P P8; R E4; Z Z6; U U6; L 2J2;"
        " SETS: M MANUAL ENTRIES K(KEY), N, U; A AUTOMATIC ENTRIES Q(KEY);"
        " D DETAIL ENTRIES K(PATH M), Q(PATH A), P, N, R, Z, L; INDEXES: M N; D N;",
        &error);
    store::Database::create(dir + "/Q.db", *parsed);
    schema = std::make_shared<const store::Schema>(*parsed);
    db = std::make_unique<store::Database>(dir + "/Q.db", schema, 1000);
    relational::registerFunctions(db->connection().handle(), schema.get());
  }
  ~World() {
    db.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

void prepare(World& world, const relational::CompiledQuery& q) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(world.db->connection().handle(), q.sql.c_str(),
                              static_cast<int>(q.sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) __builtin_trap();
  if (sqlite3_bind_parameter_count(stmt) != static_cast<int>(q.parameters.size())) __builtin_trap();
  sqlite3_finalize(stmt);
}

// The "?" outside quotes of the PostgreSQL form, as the engine numbers them; -1 when a quote
// is left open.
int pgParameters(const std::string& sql) {
  int n = 0;
  char quote = 0;
  for (char c : sql) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '?') {
      ++n;
    }
  }
  return quote ? -1 : n;
}

void checkPostgres(const std::optional<relational::CompiledQuery>& q) {
  if (q && pgParameters(q->sql) != static_cast<int>(q->parameters.size())) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  relational::ParseError error;
  relational::Compiler compiler(*world.schema);
  relational::Compiler postgres(*world.schema, relational::Dialect(relational::Dialect::kPostgres));
  if (auto s = relational::parseStatement(text, &error)) {
    if (s->kind == relational::Statement::kSelect || s->kind == relational::Statement::kDelete ||
        s->kind == relational::Statement::kUpdate) {
      if (auto q = compiler.select(s->tables, s->columns, s->allColumns, s->where.get(), &error))
        prepare(world, *q);
      checkPostgres(postgres.select(s->tables, s->columns, s->allColumns, s->where.get(), &error));
    }
  } else if (error.position == 0 || error.position > size + 1) {
    __builtin_trap();  // every refusal names a position inside the text
  }
  if (auto c = relational::parseCondition(text, &error)) {
    for (const char* tables : {"D", "M", "D, M"}) {
      auto list = relational::parseTableList(tables, &error);
      if (auto q = compiler.select(*list, {}, true, c->get(), &error)) prepare(world, *q);
      checkPostgres(postgres.select(*list, {}, true, c->get(), &error));
    }
    relational::JoinSpec spec{"M", "K", "D", "K"};
    if (auto q = compiler.join(spec, c->get(), &error)) prepare(world, *q);
    checkPostgres(postgres.join(spec, c->get(), &error));
  }
  return 0;
}
